/*
 * Pins the byte format and the failure behaviour of serialization: compact sizes, integers, texts,
 * containers, and the streams that carry them in memory, to a file or into a double SHA-256. Small
 * helpers turn hex into a stream, an object into its bytes and a thrown stream failure into its
 * text, so expected results can stand in tables. Failures depend on the stream's exception mask: a
 * short read throws by default and only sets the fail state under mask 0, whereas a malformed size
 * or a null file handle throws either way.
 */
#include "serialize.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Reading each byte as unsigned keeps the table index in range; a signed 0xff shifted right by
    // 4 would be negative.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    // Takes whole pairs only, so an odd last digit is dropped: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

CDataStream StreamOf(const std::string& hex)
{
    std::string bytes = Unhex(hex);
    return CDataStream(bytes.begin(), bytes.end(), SER_NETWORK, PROTOCOL_VERSION);
}

template <typename T>
std::string Bytes(const T& obj)
{
    // A fresh stream for each call, so the result holds this object's bytes and nothing else.
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << obj;
    return ss.str();
}

// The message of the stream failure thrown by f, or "" when nothing is thrown.
template <typename F>
std::string FailureText(F f)
{
    // Only stream failures are turned into text. Any other exception passes through and fails the
    // calling test, so it cannot be mistaken for the expected error.
    try {
        f();
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    return "";
}

// Error texts are compared by prefix because the standard library may append its own words to
// what() of an ios_base::failure. An s shorter than the prefix gives false.
bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A type with its own Serialize and Unserialize members, to test nesting in vectors and hashing.
// The bytes carry no field names, so both members must list the fields in the same order.
struct Record {
    int32_t n = 0;
    std::string text;
    std::vector<uint256> hashes;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << n << text << hashes;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> n >> text >> hashes;
    }
    bool operator==(const Record& b) const { return n == b.n && text == b.text && hashes == b.hashes; }
};

} // namespace

TEST(CompactSize, WritesShortestForm)
{
    struct Case {
        uint64_t value;
        const char* hex;
    };
    // One byte holds values up to 252, since 0xfd, 0xfe and 0xff announce a number of 2, 4 or 8
    // bytes, lowest byte first. The table sits on both sides of each step: 0xFFFF still fits after
    // fd, 0x10000 needs fe.
    const Case cases[] = {
        {0, "00"},
        {252, "fc"},
        {253, "fdfd00"},
        {0xFFFF, "fdffff"},
        {0x10000, "fe00000100"},
        {0xFFFFFFFF, "feffffffff"},
        {0x100000000ULL, "ff0000000001000000"},
        {0xFFFFFFFFFFFFFFFFULL, "ffffffffffffffffff"},
    };
    for (const Case& c : cases) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, c.value);
        EXPECT_EQ(Hex(ss.str()), c.hex) << c.value;
        // The size computed in advance must agree with what was written, or buffers and offsets
        // planned from it would be off.
        EXPECT_EQ(GetSizeOfCompactSize(c.value), ss.size()) << c.value;
    }
}

TEST(CompactSize, ReadChecksFormAndLimit)
{
    struct Case {
        const char* hex;
        uint64_t value; // when no error
        const char* error;
    };
    // A number must use its shortest form: fdfc00 spells 252 in three bytes where one would do, so
    // it is refused. The limit is inclusive: fe00000002 is 0x02000000, equal to MAX_SIZE, and one
    // more is too large. "fd01" ends before the second byte its marker promises.
    const Case cases[] = {
        {"fc", 252, ""},
        {"fdfd00", 253, ""},
        {"fe00000100", 0x10000, ""},
        {"fe00000002", MAX_SIZE, ""},
        {"fdfc00", 0, "non-canonical ReadCompactSize()"},
        {"feffff0000", 0, "non-canonical ReadCompactSize()"},
        {"ffffffffff00000000", 0, "non-canonical ReadCompactSize()"},
        {"fe01000002", 0, "ReadCompactSize() : size too large"},
        {"ff0000000001000000", 0, "ReadCompactSize() : size too large"},
        {"fd01", 0, "CDataStream::read() : end of data"},
        {"", 0, "CDataStream::read() : end of data"},
    };
    for (const Case& c : cases) {
        CDataStream ss = StreamOf(c.hex);
        uint64_t v = 0;
        std::string err = FailureText([&] { v = ReadCompactSize(ss); });
        if (*c.error == '\0') {
            EXPECT_EQ(err, "") << c.hex;
            EXPECT_EQ(v, c.value) << c.hex;
        } else {
            EXPECT_TRUE(StartsWith(err, c.error)) << c.hex << ": " << err;
        }
    }
}

