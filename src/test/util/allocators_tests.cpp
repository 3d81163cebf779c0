/*
 * Checks the page-locking manager, the secure containers that allocate through it, and
 * memory_cleanse. The page arithmetic is tested with a fake locker whose static counters give
 * exact numbers of lock and unlock calls. The container tests share one process-wide manager
 * instead, so they take its page count first and expect the same count again once their containers
 * are destroyed. Behaviour that ends a process, such as a failed consistency check or exit with
 * secrets still held, runs in death tests.
 */
#include "allocators.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The fixture passes this size to its manager, so the fake tests do not depend on the machine's
// page size. It must be a power of two, or the manager's constructor check stops the process.
const size_t PAGE = 4096;

// Records the platform calls and can refuse them.
struct FakeLocker {
    // Static because a test hands the manager only the locker's type and has no locker object of
    // its own to read.
    static int locks;
    static int unlocks;
    static bool refuse;
    bool Lock(const void*, size_t len)
    {
        // The manager must ask page by page, whatever the length of the range; only then does the
        // number of calls equal the number of pages.
        EXPECT_EQ(len, PAGE);
        locks++;
        return !refuse;
    }
    bool Unlock(const void*, size_t len)
    {
        EXPECT_EQ(len, PAGE);
        unlocks++;
        return !refuse;
    }
};
int FakeLocker::locks = 0;
int FakeLocker::unlocks = 0;
bool FakeLocker::refuse = false;

class LockedPageManagerTest : public ::testing::Test
{
protected:
    // The counters are static and outlive each fixture, so without this reset a test would start
    // with the calls of the one before.
    void SetUp() override
    {
        FakeLocker::locks = FakeLocker::unlocks = 0;
        FakeLocker::refuse = false;
    }
    // An address inside page `page`, `offset` bytes from its start; never dereferenced.
    static const void* At(size_t page, size_t offset)
    {
        // At(1, 8), for example, is 0x100001 * 4096 + 8 = 0x100001008, which is 8 bytes into its
        // page.
        return reinterpret_cast<const void*>((0x100000 + page) * PAGE + offset);
    }
    LockedPageManagerBase<FakeLocker> lpm{PAGE};
};

} // namespace

// A range touches the pages from its first byte to its last, offset + size - 1. Ten bytes from
// offset 4088 end at 4097, so two pages; 8192 bytes from offset 1 end at 8192, the first byte of
// the third page. A size of 0 has no last byte and must lock nothing.
TEST_F(LockedPageManagerTest, CountsEveryPageARangeTouches)
{
    struct Case {
        const char* name;
        size_t offset;
        size_t size;
        int pages;
    };
    const Case cases[] = {
        {"inside one page", 16, 100, 1},
        {"10 bytes from 8 before a page end", PAGE - 8, 10, 2},
        {"exactly one page", 0, PAGE, 1},
        {"one page plus a byte", 0, PAGE + 1, 2},
        {"ends on the last byte of a page", PAGE - 1, 1, 1},
        {"three pages", 1, 2 * PAGE, 3},
        {"empty", 100, 0, 0},
    };
    for (const Case& c : cases) {
        // Clears the call counters between rows. The manager itself carries over, so each row has
        // to unlock all it locked.
        SetUp();
        lpm.LockRange(At(0, c.offset), c.size);
        EXPECT_EQ(lpm.GetLockedPageCount(), c.pages) << c.name;
        EXPECT_EQ(FakeLocker::locks, c.pages) << c.name;
        lpm.UnlockRange(At(0, c.offset), c.size);
        EXPECT_EQ(lpm.GetLockedPageCount(), 0) << c.name;
        EXPECT_EQ(FakeLocker::unlocks, c.pages) << c.name;
    }
}

// The manager counts the blocks on each page. The platform lock is called for the first block and
// the unlock for the last, since unlocking earlier would leave the remaining block's memory
// unprotected.
TEST_F(LockedPageManagerTest, SharedPageUnlocksWithItsLastBlock)
{
    lpm.LockRange(At(0, 0), 100);
    lpm.LockRange(At(0, 200), 100);
    EXPECT_EQ(FakeLocker::locks, 1);
    EXPECT_EQ(lpm.GetLockedPageCount(), 1);

    lpm.UnlockRange(At(0, 0), 100);
    EXPECT_EQ(FakeLocker::unlocks, 0);
    EXPECT_EQ(lpm.GetLockedPageCount(), 1);

    lpm.UnlockRange(At(0, 200), 100);
    EXPECT_EQ(FakeLocker::unlocks, 1);
    EXPECT_EQ(lpm.GetLockedPageCount(), 0);
}

