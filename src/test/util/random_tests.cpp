/*
 * Checks the random helpers against exact byte sequences by swapping OpenSSL's RAND_METHOD for a
 * scripted one, and against the real generator for range and variety. A ScriptedRandom clears
 * static state, installs its method table and puts the earlier one back on destruction, so two of
 * them must not be alive at once. The failure tests run each draw in a child process and match the
 * message it prints as it dies.
 */
#include "random.h"
#include "test/lib/testutil.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <vector>

namespace {

// Replaces OpenSSL's pool with scripted bytes for the scope: each draw takes
// bytes from the script, and fails once the script is empty or when told to.
class ScriptedRandom
{
public:
    // OpenSSL calls plain function pointers without a context argument, so the script, the call
    // count and the failure flag are static and have to be cleared for each new scope.
    ScriptedRandom() : saved(RAND_get_rand_method())
    {
        script().clear();
        calls() = 0;
        failing() = false;
        // OpenSSL keeps only the pointer, so the table must outlive this constructor. Bytes serves
        // both the strong and the pseudo-random slot; the null slots are seed and cleanup.
        static const RAND_METHOD method = {nullptr, Bytes, nullptr, Add, Bytes, Status};
        RAND_set_rand_method(&method);
    }
    ~ScriptedRandom() { RAND_set_rand_method(saved); }

    // Appends a 64-bit draw, little-endian as GetRand reads it.
    void Push64(uint64_t v)
    {
        for (int i = 0; i < 8; i++)
            script().push_back((unsigned char)(v >> (8 * i)));
    }
    void Push32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            script().push_back((unsigned char)(v >> (8 * i)));
    }
    void Fail() { failing() = true; }
    int Calls() const { return calls(); }
    size_t Left() const { return script().size(); }

private:
    const RAND_METHOD* saved;

    static std::deque<unsigned char>& script()
    {
        static std::deque<unsigned char> d;
        return d;
    }
    static int& calls()
    {
        static int n = 0;
        return n;
    }
    static bool& failing()
    {
        static bool f = false;
        return f;
    }
    static int Bytes(unsigned char* buf, int num)
    {
        // Counted before the check below, so a refused draw shows up in Calls() as well.
        calls()++;
        // A draw longer than the rest of the script fails whole and takes nothing: with 4 bytes
        // left, a request for 8 leaves all 4.
        if (failing() || script().size() < (size_t)num)
            return 0;
        for (int i = 0; i < num; i++) {
            buf[i] = script().front();
            script().pop_front();
        }
        return 1;
    }
    static int Add(const void*, int, double) { return 1; }
    static int Status() { return 1; }
};

TEST(Random, ZeroRangeDrawsNothing)
{
    ScriptedRandom r;
    EXPECT_EQ(GetRand(0), 0u);
    EXPECT_EQ(GetRandInt(0), 0);
    EXPECT_EQ(GetRandInt(-5), 0);
    EXPECT_EQ(r.Calls(), 0);
}

TEST(Random, GetRandReadsLittleEndianAndRejectsTheTail)
{
    struct Case {
        uint64_t nMax;
        std::vector<uint64_t> draws;
        uint64_t expected;
        int nCalls;
    };
    // Byte order shows in the case for 1000: the script holds seven zero bytes and then a 1, which
    // gives 2^56 and the remainder 936, while the opposite order would read the number 1. A
    // redrawn value costs one more call, which nCalls pins.
    const Case cases[] = {
        {1, {123456789}, 0, 1},
        {10, {1}, 1, 1},
        {1000, {1ULL << 56}, (1ULL << 56) % 1000, 1},
        // 2^64 - 1 is a multiple of 3, so the top value is rejected.
        {3, {UINT64_MAX, 5}, 2, 2},
        {3, {UINT64_MAX - 1}, (UINT64_MAX - 1) % 3, 1},
        // Limit for 2^63 + 1: one multiple, so draws at or above it are redrawn.
        {(1ULL << 63) + 1, {(1ULL << 63) + 1, UINT64_MAX, 7}, 7, 3},
        {UINT64_MAX, {UINT64_MAX, UINT64_MAX - 1}, UINT64_MAX - 1, 2},
    };
    for (const Case& c : cases) {
        ScriptedRandom r;
        for (uint64_t d : c.draws)
            r.Push64(d);
        EXPECT_EQ(GetRand(c.nMax), c.expected) << c.nMax;
        EXPECT_EQ(r.Calls(), c.nCalls) << c.nMax;
        // Nothing left over means each draw took exactly 8 bytes and no draw was skipped.
        EXPECT_EQ(r.Left(), 0u) << c.nMax;
    }
}

TEST(Random, GetRandIntUsesTheSameMethod)
{
    ScriptedRandom r;
    r.Push64(UINT64_MAX); // 2^64 - 1 is a multiple of 5: rejected
    r.Push64(13);
    EXPECT_EQ(GetRandInt(5), 3);
    EXPECT_EQ(r.Calls(), 2);
}

