#include "rpcdump.h"

#include "base58.h"
#include "chainstate.h"
#include "destination.h"
#include "rpcprotocol.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"
#include "wallet.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace json_spirit;

int64_t pt_to_time_t(const boost::posix_time::ptime& pt)
{
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return (pt - epoch).ticks() / 1000000;
}

int64_t DecodeDumpTime(const std::string& str)
{
    // The locales own their facets and never change after being built, so
    // every thread may read through them at once.
    static const std::vector<std::locale> formats = [] {
        std::vector<std::locale> v;
        for (const char* fmt :
             {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d %H:%M:%S", "%Y/%m/%d %H:%M:%S", "%d.%m.%Y %H:%M:%S", "%Y-%m-%d"})
            v.emplace_back(std::locale::classic(), new boost::posix_time::time_input_facet(fmt));
        return v;
    }();
    for (const std::locale& loc : formats) {
        std::istringstream iss(str);
        iss.imbue(loc);
        boost::posix_time::ptime pt(boost::date_time::not_a_date_time);
        iss >> pt;
        if (!iss.fail() && !pt.is_not_a_date_time())
            return pt_to_time_t(pt);
    }
    return 1;
}

std::string EscapeDumpString(const std::string& str)
{
    std::string ret;
    for (const unsigned char c : str) {
        if (c <= 32 || c >= 128 || c == '%')
            ret += "%" + FormatHexBytes(&c, &c + 1);
        else
            ret += (char)c;
    }
    return ret;
}

std::string DecodeDumpString(const std::string& str)
{
    std::string ret;
    for (size_t pos = 0; pos < str.length(); pos++) {
        unsigned char c = str[pos];
        if (c == '%' && pos + 2 < str.length()) {
            // Digit values without rejecting anything: 9 * (c >> 6) + (c & 15)
            // of the signed character, as hand-made files have always been read.
            auto digit = [](char ch) { return 9 * (((signed char)ch) >> 6) + (((signed char)ch) & 15); };
            c = (unsigned char)((digit(str[pos + 1]) << 4) | digit(str[pos + 2]));
            pos += 2;
        }
        ret += (char)c;
    }
    return ret;
}

namespace {

// The key a secret text holds, with its public key; false for a text that is
// not a secret of this chain or whose 32 bytes are zero or not below the
// curve order (such a key would stop the process at its first use).
bool KeyFromSecretText(const std::string& strSecret, CKey& key, CPubKey& pubkey)
{
    CtavrincoinSecret vchSecret;
    if (!vchSecret.SetString(strSecret))
        return false;
    key = vchSecret.GetKey();
    if (!key.IsValid())
        return false;
    pubkey = key.GetPubKey();
    return key.VerifyPubKey(pubkey);
}

// A rescan of the whole chain for an imported key or script.
void RescanWholeChain() EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    pwalletMain->ScanForWalletTransactions(pindexGenesisBlock, true);
    pwalletMain->ReacceptWalletTransactions();
}

[[noreturn]] void CannotOpenDumpFile()
{
    throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot open wallet dump file");
}

} // namespace

Value importprivkey(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 3)
        throw std::runtime_error(
            "importprivkey <tavrinprivkey> [label] [rescan=true]\n"
            "Adds a private key (as returned by dumpprivkey) to your wallet.");

    // Read in place: a copy of the secret would be freed uncleansed.
    const std::string& strSecret = params[0].get_str();
    std::string strLabel;
    if (params.size() > 1)
        strLabel = params[1].get_str();
    bool fRescan = true;
    if (params.size() > 2)
        fRescan = params[2].get_bool();

    CKey key;
    CPubKey pubkey;
    if (!KeyFromSecretText(strSecret, key, pubkey))
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key");
    if (fWalletUnlockStakingOnly)
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, "Wallet is unlocked for staking only.");
    const CKeyID vchAddress = pubkey.GetID();

    LOCK2(cs_main, pwalletMain->cs_wallet);
    pwalletMain->MarkDirty();
    pwalletMain->SetAddressBookName(vchAddress, strLabel);
    if (pwalletMain->HaveKey(vchAddress))
        return Value::null;

    pwalletMain->mapKeyMetadata[vchAddress].nCreateTime = 1;
    if (!pwalletMain->AddKeyPubKey(key, pubkey))
        throw JSONRPCError(RPC_WALLET_ERROR, "Error adding key to wallet");
    pwalletMain->nTimeFirstKey = 1;

    if (fRescan)
        RescanWholeChain();
    return Value::null;
}