// The two ranges make four page uses but cover three pages: page 1 is used twice and locked once.
TEST_F(LockedPageManagerTest, OverlappingRangesShareTheMiddlePage)
{
    lpm.LockRange(At(0, PAGE - 10), 20); // pages 0 and 1
    lpm.LockRange(At(1, PAGE - 10), 20); // pages 1 and 2
    EXPECT_EQ(lpm.GetLockedPageCount(), 3);
    EXPECT_EQ(FakeLocker::locks, 3);
    lpm.UnlockRange(At(0, PAGE - 10), 20);
    EXPECT_EQ(lpm.GetLockedPageCount(), 2); // page 1 is still held by the second range
    lpm.UnlockRange(At(1, PAGE - 10), 20);
    EXPECT_EQ(lpm.GetLockedPageCount(), 0);
}

// A page the platform refuses to lock is still recorded. Otherwise the matching unlock would not
// find it and would run into the consistency check that the death test below triggers.
TEST_F(LockedPageManagerTest, RefusedLockStillCounts)
{
    FakeLocker::refuse = true;
    lpm.LockRange(At(0, 0), 10);
    EXPECT_EQ(lpm.GetLockedPageCount(), 1);
    lpm.UnlockRange(At(0, 0), 10);
    EXPECT_EQ(lpm.GetLockedPageCount(), 0);
}

// 3000 is not a power of two, as 3000 & 2999 is 2992 and not 0. In the second case page 7 was
// never locked, so the lookup in the histogram fails. The patterns are matched against what the
// dying child prints.
TEST(LockedPageManagerDeathTest, ConsistencyChecksStopTheProcess)
{
    EXPECT_DEATH({ LockedPageManagerBase<FakeLocker> bad(3000); }, "page_size & \\(page_size-1\\)");
    EXPECT_DEATH(
        {
            LockedPageManagerBase<FakeLocker> lpm(PAGE);
            lpm.UnlockRange(reinterpret_cast<const void*>(PAGE * 7), 1);
        },
        "it != histogram.end\\(\\)");
}

TEST(LockedPageManager, InstanceIsOneObject)
{
    LockedPageManager& a = LockedPageManager::Instance();
    EXPECT_EQ(&a, &LockedPageManager::Instance());
}

TEST(SecureAllocator, LocksWhileAliveAndReleasesEverything)
{
    LockedPageManager& lpm = LockedPageManager::Instance();
    // A baseline rather than 0, because other secure objects in the process may already hold
    // pages.
    const int before = lpm.GetLockedPageCount();
    {
        SecureString s(20, 'x'); // past the in-object buffer, so it is allocated
        EXPECT_GT(lpm.GetLockedPageCount(), before);
        s.reserve(100);          // new storage locked, old wiped and unlocked
        s.append(80, 'y');
        EXPECT_EQ(s.size(), 100u);
        EXPECT_GT(lpm.GetLockedPageCount(), before);

        SecureVector v(10000, 0xAA); // spans several pages
        // With 4096-byte pages, 10000 bytes are more than two pages hold, so at least three are
        // touched.
        EXPECT_GE(lpm.GetLockedPageCount(), before + 3);
        v.resize(20000, 0xBB);
        EXPECT_EQ(v[19999], 0xBB);
    }
    EXPECT_EQ(lpm.GetLockedPageCount(), before);
}

TEST(SecureAllocator, ContainersCompareAndCopyLikeStandardOnes)
{
    SecureString a("passphrase that is long enough to allocate");
    SecureString b = a;
    EXPECT_EQ(a, b);
    b += "!";
    EXPECT_NE(a, b);
    std::vector<unsigned char, wipe_on_free_allocator<unsigned char> > w(64, 1);
    w.resize(1000, 2);
    EXPECT_EQ(w[999], 2);
}

namespace {
// Whether the string's characters are outside the string object, that is in
// the allocator's block rather than an inline buffer.
bool InAllocatedBlock(const SecureString& s)
{
    const char* p = s.data();
    const char* self = reinterpret_cast<const char*>(&s);
    // An inline buffer would lie between self and self + sizeof(s); a pointer to the end of the
    // object already counts as outside.
    return p < self || p >= self + sizeof(s);
}
} // namespace