TEST(CompactSize, FormErrorsIgnoreExceptionMask)
{
    const char* inputs[] = {"fdfc00", "fe01000002"};
    for (const char* hex : inputs) {
        CDataStream ss = StreamOf(hex);
        // Mask 0 silences failures that go through the stream state, as in the masked read test
        // below. These errors are thrown directly, so a caller cannot carry on with a bad size.
        ss.exceptions(0);
        EXPECT_THROW(ReadCompactSize(ss), std::ios_base::failure) << hex;
    }
}

TEST(Serialize, IntegersAreLittleEndian)
{
    EXPECT_EQ(Hex(Bytes((uint8_t)0xAB)), "ab");
    EXPECT_EQ(Hex(Bytes((int8_t)-1)), "ff");
    EXPECT_EQ(Hex(Bytes((uint16_t)0x1234)), "3412");
    // Negative numbers are written in two's complement: -2 is 0xfffe, so fe comes first.
    EXPECT_EQ(Hex(Bytes((int16_t)-2)), "feff");
    EXPECT_EQ(Hex(Bytes((uint32_t)0x01020304)), "04030201");
    EXPECT_EQ(Hex(Bytes((int32_t)-1)), "ffffffff");
    EXPECT_EQ(Hex(Bytes((int64_t)0x0102030405060708LL)), "0807060504030201");
    EXPECT_EQ(Hex(Bytes((uint64_t)1)), "0100000000000000");
    EXPECT_EQ(Hex(Bytes(true)), "01");
    EXPECT_EQ(Hex(Bytes(false)), "00");

    // The last byte is 02 and not 01: any value other than zero must read as true.
    CDataStream ss = StreamOf("feffffff" "0807060504030201" "02");
    int32_t i32;
    int64_t i64;
    bool b;
    ss >> i32 >> i64 >> b;
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(i64, 0x0102030405060708LL);
    EXPECT_TRUE(b);
    EXPECT_TRUE(ss.empty());
}

TEST(Serialize, TextsAndByteVectors)
{
    EXPECT_EQ(Hex(Bytes(std::string())), "00");
    EXPECT_EQ(Hex(Bytes(std::string("abc"))), "03616263");
    EXPECT_EQ(Hex(Bytes(std::vector<unsigned char>{1, 2})), "020102");

    std::string big(300, 'x');
    // 300 is 0x012c, so the length takes the three bytes fd 2c 01, and with the text that makes
    // 303.
    EXPECT_EQ(Hex(Bytes(big).substr(0, 3)), "fd2c01");
    EXPECT_EQ(GetSerializeSize(big, SER_DISK, CLIENT_VERSION), 303u);

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << std::string() << big;
    // Starts with old content to show that reading a text of length 0 replaces it and does not
    // leave it alone.
    std::string empty = "junk", back;
    ss >> empty >> back;
    EXPECT_EQ(empty, "");
    EXPECT_EQ(back, big);

    // A text claiming more than it carries fails on the read.
    CDataStream shortText = StreamOf("05616263");
    std::string t;
    EXPECT_TRUE(StartsWith(FailureText([&] { UnserializeString(shortText, t); }), "CDataStream::read() : end of data"));
}

TEST(Serialize, ForgedLengthsAllocateOneChunkAtMost)
{
    // Claims 20,000,000 bytes, carries 10.
    CDataStream bytes = StreamOf("fe002d3101" "00112233445566778899");
    std::vector<unsigned char> v;
    EXPECT_TRUE(StartsWith(FailureText([&] { UnserializeByteVector(bytes, v); }), "CDataStream::read() : end of data"));
    // Memory grows in chunks of at most 5,000,000 bytes as data arrives, so a claim of 20,000,000
    // fails in the first chunk and costs no more than that.
    EXPECT_LE(v.capacity(), 5000000u);

    // Claims 1,000,000 hashes, carries one.
    CDataStream hashes = StreamOf("fe40420f00" + std::string(64, '1'));
    std::vector<uint256> vh;
    EXPECT_TRUE(StartsWith(FailureText([&] { UnserializeUint256Vector(hashes, vh); }), "CDataStream::read() : end of data"));
    // The same limit counted in hashes: 156250 * 32 = 5,000,000 bytes.
    EXPECT_LE(vh.capacity(), 156250u);

    // A claim above MAX_SIZE fails before anything is allocated.
    CDataStream huge = StreamOf("fe01000002");
    std::vector<unsigned char> vhuge;
    EXPECT_TRUE(StartsWith(FailureText([&] { huge >> vhuge; }), "ReadCompactSize() : size too large"));
    EXPECT_EQ(vhuge.capacity(), 0u);
}

