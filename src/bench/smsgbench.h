#ifndef TAVRIN_BENCH_SMSGBENCH_H
#define TAVRIN_BENCH_SMSGBENCH_H

// What the secure-messaging benchmarks share: messaging switched on over a
// file-less wallet with three own keys, a text of a given length, and the
// clock with its conversion.

#include "base58.h"
#include "benchdir.h"
#include "ecwrapper.h"
#include "key.h"
#include "main.h"
#include "smsgdb.h"
#include "smsgkeys.h"
#include "wallet.h"

#include <chrono>
#include <cstdlib>
#include <string>

namespace smsgbench {

typedef std::chrono::steady_clock Clock;

inline double Micros(Clock::duration d, double n)
{
    return std::chrono::duration<double, std::micro>(d).count() / n;
}

// Messaging on over a file-less wallet holding a sender, a recipient and a
// third address, the recipient's key in the key table, for one benchmark.
class MessagingScope
{
    struct ECCScope {
        ECCScope() { ECC_Start(); }
        ~ECCScope() { ECC_Stop(); }
    };
    ECCScope ecc; // first in, last out

public:
    MessagingScope()
    {
        pSaved = pwalletMain;
        pwalletMain = &wallet;
        fSecMsgEnabled = true;
        strFrom = Add(keyFrom);
        strTo = Add(keyTo);
        strOther = Add(keyOther);
        if (SecureMsgInsertAddress(keyTo.GetPubKey().GetID(), keyTo.GetPubKey()) != 0)
            abort();
    }
    ~MessagingScope()
    {
        {
            LOCK(cs_smsgDB);
            SecMsgDBClose();
        }
        fSecMsgEnabled = false;
        pwalletMain = pSaved;
    }
    MessagingScope(const MessagingScope&) = delete;
    MessagingScope& operator=(const MessagingScope&) = delete;

    BenchTempDir dir;
    ECCVerifyHandle verifyHandle;
    CWallet wallet;
    CKey keyFrom, keyTo, keyOther;
    std::string strFrom, strTo, strOther;

private:
    std::string Add(CKey& key)
    {
        if (!key.MakeNewKey(true) || !wallet.AddKeyPubKey(key, key.GetPubKey()))
            abort();
        return CtavrincoinAddress(CTxDestination(key.GetPubKey().GetID())).ToString();
    }
    CWallet* pSaved;
};

inline std::string Text(size_t n)
{
    static const std::string strLetters = "the quick brown fox jumps over a lazy dog while seven wizards quietly hex ";
    std::string s;
    for (size_t i = 0; s.size() < n; i++)
        s += strLetters[(i * 31 + i / 7) % strLetters.size()];
    return s;
}

} // namespace smsgbench

#endif // TAVRIN_BENCH_SMSGBENCH_H
