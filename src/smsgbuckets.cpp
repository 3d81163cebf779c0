#include "smsgbuckets.h"

#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <unistd.h>

#include <openssl/sha.h>
#include <xxhash.h>

namespace fs = boost::filesystem;

size_t (*pSecMsgFileWrite)(const void* ptr, size_t size, size_t count, FILE* fp) = fwrite;

namespace {

const size_t SAMPLE_BYTES = sizeof(SecMsgToken().chSample);

// Refuses a message time more than 60 s ahead or more than 172800 s old.
bool TimeInRange(int64_t nTimestamp);
bool MakeStoreDir(bool fErrorLines);

// What both appends refuse: null input, no store folder, a time out of range.
// fErrorLines picks the bucket file's texts over the wallet-locked file's.
bool Admissible(const uint8_t* pHeader, const uint8_t* pPayload, bool fErrorLines)
{
    if (!pHeader || !pPayload) {
        if (fErrorLines)
            ReportError("null pointer to header or payload.");
        else
            SMSG_LOG("Error: null pointer to header or payload.\n");
        return false;
    }
    return MakeStoreDir(fErrorLines) && TimeInRange(SecMsgHeaderTime(pHeader));
}

bool TimeInRange(int64_t nTimestamp)
{
    const int64_t now = SecMsgNow();
    if (nTimestamp > now + SECMSG_FUTURE_MARGIN) {
        SMSG_LOG("Message > now.\n");
        return false;
    }
    if (nTimestamp < now - SMSG_RETENTION) {
        SMSG_LOG("Message < SMSG_RETENTION.\n");
        return false;
    }
    return true;
}

bool MakeStoreDir(bool fErrorLines)
{
    const fs::path dir = SecMsgStoreDir();
    boost::system::error_code ec;
    if (fs::is_directory(dir, ec) || fs::create_directories(dir, ec))
        return true;
    if (fErrorLines)
        ReportError("Failed to create directory %s - %s.", dir.string().c_str(), ec.message().c_str());
    else
        SMSG_LOG("Error: Failed to create directory %s - %s\n", dir.string().c_str(), ec.message().c_str());
    return false;
}

// Appends one record at the end of the file, unbuffered, and gives its
// offset. Any failed write cuts the file back to where the record began, so
// no later record ever sits behind a torn one. fErrorLines picks the bucket
// file's texts (error lines) over the wallet-locked file's.
bool AppendRecord(const fs::path& path, const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload,
                  int64_t& nOffset, bool fErrorLines)
{
    FILE* fp = fopen(path.string().c_str(), "ab");
    if (!fp) {
        if (fErrorLines)
            ReportError("fopen failed: %s.", strerror(errno));
        else
            SMSG_LOG("Error opening file: %s\n", strerror(errno));
        return false;
    }
    setvbuf(fp, nullptr, _IONBF, 0);
    if (fseeko(fp, 0, SEEK_END) != 0 || (nOffset = ftello(fp)) < 0) {
        ReportError("fseek failed: %s.", strerror(errno));
        fclose(fp);
        return false;
    }
    if (pSecMsgFileWrite(pHeader, 1, SECMSG_HEADER_BYTES, fp) != SECMSG_HEADER_BYTES ||
        (nPayload > 0 && pSecMsgFileWrite(pPayload, 1, nPayload, fp) != nPayload)) {
        const int nError = errno;
        if (fErrorLines)
            ReportError("fwrite failed: %s.", strerror(nError));
        else
            SMSG_LOG("fwrite failed: %s\n", strerror(nError));
        if (ftruncate(fileno(fp), (off_t)nOffset) != 0)
            ReportError("%s: could not cut %s back to %" PRId64 " bytes: %s.", __func__, path.string().c_str(), nOffset,
                        strerror(errno));
        fclose(fp);
        return false;
    }
    if (fclose(fp) != 0) {
        ReportError("%s: fclose failed: %s.", __func__, strerror(errno));
        return false;
    }
    return true;
}

// Adds the token of a valid record read at nOffset: a first message of its
// token, another one (other bytes, within the bound), or nothing for a copy
// of one held.
void IndexRecord(SecMsgBucket& bucket, const uint8_t* pHeader, uint32_t nPayload, int64_t nOffset)
    EXCLUSIVE_LOCKS_REQUIRED(cs_smsg)
{
    SecMsgToken token(SecMsgHeaderTime(pHeader), pHeader + SECMSG_HEADER_BYTES, nPayload, nOffset);
    token.nDigest = SecMsgDigest(pHeader, pHeader + SECMSG_HEADER_BYTES, nPayload);
    const size_t nHeld = bucket.CountOf(token);
    if (nHeld == 0)
        bucket.setTokens.insert(token);
    else if (!bucket.Holds(token) && nHeld < SECMSG_MAX_TOKEN_MESSAGES)
        bucket.setOthers.insert(token);
}

// The bytes of a file read through a window that follows the reading
// position, in reads of 64 KiB: skipping a payload by reading it costs less
// than seeking.
class FileWindow
{
public:
    explicit FileWindow(FILE* fpIn) : fp(fpIn) {}

