// The passphrase commands and the relock timer through the command table,
// over a file-backed wallet, plain or encrypted under "pass".

#include "test/rpc/wallet_rpc_fixture.h"

#include "rpcserver.h"
#include "shutdown.h"
#include "utiltime.h"

#include "test/lib/wallet/fastcalibration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace json_spirit;

namespace {

// These are whole outcomes in the "code message" form that Try returns, so a table row checks both
// the error code and the exact text.
const std::string WRONG = "-14 Error: The wallet passphrase entered was incorrect.";
const std::string LOCKED = "-13 Error: Please enter the wallet passphrase with walletpassphrase first.";
// The code is -13 here as in LOCKED, so only the message tells a staking-only unlock from a locked
// wallet.
const std::string STAKING_ONLY = "-13 Error: Wallet is unlocked for staking only.";

// Every test starts with a plain wallet from the base fixture. A test that needs the encrypted
// state calls Encrypt itself, after StartServer if it also needs relocks.
class WalletLockTest : public WalletRPCTest
{
protected:
    // As a member it is constructed before SetUp and destroyed after TearDown, so it is in place
    // for every encryption and unlock a test makes.
    FastCalibration fast;

    // The shutdown flag is global and would carry over into the next test. Encrypt clears it too,
    // but a failed ASSERT_EQ on the reply returns before that line, so it is cleared again here.
    void TearDown() override
    {
        fRequestShutdown = false;
        WalletRPCTest::TearDown();
    }

    // Leaves the wallet encrypted under "pass" and locked, with no shutdown pending.
    void Encrypt()
    {
        ASSERT_EQ(Call("encryptwallet", "[\"pass\"]").get_str(),
                  "wallet encrypted; Tavrin server stopping, restart to run with encrypted wallet. The keypool has been flushed, you need to make a new backup.");
        // Encryption asks the process to stop, as its reply says. Clearing the request lets the
        // test go on with the same wallet object instead of restarting.
        EXPECT_TRUE(ShutdownRequested());
        fRequestShutdown = false;
        ASSERT_TRUE(pwallet->IsCrypted());
        ASSERT_TRUE(pwallet->IsLocked());
    }
};

} // namespace

// A plain wallet: help gives true, each command -15, walletpassphrase -18
// first while the server is off; encryptwallet's own refusals.
TEST_F(WalletLockTest, PlainWallet)
{
    Array none;
    // The handlers are called directly with the help flag set. They return true even with no
    // params and a plain wallet, so help is answered before either is checked.
    EXPECT_TRUE(walletpassphrase(none, true).get_bool());
    EXPECT_TRUE(walletlock(none, true).get_bool());
    EXPECT_TRUE(walletpassphrasechange(none, true).get_bool());
    // The dispatcher does not know the command while the wallet is plain; PassphraseStates gets
    // its help text once the wallet is encrypted.
    EXPECT_EQ(tableRPC.help("walletpassphrase"), "help: unknown command: walletpassphrase");

    struct Case {
        const char* method;
        const char* params;
        bool fServerOn;
        std::string outcome;
    };
    // The odd params pin the order of the checks. Empty params still give -18, so the server check
    // precedes the count, and four numbers still give -15, so the encryption check precedes count
    // and type. For encryptwallet, "" has the right type and is refused for being empty, while 5
    // fails on its type.
    const Case cases[] = {
        {"walletpassphrase", "[\"pass\", 10]", false, "-18 Error: RPC server was not started, use server=1 to change this."},
        {"walletpassphrase", "[]", false, "-18 Error: RPC server was not started, use server=1 to change this."},
        {"walletpassphrase", "[\"pass\", 10]", true, "-15 Error: running with an unencrypted wallet, but walletpassphrase was called."},
        {"walletpassphrase", "[1, 2, 3, 4]", true, "-15 Error: running with an unencrypted wallet, but walletpassphrase was called."},
        {"walletlock", "[1]", true, "-15 Error: running with an unencrypted wallet, but walletlock was called."},
        {"walletpassphrasechange", "[]", true, "-15 Error: running with an unencrypted wallet, but walletpassphrasechange was called."},
        {"encryptwallet", "[\"\"]", true, "-1 encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>."},
        {"encryptwallet", "[5]", true, "-1 value is type int, expected str"},
    };
    for (const Case& c : cases) {
        fServer = c.fServerOn;
        EXPECT_EQ(Try(c.method, c.params), c.outcome) << c.method << " " << c.params;
        EXPECT_FALSE(pwallet->IsCrypted()) << c.method << " " << c.params;
    }
    // A successful encryptwallet would have requested a shutdown, so none of the rows got that
    // far.
    EXPECT_FALSE(ShutdownRequested());
    // A missing param brings the long help, unlike the short usage text for an empty passphrase.
    // The 32 characters run up to the first letter after the blank line.
    EXPECT_EQ(Try("encryptwallet", "[]").substr(0, 32), "-1 encryptwallet \"passphrase\"\n\nE");
}