Value importaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 3)
        throw std::runtime_error(
            "importaddress \"address\" ( \"label\" rescan )\n"
            "\nAdds an address or script (in hex) that can be watched as if it were in your wallet but cannot be used to spend.\n"
            "\nArguments:\n"
            "1. \"address\"          (string, required) The address\n"
            "2. \"label\"            (string, optional, default=\"\") An optional label\n"
            "3. rescan               (boolean, optional, default=true) Rescan the wallet for transactions\n"
            "\nNote: This call can take minutes to complete if rescan is true.\n"
            "\nExamples:\n"
            "\nImport an address with rescan\n" +
            HelpExampleCli("importaddress", "\"myaddress\"") +
            "\nImport using a label without rescan\n" +
            HelpExampleCli("importaddress", "\"myaddress\" \"testing\" false") +
            "\nAs a JSON-RPC call\n" +
            HelpExampleRpc("importaddress", "\"myaddress\", \"testing\", false"));

    CScript script;
    const std::string strText = params[0].get_str();
    CtavrincoinAddress address;
    const bool fAddress = address.SetString(strText) && address.IsValid();
    if (fAddress) {
        script = GetScriptForDestination(address.Get());
    } else if (IsHex(strText)) {
        const std::vector<unsigned char> data(ParseHex(strText));
        script = CScript(data.data(), data.data() + data.size());
    } else {
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Tavrin address or script");
    }

    std::string strLabel;
    if (params.size() > 1)
        strLabel = params[1].get_str();
    bool fRescan = true;
    if (params.size() > 2)
        fRescan = params[2].get_bool();

    LOCK2(cs_main, pwalletMain->cs_wallet);
    if (IsMine(*pwalletMain, script) == MINE_SPENDABLE)
        throw JSONRPCError(RPC_WALLET_ERROR, "The wallet already contains the private key for this address or script");
    if (fAddress)
        pwalletMain->SetAddressBookName(address.Get(), strLabel);
    if (pwalletMain->HaveWatchOnly(script))
        return Value::null;

    pwalletMain->MarkDirty();
    if (!pwalletMain->AddWatchOnly(script))
        throw JSONRPCError(RPC_WALLET_ERROR, "Error adding address to wallet");

    if (fRescan)
        RescanWholeChain();
    return Value::null;
}

Value dumpprivkey(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "dumpprivkey <tavrinaddress>\n"
            "Reveals the private key corresponding to <tavrinaddress>.");

    EnsureWalletIsUnlocked();

    const std::string strAddress = params[0].get_str();
    CtavrincoinAddress address;
    if (!address.SetString(strAddress))
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Tavrin address");
    CKeyID keyID;
    if (!address.GetKeyID(keyID))
        throw JSONRPCError(RPC_TYPE_ERROR, "Address does not refer to a key");
    CKey vchSecret;
    if (!pwalletMain->GetKey(keyID, vchSecret))
        throw JSONRPCError(RPC_WALLET_ERROR, "Private key for address " + strAddress + " is not known");
    return CtavrincoinSecret(vchSecret).ToString();
}

namespace {

// A file written beside the target under a unique name and renamed over it
// only when complete; otherwise removed.
class AtomicDumpFile
{
public:
    explicit AtomicDumpFile(const std::string& strTarget) : target(strTarget)
    {
        std::vector<char> tmpl(strTarget.begin(), strTarget.end());
        const std::string suffix = ".XXXXXX";
        tmpl.insert(tmpl.end(), suffix.begin(), suffix.end());
        tmpl.push_back('\0');
        // mkstemp creates with mode 0600 and O_EXCL, so no existing file or
        // link is ever opened.
        fd = ::mkstemp(tmpl.data());
        if (fd >= 0)
            tmpName = tmpl.data();
    }
    ~AtomicDumpFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!tmpName.empty())
            ::unlink(tmpName.c_str());
    }
    AtomicDumpFile(const AtomicDumpFile&) = delete;
    AtomicDumpFile& operator=(const AtomicDumpFile&) = delete;

    bool IsOpen() const { return fd >= 0; }

    // Writes every byte; false (with the file left for removal) on failure.
    bool Write(const char* p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            p += w;
            n -= (size_t)w;
        }
        return true;
    }
    bool Write(const std::string& s) { return Write(s.data(), s.size()); }

    // Flushes to disk, closes and renames into place; false on any failure.
    bool Commit()
    {
        const bool fSynced = ::fsync(fd) == 0;
        const bool fClosed = ::close(fd) == 0;
        fd = -1;
        if (!fSynced || !fClosed || ::rename(tmpName.c_str(), target.c_str()) != 0)
            return false;
        tmpName.clear();
        return true;
    }

