// The wallet's side of staking: which coins may stake, the stake weight, and
// the coin stake of a new proof-of-stake block.

#include "coinstake.h"

#include "base58.h"
#include "chainparams.h"
#include "kernel.h"
#include "masternodeview.h"
#include "reward.h"
#include "sign.h"
#include "standard.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "version.h"
#include "wallet.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <vector>

namespace {

// The stake outputs' share, split when there are two.
void SetStakeOutputs(CTransaction& txNew, size_t nStakeOutputs, CAmount nStake)
{
    if (nStakeOutputs == 2) {
        txNew.vout[1].nValue = (nStake / 2 / CENT) * CENT;
        txNew.vout[2].nValue = nStake - txNew.vout[1].nValue;
    } else {
        txNew.vout[1].nValue = nStake;
    }
}

} // namespace

void SetCoinStakeAmounts(CTransaction& txNew, size_t nStakeOutputs, size_t nPayOutputs, CAmount nCredit,
                         CAmount nMasternodePayment, int nRewardPercent)
{
    const size_t nFirstPay = 1 + nStakeOutputs;
    if (nPayOutputs == 0) {
        SetStakeOutputs(txNew, nStakeOutputs, nCredit);
        return;
    }
    if (nPayOutputs == 1) {
        txNew.vout[nFirstPay].nValue = nMasternodePayment;
    } else {
        const CAmount nPayee = (100 - nRewardPercent) * (nMasternodePayment / 100);
        txNew.vout[nFirstPay].nValue = nPayee;
        txNew.vout[nFirstPay + 1].nValue = nMasternodePayment - nPayee;
    }
    SetStakeOutputs(txNew, nStakeOutputs, nCredit - nMasternodePayment);
}

void CWallet::AvailableCoinsForStaking(std::vector<COutput>& vCoins, unsigned int nSpendTime) const
{
    vCoins.clear();
    LOCK2(cs_main, cs_wallet);
    const unsigned int nStakeMinAge = (unsigned int)Params().StakeMinAge();
    for (const auto& item : mapWallet) {
        const CWalletTx* pcoin = &item.second;
        const int nDepth = pcoin->GetDepthInMainChain();
        if (nDepth < 1)
            continue;
        if (pcoin->nTime + nStakeMinAge > nSpendTime)
            continue;
        if (pcoin->GetBlocksToMaturity() > 0)
            continue;
        if (pcoin->vout.empty())
            continue;
        // Mixing and masternode coins never stake, nor does their change.
        const bool fReserved = std::any_of(pcoin->vout.begin(), pcoin->vout.end(), [](const CTxOut& out) {
            return IsDenominatedAmount(out.nValue) || out.nValue == MASTERNODE_COLLATERAL ||
                   IsCollateralAmount(out.nValue);
        });
        if (fReserved)
            continue;
        for (unsigned int i = 0; i < pcoin->vout.size(); i++) {
            const MineType mine = ::IsMine(*this, pcoin->vout[i].scriptPubKey);
            if (mine == MINE_NO || pcoin->IsSpent(i) || pcoin->vout[i].nValue < nMinimumInputValue)
                continue;
            vCoins.push_back(COutput(pcoin, i, nDepth, (mine & MINE_SPENDABLE) != 0));
        }
    }
}

bool CWallet::SelectCoinsForStaking(CAmount nTargetValue, unsigned int nSpendTime, CSelectedCoins& setCoinsRet,
                                    CAmount& nValueRet) const
{
    std::vector<COutput> vCoins;
    AvailableCoinsForStaking(vCoins, nSpendTime);
    setCoinsRet.clear();
    nValueRet = 0;
    for (const COutput& output : vCoins) {
        if (!output.fSpendable)
            continue;
        if (nValueRet >= nTargetValue)
            break;
        const CAmount nValue = output.tx->vout[output.nOut].nValue;
        setCoinsRet.insert(CSelectedCoin(output.tx, output.nOut));
        nValueRet += nValue;
        if (nValue >= nTargetValue)
            break;
    }
    return true;
}