// Each refusal leaves the lock state and the unlock time as they were, the
// kinds checked before the unlock; a failed change leaves the wallet locked
// with no relock pending.
TEST_F(WalletLockTest, PassphraseStates)
{
    StartServer();
    Encrypt();
    EXPECT_EQ(Try("encryptwallet", "[\"again\"]"), "-15 Error: running with an encrypted wallet, but encryptwallet was called.");
    EXPECT_TRUE(encryptwallet(Array(), true).get_bool());
    EXPECT_EQ(tableRPC.help("walletpassphrase").substr(0, 57), "walletpassphrase \"passphrase\" timeout ( anonymizeonly )\n\n");
    const int64_t MAX = std::numeric_limits<int64_t>::max();

    // The three last fields are the state expected after the command, whether it succeeded or was
    // refused.
    struct Case {
        const char* method;
        const char* params;
        std::string outcome;
        bool fLockedAfter;
        int64_t nUnlockTimeAfter; // -1: about now + 600
        bool fStakingOnlyAfter;
    };
    // The rows are one sequence: each starts from the state the row before it left, so they can't
    // be reordered or removed singly. The largest timeout can't be added to the current time
    // within 64 bits, and the expected unlock time is MAX itself. Later, a plain unlock lifts the
    // staking-only limit, and after the change to "new" the old "pass" is wrong.
    const Case cases[] = {
        {"walletpassphrase", "[\"\", 10]", "-1 walletpassphrase <passphrase> <timeout>\nStores the wallet decryption key in memory for <timeout> seconds.", true, 0, false},
        {"walletpassphrase", "[\"wrong\", 10]", WRONG, true, 0, false},
        {"walletpassphrase", "[\"pass\", \"x\"]", "-1 value is type str, expected int", true, 0, false},
        {"walletpassphrase", "[\"pass\", 10, \"yes\"]", "-1 value is type str, expected bool", true, 0, false},
        {"walletpassphrase", "[5, 10]", "-1 value is type int, expected str", true, 0, false},
        {"walletpassphrase", "[\"pass\"]", "help", true, 0, false},
        {"walletpassphrase", "[\"pass\", 9223372036854775807]", "ok", false, MAX, false},
        {"walletlock", "[]", "ok", true, 0, false},
        {"walletlock", "[1]", "help", true, 0, false},
        {"walletpassphrase", "[\"pass\", 600, true]", "ok", false, -1, true},
        {"signmessage", "[\"nonsense\", \"m\"]", STAKING_ONLY, false, -1, true},
        {"keypoolrefill", "[]", STAKING_ONLY, false, -1, true},
        // already unlocked: a kind refusal still changes nothing
        {"walletpassphrase", "[\"pass\", 600, 1]", "-1 value is type int, expected bool", false, -1, true},
        {"walletpassphrase", "[\"pass\", 600]", "ok", false, -1, false},
        {"walletpassphrasechange", "[\"pass\", \"\"]", "-1 walletpassphrasechange <oldpassphrase> <newpassphrase>\nChanges the wallet passphrase from <oldpassphrase> to <newpassphrase>.", false, -1, false},
        {"walletpassphrasechange", "[\"wrong\", \"new\"]", WRONG, true, 0, false},
        {"signmessage", "[\"nonsense\", \"m\"]", LOCKED, true, 0, false},
        {"walletpassphrasechange", "[\"pass\", \"new\"]", "ok", true, 0, false},
        {"walletpassphrase", "[\"pass\", 10]", WRONG, true, 0, false},
    };
    for (const Case& c : cases) {
        const std::string outcome = Try(c.method, c.params);
        const std::string what = std::string(c.method) + " " + c.params;
        // "help" stands for a long text of which only the start is compared: for walletlock, 3 +
        // 10 characters, "-1 walletlock".
        if (c.outcome == "help")
            EXPECT_EQ(outcome.substr(0, 3 + strlen(c.method)), std::string("-1 ") + c.method) << what;
        else
            EXPECT_EQ(outcome, c.outcome) << what;
        EXPECT_EQ(pwallet->IsLocked(), c.fLockedAfter) << what;
        EXPECT_EQ(fWalletUnlockStakingOnly.load(), c.fStakingOnlyAfter) << what;
        // The clock is read after the command, so the unlock time can't exceed this reading plus
        // 600. The 10 seconds below allow for rows that inherit an earlier unlock: one made at
        // 1000 is due at 1600, and a check at 1004 accepts 1594 to 1604.
        const int64_t nNow = GetTime();
        if (c.nUnlockTimeAfter == -1) {
            EXPECT_GE(nWalletUnlockTime.load(), nNow + 590) << what;
            EXPECT_LE(nWalletUnlockTime.load(), nNow + 600) << what;
        } else {
            EXPECT_EQ(nWalletUnlockTime.load(), c.nUnlockTimeAfter) << what;
        }
    }
    // A timeout below 0 unlocks and relocks as soon as the timer runs.
    EXPECT_EQ(Try("walletpassphrase", "[\"new\", -5]"), "ok");
    // The relock happens on the timer's side, so the state is polled for up to 5 seconds; the
    // checks after the loop decide the result.
    const int64_t nDeadline = GetTimeMillis() + 5000;
    while (!pwallet->IsLocked() && GetTimeMillis() < nDeadline)
        MilliSleep(20);
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_EQ(nWalletUnlockTime.load(), 0);
}

