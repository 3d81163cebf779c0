#include "coinselection.h"

#include "denominations.h"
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
    vfBest.assign(vValue.size(), true);
    nBest = nTotalLower;
    pwalletRandom->SeedSubset();

    for (int nRep = 0; nRep < SUBSET_SEARCH_REPETITIONS && nBest != nTargetValue; nRep++) {
        vfIncluded.assign(vValue.size(), false);
        CAmount nTotal = 0;
        bool fReachedTarget = false;
        for (int nPass = 0; nPass < 2 && !fReachedTarget; nPass++) {
            for (unsigned int i = 0; i < vValue.size(); i++) {
                const bool fConsider = nPass == 0 ? pwalletRandom->SubsetBit() : !vfIncluded[i];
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
