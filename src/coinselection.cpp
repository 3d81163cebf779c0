#include "coinselection.h"

#include "denominations.h"
#include "txcheck.h"
#include "util.h"
#include "utilstrencodings.h"
#include "wallet.h"
#include "walletrandom.h"

#include <algorithm>
#include <limits>

CAmount COutput::Value() const
{
    return tx->vout[nOut].nValue;
}

bool CoinTypeAdmits(AvailableCoinsType nCoinType, CAmount nValue)
{
    switch (nCoinType) {
    case ONLY_DENOMINATED:
        return CWallet::IsDenominatedAmount(nValue);
    case ONLY_NOT1000IFMN:
        return !(fMasterNode && nValue == MASTERNODE_COLLATERAL);
    case ONLY_NONDENOMINATED_NOT1000IFMN:
        if (CWallet::IsCollateralAmount(nValue) || CWallet::IsDenominatedAmount(nValue))
            return false;
        return !(fMasterNode && nValue == MASTERNODE_COLLATERAL);
    default:
        return true;
    }
}

void SearchBestSubset(const std::vector<std::pair<CAmount, CSelectedCoin> >& vValue, CAmount nTotalLower,
                      CAmount nTargetValue, std::vector<char>& vfBest, CAmount& nBest)
{
    std::vector<char> vfIncluded;
    std::vector<char> vfDrawn(vValue.size());
    vfBest.assign(vValue.size(), true);
    nBest = nTotalLower;
    pwalletRandom->SeedSubset();

    for (int nRep = 0; nRep < SUBSET_SEARCH_REPETITIONS && nBest != nTargetValue; nRep++) {
        vfIncluded.assign(vValue.size(), false);
        CAmount nTotal = 0;
        bool fReachedTarget = false;
        for (int nPass = 0; nPass < 2 && !fReachedTarget; nPass++) {
            if (nPass == 0)
                pwalletRandom->SubsetBits(vfDrawn); // one bit per entry, in entry order
            for (unsigned int i = 0; i < vValue.size(); i++) {
                const bool fConsider = nPass == 0 ? vfDrawn[i] != 0 : !vfIncluded[i];
                if (!fConsider)
                    continue;
                nTotal += vValue[i].first;
                vfIncluded[i] = true;
                if (nTotal >= nTargetValue) {
                    fReachedTarget = true;
                    if (nTotal < nBest) {
                        nBest = nTotal;
                        vfBest = vfIncluded;
                    }
                    nTotal -= vValue[i].first;
                    vfIncluded[i] = false;
                }
            }
        }
    }
}

namespace {

void TakeAll(const std::vector<std::pair<CAmount, CSelectedCoin> >& vValue, CSelectedCoins& setCoinsRet,
             CAmount& nValueRet)
{
    for (const auto& v : vValue) {
        setCoinsRet.insert(v.second);
        nValueRet += v.first;
    }
}

} // namespace