TEST(Serialize, ChunkedReadsKeepLargeVectorsIntact)
{
    // Larger than one chunk, so the reader goes round more than once.
    std::vector<unsigned char> v(5000000 + 123);
    // The pattern repeats every 256 bytes, and 5,000,000 leaves a remainder of 64 when divided by
    // 256, so a second chunk stored over the first or at a wrong offset would not match.
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (unsigned char)(i * 7);
    // Three hashes more than fill one chunk of 5,000,000 bytes.
    std::vector<uint256> vh(156250 + 3);
    for (size_t i = 0; i < vh.size(); i++)
        vh[i] = uint256(i);

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << v << vh;
    // The targets are not empty, so the comparison fails if a read appends to old elements where
    // it should replace them.
    std::vector<unsigned char> v2{9};
    std::vector<uint256> vh2(2);
    ss >> v2 >> vh2;
    EXPECT_TRUE(v2 == v);
    EXPECT_TRUE(vh2 == vh);
}

TEST(Serialize, ContainersRoundTrip)
{
    std::map<std::string, std::pair<int64_t, bool> > m{{"a", {-5, true}}, {"bb", {7, false}}};
    std::set<uint160> s{uint160(3), uint160(1)};
    std::vector<Record> records(2);
    records[0].n = 42;
    records[0].text = "first";
    records[1].hashes = {uint256(1), uint256(2)};
    std::vector<std::vector<unsigned char> > nested{{}, {1, 2, 3}};

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << m << s << records << nested;
    // The stream puts nothing between objects, so its size is the plain sum of the sizes computed
    // for each one.
    EXPECT_EQ(ss.size(), GetSerializeSize(m, SER_DISK, CLIENT_VERSION) + GetSerializeSize(s, SER_DISK, CLIENT_VERSION) +
                             GetSerializeSize(records, SER_DISK, CLIENT_VERSION) +
                             GetSerializeSize(nested, SER_DISK, CLIENT_VERSION));
    // The set's own encoding: count, then the keys in order, 20 bytes each.
    EXPECT_EQ(GetSerializeSize(s, SER_DISK, CLIENT_VERSION), 41u);

    // Stale entries, and more records than were written, must be gone after the read.
    decltype(m) m2{{"stale", {0, false}}};
    decltype(s) s2{uint160(9)};
    decltype(records) records2(5);
    decltype(nested) nested2;
    ss >> m2 >> s2 >> records2 >> nested2;
    EXPECT_TRUE(m2 == m);
    EXPECT_TRUE(s2 == s);
    EXPECT_TRUE(records2 == records);
    EXPECT_TRUE(nested2 == nested);
    EXPECT_TRUE(ss.empty());
}

TEST(Serialize, StringUint160Key)
{
    uint160 key;
    for (unsigned int i = 0; i < key.size(); i++)
        key.begin()[i] = (unsigned char)(i + 1);
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    SerializeStringUint160Key(ss, "adr", key);
    // The text has its length in front, 03 and then "adr" as 61 64 72; the 20 key bytes follow
    // with no length, as their number is fixed.
    EXPECT_EQ(Hex(ss.str()), "03616472" "0102030405060708090a0b0c0d0e0f1011121314");
}

TEST(DataStream, ReadingTheLastByteEmptiesTheBuffer)
{
    CDataStream ss = StreamOf("010203");
    unsigned char c;
    ss >> c;
    // size() and str() cover only the unread bytes; the consumed one no longer counts.
    EXPECT_EQ(ss.size(), 2u);
    EXPECT_EQ(Hex(ss.str()), "0203");
    ss >> c >> c;
    EXPECT_EQ(c, 3);
    EXPECT_EQ(ss.size(), 0u);
    EXPECT_TRUE(ss.empty());
    EXPECT_FALSE(ss.Rewind(1)); // nothing left to rewind into
    EXPECT_TRUE(StartsWith(FailureText([&] { ss >> c; }), "CDataStream::read() : end of data"));
}

TEST(DataStream, FailedReadGivesUpTheBuffer)
{
    CDataStream ss = StreamOf("0102");
    uint32_t n;
    // Asks for 4 bytes where 2 remain. The 2 are given up as well, so a caller that catches the
    // failure cannot resume in the middle of an object.
    EXPECT_THROW(ss >> n, std::ios_base::failure);
    EXPECT_TRUE(ss.empty());
    EXPECT_TRUE(ss.fail());
}