private:
    std::string target;
    std::string tmpName;
    int fd = -1;
};

} // namespace

Value dumpwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "dumpwallet <filename>\n"
            "Dumps all wallet keys in a human-readable format.");

    EnsureWalletIsUnlocked();

    const std::string strFile = params[0].get_str();
    if (!MayReplaceWithFile(strFile))
        CannotOpenDumpFile();
    AtomicDumpFile file(strFile);
    if (!file.IsOpen())
        CannotOpenDumpFile();

    LOCK2(cs_main, pwalletMain->cs_wallet);
    std::map<CKeyID, int64_t> mapKeyBirth;
    pwalletMain->GetKeyBirthTimes(mapKeyBirth);
    std::set<CKeyID> setKeyPool;
    pwalletMain->GetAllReserveKeys(setKeyPool);

    // Birth time, then key id read as a little-endian number (uint160's order).
    std::vector<std::pair<int64_t, CKeyID> > vKeyBirth;
    vKeyBirth.reserve(mapKeyBirth.size());
    for (const auto& item : mapKeyBirth)
        vKeyBirth.emplace_back(item.second, item.first);
    std::sort(vKeyBirth.begin(), vKeyBirth.end());

    bool fOk = file.Write(strprintf("# Wallet dump created by Tavrin %s (%s)\n", CLIENT_BUILD.c_str(), CLIENT_DATE.c_str()));
    fOk = fOk && file.Write(strprintf("# * Created on %s\n", DateTimeStrFormat("%Y-%m-%dT%H:%M:%SZ", GetTime()).c_str()));
    fOk = fOk && file.Write(strprintf("# * Best block at time of backup was %i (%s),\n", nBestHeight, hashBestChain.ToString().c_str()));
    fOk = fOk && file.Write(strprintf("#   mined on %s\n",
                                      DateTimeStrFormat("%Y-%m-%dT%H:%M:%SZ", pindexBest ? pindexBest->GetBlockTime() : 0).c_str()));
    fOk = fOk && file.Write("\n");
    for (auto it = vKeyBirth.begin(); fOk && it != vKeyBirth.end(); ++it) {
        const CKeyID& keyid = it->second;
        const std::string strTime = DateTimeStrFormat("%Y-%m-%dT%H:%M:%SZ", it->first);
        const std::string strAddr = CtavrincoinAddress(keyid).ToString();
        CKey key;
        if (!pwalletMain->GetKey(keyid, key)) {
            LogPrintf("dumpwallet: skipping %s, its private key is not available\n", strAddr.c_str());
            continue;
        }
        // The secret goes out in its own string, cleansed after the write;
        // a line built around it would leave copies in every buffer it
        // outgrew.
        std::string strSecret = CtavrincoinSecret(key).ToString();
        std::string strRest = " " + strTime + " ";
        const auto book = pwalletMain->mapAddressBook.find(keyid);
        if (book != pwalletMain->mapAddressBook.end())
            strRest += "label=" + EscapeDumpString(book->second);
        else if (setKeyPool.count(keyid))
            strRest += "reserve=1";
        else
            strRest += "change=1";
        strRest += " # addr=" + strAddr + "\n";
        fOk = file.Write(strSecret) && file.Write(strRest);
        memory_cleanse(&strSecret[0], strSecret.size());
    }
    fOk = fOk && file.Write("\n# End of dump\n");
    if (!fOk || !file.Commit())
        CannotOpenDumpFile();
    return Value::null;
}

namespace {

// The whole content of a regular file. O_NONBLOCK keeps the open of a FIFO
// from waiting for a writer; the type test then refuses it (and devices).
bool ReadRegularFile(const std::string& strFile, std::string& content)
{
    const int fd = ::open(strFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool fOk = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Room for the whole file at once, so that no outgrown buffer holding
    // secrets is freed without being cleansed.
    if (fOk && st.st_size > 0)
        content.reserve((size_t)st.st_size);
    char buf[65536];
    while (fOk) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fOk = false;
        if (n <= 0)
            break;
        content.append(buf, (size_t)n);
    }
    ::close(fd);
    memory_cleanse(buf, sizeof(buf));
    return fOk;
}

} // namespace

