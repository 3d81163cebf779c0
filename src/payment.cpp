// Payments: building, signing and pricing a transaction, then recording,
// admitting and relaying it.

#include "coinselection.h"
#include "sign.h"
#include "standard.h"
#include "txcheck.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "utilstrencodings.h"
#include "version.h"
#include "wallet.h"
#include "walletrandom.h"
#include "walletstealth.h"

#include <algorithm>
#include <memory>

namespace {

// Priority above which the minimum-fee rule may allow a free transaction.
const double FREE_PRIORITY_THRESHOLD = 230400000.0;

// The same verdict as value * 1000 / (3 * (size + 148)) < 1000 for every
// value, without the product that overflows for large amounts.
bool IsDust(const CTxOut& txout)
{
    const CAmount nSize = (CAmount)::GetSerializeSize(txout, SER_NETWORK, PROTOCOL_VERSION);
    return txout.nValue < 3 * (nSize + 148);
}

std::string SelectionFailure(AvailableCoinsType nCoinType, bool useIX)
{
    std::string strReason;
    switch (nCoinType) {
    case ALL_COINS:
        strReason = _(" Insufficient funds.");
        break;
    case ONLY_NOT1000IFMN:
        strReason = _(" Unable to locate enough Fogweave non-denominated funds for this transaction.");
        break;
    case ONLY_NONDENOMINATED_NOT1000IFMN:
        strReason = _(" Unable to locate enough Fogweave non-denominated funds for this transaction that are not "
                      "equal 1000 TVR.");
        break;
    default:
        strReason = _(" Unable to locate enough Fogweave denominated funds for this transaction.");
        strReason += _(" Fogweave uses exact denominated amounts to send funds, you might simply need to anonymize "
                       "some more coins.");
        break;
    }
    if (useIX)
        strReason += _(" Rapidseal requires inputs with at least 10 confirmations, you might need to wait a few "
                       "minutes and try again.");
    return strReason;
}

// Checks one recipient's output; the failure reason, or "" when it may be made.
std::string RecipientFailure(const CTxOut& txout)
{
    if (txout.nValue == 0 && !txout.scriptPubKey.empty()) {
        txnouttype whichType;
        std::vector<valtype> vSolutions;
        if (!Solver(txout.scriptPubKey, whichType, vSolutions))
            return _("Invalid scriptPubKey");
        if (whichType == TX_NONSTANDARD)
            return _("Unknown transaction type");
        if (whichType == TX_NULL_DATA)
            return "";
    }
    if (IsDust(txout))
        return _("Transaction amount too small");
    return "";
}

const char* const CHANGE_KEY_MISSING = "Error: The key pool is empty and no key is left for the change; unlock the "
                                       "wallet to refill the key pool.";

// Where the change goes: drawn uniformly from the places before each output
// and after the last, except the place before a plain narration, which
// names the output just before it.
int ChangePosition(const std::vector<CTxOut>& vout)
{
    std::vector<int> vPlaces;
    for (size_t n = 0; n <= vout.size(); n++)
        if (n == vout.size() || !IsPlainNarrationScript(vout[n].scriptPubKey))
            vPlaces.push_back((int)n);
    return vPlaces[pwalletRandom->RandInt((int)vPlaces.size())];
}

} // namespace