TEST(DataStream, MaskedShortReadZeroFillsAndKeepsWhatRemained)
{
    CDataStream ss = StreamOf("aabb");
    ss.exceptions(0);
    // Filled with ones so that the zeros in the last two places must come from the read.
    char buf[4] = {1, 1, 1, 1};
    ss.read(buf, 4);
    EXPECT_EQ(Hex(std::string(buf, 4)), "aabb0000");
    EXPECT_TRUE(ss.fail());
    EXPECT_TRUE(ss.empty());
    // Re-arming the mask while the state holds the fail bit throws at once.
    EXPECT_THROW(ss.exceptions(STREAM_FAILBIT), std::ios_base::failure);
}

TEST(DataStream, BufferOperations)
{
    CDataStream ss = StreamOf("01020304");
    unsigned char c;
    // Consuming a byte leaves a gap at the front, which the insert below can fill without moving
    // the rest.
    ss >> c;
    EXPECT_EQ(ss[0], 2);

    ss.insert(ss.begin(), &"\x09"[0], &"\x09"[1]); // reuses the consumed byte
    EXPECT_EQ(Hex(ss.str()), "09020304");
    EXPECT_TRUE(ss.Rewind(0));

    ss.erase(ss.begin());
    EXPECT_EQ(Hex(ss.str()), "020304");
    ss.erase(ss.begin() + 1, ss.end());
    EXPECT_EQ(Hex(ss.str()), "02");

    CDataStream other = StreamOf("aa");
    ss += other;
    EXPECT_EQ(Hex(ss.str()), "02aa");
    // The sum is a new stream. ss itself stays 02aa, as the check after the rewind confirms.
    EXPECT_EQ(Hex((ss + other).str()), "02aaaa");

    ss >> c;
    // The consumed byte is still in the buffer while unread data remains, so it can be given back.
    EXPECT_TRUE(ss.Rewind(1));
    EXPECT_EQ(Hex(ss.str()), "02aa");

    ss.clear();
    EXPECT_TRUE(ss.empty());
    // clear() drops the bytes but not the stream's type.
    EXPECT_EQ(ss.GetType(), SER_NETWORK);
    ss.SetType(SER_DISK);
    ss.SetVersion(CLIENT_VERSION);
    EXPECT_EQ(ss.GetType(), SER_DISK);
    EXPECT_EQ(ss.GetVersion(), CLIENT_VERSION);
}

class AutoFileTest : public ::testing::Test
{
protected:
    // Each test hands this file to a CAutoFile; the fixture itself does not close it.
    void SetUp() override { tmp = tmpfile(); ASSERT_NE(tmp, nullptr); }
    FILE* tmp = nullptr;
};

TEST_F(AutoFileTest, WritesStreamsRawAndReadsHashesAsThirtyTwoBytes)
{
    CAutoFile file(tmp, SER_DISK, CLIENT_VERSION);
    CDataStream ss = StreamOf("0102");
    // A stream is written as its bare bytes with no length in front, which is why the position
    // below counts 2 for it.
    file << ss;
    uint256 h(0x0807060504030201ULL);
    file << h << (uint8_t)0x55;
    EXPECT_EQ(ftell(file.Get()), 2 + 32 + 1);

    // Besides going back to the start, C requires a repositioning call between writing and reading
    // on one FILE.
    rewind(file.Get());
    uint16_t prefix;
    uint256 back;
    uint8_t tail;
    file >> prefix >> back >> tail;
    EXPECT_EQ(prefix, 0x0201);
    EXPECT_EQ(back, h);
    EXPECT_EQ(tail, 0x55);
}

TEST_F(AutoFileTest, ShortReadAtEndOfFile)
{
    CAutoFile file(tmp, SER_DISK, CLIENT_VERSION);
    // Writes 2 bytes where the read below wants 4.
    file << (uint16_t)7;
    rewind(file.Get());
    uint32_t n;
    EXPECT_TRUE(StartsWith(FailureText([&] { file >> n; }), "CAutoFile::read : end of file"));
    EXPECT_FALSE(file.IsNull()); // keeps its handle after a failure
}

TEST_F(AutoFileTest, MaskedFailuresOnlySetState)
{
    CAutoFile file(tmp, SER_DISK, CLIENT_VERSION);
    file.exceptions(0);
    uint32_t n;
    file >> n;
    EXPECT_TRUE(file.fail());
}

