#ifndef TAVRIN_MASTERNODEVIEW_H
#define TAVRIN_MASTERNODEVIEW_H

// What block checks and block processing ask of the masternode subsystem. That
// subsystem lives above the network, so the chain owns these two interfaces
// and the masternode code installs its implementations at start-up. Until it
// does, the built-in ones know no payment winner and no masternode.

#include "script.h"
#include "transaction.h"

#include <cstdint>

// The store of masternode payment winners.
class CMasternodePaymentsInterface
{
public:
    virtual ~CMasternodePaymentsInterface() = default;

    // The payee script and the masternode's collateral input of the stored
    // winner for nBlockHeight; false when there is none. The built-in store
    // has none.
    virtual bool GetBlockPayee(int nBlockHeight, CScript& payeeRet, CTxIn& vinRet);

    // On a node that signs payments: picks, signs, stores and relays the winner
    // for nBlockHeight. The chain ignores the result. The built-in store does
    // nothing and returns false.
    virtual bool ProcessBlock(int nBlockHeight);
};

// The masternode list.
class CMasternodeManInterface
{
public:
    virtual ~CMasternodeManInterface() = default;

    // Sets the last-paid time (Unix seconds) of the masternode whose
    // collateral outpoint is vin's previous output, under the list's own lock;
    // false when the list has none. The built-in list is empty.
    virtual bool UpdateLastPaid(const CTxIn& vin, int64_t nTime);
};

// The installed implementations; never null. Start-up points them at the
// masternode subsystem's objects, which must then live until shutdown, before
// any other thread runs; they are not changed afterwards.
extern CMasternodePaymentsInterface* masternodePayments;
extern CMasternodeManInterface* mnodeman;

#endif // TAVRIN_MASTERNODEVIEW_H