bool CWallet::CreateTransaction(const std::vector<std::pair<CScript, CAmount> >& vecSend, CWalletTx& wtxNew,
                                CReserveKey& reservekey, CAmount& nFeeRet, int32_t* pnChangePos,
                                std::string& strFailReason, const CCoinControl* coinControl,
                                AvailableCoinsType nCoinType, bool useIX)
{
    // Each addition is checked against the money range before it is made: a
    // sum beyond it would overflow, or pass as some unrelated amount.
    CAmount nValue = 0;
    for (const auto& s : vecSend) {
        if (nValue < 0)
            break;
        if (s.second > MAX_MONEY - nValue) {
            strFailReason = _("Invalid amount");
            return false;
        }
        nValue += s.second;
    }
    if (vecSend.empty() || nValue < 0) {
        strFailReason = _("Transaction amounts must be positive");
        return false;
    }

    wtxNew.BindWallet(this);
    wtxNew.fTimeReceivedIsTxTime = true;

    CTxDB txdb("r");
    LOCK2(cs_main, cs_wallet);

    nFeeRet = useIX ? std::max<CAmount>(nTransactionFee, RAPIDSEAL_MIN_FEE) : nTransactionFee.load();
    while (true) {
        // Callers key data by output index (the narrations), so the random
        // place of the change is handed back, -1 without change.
        if (pnChangePos)
            *pnChangePos = -1;
        wtxNew.vin.clear();
        wtxNew.vout.clear();
        wtxNew.fFromMe = true;

        const CAmount nTotalValue = nValue + nFeeRet;
        for (const auto& s : vecSend) {
            CTxOut txout(s.second, s.first);
            strFailReason = RecipientFailure(txout);
            if (!strFailReason.empty())
                return false;
            wtxNew.vout.push_back(txout);
        }

        CSelectedCoins setCoins;
        CAmount nValueIn = 0;
        if (!SelectCoins(nTotalValue, wtxNew.nTime, setCoins, nValueIn, coinControl, nCoinType, useIX)) {
            strFailReason = SelectionFailure(nCoinType, useIX);
            return false;
        }

        double dPriority = 0;
        for (const CSelectedCoin& coin : setCoins) {
            int nAge = coin.first->GetDepthInMainChain();
            if (nAge != 0)
                nAge += 1;
            dPriority += (double)coin.first->vout[coin.second].nValue * nAge;
        }

        CAmount nChange = nValueIn - nValue;
        bool fChangeMade = false;
        if (nCoinType == ONLY_DENOMINATED) {
            // Change of denominations would undo their mixing: the surplus is the fee.
            nFeeRet = nChange;
            wtxNew.mapValue["FW"] = "1";
        } else {
            nChange -= nFeeRet;
            if (nChange > 0) {
                CScript scriptChange;
                if (coinControl && !boost::get<CNoDestination>(&coinControl->changeDestination)) {
                    scriptChange = GetScriptForDestination(coinControl->changeDestination);
                } else {
                    CPubKey vchPubKey;
                    if (!reservekey.GetReservedKey(vchPubKey)) {
                        strFailReason = _(CHANGE_KEY_MISSING);
                        return false;
                    }
                    scriptChange = GetScriptForDestination(vchPubKey.GetID());
                }
                const CTxOut changeOut(nChange, scriptChange);
                if (IsDust(changeOut)) {
                    nFeeRet += nChange;
                } else {
                    const int nPos = ChangePosition(wtxNew.vout);
                    wtxNew.vout.insert(wtxNew.vout.begin() + nPos, changeOut);
                    fChangeMade = true;
                    if (pnChangePos)
                        *pnChangePos = nPos;
                }
            }
        }
        if (!fChangeMade)
            reservekey.ReturnKey();

        for (const CSelectedCoin& coin : setCoins)
            wtxNew.vin.push_back(CTxIn(coin.first->GetHash(), coin.second));
        int nIn = 0;
        for (const CSelectedCoin& coin : setCoins) {
            if (!SignSignature(*this, *coin.first, wtxNew, nIn++)) {
                strFailReason = _(" Signing transaction failed");
                return false;
            }
        }

        const unsigned int nBytes = ::GetSerializeSize(static_cast<const CTransaction&>(wtxNew), SER_NETWORK,
                                                       PROTOCOL_VERSION);
        if (nBytes >= MAX_PAYMENT_SIZE) {
            strFailReason = _(" Transaction too large");
            return false;
        }
        dPriority = wtxNew.ComputePriority(dPriority, nBytes);

        const CAmount nPayFee = nTransactionFee * (1 + (CAmount)nBytes / 1000);
        const bool fAllowFree = dPriority > FREE_PRIORITY_THRESHOLD;
        const CAmount nMinFee = GetMinFee(wtxNew, nBytes, fAllowFree, GMF_SEND);
        const CAmount nFeeNeeded = std::max(nPayFee, nMinFee);
        if (nFeeRet < nFeeNeeded) {
            nFeeRet = useIX ? std::max<CAmount>(nFeeNeeded, RAPIDSEAL_MIN_FEE) : nFeeNeeded;
            continue;
        }
        wtxNew.AddSupportingTransactions(txdb);
        wtxNew.fTimeReceivedIsTxTime = true;
        return true;
    }
}

bool CWallet::CreateTransaction(const CScript& scriptPubKey, CAmount nValue, const std::string& strNarration,
                                CWalletTx& wtxNew, CReserveKey& reservekey, CAmount& nFeeRet,
                                const CCoinControl* coinControl)
{
    std::vector<std::pair<CScript, CAmount> > vecSend;
    AppendPayment(vecSend, scriptPubKey, nValue, strNarration);
    std::string strFailReason;
    const bool fOk =
        CreateTransaction(vecSend, wtxNew, reservekey, nFeeRet, nullptr, strFailReason, coinControl, ALL_COINS, false);
    if (!strFailReason.empty()) {
        LogPrintf("CreateTransaction(): ERROR: %s\n", strFailReason.c_str());
        return false;
    }
    return fOk;
}

void CWallet::AbandonCommit(const uint256& hash, bool fNew, const std::vector<COutPoint>& vMarked)
{
    for (const COutPoint& prevout : vMarked) {
        auto it = mapWallet.find(prevout.hash);
        if (it == mapWallet.end())
            continue;
        it->second.MarkUnspent(prevout.n);
        if (!it->second.WriteToDisk())
            LogPrintf("ERROR: CommitTransaction() : could not write %s back as unspent\n",
                      prevout.hash.ToString().c_str());
        NotifyTransactionChanged(this, prevout.hash, CT_UPDATED);
    }
    mapRequestCount.erase(hash);
    if (fNew)
        EraseFromWallet(hash);
}