    // Whether the n bytes from nPos (not before the last nPos asked for) are
    // in the file; then At(nPos) points at them until the next call.
    bool Have(int64_t nPos, size_t n)
    {
        const size_t nRead = 1 << 16;
        while ((uint64_t)(nPos - nStart) + n > vchData.size()) {
            if (fEnd)
                return false;
            if (nPos - nStart >= (int64_t)nRead) {
                vchData.erase(vchData.begin(), vchData.begin() + (nPos - nStart));
                nStart = nPos;
            }
            const size_t nOld = vchData.size();
            vchData.resize(nOld + nRead);
            const size_t nGot = fread(vchData.data() + nOld, 1, nRead, fp);
            vchData.resize(nOld + nGot);
            if (nGot < nRead) {
                fEnd = true;
                if (ferror(fp))
                    nError = errno;
            }
        }
        return true;
    }
    const uint8_t* At(int64_t nPos) const { return vchData.data() + (nPos - nStart); }
    // Once Have failed: the file's size, and the error of a failed read (0
    // when the file was read to its end).
    int64_t Size() const { return nStart + (int64_t)vchData.size(); }
    int Error() const { return nError; }

private:
    FILE* fp;
    std::vector<uint8_t> vchData;
    int64_t nStart = 0; // the file offset of vchData[0]
    bool fEnd = false;
    int nError = 0;
};

// Reads the records of one bucket file into the bucket. Only a record that
// validates is indexed, short payloads included, as the store indexes them.
// From one that does not (a flipped bit, a damaged size field) the reading
// searches on a byte at a time for the next record that does, so the
// records behind damage are indexed, and not appended again when peers offer
// them. Bytes after the last valid record in which no record starts (a torn
// write) are cut off, so that appends follow a whole record.
void IndexFile(const fs::path& path, SecMsgBucket& bucket) EXCLUSIVE_LOCKS_REQUIRED(cs_smsg)
{
    FILE* fp = fopen(path.string().c_str(), "rb");
    if (!fp) {
        SMSG_LOG("Error opening file: %s\n", strerror(errno));
        return;
    }
    FileWindow file(fp);
    int64_t nPos = 0, nEnd = 0; // nEnd: where the last valid record ends
    bool fSearching = false;
    while (file.Have(nPos, SECMSG_HEADER_BYTES)) {
        const uint32_t nPayload = SecMsgHeaderPayloadSize(file.At(nPos));
        // The cheap tests first: in damaged bytes they fail nearly always.
        if (file.At(nPos)[SECMSG_OFS_VERSION] == 1 && nPayload <= SECMSG_MAX_PAYLOAD_BYTES &&
            file.Have(nPos, SECMSG_HEADER_BYTES + nPayload)) {
            const uint8_t* pHeader = file.At(nPos);
            if (SecureMsgValidate(pHeader, pHeader + SECMSG_HEADER_BYTES, nPayload) == 0) {
                if (fSearching)
                    SMSG_LOG("%s: a valid record again at byte %" PRId64 ".\n", path.filename().string().c_str(), nPos);
                fSearching = false;
                IndexRecord(bucket, pHeader, nPayload, nPos);
                nPos += SECMSG_HEADER_BYTES + nPayload;
                nEnd = nPos;
                continue;
            }
        }
        if (!fSearching)
            ReportError("SecureMsgBuildBucketSet(): %s holds no valid record at byte %" PRId64
                        ", looking for the next one.",
                        path.filename().string().c_str(), nPos);
        fSearching = true;
        nPos++;
    }
    const int nError = file.Error();
    const int64_t nSize = file.Size();
    fclose(fp);
    if (nError != 0) {
        SMSG_LOG("fread data failed: %s\n", strerror(nError));
        return;
    }
    if (nSize > nEnd) {
        boost::system::error_code ec;
        fs::resize_file(path, (uintmax_t)nEnd, ec);
        if (ec)
            ReportError("%s: could not cut %s back to %" PRId64 " bytes: %s.", __func__, path.string().c_str(), nEnd,
                        ec.message().c_str());
        else
            SMSG_LOG("%s ended in %" PRId64 " bytes of no valid record: cut back to %" PRId64 " bytes.\n",
                     path.string().c_str(), nSize - nEnd, nEnd);
    }
}

} // namespace