TEST(Random, StrongDrawsAreInRangeAndVaried)
{
    std::set<int> seen;
    for (int i = 0; i < 2000; i++) {
        int n = GetRandInt(6);
        ASSERT_TRUE(n >= 0 && n < 6) << n;
        seen.insert(n);
    }
    // With 2000 fair draws the chance of missing one of the six values is far below one in 10^100,
    // so this does not fail by bad luck.
    EXPECT_EQ(seen.size(), 6u);
    for (int i = 0; i < 100; i++)
        ASSERT_LT(GetRand(1000000007), 1000000007u);

    uint256 a = GetRandHash(), b = GetRandHash();
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.IsNull());

    unsigned char buf[64] = {};
    EXPECT_TRUE(GetRandBytes(buf, sizeof(buf)));
    EXPECT_TRUE(GetRandBytes(buf, 0));
}

TEST(Random, FastRandDeterministicSequence)
{
    seed_insecure_rand(true);
    EXPECT_EQ(insecure_rand_Rz, 11u);
    EXPECT_EQ(insecure_rand_Rw, 11u);
    // One step takes 11 to 36969 * 11 = 406659 in Rz and 18000 * 11 = 198000 in Rw. The result is
    // Rw shifted left by 16 plus Rz in 32 bits: 198000 keeps only its low 16 bits, 1392, and 1392
    // * 65536 + 406659 = 91632771.
    EXPECT_EQ(FastRand32(), 91632771u);
    EXPECT_EQ(insecure_rand_Rz, 406659u);
    EXPECT_EQ(insecure_rand_Rw, 198000u);
    EXPECT_EQ(FastRand32(), 1889679809u);
    seed_insecure_rand(true);
    EXPECT_EQ(insecure_rand(), 91632771u);
}

TEST(Random, FastRandSeedAvoidsFixedPoints)
{
    {
        // Rz is seeded first: 0 and 0x9068FFFF are thrown away and 7 is kept. Then Rw throws away
        // 0x464FFFFF and 0 and keeps 9. The script ends empty, so no draw beyond these six was
        // made.
        ScriptedRandom r;
        r.Push32(0);
        r.Push32(0x9068FFFF);
        r.Push32(7);
        r.Push32(0x464FFFFF);
        r.Push32(0);
        r.Push32(9);
        seed_insecure_rand(false);
        EXPECT_EQ(insecure_rand_Rz, 7u);
        EXPECT_EQ(insecure_rand_Rw, 9u);
        EXPECT_EQ(r.Left(), 0u);
    }
    // The excluded values are where a step would stand still.
    insecure_rand_Rz = 0x9068FFFF;
    // A step multiplies the low 16 bits and adds the high ones: 18000 * 65535 + 17999 = 18000 *
    // 65536 - 1, which is 0x464FFFFF again. Rz repeats the same way with 36969.
    insecure_rand_Rw = 0x464FFFFF;
    FastRand32();
    EXPECT_EQ(insecure_rand_Rz, 0x9068FFFFu);
    EXPECT_EQ(insecure_rand_Rw, 0x464FFFFFu);

    seed_insecure_rand(false);
    EXPECT_TRUE(insecure_rand_Rz != 0 && insecure_rand_Rz != 0x9068FFFFu);
    EXPECT_TRUE(insecure_rand_Rw != 0 && insecure_rand_Rw != 0x464FFFFFu);
}

// A failed strong draw stops the process: nothing may go on with predictable
// numbers.
class RandomFailure : public TestDataDirFixture
{
};

TEST_F(RandomFailure, EveryStrongDrawAborts)
{
    // EXPECT_DEATH runs its statement in a child process, so the failing method never reaches the
    // parent's generator.
    auto failing = [](auto draw) {
        ScriptedRandom r;
        r.Fail();
        draw();
    };
    // The text is matched as a regular expression, hence the escaped parentheses.
    const char* msg = "OpenSSL RAND_bytes\\(\\) failed";
    EXPECT_DEATH(failing([] { unsigned char b[4]; GetRandBytes(b, 4); }), msg);
    EXPECT_DEATH(failing([] { GetRand(10); }), msg);
    EXPECT_DEATH(failing([] { GetRandInt(10); }), msg);
    EXPECT_DEATH(failing([] { GetRandHash(); }), msg);
    EXPECT_DEATH(failing([] { seed_insecure_rand(false); }), msg);
    EXPECT_DEATH(failing([] { randomStrGen(15); }), msg);
}

TEST_F(RandomFailure, ConfigWriterLeavesNoFile)
{
    // What the child writes to disk outlives it, so the parent can look for leftovers afterwards.
    // A match at position 0 also catches names that only begin with tavrin.conf.
    EXPECT_DEATH(
        {
            ScriptedRandom r;
            r.Fail();
            createConf();
        },
        "OpenSSL RAND_bytes\\(\\) failed");
    // Neither the file nor a temporary one.
    for (boost::filesystem::directory_iterator it(DataDir()), end; it != end; ++it)
        EXPECT_NE(it->path().filename().string().find("tavrin.conf"), 0u) << it->path();
}

} // namespace
