#ifndef TAVRIN_COINSELECTION_H
#define TAVRIN_COINSELECTION_H

// Which of the wallet's outputs may be spent now, and which of them to spend
// for an amount. The listing and the selectors that need the wallet are
// CWallet's (wallet.h); what works on a list of outputs alone is here.

#include "amount.h"

#include <functional>
#include <set>
#include <utility>
#include <vector>

class CWalletTx;

// One listed output. tx points into the wallet's mapWallet and stays valid
// while the caller holds cs_wallet; the value is always read through it.
class COutput
{
public:
    const CWalletTx* tx;
    int nOut;
    int nDepth;       // confirmations when listed
    bool fSpendable;  // false for a watch-only output

    COutput(const CWalletTx* txIn, int nOutIn, int nDepthIn, bool fSpendableIn)
        : tx(txIn), nOut(nOutIn), nDepth(nDepthIn), fSpendable(fSpendableIn)
    {
    }

    CAmount Value() const;
};

// The coin filter of a payment request; any other value admits every output.
enum AvailableCoinsType {
    ALL_COINS = 1,
    // Only outputs of a mixing denomination; none while the list is empty.
    ONLY_DENOMINATED = 2,
    // On a masternode, no output of the 70000-coin collateral.
    ONLY_NOT1000IFMN = 3,
    // No mixing collateral, no denomination and, on a masternode, no
    // masternode collateral.
    ONLY_NONDENOMINATED_NOT1000IFMN = 4,
};

// The masternode collateral output: 70000 coins.
static const CAmount MASTERNODE_COLLATERAL = 7000000000000LL;
// An instant-lock payment spends only outputs this deep.
static const int RAPIDSEAL_MIN_INPUT_DEPTH = 10;
// The fee floor of an instant-lock payment: 0.01 coins.
static const CAmount RAPIDSEAL_MIN_FEE = 1000000;
// A payment of this many bytes or more is refused.
static const unsigned int MAX_PAYMENT_SIZE = 300000;
// The subset search stops after this many repetitions.
static const int SUBSET_SEARCH_REPETITIONS = 1000;

// Chosen coins: (transaction, output index), ordered by the transaction's
// record and then the index. Each pair becomes one input, in set order.
typedef std::pair<const CWalletTx*, unsigned int> CSelectedCoin;
typedef std::set<CSelectedCoin> CSelectedCoins;

// Whether the coin filter admits an output of this value (fMasterNode and the
// denominations are read here).
bool CoinTypeAdmits(AvailableCoinsType nCoinType, CAmount nValue);

// Looks for the subset of vValue (sorted largest first) whose total is the
// smallest at or above nTargetValue, at most 1000 repetitions of two random
// passes; stops early on an exact hit. vfBest marks it and nBest is its total,
// or every entry and nTotalLower when nothing smaller was met. The bits come
// from pwalletRandom.
void SearchBestSubset(const std::vector<std::pair<CAmount, CSelectedCoin> >& vValue, CAmount nTotalLower,
                      CAmount nTargetValue, std::vector<char>& vfBest, CAmount& nBest);

// The minimum-confirmation selector over a list of outputs: an output needs
// nConfMine confirmations when fIsFromMe says its transaction spends the
// wallet's coins, else nConfTheirs; outputs of a denomination, not spendable,
// or whose transaction is newer than nSpendTime are never taken. Empties the
// set and the total first; true when the chosen coins reach the target.
// Shuffles vCoins with pwalletRandom.
bool SelectCoinsMinConfFrom(CAmount nTargetValue, unsigned int nSpendTime, int nConfMine, int nConfTheirs,
                            std::vector<COutput> vCoins, CSelectedCoins& setCoinsRet, CAmount& nValueRet,
                            const std::function<bool(const CWalletTx&)>& fIsFromMe);

#endif // TAVRIN_COINSELECTION_H