fs::path SecMsgStoreDir()
{
    return GetDataDir() / "smsgStore";
}

fs::path SecMsgBucketPath(int64_t nBucket, bool fWalletLocked)
{
    return SecMsgStoreDir() / strprintf("%" PRId64 "%s", nBucket, fWalletLocked ? "_01_wl.dat" : "_01.dat");
}

std::vector<fs::path> SecMsgStoreFiles()
{
    std::vector<fs::path> vFiles;
    boost::system::error_code ec;
    for (fs::directory_iterator it(SecMsgStoreDir(), ec), end; !ec && it != end; it.increment(ec)) {
        boost::system::error_code ecStatus;
        if (fs::is_regular_file(it->path(), ecStatus))
            vFiles.push_back(it->path());
    }
    return vFiles;
}

SecMsgStoreFileKind SecMsgSortStoreFile(const fs::path& path, int64_t now, const char* pszDropped,
                                        int64_t& nFileTimeOut)
{
    const std::string strName = path.filename().string();
    if (strName.find('_') == std::string::npos)
        return SecMsgStoreFileKind::SKIPPED;
    if (!SecMsgFileTime(strName, nFileTimeOut)) {
        // Nothing here names such a file: it is left alone, not guessed at.
        SMSG_LOG("Skipping file %s, its name does not start with a bucket time.\n", strName.c_str());
        return SecMsgStoreFileKind::SKIPPED;
    }
    if (nFileTimeOut < now - SMSG_RETENTION) {
        SMSG_LOG(pszDropped, strName.c_str());
        boost::system::error_code ec;
        if (!fs::remove(path, ec) && ec)
            SMSG_LOG("Error removing bucket file %s, %s.\n", strName.c_str(), ec.message().c_str());
        return SecMsgStoreFileKind::SKIPPED;
    }
    return boost::algorithm::ends_with(strName, "_wl.dat") ? SecMsgStoreFileKind::WALLET_LOCKED : SecMsgStoreFileKind::BUCKET;
}

std::vector<std::pair<fs::path, int64_t> > SecMsgBucketFiles(int64_t now, unsigned int& nFiles)
{
    std::vector<std::pair<fs::path, int64_t> > vFiles;
    for (const fs::path& path : SecMsgStoreFiles()) {
        if (path.extension() != ".dat")
            continue;
        const std::string strName = path.filename().string();
        SMSG_DEBUG("Processing file: %s.\n", strName.c_str());
        nFiles++;
        int64_t nFileTime = 0;
        const SecMsgStoreFileKind kind = SecMsgSortStoreFile(path, now, "Dropping file %s, expired.\n", nFileTime);
        if (kind == SecMsgStoreFileKind::WALLET_LOCKED)
            SMSG_DEBUG("Skipping wallet locked file: %s.\n", strName.c_str());
        if (kind == SecMsgStoreFileKind::BUCKET)
            vFiles.push_back(std::make_pair(path, nFileTime));
    }
    return vFiles;
}

bool SecMsgFileTime(const std::string& strFileName, int64_t& nTimeOut)
{
    const size_t nSep = strFileName.find('_');
    if (nSep == std::string::npos)
        return false;
    const std::string strTime = strFileName.substr(0, nSep);
    const size_t nDigits = strTime.size() - (strTime.compare(0, 1, "-") == 0 ? 1 : 0);
    if (nDigits == 0 || strTime.find_first_not_of("0123456789", strTime.size() - nDigits) != std::string::npos)
        return false;
    errno = 0;
    const long long n = strtoll(strTime.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return false;
    nTimeOut = (int64_t)n;
    return true;
}

int SecMsgReadRecordHeader(FILE* fp, uint8_t* pHeader, const char* pszWhere)
{
    const size_t nRead = fread(pHeader, 1, SECMSG_HEADER_BYTES, fp);
    if (nRead == 0 && feof(fp))
        return 1;
    if (nRead != SECMSG_HEADER_BYTES) {
        SMSG_LOG("fread header failed: %s\n", ferror(fp) ? strerror(errno) : "end of file");
        return 2;
    }
    const uint32_t nPayload = SecMsgHeaderPayloadSize(pHeader);
    if (nPayload > SECMSG_MAX_PAYLOAD_BYTES) {
        ReportError("%s: a record claims %u payload bytes, the file is damaged from there.", pszWhere, nPayload);
        return 2;
    }
    return 0;
}

uint64_t SecMsgDigest(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload)
{
    // OpenSSL's SHA-256, which uses the processor's SHA instructions where
    // there are: every record of a rebuild takes one.
    uint8_t chHash[SHA256_DIGEST_LENGTH];
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, pHeader, SECMSG_HEADER_BYTES);
    SHA256_Update(&ctx, pPayload, nPayload);
    SHA256_Final(chHash, &ctx);
    uint64_t n = 0;
    memcpy(&n, chHash, sizeof(n));
    return n;
}