int64_t CWallet::GetStakeWeight() const
{
    const CAmount nBalance = GetBalance();
    if (nBalance <= nReserveBalance)
        return 0;
    CSelectedCoins setCoins;
    CAmount nValueIn = 0;
    if (!SelectCoinsForStaking(nBalance - nReserveBalance, (unsigned int)GetTime(), setCoins, nValueIn) ||
        setCoins.empty())
        return 0;

    const int64_t nCurrentTime = GetTime();
    CTxDB txdb("r");
    LOCK2(cs_main, cs_wallet);
    int64_t nWeight = 0;
    for (const CSelectedCoin& coin : setCoins) {
        CTxIndex txindex;
        if (!txdb.ReadTxIndex(coin.first->GetHash(), txindex))
            continue;
        if (nCurrentTime - (int64_t)coin.first->nTime > Params().StakeMinAge())
            nWeight += coin.first->vout[coin.second].nValue;
    }
    return nWeight;
}

bool CWallet::CreateCoinStake(const CKeyStore& keystore, unsigned int nBits, int64_t nSearchInterval, CAmount nFees,
                              CTransaction& txNew, CKey& key)
{
    CBlockIndex* pindexPrev;
    {
        LOCK(cs_main);
        pindexPrev = pindexBest;
    }
    const auto TipChanged = [pindexPrev] {
        LOCK(cs_main);
        return pindexBest != pindexPrev;
    };

    txNew.vin.clear();
    txNew.vout.clear();
    txNew.vout.push_back(CTxOut(0, CScript()));

    const CAmount nBalance = GetBalance();
    if (nBalance <= nReserveBalance)
        return false;
    const CAmount nSpendable = nBalance - nReserveBalance;
    CSelectedCoins setCoins;
    CAmount nValueIn = 0;
    if (!SelectCoinsForStaking(nSpendable, txNew.nTime, setCoins, nValueIn) || setCoins.empty())
        return false;

    // The transactions whose outputs the inputs spend, in input order.
    std::vector<const CWalletTx*> vwtxPrev;
    CAmount nCredit = 0;
    CScript scriptPubKeyKernel;
    const int64_t nMaxSearch = std::min(nSearchInterval, STAKE_MAX_SEARCH_INTERVAL);
    for (const CSelectedCoin& coin : setCoins) {
        if (nCredit > 0)
            break;
        if (nSearchInterval <= 0 || TipChanged())
            continue;
        const COutPoint prevout(coin.first->GetHash(), coin.second);
        for (int64_t n = 0; n < nMaxSearch && !TipChanged(); n++) {
            boost::this_thread::interruption_point();
            if (!CheckKernel(pindexPrev, nBits, (int64_t)txNew.nTime - n, prevout))
                continue;

            LogPrint("coinstake", "CreateCoinStake : kernel found\n");
            const CScript& scriptKernel = coin.first->vout[coin.second].scriptPubKey;
            txnouttype whichType;
            std::vector<valtype> vSolutions;
            if (!Solver(scriptKernel, whichType, vSolutions)) {
                LogPrint("coinstake", "CreateCoinStake : failed to parse kernel\n");
                break;
            }
            LogPrint("coinstake", "CreateCoinStake : parsed kernel type=%d\n", whichType);
            if (whichType != TX_PUBKEY && whichType != TX_PUBKEYHASH) {
                LogPrint("coinstake", "CreateCoinStake : no support for kernel type=%d\n", whichType);
                break;
            }
            CScript scriptPubKeyOut;
            if (whichType == TX_PUBKEYHASH) {
                const CKeyID keyId = vSolutions[0].size() == 20 ? CKeyID(uint160(vSolutions[0])) : CKeyID();
                if (!keystore.GetKey(keyId, key)) {
                    LogPrint("coinstake", "CreateCoinStake : failed to get key for kernel type=%d\n", whichType);
                    break;
                }
                const CPubKey pubkey = key.GetPubKey();
                scriptPubKeyOut << valtype(pubkey.begin(), pubkey.end()) << OP_CHECKSIG;
            } else {
                const valtype& vchPubKey = vSolutions[0];
                if (!keystore.GetKey(CKeyID(Hash160(vchPubKey)), key)) {
                    LogPrint("coinstake", "CreateCoinStake : failed to get key for kernel type=%d\n", whichType);
                    break;
                }
                const CPubKey pubkey = key.GetPubKey();
                if (valtype(pubkey.begin(), pubkey.end()) != vchPubKey) {
                    LogPrint("coinstake", "CreateCoinStake : invalid key for kernel type=%d\n", whichType);
                    break;
                }
                scriptPubKeyOut = scriptKernel;
            }

            txNew.nTime -= n;
            txNew.vin.push_back(CTxIn(prevout));
            nCredit += coin.first->vout[coin.second].nValue;
            vwtxPrev.push_back(coin.first);
            scriptPubKeyKernel = scriptKernel;
            txNew.vout.push_back(CTxOut(0, scriptPubKeyOut));
            if (nCredit > STAKE_SPLIT_THRESHOLD)
                txNew.vout.push_back(CTxOut(0, scriptPubKeyOut));
            LogPrint("coinstake", "CreateCoinStake : added kernel type=%d\n", whichType);
            break;
        }
    }
    if (nCredit == 0 || nCredit > nSpendable)
        return false;

    const size_t nStakeOutputs = txNew.vout.size() - 1;
    if (nStakeOutputs == 1) {
        for (const CSelectedCoin& coin : setCoins) {
            const CTxOut& out = coin.first->vout[coin.second];
            if (out.scriptPubKey != scriptPubKeyKernel && out.scriptPubKey != txNew.vout[1].scriptPubKey)
                continue;
            // The kernel's own record (one record per transaction hash).
            if (coin.first == vwtxPrev[0])
                continue;
            if (nCredit > STAKE_COMBINE_THRESHOLD || txNew.vin.size() >= STAKE_MAX_INPUTS ||
                nCredit + out.nValue > nSpendable)
                break;
            // Only coins at least twice the minimum stake age old.
            if (out.nValue > STAKE_COMBINE_THRESHOLD ||
                GetWeight((int64_t)coin.first->nTime, (int64_t)txNew.nTime) < Params().StakeMinAge())
                continue;
            txNew.vin.push_back(CTxIn(coin.first->GetHash(), coin.second));
            nCredit += out.nValue;
            vwtxPrev.push_back(coin.first);
        }
    }

    {
        uint64_t nCoinAge = 0;
        CTxDB txdb("r");
        if (!txNew.GetCoinAge(txdb, pindexPrev, nCoinAge))
            return ReportError("CreateCoinStake : failed to calculate coin age");
        CAmount nReward;
        {
            LOCK(cs_main);
            nReward = GetProofOfStakeReward(pindexPrev, (CAmount)nCoinAge, nFees);
        }
        if (nReward <= 0)
            return false;
        nCredit += nReward;

        const int nHeight = pindexPrev->nHeight + 1;
        size_t nPayOutputs = 0;
        int nRewardPercent = 0;
        CScript payee;
        CTxIn vinMasternode;
        if (masternodePayments->GetBlockPayee(nHeight, payee, vinMasternode)) {
            txNew.vout.push_back(CTxOut(0, payee));
            nPayOutputs = 1;
        } else {
            CPubKey pubkeyCollateral;
            CScript rewardScript;
            if (!mnodeman->GetCurrentMasterNode(1, 0, 0, pubkeyCollateral, rewardScript, nRewardPercent)) {
                LogPrintf("CreateCoinStake: Failed to detect masternode to pay\n");
            } else if (nRewardPercent < 0 || nRewardPercent > 100) {
                // Outside 0..100 the shares would be negative or exceed the
                // payment; such a record earns no payment.
                LogPrintf("CreateCoinStake: masternode reward percentage %d out of range, no masternode paid\n",
                          nRewardPercent);
                nRewardPercent = 0;
            } else {
                payee = GetScriptForDestination(CTxDestination(pubkeyCollateral.GetID()));
                if (nRewardPercent != 100)
                    txNew.vout.push_back(CTxOut(0, payee));
                if (nRewardPercent != 0)
                    txNew.vout.push_back(CTxOut(0, rewardScript));
                nPayOutputs = (nRewardPercent == 0 || nRewardPercent == 100) ? 1 : 2;
            }
        }
        if (nPayOutputs > 0) {
            CTxDestination dest;
            ExtractDestination(txNew.vout[1 + nStakeOutputs].scriptPubKey, dest);
            LogPrintf("Masternode payment to %s\n", CtavrincoinAddress(dest).ToString().c_str());
        }
        SetCoinStakeAmounts(txNew, nStakeOutputs, nPayOutputs, nCredit, GetMasternodePayment(nHeight, nReward),
                            nRewardPercent);
    }

    for (unsigned int k = 0; k < vwtxPrev.size(); k++)
        if (!SignSignature(*this, *vwtxPrev[k], txNew, k))
            return ReportError("CreateCoinStake : failed to sign coinstake");

    if (::GetSerializeSize(txNew, SER_NETWORK, PROTOCOL_VERSION) >= STAKE_MAX_SIZE)
        return ReportError("CreateCoinStake : exceeded coinstake size limit");
    return true;
}
