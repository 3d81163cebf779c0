// What the mixing pool asks of the wallet: denominated and mixable inputs, the
// collateral transaction, and a prepared session entry.

#include "coinselection.h"
#include "denominations.h"
#include "masternodeview.h"
#include "sign.h"
#include "util.h"
#include "timedata.h"
#include "wallet.h"
#include "walletrandom.h"

const char* const MIXING_KEY_MISSING = "Error: The key pool is empty and no key is left for a mixing output; unlock "
                                       "the wallet to refill the key pool.";

namespace {

// A session entry's amount range: 0.1 to 64999.99 coins.
const CAmount DENOMINATE_MIN = 10000000LL;
const CAmount DENOMINATE_MAX = 6499999000000LL;
// SelectCoinsFog takes no input below 0.01 coins.
const CAmount FOG_MIN_INPUT = 1000000LL;

// The input spending out, carrying the script it spends for the signer and
// the pool.
CTxIn InputFor(const COutput& out)
{
    CTxIn vin(out.tx->GetHash(), out.nOut);
    vin.prevScript = out.tx->vout[out.nOut].scriptPubKey;
    return vin;
}

// Whether the coin vin spends keeps the running total within nValueMax and has
// mixed nRoundsMin to nRoundsMax - 1 rounds; the rounds walk comes last, as the
// dearer test.
bool Fits(const CWallet& wallet, const CTxIn& vin, CAmount nValue, CAmount nValueRet, CAmount nValueMax,
          int nRoundsMin, int nRoundsMax)
{
    if (nValue + nValueRet > nValueMax)
        return false;
    const int nRounds = wallet.GetInputFogweaveRounds(vin);
    return nRounds >= nRoundsMin && nRounds < nRoundsMax;
}

// The bit of the session denomination that nValue is, or -1.
int DenominationBit(int nDenom, CAmount nValue)
{
    for (size_t b = 0; b < fogWeaveDenominations.size() && b < 5; ++b)
        if ((nDenom & (1 << b)) && nValue == fogWeaveDenominations[b])
            return (int)b;
    return -1;
}

} // namespace

bool CWallet::SelectCoinsByDenominations(int nDenom, CAmount nValueMin, CAmount nValueMax,
                                         std::vector<CTxIn>& vCoinsRet, std::vector<COutput>& vCoinsRet2,
                                         CAmount& nValueRet, int nRoundsMin, int nRoundsMax) const
{
    vCoinsRet.clear();
    vCoinsRet2.clear();
    nValueRet = 0;

    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, true, nullptr, ONLY_DENOMINATED, false);
    WalletShuffle(vCoins);

    bool fFound[5];
    for (int b = 0; b < 5; ++b)
        fFound[b] = !(nDenom & (1 << b));
    auto allFound = [&] { return fFound[0] && fFound[1] && fFound[2] && fFound[3] && fFound[4]; };

    for (const COutput& out : vCoins) {
        const CAmount nValue = out.Value();
        const CTxIn vin = InputFor(out);
        if (!Fits(*this, vin, nValue, nValueRet, nValueMax, nRoundsMin, nRoundsMax))
            continue;

        const int nBit = DenominationBit(nDenom, nValue);
        if (allFound()) {
            if (nValueRet >= nValueMin) {
                // Stop at a random point, so the amount says less about the wallet.
                const CAmount nFifth = nValueMax / 5;
                if (nFifth != 0)
                    nValueMax -= pwalletRandom->CRand() % nFifth;
                const int r2 = pwalletRandom->CRand();
                if ((int)vCoinsRet.size() > r2 % (int)vCoins.size())
                    return true;
            }
        } else if (nBit >= 0) {
            fFound[nBit] = true;
        }
        if (nBit < 0)
            continue;
        nValueRet += nValue;
        vCoinsRet.push_back(vin);
        vCoinsRet2.push_back(out);
    }
    return nValueRet >= nValueMin && allFound();
}