bool SecMsgBucket::Holds(const SecMsgToken& token) const
{
    const auto it = setTokens.find(token);
    if (it == setTokens.end())
        return false;
    if (it->nDigest == token.nDigest)
        return true;
    const auto range = setOthers.equal_range(token);
    for (auto itOther = range.first; itOther != range.second; ++itOther)
        if (itOther->nDigest == token.nDigest)
            return true;
    return false;
}

size_t SecMsgBucket::CountOf(const SecMsgToken& token) const
{
    return setTokens.count(token) == 0 ? 0 : 1 + setOthers.count(token);
}

void SecMsgBucket::Forget(const SecMsgToken& token)
{
    const auto range = setOthers.equal_range(token);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->nOffset == token.nOffset) {
            setOthers.erase(it);
            return;
        }
    }
    const auto it = setTokens.find(token);
    if (it == setTokens.end() || it->nOffset != token.nOffset)
        return;
    setTokens.erase(it);
    // Another message of the token, if held, stands for it now.
    const auto itOther = setOthers.find(token);
    if (itOther != setOthers.end()) {
        setTokens.insert(*itOther);
        setOthers.erase(itOther);
    }
}

void SecMsgBucket::hashBucket()
{
    SMSG_DEBUG("SecMsgBucket::hashBucket()\n");
    nTimeChanged = SecMsgNow();
    std::vector<uint8_t> vchSamples;
    vchSamples.reserve(setTokens.size() * SAMPLE_BYTES);
    for (const SecMsgToken& token : setTokens)
        vchSamples.insert(vchSamples.end(), token.chSample, token.chSample + SAMPLE_BYTES);
    static const uint8_t chNothing = 0;
    nHash = XXH32(vchSamples.empty() ? &chNothing : vchSamples.data(), vchSamples.size(), 1);
    SMSG_DEBUG("Hashed %u messages, hash %u\n", (unsigned int)setTokens.size(), nHash);
}

int SecureMsgStore(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload, bool fUpdateBucket)
{
    SMSG_DEBUG("SecureMsgStore()\n");
    if (!Admissible(pHeader, pPayload, true))
        return 1;

    const int64_t nTimestamp = SecMsgHeaderTime(pHeader);
    const int64_t nBucket = SecMsgBucketTime(nTimestamp);
    SecMsgToken token(nTimestamp, pPayload, nPayload, 0);
    token.nDigest = SecMsgDigest(pHeader, pPayload, nPayload);
    SecMsgBucket& bucket = smsgBuckets[nBucket];
    const size_t nHeld = bucket.CountOf(token);
    if (bucket.Holds(token) || nHeld >= SECMSG_MAX_TOKEN_MESSAGES) {
        SMSG_LOG("Already have message.\n");
        SMSG_DEBUG("nPayload: %u\n", nPayload);
        SMSG_DEBUG("bucket: %" PRId64 "\n", nBucket);
        SMSG_DEBUG("message ts: %" PRId64, token.nTimestamp);
        SMSG_DEBUG(" sample %s\n", HexStr(token.chSample, token.chSample + SAMPLE_BYTES).c_str());
        return 1;
    }

    if (!AppendRecord(SecMsgBucketPath(nBucket, false), pHeader, pPayload, nPayload, token.nOffset, true))
        return 1;
    if (nHeld > 0) {
        // Other bytes under a token held: whoever sent either, both are kept.
        bucket.setOthers.insert(token);
        SMSG_LOG("SecureMsg added to bucket %" PRId64 ", the %u. message of its token.\n", nBucket,
                 (unsigned int)(nHeld + 1));
        return 0;
    }
    bucket.setTokens.insert(token);
    if (fUpdateBucket)
        bucket.hashBucket();
    SMSG_DEBUG("SecureMsg added to bucket %" PRId64 ".\n", nBucket);
    return 0;
}