Value importwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "importwallet <filename>\n"
            "Imports keys from a wallet dump file (see dumpwallet).");

    EnsureWalletIsUnlocked();

    std::string content;
    if (!ReadRegularFile(params[0].get_str(), content)) {
        memory_cleanse(&content[0], content.size());
        CannotOpenDumpFile();
    }

    LOCK2(cs_main, pwalletMain->cs_wallet);
    // Every key and label through one handle, the rescan's records too.
    CWalletBatch batch(*pwalletMain);
    int64_t nTimeBegin = pindexBest ? pindexBest->GetBlockTime() : 0;
    bool fGood = true;
    const double dSize = (double)std::max<size_t>(1, content.size());

    pwalletMain->ShowProgress(_("Importing..."), 0);
    size_t pos = 0;
    while (pos < content.size()) {
        pwalletMain->ShowProgress("", std::max(1, std::min(99, (int)(pos / dSize * 100))));
        size_t eol = content.find('\n', pos);
        if (eol == std::string::npos)
            eol = content.size();
        const size_t bol = pos;
        pos = eol + 1;
        if (bol == eol || content[bol] == '#')
            continue;

        // The fields are cut straight from the content: a copy of the whole
        // line would leave the secret behind, uncleansed, once freed.
        std::vector<std::string> vstr;
        for (auto start = content.begin() + bol;;) {
            const auto sp = std::find(start, content.begin() + eol, ' ');
            vstr.emplace_back(start, sp);
            if (sp == content.begin() + eol)
                break;
            start = sp + 1;
        }
        if (vstr.size() < 2)
            continue;
        CKey key;
        CPubKey pubkey;
        const bool fKey = KeyFromSecretText(vstr[0], key, pubkey);
        memory_cleanse(&vstr[0][0], vstr[0].size());
        if (!fKey)
            continue;
        const CKeyID keyid = pubkey.GetID();
        const std::string strAddr = CtavrincoinAddress(keyid).ToString();
        if (pwalletMain->HaveKey(keyid)) {
            LogPrintf("Skipping import of %s (key already present)\n", strAddr.c_str());
            continue;
        }
        const int64_t nTime = DecodeDumpTime(vstr[1]);
        std::string strLabel;
        bool fLabel = true;
        for (size_t n = 2; n < vstr.size(); n++) {
            if (vstr[n].compare(0, 1, "#") == 0)
                break;
            if (vstr[n] == "change=1" || vstr[n] == "reserve=1")
                fLabel = false;
            if (vstr[n].compare(0, 6, "label=") == 0) {
                strLabel = DecodeDumpString(vstr[n].substr(6));
                fLabel = true;
            }
        }
        LogPrintf("Importing %s...\n", strAddr.c_str());
        // The creation time goes in first, so that the stored key record
        // carries it.
        pwalletMain->mapKeyMetadata[keyid].nCreateTime = nTime;
        if (!pwalletMain->AddKey(key)) {
            fGood = false;
            continue;
        }
        if (fLabel)
            pwalletMain->SetAddressBookName(keyid, strLabel);
        nTimeBegin = std::min(nTimeBegin, nTime);
    }
    memory_cleanse(&content[0], content.size());
    pwalletMain->ShowProgress("", 100);

    CBlockIndex* pindex = pindexBest;
    while (pindex && pindex->pprev && (int64_t)pindex->GetBlockTime() > nTimeBegin - 7200)
        pindex = pindex->pprev;
    if (!pwalletMain->nTimeFirstKey || nTimeBegin < pwalletMain->nTimeFirstKey)
        pwalletMain->nTimeFirstKey = nTimeBegin;
    if (pindex) {
        LogPrintf("Rescanning last %i blocks\n", nBestHeight - pindex->nHeight + 1);
        pwalletMain->ScanForWalletTransactions(pindex, false);
    }
    pwalletMain->ReacceptWalletTransactions();
    pwalletMain->MarkDirty();

    if (!fGood)
        throw JSONRPCError(RPC_WALLET_ERROR, "Error adding some keys to wallet");
    return Value::null;
}
