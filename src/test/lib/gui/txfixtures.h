#ifndef TAVRIN_TEST_LIB_GUI_TXFIXTURES_H
#define TAVRIN_TEST_LIB_GUI_TXFIXTURES_H

// Wallet transactions a test run cannot make on the chain (mixing steps,
// foreign inputs, odd scripts), built by the test and handed to
// pwalletMain->AddToWallet. They are in no block and no pool.

#include "jsonvalue.h"
#include "script.h"
#include "transaction.h"
#include "uint256.h"
#include "wallet.h"

#include <limits>
#include <vector>

class WalletTxBuilder
{
public:
    // A new key of pwalletMain (from its pool), as its payment script.
    CScript Own();
    // A payment script of a key nobody here holds.
    static CScript Foreign();
    // An outpoint of a transaction nobody here knows.
    static COutPoint ForeignInput();
    // Adds the transaction (time now) to pwalletMain; its hash. Fails the
    // test when the wallet refuses it.
    uint256 Add(const std::vector<COutPoint>& vin, const std::vector<CTxOut>& vout, const mapValue_t& values = {},
                uint32_t nLockTime = 0, uint32_t nSequence = std::numeric_limits<uint32_t>::max());
    // The memory pool's transactions, for a block.
    static std::vector<CTransaction> Pool();
};

// The address text of a payment script (fails the test when it has none).
std::string AddressOf(const CScript& script);
// The hash a txid reply (sendtoaddress) names.
uint256 HashOf(const json_spirit::Value& txid);

#endif // TAVRIN_TEST_LIB_GUI_TXFIXTURES_H
