#ifndef TAVRIN_TEST_LIB_CHAIN_STOREDPAYEE_H
#define TAVRIN_TEST_LIB_CHAIN_STOREDPAYEE_H

// A payment store for the block checks and the coin stake: one payee for
// every height, or none while the payee is empty. Tests install it as
// masternodePayments and put the one they replaced back.

#include "masternodeview.h"
#include "script.h"
#include "transaction.h"
#include "uint256.h"

class StoredPayee : public CMasternodePaymentsInterface
{
public:
    CScript payee;
    // The height last asked for; -1 until one is.
    int nAskedHeight = -1;

    bool GetBlockPayee(int nBlockHeight, CScript& payeeRet, CTxIn& vinRet) override
    {
        nAskedHeight = nBlockHeight;
        if (payee.empty())
            return false;
        payeeRet = payee;
        vinRet = CTxIn(COutPoint(uint256(0x3a), 0));
        return true;
    }
};

#endif // TAVRIN_TEST_LIB_CHAIN_STOREDPAYEE_H