bool CWallet::SelectCoinsFog(CAmount nValueMin, CAmount nValueMax, std::vector<CTxIn>& vCoinsRet,
                             CAmount& nValueRet, int nRoundsMin, int nRoundsMax) const
{
    vCoinsRet.clear();
    nValueRet = 0;

    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, true, nullptr, nRoundsMin < 0 ? ONLY_NONDENOMINATED_NOT1000IFMN : ONLY_DENOMINATED,
                   false);
    WalletShuffle(vCoins);

    for (const COutput& out : vCoins) {
        const CAmount nValue = out.Value();
        if (nValue < FOG_MIN_INPUT || IsCollateralAmount(nValue))
            continue;
        if (fMasterNode && nValue == MASTERNODE_COLLATERAL)
            continue;
        const CTxIn vin = InputFor(out);
        if (!Fits(*this, vin, nValue, nValueRet, nValueMax, nRoundsMin, nRoundsMax))
            continue;
        nValueRet += nValue;
        vCoinsRet.push_back(vin);
    }
    return nValueRet >= nValueMin;
}

bool CWallet::SelectCoinsCollateral(std::vector<CTxIn>& vCoinsRet, CAmount& nValueRet) const
{
    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, true, nullptr, ALL_COINS, false);
    for (const COutput& out : vCoins) {
        if (IsCollateralAmount(out.Value())) {
            vCoinsRet.push_back(InputFor(out));
            nValueRet += out.Value();
            return true;
        }
    }
    return false;
}

bool CWallet::HasCollateralInputs(bool fOnlyConfirmed) const
{
    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, fOnlyConfirmed, nullptr, ALL_COINS, false);
    for (const COutput& out : vCoins)
        if (IsCollateralAmount(out.Value()))
            return true;
    return false;
}

bool CWallet::CreateCollateralTransaction(CTransaction& txCollateral, std::string& strReason)
{
    txCollateral.vin.clear();
    txCollateral.vout.clear();
    txCollateral.nTime = (uint32_t)GetAdjustedTime();

    std::vector<CTxIn> vCoinsCollateral;
    CAmount nValueIn = 0;
    if (!SelectCoinsCollateral(vCoinsCollateral, nValueIn)) {
        strReason = "Error: Fogweave requires a collateral transaction and could not locate an acceptable input!";
        return false;
    }

    CReserveKey reservekey(this);
    CPubKey vchPubKey;
    if (!reservekey.GetReservedKey(vchPubKey)) {
        strReason = _(MIXING_KEY_MISSING);
        return false;
    }
    const CScript scriptChange = GetScriptForDestination(vchPubKey.GetID());
    reservekey.KeepKey();

    txCollateral.vin = vCoinsCollateral;
    if (nValueIn > FOGWEAVE_COLLATERAL + 100000)
        txCollateral.vout.push_back(CTxOut(nValueIn - FOGWEAVE_COLLATERAL, scriptChange));

    LOCK(cs_wallet);
    for (unsigned int i = 0; i < txCollateral.vin.size(); i++) {
        if (!SignSignature(*this, txCollateral.vin[i].prevScript, txCollateral, i,
                           int(SIGHASH_ALL | SIGHASH_ANYONECANPAY))) {
            for (const CTxIn& vin : vCoinsCollateral)
                UnlockCoin(vin.prevout);
            strReason = "CFogweavePool::Sign - Unable to sign collateral transaction! \n";
            return false;
        }
    }
    return true;
}