TEST(AutoFile, WriteFailure)
{
    // On Linux every write to this device fails for lack of space; other systems may not have it,
    // hence the skip.
    FILE* f = fopen("/dev/full", "w");
    if (f == nullptr)
        GTEST_SKIP() << "no /dev/full";
    setvbuf(f, nullptr, _IONBF, 0); // unbuffered, so the write itself fails
    CAutoFile file(f, SER_DISK, CLIENT_VERSION);
    EXPECT_TRUE(StartsWith(FailureText([&] { file << (uint32_t)1; }), "CAutoFile::write : write failed"));
}

TEST(AutoFile, NullHandleAlwaysThrows)
{
    CAutoFile file(nullptr, SER_DISK, CLIENT_VERSION);
    // Shows that the mask does not matter here: with no handle, each operation throws and names
    // itself in the message.
    file.exceptions(0);
    char buf[1] = {0};
    uint32_t n = 0;
    struct Case {
        const char* text;
        std::function<void()> op;
    };
    const Case cases[] = {
        {"CAutoFile::read : file handle is NULL", [&] { file.read(buf, 1); }},
        {"CAutoFile::write : file handle is NULL", [&] { file.write(buf, 1); }},
        {"CAutoFile::operator<< : file handle is NULL", [&] { file << n; }},
        {"CAutoFile::operator>> : file handle is NULL", [&] { file >> n; }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(StartsWith(FailureText(c.op), c.text)) << c.text;
}

// In a child, since a closed standard stream cannot be reopened: after the
// wrapper is gone, standard error must still carry a line.
TEST(AutoFileDeathTest, StandardStreamsAreNotClosed)
{
    // The inner braces end each wrapper's life before the checks. _Exit skips the usual flushing,
    // so both streams are flushed by hand: the matched text vouches for stderr, and exit code 0
    // for stdout.
    EXPECT_EXIT(
        {
            { CAutoFile file(stderr, SER_DISK, CLIENT_VERSION); }
            { CAutoFile file(stdout, SER_DISK, CLIENT_VERSION); }
            fputs("stderr still open\n", stderr);
            fflush(stderr);
            std::_Exit(fflush(stdout) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "stderr still open");
}

namespace {
// A reference made with OpenSSL alone: the second digest runs over the 32 raw bytes of the first,
// not over their hex form.
uint256 DoubleSha256(const std::string& data)
{
    unsigned char h1[32];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), h1, &n, EVP_sha256(), nullptr);
    uint256 h2;
    EVP_Digest(h1, 32, h2.begin(), &n, EVP_sha256(), nullptr);
    return h2;
}
} // namespace

TEST(HashStream, DoubleSha256OfWrittenBytes)
{
    CHashStream empty;
    EXPECT_EQ(empty.GetType(), SER_GETHASH);
    EXPECT_EQ(empty.GetVersion(), PROTOCOL_VERSION);
    // Known value of SHA-256(SHA-256("")), shown most significant byte first.
    EXPECT_EQ(empty.GetHash().ToHexString(), "56944c5d3f98413ef45cf54545538103cc9f298e0575820ad3591376e2e0f65d");

    Record r;
    r.n = 5;
    r.text = "hash me";
    CHashStream hs;
    // Record's bytes do not depend on the stream's type or version, so those made for disk by
    // Bytes() can be compared with what was hashed here. The size 300 adds fd2c01 behind them.
    hs << r;
    WriteCompactSize(hs, 300);
    EXPECT_EQ(hs.GetHash(), DoubleSha256(Bytes(r) + Unhex("fd2c01")));
}

TEST(HashStream, PiecesOfAnySizeHashAsTheWhole)
{
    // Writes are gathered before they reach SHA-256: pieces ending on, just
    // before and just after the gathering size, empty ones and ones larger
    // than it must hash as the bytes written in one go.
    const std::vector<std::vector<size_t>> cases = {
        {0},           {1, 0, 1},     {255, 1},        {256},          {255, 2, 300},
        {257, 255, 1}, {1000, 0, 13}, {100, 100, 100}, {36, 36, 36, 36, 36, 36, 36, 36}};
    // The gathering size is 256. In {255, 2, 300} the second piece straddles the edge and the
    // third is larger than the whole buffer. The eight pieces of 36 reach 252 after seven, so the
    // last one crosses it.
    for (const auto& sizes : cases) {
        std::string all;
        CHashStream hs;
        for (size_t n : sizes) {
            std::string piece;
            // Each byte follows from its position in the whole message, so a lost or repeated
            // piece would generally change the data being hashed.
            for (size_t i = 0; i < n; i++)
                piece.push_back((char)(all.size() + i));
            hs.write(piece.data(), piece.size());
            all += piece;
        }
        EXPECT_EQ(hs.GetHash(), DoubleSha256(all)) << all.size() << " bytes";
    }
}