bool SelectCoinsMinConfFrom(CAmount nTargetValue, unsigned int nSpendTime, int nConfMine, int nConfTheirs,
                            std::vector<COutput> vCoins, CSelectedCoins& setCoinsRet, CAmount& nValueRet,
                            const std::function<bool(const CWalletTx&)>& fIsFromMe)
{
    setCoinsRet.clear();
    nValueRet = 0;

    // The lowest coin above the target (plus CENT), none while its transaction is null.
    std::pair<CAmount, CSelectedCoin> coinLowestLarger(std::numeric_limits<CAmount>::max(),
                                                       CSelectedCoin(nullptr, 0));
    std::vector<std::pair<CAmount, CSelectedCoin> > vValue;
    CAmount nTotalLower = 0;

    WalletShuffle(vCoins);
    std::sort(vCoins.begin(), vCoins.end(), less_then_denom);

    // Denominated coins are left to mixed payments and coin control: there is
    // no second pass that would admit them.
    LogPrint("selectcoins", "tryDenom: %d\n", 0);
    for (const COutput& output : vCoins) {
        if (!output.fSpendable)
            continue;
        const CWalletTx* pcoin = output.tx;
        if (output.nDepth < (fIsFromMe(*pcoin) ? nConfMine : nConfTheirs))
            continue;
        if (pcoin->nTime > nSpendTime)
            continue;
        const CAmount n = output.Value();
        if (CWallet::IsDenominatedAmount(n))
            continue;

        std::pair<CAmount, CSelectedCoin> coin(n, CSelectedCoin(pcoin, output.nOut));
        if (n == nTargetValue) {
            setCoinsRet.insert(coin.second);
            nValueRet += coin.first;
            return true;
        } else if (n < nTargetValue + CENT) {
            vValue.push_back(coin);
            nTotalLower += n;
        } else if (n < coinLowestLarger.first) {
            coinLowestLarger = coin;
        }
    }

    if (nTotalLower == nTargetValue) {
        TakeAll(vValue, setCoinsRet, nValueRet);
        return true;
    }

    const bool fHaveLarger = coinLowestLarger.second.first != nullptr;
    if (nTotalLower < nTargetValue) {
        if (!fHaveLarger)
            return false;
        setCoinsRet.insert(coinLowestLarger.second);
        nValueRet += coinLowestLarger.first;
        return true;
    }

    std::sort(vValue.begin(), vValue.end(),
              [](const std::pair<CAmount, CSelectedCoin>& a, const std::pair<CAmount, CSelectedCoin>& b) {
                  return a.first > b.first;
              });
    std::vector<char> vfBest;
    CAmount nBest;
    SearchBestSubset(vValue, nTotalLower, nTargetValue, vfBest, nBest);
    if (nBest != nTargetValue && nTotalLower >= nTargetValue + CENT)
        SearchBestSubset(vValue, nTotalLower, nTargetValue + CENT, vfBest, nBest);

    if (fHaveLarger &&
        ((nBest != nTargetValue && nBest < nTargetValue + CENT) || coinLowestLarger.first <= nBest)) {
        setCoinsRet.insert(coinLowestLarger.second);
        nValueRet += coinLowestLarger.first;
        return true;
    }

    std::string strLog = "SelectCoins() best subset: ";
    for (unsigned int i = 0; i < vValue.size(); i++) {
        if (vfBest[i]) {
            setCoinsRet.insert(vValue[i].second);
            nValueRet += vValue[i].first;
            strLog += FormatMoney(vValue[i].first) + " ";
        }
    }
    LogPrint("selectcoins", "%s", strLog.c_str());
    LogPrint("selectcoins", "total %s\n", FormatMoney(nBest).c_str());
    return true;
}

void CWallet::ListCoins(std::vector<COutput>& vCoins, bool fOnlyConfirmed, const CCoinControl* coinControl,
                        AvailableCoinsType nCoinType, bool useIX, bool fDepthWithLocks) const
{
    vCoins.clear();
    LOCK2(cs_main, cs_wallet);
    for (const auto& entry : mapWallet) {
        const uint256& wtxid = entry.first;
        const CWalletTx* pcoin = &entry.second;

        if (!IsFinalTx(*pcoin))
            continue;
        if (fOnlyConfirmed && !pcoin->IsTrustedForBalance())
            continue;
        if ((pcoin->IsCoinBase() || pcoin->IsCoinStake()) && pcoin->GetBlocksToMaturity() > 0)
            continue;
        // Unconfirmed transactions are never listed, whatever fOnlyConfirmed says.
        const int nDepth = pcoin->GetDepthInMainChain(fDepthWithLocks);
        if (nDepth <= 0)
            continue;
        if (useIX && nDepth < RAPIDSEAL_MIN_INPUT_DEPTH)
            continue;

        for (unsigned int i = 0; i < pcoin->vout.size(); i++) {
            const CTxOut& txout = pcoin->vout[i];
            if (!CoinTypeAdmits(nCoinType, txout.nValue))
                continue;
            const MineType mine = ::IsMine(*this, txout.scriptPubKey);
            if (mine == MINE_NO)
                continue;
            if (pcoin->IsSpent(i) || IsLockedCoin(wtxid, i) || txout.nValue <= 0)
                continue;
            if (coinControl && coinControl->HasSelection() && !coinControl->IsOutpointSelected(wtxid, i))
                continue;
            vCoins.push_back(COutput(pcoin, i, nDepth, mine == MINE_SPENDABLE));
        }
    }
}