// However short, a secure text lives in the locked, wiped block: an
// 11-character passphrase made every way a caller makes one, and the short
// results of the Base64 helpers.
TEST(SecureAllocator, ShortTextsStayInTheLockedBlock)
{
    LockedPageManager& lpm = LockedPageManager::Instance();
    const int before = lpm.GetLockedPageCount();
    {
        const SecureString literal("hunter2-pw!");
        ASSERT_EQ(literal.size(), 11u);
        SecureString empty;
        SecureString copy(literal);
        SecureString assigned;
        assigned = literal;
        SecureString filled(11, 'p');
        SecureString built;
        for (char c : std::string("hunter2-pw!"))
            built.push_back(c);
        SecureString shrunk("a passphrase well past any inline buffer");
        shrunk.resize(11);
        // Before C++20 a reserve below the capacity may shrink the storage, which could bring 11
        // characters back into an inline buffer.
        shrunk.reserve(1);
        SecureString swapped("x");
        // Both sides are checked afterwards: swapped now has the passphrase and copy has the
        // one-character text.
        swapped.swap(copy);
        const SecureString encoded = EncodeBase64Secure(SecureString("abc"));
        const SecureString decoded = DecodeBase64Secure(SecureString("YWJj"));
        struct Case {
            const char* name;
            const SecureString* s;
        };
        const Case cases[] = {{"literal", &literal}, {"empty", &empty},     {"copy", &copy},
                              {"assigned", &assigned}, {"filled", &filled}, {"built", &built},
                              {"shrunk", &shrunk},   {"swapped", &swapped}, {"encoded", &encoded},
                              {"decoded", &decoded}};
        for (const Case& c : cases) {
            EXPECT_TRUE(InAllocatedBlock(*c.s)) << c.name;
            // A capacity at least as large as a whole std::string object could not come from a
            // buffer inside one.
            EXPECT_GE(c.s->capacity(), sizeof(std::string)) << c.name;
        }
        EXPECT_EQ(swapped, literal);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), "abc");
        EXPECT_EQ(std::string(encoded.begin(), encoded.end()), "YWJj");
        EXPECT_GT(lpm.GetLockedPageCount(), before);
    }
    EXPECT_EQ(lpm.GetLockedPageCount(), before);
}

TEST(MemoryCleanse, OverwritesTheRange)
{
    unsigned char buf[16];
    for (unsigned char& c : buf)
        c = 0x5A;
    // Clears bytes 4 to 11 only; the 0x5A left on both sides shows that nothing beyond the range
    // was written.
    memory_cleanse(buf + 4, 8);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(buf[i], (i >= 4 && i < 12) ? 0 : 0x5A) << "byte " << i;
    memory_cleanse(nullptr, 0); // harmless
}

namespace {
// Constructed empty, so it exists before the process's page manager is first
// used, and it is destroyed at exit after anything created later.
SecureVector& EarlyStaticSecret()
{
    static SecureVector v;
    return v;
}
} // namespace

// Statics are destroyed in reverse order of construction. The vector is complete before its first
// allocation brings up the manager, so it is freed late in the exit, and the string behind the
// pointer is never freed. The child must still end with code 0.
TEST(SecureAllocatorDeathTest, SecretsFreedAtExitDoNotStopTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: no manager yet
    EXPECT_EXIT(
        {
            SecureVector& v = EarlyStaticSecret();
            v.assign(100, 0x42); // first secure allocation creates the manager
            static SecureString* held = new SecureString(100, 'k'); // still held at exit
            (void)held;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Four threads lock and unlock at once, so an unguarded page count would drift. Sizes run from 1
// to 9000 bytes: thread 0 takes 8992 bytes at j = 243 and 29 at j = 244. Each thread drops its
// oldest block every third round and frees the remaining 200 when it returns.
TEST(SecureAllocator, ThreadsShareThePageManager)
{
    LockedPageManager& lpm = LockedPageManager::Instance();
    const int before = lpm.GetLockedPageCount();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back([i] {
            std::vector<SecureVector> held;
            for (int j = 0; j < 300; j++) {
                held.emplace_back(1 + (j * 37 + i * 101) % 9000, (unsigned char)j);
                if (j % 3 == 0)
                    held.erase(held.begin());
            }
        });
    // The count is comparable only after every thread has ended and released its blocks.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(lpm.GetLockedPageCount(), before);
}