// A second unlock replaces the pending relock; the timer relocks at the due time.
TEST_F(WalletLockTest, RelockTimer)
{
    StartServer();
    Encrypt();
    ASSERT_EQ(Try("walletpassphrase", "[\"pass\", 1]"), "ok");
    ASSERT_EQ(Try("walletpassphrase", "[\"pass\", 4]"), "ok");
    // Taken after the second unlock, so its relock is due at most about 4 seconds from here.
    const int64_t nStart = GetTimeMillis();
    // A task of the same timers due a second after the first relock and two
    // before the second: once it ran, the first relock would have too.
    std::promise<bool> probe;
    // The lock state is sampled inside the task, so a test thread that wakes late still sees the
    // value from that moment. The 60 seconds below are only a limit on the wait.
    RPCRunLater("relockprobe", [this, &probe] { probe.set_value(pwallet->IsLocked()); }, 2);
    std::future<bool> lockedAtProbe = probe.get_future();
    ASSERT_EQ(lockedAtProbe.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(lockedAtProbe.get()) << "the first relock was replaced";
    // The wait runs past the 5 second bound checked below, so a late relock is told apart from one
    // that never came.
    while (!pwallet->IsLocked() && GetTimeMillis() < nStart + 8000)
        MilliSleep(20);
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_LT(GetTimeMillis() - nStart, 5000);
    EXPECT_EQ(nWalletUnlockTime.load(), 0);
}

// Unlocks, locks and relocks on several threads at once, through the
// dispatcher's locks and the timer's, finish; a deadlock ends the run.
TEST_F(WalletLockTest, NoDeadlockBetweenCommandsAndRelock)
{
    StartServer();
    Encrypt();
    std::atomic<int> nDone{0};
    std::vector<std::thread> threads;
    // Thread 0 relocks directly, thread 1 locks by command, and threads 2 and 3 unlock with
    // timeout 0, which makes relocks due at once and brings in the timer as well. Outcomes are
    // ignored because they depend on the interleaving.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &nDone, this] {
            for (int i = 0; i < 25; ++i) {
                if (t == 0)
                    RelockWallet(pwallet.get());
                else if (t == 1)
                    Try("walletlock");
                else
                    Try("walletpassphrase", "[\"pass\", 0]");
            }
            ++nDone;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (nDone < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Joining a stuck thread would block forever, and destroying a joinable one would terminate
    // the program. _Exit ends the process with status 1 without running destructors.
    if (nDone < 4) {
        std::fprintf(stderr, "the passphrase commands and the relock deadlocked\n");
        std::_Exit(1);
    }
    // The threads use the fixture's wallet, so they must be joined before TearDown.
    for (std::thread& th : threads)
        th.join();
}
