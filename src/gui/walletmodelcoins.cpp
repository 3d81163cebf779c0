// The wallet model's coin queries for coin control: what the coin control
// dialog lists and the send page's figures count, and the locked-coin set.

#include "gui/walletmodel.h"

#include "base58.h"
#include "chainstate.h"
#include "coinselection.h"
#include "destination.h"
#include "sync.h"
#include "wallet.h"

namespace {

// Copies the output and its transaction's figures into a value. The index n is not checked here,
// so it has to lie below wtx.vout.size(); HeldOutput tests that for the callers that start from an
// outpoint.
ListedCoin Listed(const CWalletTx& wtx, unsigned int n, int nDepth) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const bool fImmatureStake = wtx.IsCoinStake() && wtx.GetBlocksToMaturity() > 0 && nDepth > 0;
    return ListedCoin{COutPoint(wtx.GetHash(), n), wtx.vout[n], nDepth, wtx.GetTxTime(), fImmatureStake};
}

// The wallet transaction behind an outpoint when it is in the chain or the
// memory pool and has that output; its depth then.
const CWalletTx* HeldOutput(const CWallet& wallet, const COutPoint& outpoint, int& nDepth)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet)
{
    const auto it = wallet.mapWallet.find(outpoint.hash);
    if (it == wallet.mapWallet.end())
        return nullptr;
    nDepth = it->second.GetDepthInMainChain();
    // nDepth has been written by now, so a null return can leave a negative depth behind: callers
    // look at the pointer first. With two outputs, n of 0 or 1 passes and n of 2 is refused.
    if (nDepth < 0 || outpoint.n >= it->second.vout.size())
        return nullptr;
    return &it->second;
}

} // namespace

bool WalletModel::getPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    return wallet->GetPubKey(address, vchPubKeyOut);
}

void WalletModel::getOutputs(const std::vector<COutPoint>& vOutpoints, std::vector<ListedCoin>& vOutputs) const
{
    LOCK2(cs_main, wallet->cs_wallet);
    for (const COutPoint& outpoint : vOutpoints) {
        int nDepth = 0;
        // An outpoint given twice is listed twice, since nothing here compares the entries.
        if (const CWalletTx* wtx = HeldOutput(*wallet, outpoint, nDepth))
            vOutputs.push_back(Listed(*wtx, outpoint.n, nDepth));
    }
}

void WalletModel::listCoins(std::map<QString, std::vector<ListedCoin> >& mapCoins) const
{
    // Held from the listing on (AvailableCoins takes them again): its
    // pointers into mapWallet are good only while the wallet's lock is held.
    LOCK2(cs_main, wallet->cs_wallet);
    std::vector<COutput> vCoins;
    wallet->AvailableCoins(vCoins, true, nullptr, ALL_COINS, false);

    std::vector<ListedCoin> vListed;
    vListed.reserve(vCoins.size());
    for (const COutput& out : vCoins)
        if (out.fSpendable)
            vListed.push_back(Listed(*out.tx, (unsigned int)out.nOut, out.nDepth));

    std::vector<COutPoint> vLocked;
    wallet->ListLockedCoins(vLocked);
    for (const COutPoint& outpoint : vLocked) {
        int nDepth = 0;
        const CWalletTx* wtx = HeldOutput(*wallet, outpoint, nDepth);
        // The null test has to come first: vout is indexed only once HeldOutput has found the
        // transaction and checked n.
        if (!wtx || IsMine(*wallet, wtx->vout[outpoint.n].scriptPubKey) != MINE_SPENDABLE)
            continue;
        vListed.push_back(Listed(*wtx, outpoint.n, nDepth));
    }

    for (ListedCoin& coin : vListed) {
        // The lookup is not tested against end(): the listed coins came out of mapWallet, and the
        // lock has been held since.
        const CWalletTx* wtx = &wallet->mapWallet.find(coin.outpoint.hash)->second;
        unsigned int n = coin.outpoint.n;
        // Only wtx and n walk back; coin stays the listed output. If a change output's transaction
        // spends output 1 of an earlier wallet transaction T, wtx becomes T and n becomes 1, and
        // the test runs again there.
        while (wallet->IsChange(wtx->vout[n]) && !wtx->vin.empty() && wallet->IsMine(wtx->vin[0]) != MINE_NO) {
            const COutPoint& prevout = wtx->vin[0].prevout;
            const auto it = wallet->mapWallet.find(prevout.hash);
            // When the wallet lacks the earlier transaction, the walk stops and the coin goes
            // under the address of the last output reached.
            if (it == wallet->mapWallet.end() || prevout.n >= it->second.vout.size())
                break;
            wtx = &it->second;
            n = prevout.n;
        }
        CTxDestination dest;
        if (!ExtractDestination(wtx->vout[n].scriptPubKey, dest))
            continue;
        // The first coin of an address creates its list. The move empties an entry of vListed that
        // is not read again.
        mapCoins[QString::fromStdString(CtavrincoinAddress(dest).ToString())].push_back(std::move(coin));
    }
}

bool WalletModel::isLockedCoin(const uint256& hash, unsigned int n) const
{
    LOCK2(cs_main, wallet->cs_wallet);
    return wallet->IsLockedCoin(hash, n);
}

void WalletModel::lockCoin(const COutPoint& outpoint)
{
    LOCK2(cs_main, wallet->cs_wallet);
    wallet->LockCoin(outpoint);
}

void WalletModel::unlockCoin(const COutPoint& outpoint)
{
    LOCK2(cs_main, wallet->cs_wallet);
    wallet->UnlockCoin(outpoint);
}

void WalletModel::listLockedCoins(std::vector<COutPoint>& vOutpts) const
{
    LOCK2(cs_main, wallet->cs_wallet);
    wallet->ListLockedCoins(vOutpts);
}