int SecureMsgStore(const SecureMessage& smsg, bool fUpdateBucket)
{
    return SecureMsgStore(smsg.Header(), smsg.pPayload, smsg.nPayloadSize, fUpdateBucket);
}

int SecureMsgStoreUnscanned(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload)
{
    SMSG_DEBUG("SecureMsgStoreUnscanned()\n");
    if (!Admissible(pHeader, pPayload, false))
        return 1;
    int64_t nOffset = 0;
    const fs::path path = SecMsgBucketPath(SecMsgBucketTime(SecMsgHeaderTime(pHeader)), true);
    return AppendRecord(path, pHeader, pPayload, nPayload, nOffset, false) ? 0 : 1;
}

int SecureMsgRetrieve(const SecMsgToken& token, std::vector<uint8_t>& vchData)
{
    SMSG_DEBUG("SecureMsgRetrieve() %" PRId64 ".\n", token.nTimestamp);
    const fs::path path = SecMsgBucketPath(SecMsgBucketTime(token.nTimestamp), false);
    FILE* fp = fopen(path.string().c_str(), "rb");
    if (!fp) {
        SMSG_LOG("Error opening file: %s\nPath %s\n", strerror(errno), path.string().c_str());
        return 1;
    }
    if (fseeko(fp, token.nOffset, SEEK_SET) != 0) {
        SMSG_LOG("fseek, strerror: %s.\n", strerror(errno));
        fclose(fp);
        return 1;
    }
    uint8_t header[SECMSG_HEADER_BYTES];
    const int rvHeader = SecMsgReadRecordHeader(fp, header, "SecureMsgRetrieve()");
    if (rvHeader != 0) {
        if (rvHeader == 1)
            SMSG_LOG("fread header failed: %s\n", "end of file");
        const bool fReadError = ferror(fp) != 0;
        fclose(fp);
        return fReadError ? 1 : 2;
    }
    const uint32_t nPayload = SecMsgHeaderPayloadSize(header);
    try {
        vchData.resize(SECMSG_HEADER_BYTES + nPayload);
    } catch (const std::exception& e) {
        SMSG_LOG("SecureMsgRetrieve(): Could not resize vchData, %u, %s\n",
                 (unsigned int)(SECMSG_HEADER_BYTES + nPayload), e.what());
        fclose(fp);
        return 1;
    }
    memcpy(vchData.data(), header, SECMSG_HEADER_BYTES);
    if (fread(vchData.data() + SECMSG_HEADER_BYTES, 1, nPayload, fp) != nPayload) {
        const bool fReadError = ferror(fp) != 0;
        SMSG_LOG("fread data failed: %s. Wanted %u bytes.\n", fReadError ? strerror(errno) : "end of file", nPayload);
        fclose(fp);
        return fReadError ? 1 : 2;
    }
    fclose(fp);
    // Every message is valid when it is stored or indexed; one whose bytes
    // changed since would cost this node a point with every peer it went to.
    if (SecMsgDigest(vchData.data(), vchData.data() + SECMSG_HEADER_BYTES, nPayload) != token.nDigest) {
        ReportError("SecureMsgRetrieve(): the record at %" PRId64 " of %s is no longer the message stored there.",
                    token.nOffset, path.filename().string().c_str());
        return 2;
    }
    return 0;
}

int SecureMsgBuildBucketSet()
{
    SMSG_DEBUG("SecureMsgBuildBucketSet()\n");
    const int64_t now = SecMsgNow();
    unsigned int nFiles = 0, nMessages = 0;

    const fs::path dir = SecMsgStoreDir();
    boost::system::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        SMSG_LOG("Message store directory does not exist.\n");
        return 0;
    }

    for (const auto& file : SecMsgBucketFiles(now, nFiles)) {
        LOCK(cs_smsg);
        const int64_t nBucket = SecMsgBucketTime(file.second);
        SecMsgBucket& bucket = smsgBuckets[nBucket];
        IndexFile(file.first, bucket);
        bucket.hashBucket();
        nMessages += (unsigned int)bucket.setTokens.size();
        SMSG_DEBUG("Bucket %" PRId64 " contains %u messages.\n", nBucket, (unsigned int)bucket.setTokens.size());
    }

    unsigned int nBuckets = 0;
    {
        LOCK(cs_smsg);
        nBuckets = (unsigned int)smsgBuckets.size();
    }
    SMSG_LOG("Processed %u files, loaded %u buckets containing %u messages.\n", nFiles, nBuckets, nMessages);
    return 0;
}
