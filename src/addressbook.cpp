// The wallet's address book and the reports built from its transactions: the
// balance of each owned destination, the groups of destinations linked by
// common ownership, and the creation time of every key.

#include "wallet.h"

#include "base58.h"
#include "chainstate.h"
#include "destination.h"
#include "txcheck.h"

#include <algorithm>
#include <memory>
#include <vector>

bool CWallet::SetAddressBookName(const CTxDestination& address, const std::string& strName)
{
    bool fUpdated;
    {
        LOCK(cs_wallet);
        fUpdated = mapAddressBook.count(address) != 0;
        mapAddressBook[address] = strName;
    }
    NotifyAddressBookChanged(this, address, strName, ::IsMine(*this, address) != MINE_NO,
                             fUpdated ? CT_UPDATED : CT_NEW);
    if (!fFileBacked)
        return false;
    const std::string strAddress = CtavrincoinAddress(address).ToString();
    return WriteWalletDB([&](CWalletDB& walletdb) { return walletdb.WriteName(strAddress, strName); });
}

bool CWallet::DelAddressBookName(const CTxDestination& address)
{
    {
        LOCK(cs_wallet);
        mapAddressBook.erase(address);
    }
    NotifyAddressBookChanged(this, address, "", ::IsMine(*this, address) != MINE_NO, CT_DELETED);
    if (!fFileBacked)
        return false;
    const std::string strAddress = CtavrincoinAddress(address).ToString();
    return WriteWalletDB([&](CWalletDB& walletdb) { return walletdb.EraseName(strAddress); });
}

std::map<CTxDestination, CAmount> CWallet::GetAddressBalances()
{
    std::map<CTxDestination, CAmount> balances;
    // Depth and finality are read under cs_main, which comes before the wallet.
    LOCK2(cs_main, cs_wallet);
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!IsFinalTx(wtx) || !wtx.IsTrustedForBalance())
            continue;
        if (wtx.GetBlocksToMaturity() > 0)
            continue;
        // The wallet's own payments count from the memory pool on, others
        // from their first confirmation.
        const int nMinDepth = wtx.GetDebit(MINE_ALL) > 0 ? 0 : 1;
        if (wtx.GetDepthInMainChain() < nMinDepth)
            continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            if (::IsMine(*this, wtx.vout[i].scriptPubKey) == MINE_NO)
                continue;
            CTxDestination address;
            if (!ExtractDestination(wtx.vout[i].scriptPubKey, address))
                continue;
            balances[address] += wtx.IsSpent(i) ? 0 : wtx.vout[i].nValue;
        }
    }
    return balances;
}

std::set<std::set<CTxDestination> > CWallet::GetAddressGroupings()
{
    std::set<std::set<CTxDestination> > groupings;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        std::set<CTxDestination> grouping;
        if (!wtx.vin.empty() && IsMine(wtx.vin[0]) != MINE_NO) {
            // The owned inputs were spent together: one owner.
            bool fAnyMine = false;
            for (const CTxIn& txin : wtx.vin) {
                if (IsMine(txin) == MINE_NO)
                    continue;
                CTxDestination address;
                const CWalletTx& prev = mapWallet.at(txin.prevout.hash);
                if (!ExtractDestination(prev.vout[txin.prevout.n].scriptPubKey, address))
                    continue;
                grouping.insert(address);
                fAnyMine = true;
            }
            // ... who also receives the change.
            if (fAnyMine) {
                for (const CTxOut& txout : wtx.vout) {
                    CTxDestination address;
                    if (IsChange(txout) && ExtractDestination(txout.scriptPubKey, address))
                        grouping.insert(address);
                }
            }
            if (!grouping.empty())
                groupings.insert(grouping);
        }
        for (const CTxOut& txout : wtx.vout) {
            CTxDestination address;
            if (::IsMine(*this, txout.scriptPubKey) != MINE_NO && ExtractDestination(txout.scriptPubKey, address))
                groupings.insert(std::set<CTxDestination>{address});
        }
    }

    // Merge groups that share a destination, in set order.
    typedef std::shared_ptr<std::set<CTxDestination> > Group;
    std::set<Group> uniqueGroupings;
    std::map<CTxDestination, Group> setmap;
    for (const std::set<CTxDestination>& grouping : groupings) {
        std::set<Group> hits;
        for (const CTxDestination& address : grouping) {
            auto it = setmap.find(address);
            if (it != setmap.end())
                hits.insert(it->second);
        }
        Group merged = std::make_shared<std::set<CTxDestination> >(grouping);
        for (const Group& hit : hits) {
            merged->insert(hit->begin(), hit->end());
            uniqueGroupings.erase(hit);
        }
        uniqueGroupings.insert(merged);
        for (const CTxDestination& element : *merged)
            setmap[element] = merged;
    }

    std::set<std::set<CTxDestination> > ret;
    for (const Group& group : uniqueGroupings)
        ret.insert(*group);
    return ret;
}

void CWallet::GetKeyBirthTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const
{
    mapKeyBirth.clear();
    for (const auto& meta : mapKeyMetadata)
        if (meta.second.nCreateTime)
            mapKeyBirth[meta.first] = meta.second.nCreateTime;

    // A key without a time was made no later than a safe distance below the
    // tip, or than the first block that pays it.
    CBlockIndex* pindexMax = FindBlockByHeight(std::max(0, nBestHeight - 144));
    if (!pindexMax)
        return;
    std::map<CKeyID, CBlockIndex*> mapKeyFirstBlock;
    std::set<CKeyID> setKeys;
    GetKeys(setKeys);
    for (const CKeyID& keyid : setKeys)
        if (!mapKeyBirth.count(keyid))
            mapKeyFirstBlock[keyid] = pindexMax;
    if (mapKeyFirstBlock.empty())
        return;

    std::vector<CKeyID> vAffected;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        auto blit = mapBlockIndex.find(wtx.hashBlock);
        if (blit == mapBlockIndex.end() || !blit->second->IsInMainChain())
            continue;
        CBlockIndex* pindex = blit->second;
        for (const CTxOut& txout : wtx.vout) {
            ExtractAffectedKeys(*this, txout.scriptPubKey, vAffected);
            for (const CKeyID& keyid : vAffected) {
                auto rit = mapKeyFirstBlock.find(keyid);
                if (rit != mapKeyFirstBlock.end() && pindex->nHeight < rit->second->nHeight)
                    rit->second = pindex;
            }
            vAffected.clear();
        }
    }
    for (const auto& first : mapKeyFirstBlock)
        mapKeyBirth[first.first] = first.second->GetBlockTime() - 7200;
}