void CWallet::AvailableCoins(std::vector<COutput>& vCoins, bool fOnlyConfirmed, const CCoinControl* coinControl,
                             AvailableCoinsType nCoinType, bool useIX) const
{
    ListCoins(vCoins, fOnlyConfirmed, coinControl, nCoinType, useIX, false);
}

void CWallet::AvailableCoinsMN(std::vector<COutput>& vCoins, bool fOnlyConfirmed, const CCoinControl* coinControl,
                               AvailableCoinsType nCoinType, bool useIX) const
{
    ListCoins(vCoins, fOnlyConfirmed, coinControl, nCoinType, useIX, true);
}

bool CWallet::SelectCoinsMinConf(CAmount nTargetValue, unsigned int nSpendTime, int nConfMine, int nConfTheirs,
                                 std::vector<COutput> vCoins, CSelectedCoins& setCoinsRet, CAmount& nValueRet) const
{
    return SelectCoinsMinConfFrom(nTargetValue, nSpendTime, nConfMine, nConfTheirs, std::move(vCoins), setCoinsRet,
                                  nValueRet, [](const CWalletTx& wtx) { return wtx.GetDebit(MINE_ALL) > 0; });
}

bool CWallet::SelectCoins(CAmount nTargetValue, unsigned int nSpendTime, CSelectedCoins& setCoinsRet,
                          CAmount& nValueRet, const CCoinControl* coinControl, AvailableCoinsType nCoinType,
                          bool useIX) const
{
    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, true, coinControl, nCoinType, useIX);

    auto roundsOf = [this](const COutput& out) { return GetInputFogweaveRounds(CTxIn(out.tx->GetHash(), out.nOut)); };
    auto take = [&](const COutput& out) {
        nValueRet += out.Value();
        setCoinsRet.insert(CSelectedCoin(out.tx, out.nOut));
    };

    // The user's choice is spent as it stands: nothing unselected makes up a shortfall.
    if (coinControl && coinControl->HasSelection()) {
        for (const COutput& out : vCoins) {
            if (!out.fSpendable)
                continue;
            if (nCoinType == ONLY_DENOMINATED && roundsOf(out) < nFogweaveRounds)
                continue;
            take(out);
        }
        return nValueRet >= nTargetValue;
    }

    if (nCoinType == ONLY_DENOMINATED) {
        for (CAmount d : fogWeaveDenominations) {
            for (const COutput& out : vCoins) {
                // A watch-only output cannot be signed for, so it would only
                // make the payment fail after the choice.
                if (!out.fSpendable || out.Value() != d)
                    continue;
                if ((double)(nValueRet + d) >= (double)nTargetValue + 10000000.0 + 100.0)
                    continue;
                if (roundsOf(out) < nFogweaveRounds)
                    continue;
                take(out);
            }
        }
        return nValueRet >= nTargetValue;
    }

    return SelectCoinsMinConf(nTargetValue, nSpendTime, 1, 10, vCoins, setCoinsRet, nValueRet) ||
           SelectCoinsMinConf(nTargetValue, nSpendTime, 1, 1, vCoins, setCoinsRet, nValueRet) ||
           SelectCoinsMinConf(nTargetValue, nSpendTime, 0, 1, vCoins, setCoinsRet, nValueRet);
}

bool CWallet::IsLockedCoin(const uint256& hash, unsigned int n) const
{
    return setLockedCoins.count(COutPoint(hash, n)) != 0;
}

void CWallet::LockCoin(const COutPoint& output)
{
    setLockedCoins.insert(output);
}

void CWallet::UnlockCoin(const COutPoint& output)
{
    setLockedCoins.erase(output);
}

void CWallet::UnlockAllCoins()
{
    setLockedCoins.clear();
}

void CWallet::ListLockedCoins(std::vector<COutPoint>& vOutpts) const
{
    vOutpts.insert(vOutpts.end(), setLockedCoins.begin(), setLockedCoins.end());
}