std::string CWallet::PrepareFogweaveDenominate(int nRoundsMin, int nRoundsMax)
{
    if (IsLocked())
        return _("Error: Wallet locked, unable to create transaction!");
    CMixingPoolInterface& pool = *fogWeavePool;
    if (pool.nState != CMixingPoolInterface::POOL_STATUS_ERROR &&
        pool.nState != CMixingPoolInterface::POOL_STATUS_SUCCESS && !pool.vecEntries.empty())
        return _("Error: You already have pending entries in the Fogweave pool");

    CReserveKey reservekey(this);
    std::vector<CTxIn> vCoins;
    std::vector<COutput> vCoins2;
    CAmount nValueIn = 0;
    if (nRoundsMin >= 0 && !SelectCoinsByDenominations(pool.sessionDenom, DENOMINATE_MIN, DENOMINATE_MAX, vCoins,
                                                       vCoins2, nValueIn, nRoundsMin, nRoundsMax))
        return _("Error: Can't select current denominated inputs");

    LogPrintf("PrepareFogweaveDenominate - preparing fogweave denominate . Got: %lld \n", (long long)nValueIn);

    auto unlockAll = [this](const std::vector<CTxIn>& vin) {
        LOCK(cs_wallet);
        for (const CTxIn& in : vin)
            UnlockCoin(in.prevout);
    };
    {
        LOCK(cs_wallet);
        for (const CTxIn& in : vCoins)
            LockCoin(in.prevout);
    }

    CAmount nValueLeft = nValueIn;
    std::vector<CTxIn> vCoinsResult;
    std::vector<CTxOut> vOut;
    const int nPasses = 5 + pwalletRandom->RandInt(5);
    for (int nPass = 0; nPass < nPasses; ++nPass) {
        for (size_t b = 0; b < fogWeaveDenominations.size(); ++b) {
            const CAmount d = fogWeaveDenominations[b];
            if (!(pool.sessionDenom & (1 << b)) || nValueLeft - d < 0)
                continue;
            for (size_t i = 0; i < vCoins2.size(); ++i) {
                if (vCoins2[i].Value() != d)
                    continue;
                CPubKey vchPubKey;
                if (!reservekey.GetReservedKey(vchPubKey)) {
                    unlockAll(vCoins);
                    unlockAll(vCoinsResult);
                    return _(MIXING_KEY_MISSING);
                }
                vOut.push_back(CTxOut(d, GetScriptForDestination(vchPubKey.GetID())));
                reservekey.KeepKey();
                vCoinsResult.push_back(vCoins[i]);
                vCoins.erase(vCoins.begin() + i);
                vCoins2.erase(vCoins2.begin() + i);
                nValueLeft -= d;
                break;
            }
        }
        if (nValueLeft == 0)
            break;
    }

    unlockAll(vCoins);
    if (pool.GetDenominations(vOut) != pool.sessionDenom) {
        unlockAll(vCoinsResult);
        return "Error: can't make current denominated outputs";
    }

    WalletShuffle(vOut);
    pool.SendFogweaveDenominate(vCoinsResult, vOut, nValueIn - nValueLeft);
    return "";
}

bool CWallet::ConvertList(const std::vector<CTxIn>& vCoins, std::vector<CAmount>& vecAmounts) const
{
    ForEachInputValue(vCoins, "ConvertList", [&](CAmount nValue) { vecAmounts.push_back(nValue); });
    return true;
}

CAmount CWallet::GetTotalValue(const std::vector<CTxIn>& vCoins) const
{
    CAmount nTotal = 0;
    ForEachInputValue(vCoins, "GetTotalValue", [&](CAmount nValue) { nTotal += nValue; });
    return nTotal;
}

template <typename F>
void CWallet::ForEachInputValue(const std::vector<CTxIn>& vCoins, const char* pszCaller, F visit) const
{
    LOCK(cs_wallet);
    for (const CTxIn& in : vCoins) {
        auto it = mapWallet.find(in.prevout.hash);
        if (it == mapWallet.end()) {
            LogPrintf("%s -- Couldn't find transaction\n", pszCaller);
            continue;
        }
        if (in.prevout.n < it->second.vout.size())
            visit(it->second.vout[in.prevout.n].nValue);
    }
}

int64_t CWallet::CountInputsWithAmount(CAmount nInputAmount) const
{
    LOCK2(cs_main, cs_wallet);
    int64_t nCount = 0;
    for (const auto& entry : mapWallet) {
        const CWalletTx& wtx = entry.second;
        if (!wtx.IsTrustedForBalance())
            continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            const CTxOut& out = wtx.vout[i];
            if (out.nValue != nInputAmount || !IsDenominatedAmount(out.nValue) || wtx.IsSpent(i))
                continue;
            if (::IsMine(*this, out.scriptPubKey) == MINE_NO || !IsDenominated(CTxIn(entry.first, i)))
                continue;
            nCount++;
        }
    }
    return nCount;
}