bool CWallet::CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey, const std::string& strCommand,
                                std::string* pstrFeeRefusal)
{
    mapValue_t mapNarr;
    FindStealthTransactions(wtxNew, mapNarr);
    for (const auto& item : mapNarr)
        wtxNew.mapValue[item.first] = item.second;

    LOCK2(cs_main, cs_wallet);
    LogPrintf("CommitTransaction:\n%s", wtxNew.ToString().c_str());

    // Held open so the writes below share one handle's environment.
    std::unique_ptr<CWalletDB> pwalletdb;
    if (fFileBacked)
        pwalletdb.reset(new CWalletDB(strWalletFile, "r"));

    // The change key leaves the pool even when the payment fails: it may
    // already have been shown.
    reservekey.KeepKey();

    const uint256 hash = wtxNew.GetHash();
    const bool fNew = mapWallet.count(hash) == 0;
    std::vector<COutPoint> vMarked;
    if (!AddToWallet(wtxNew)) {
        LogPrintf("ERROR: CommitTransaction() : the transaction could not be written\n");
        AbandonCommit(hash, fNew, vMarked);
        return false;
    }
    for (const CTxIn& txin : wtxNew.vin) {
        auto it = mapWallet.find(txin.prevout.hash);
        if (it == mapWallet.end())
            continue;
        CWalletTx& coin = it->second;
        coin.BindWallet(this);
        if (!coin.IsSpent(txin.prevout.n)) {
            coin.MarkSpent(txin.prevout.n);
            vMarked.push_back(txin.prevout);
        }
        if (!coin.WriteToDisk()) {
            LogPrintf("ERROR: CommitTransaction() : could not write spent coin %s\n",
                      txin.prevout.hash.ToString().c_str());
            AbandonCommit(hash, fNew, vMarked);
            return false;
        }
        NotifyTransactionChanged(this, coin.GetHash(), CT_UPDATED);
    }
    pwalletdb.reset();

    mapRequestCount[hash] = 0;

    if (!wtxNew.AcceptToMemoryPool(false, true, false, pstrFeeRefusal)) {
        LogPrintf("CommitTransaction() : Error: Transaction not valid\n");
        AbandonCommit(hash, fNew, vMarked);
        return false;
    }
    wtxNew.RelayWalletTransaction(strCommand);
    return true;
}

std::string CWallet::SendMoney(const CScript& scriptPubKey, CAmount nValue, const std::string& strNarration,
                               CWalletTx& wtxNew, bool fAskFee)
{
    (void)fAskFee;
    CReserveKey reservekey(this);

    std::string strError;
    if (IsLocked())
        strError = _("Error: Wallet locked, unable to create transaction!");
    else if (fWalletUnlockStakingOnly)
        strError = _("Error: Wallet unlocked for staking only, unable to create transaction.");
    if (!strError.empty()) {
        LogPrintf("SendMoney() : %s", strError.c_str());
        return strError;
    }

    CAmount nFeeRequired = 0;
    if (!CreateTransaction(scriptPubKey, nValue, strNarration, wtxNew, reservekey, nFeeRequired, nullptr)) {
        if (nValue + nFeeRequired > GetBalance())
            strError = strprintf(_("Error: This transaction requires a transaction fee of at least %s because of its "
                                   "amount, complexity, or use of recently received funds!")
                                     .c_str(),
                                 FormatMoney(nFeeRequired).c_str());
        else
            strError = "Failed to Create transaction";
        LogPrintf("SendMoney() : %s\n", strError.c_str());
        return strError;
    }

    std::string strFeeRefusal;
    if (!CommitTransaction(wtxNew, reservekey, "tx", &strFeeRefusal)) {
        // Coins spent elsewhere are the likely cause of any other refusal.
        if (!strFeeRefusal.empty())
            return strprintf(_("Error: The transaction was rejected: %s.").c_str(), strFeeRefusal.c_str());
        return _("Error: The transaction was rejected! This might happen if some of the coins in your wallet were "
                 "already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not "
                 "marked as spent here.");
    }
    return "";
}

std::string CWallet::SendMoneyToDestination(const CTxDestination& address, CAmount nValue,
                                            const std::string& strNarration, CWalletTx& wtxNew, bool fAskFee)
{
    (void)fAskFee;
    if (nValue <= 0)
        return _("Invalid amount");
    if (nValue + nTransactionFee > GetBalance())
        return _("Insufficient funds");
    return SendMoney(GetScriptForDestination(address), nValue, strNarration, wtxNew, false);
}

bool CWallet::AddAccountingEntry(const CAccountingEntry& acentry, CWalletDB& walletdb)
{
    if (!walletdb.WriteAccountingEntry_Backend(acentry))
        return false;
    LOCK(cs_wallet);
    laccentries.push_back(acentry);
    CAccountingEntry& entry = laccentries.back();
    wtxOrdered.insert(std::make_pair(entry.nOrderPos, TxPair(nullptr, &entry)));
    return true;
}
