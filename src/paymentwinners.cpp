/*
 * Picks, checks and stores the masternode winner of a height. A winner comes in by two paths: on
 * the signer, ProcessBlock has ChooseWinner pick and sign one; from a peer, ProcessMessage hands
 * an "mnw" to ProcessWinner, which tests it. Both go through AddWinningMasternode, which scores
 * the winner and settles which one its height keeps, and only a winner it stored is relayed.
 * GetBlockPayee, Sync and the next choice read the same list, vWinners, while
 * mapSeenMasternodeVotes stops repeats early.
 */
#include "paymentwinners.h"

#include "base58.h"
#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "hash.h"
#include "localmasternode.h"
#include "main.h"
#include "masternode.h"
#include "masternodelist.h"
#include "net.h"
#include "protocol.h"
#include "refusallog.h"
#include "standard.h"
#include "timedata.h"
#include "util.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

RecursiveMutex cs_masternodepayments;
// The constructor only binds the reference to the list and calls nothing on it, so it does not
// matter which of the two globals is constructed first.
CMasternodePayments masternodePaymentsMain(mnodemanMain);

namespace {

// The address text of a script's destination, for the log lines.
std::string PayeeText(const CScript& payee)
{
    CTxDestination dest;
    ExtractDestination(payee, dest);
    return CtavrincoinAddress(dest).ToString();
}

bool InWindow(int nHeight, int nBestHeight)
{
    // Both ends count: with a best height of 1000, heights 990 to 1020 pass.
    return nHeight >= nBestHeight - MASTERNODE_WINNERS_BEHIND && nHeight <= nBestHeight + MASTERNODE_WINNERS_AHEAD;
}

} // namespace

uint64_t CalculatePaymentScore(const uint256& hashBlock, const CTxIn& vin)
{
    const uint256 a = Hash(hashBlock.begin(), hashBlock.end());
    const uint256 b = Hash(vin.prevout.hash.begin(), vin.prevout.hash.end());
    // uint256 is unsigned, so the smaller is taken from the larger; a plain b - a would wrap when
    // a is larger. Only the transaction hash of the input went into b, not its output index, so
    // two masternodes whose collaterals are outputs of one transaction score the same.
    const uint256 d = b > a ? b - a : a - b;
    return d.GetLow64();
}

CScript WinnerPayee(const CPubKey& pubkeyCollateral, const CScript& rewardScript, int nRewardPercentage, int r)
{
    // The percentage does not split a payment: a winner has one payee, and the draw decides which
    // script that is. The test for above 0 matters at r = 0, which would otherwise select the
    // reward script of a masternode with percentage 0.
    if (nRewardPercentage > 0 && r <= nRewardPercentage)
        return rewardScript;
    return GetScriptForDestination(CTxDestination(pubkeyCollateral.GetID()));
}

CMasternodePayments::CMasternodePayments(CMasternodeMan& manIn)
    : man(manIn), fSignerEnabled(false), nLastSignedHeight(0)
{
}

bool CMasternodePayments::GetBlockPayee(int nBlockHeight, CScript& payeeRet, CTxIn& vinRet)
{
    LOCK(cs_masternodepayments);
    for (const CMasternodePaymentWinner& winner : vWinners) {
        if (winner.nBlockHeight == nBlockHeight) {
            payeeRet = winner.payee;
            vinRet = winner.vin;
            return true;
        }
    }
    return false;
}

bool CMasternodePayments::GetWinningMasternode(int nBlockHeight, CTxIn& vinRet)
{
    CScript payee;
    return GetBlockPayee(nBlockHeight, payee, vinRet);
}

std::vector<CMasternodePaymentWinner> CMasternodePayments::Winners() const
{
    LOCK(cs_masternodepayments);
    return vWinners;
}

bool CMasternodePayments::IsSigner() const
{
    LOCK(cs_masternodepayments);
    return fSignerEnabled;
}

bool CMasternodePayments::CheckSignature(const CMasternodePaymentWinner& winner) const
{
    return VerifyWithChainKey(Params().PaymentsKey(), winner.vchSig, winner.SignedText());
}

bool CMasternodePayments::Sign(CMasternodePaymentWinner& winner) const
{
    return signerKey.SignLogged(winner.SignedText(), winner.vchSig, "Masternodeprivkey");
}

bool CMasternodePayments::SetPrivKey(const std::string& strPrivKey)
{
    if (!signerKey.SetSecret(strPrivKey))
        return false;
    // A default winner serves as the test text. Signing it and checking it against the chain's
    // payments key proves that the two keys belong together, and fSignerEnabled is set only after
    // that, so ChooseWinner does not start signing on an unproved key.
    CMasternodePaymentWinner test;
    Sign(test);
    if (!CheckSignature(test)) {
        signerKey.SetSecret("");
        return false;
    }
    LogPrintf("CMasternodePayments::SetPrivKey - Successfully initialized as Masternode payments master\n");
    LOCK(cs_masternodepayments);
    fSignerEnabled = true;
    return true;
}

void CMasternodePayments::Relay(const CMasternodePaymentWinner& winner) const
{
    const std::vector<CInv> vInv(1, CInv(INV_MASTERNODE_WINNER, winner.GetHash()));
    PushToAllPeers("inv", vInv);
}

bool CMasternodePayments::AddWinningMasternode(CMasternodePaymentWinner& winner)
{
    uint256 hashScoreBlock;
    // For a winner of height 10000 the call asks for 10000 - 576 = 9424. Without that hash there
    // is no score to compare, so the winner is refused before the list is touched.
    if (!GetBlockHash(hashScoreBlock, winner.nBlockHeight - (MASTERNODE_WINNER_SCORE_DEPTH - 1)))
        return false;
    winner.nScore = CalculatePaymentScore(hashScoreBlock, winner.vin);

    bool fFound = false;
    for (CMasternodePaymentWinner& stored : vWinners) {
        if (stored.nBlockHeight != winner.nBlockHeight)
            continue;
        // The comparison is strict, so on equal scores the winner stored first stays and the same
        // winner arriving again returns false, which keeps it from being relayed twice. A
        // replacement is written in place: the height is already equal, and the entry keeps its
        // position, which ChooseWinner reads as its age.
        if (stored.nScore < winner.nScore) {
            stored.nScore = winner.nScore;
            stored.vin = winner.vin;
            stored.payee = winner.payee;
            stored.vchSig = winner.vchSig;
            mapSeenMasternodeVotes.insert(std::make_pair(winner.GetHash(), winner));
            return true;
        }
        fFound = true;
    }
    if (fFound)
        return false;
    // Reached only when no entry has this height, which keeps vWinners at one winner per height.
    vWinners.push_back(winner);
    mapSeenMasternodeVotes.insert(std::make_pair(winner.GetHash(), winner));
    return true;
}

void CMasternodePayments::CleanPaymentList()
{
    // With 1500 records in the list and a best height of 20000, height 18500 is kept (1500 is not
    // above the limit) and 18499 is dropped.
    const int nLimit = std::max(man.size(), MASTERNODE_WINNERS_KEPT_MIN);
    LOCK2(cs_main, cs_masternodepayments);
    if (pindexBest == nullptr)
        return;
    const int nBestHeight = pindexBest->nHeight;
    // The seen winners of the heights dropped go with them: "getdata" and the
    // inventory test need only those of heights still kept, and a peer can
    // send no older one (it is out of the window).
    for (std::map<uint256, CMasternodePaymentWinner>::iterator itSeen = mapSeenMasternodeVotes.begin();
         itSeen != mapSeenMasternodeVotes.end();)
        itSeen = nBestHeight - itSeen->second.nBlockHeight > nLimit ? mapSeenMasternodeVotes.erase(itSeen)
                                                                    : std::next(itSeen);
    std::vector<CMasternodePaymentWinner>::iterator it = vWinners.begin();
    while (it != vWinners.end()) {
        if (nBestHeight - it->nBlockHeight > nLimit) {
            if (fDebug)
                LogPrintf("CMasternodePayments::CleanPaymentList - Removing old Masternode payment - block %d\n",
                          it->nBlockHeight);
            it = vWinners.erase(it);
        } else {
            ++it;
        }
    }
}

bool CMasternodePayments::ProcessBlock(int nBlockHeight)
{
    AssertLockHeld(cs_main);
    CMasternodePaymentWinner winner;
    if (!ChooseWinner(nBlockHeight, winner))
        return false;
    // ChooseWinner has released the payments lock by now, as sending to peers requires.
    Relay(winner);
    return true;
}

bool CMasternodePayments::ChooseWinner(int nBlockHeight, CMasternodePaymentWinner& winner)
{
    AssertLockHeld(cs_main);
    LOCK(cs_masternodepayments);
    if (nBlockHeight <= nLastSignedHeight || !fSignerEnabled)
        return false;

    const int nMinimumAge = man.CountEnabled(-1);
    uint256 hashDraw;
    if (!GetBlockHash(hashDraw, nBlockHeight - 10))
        return false;
    // The first two bytes of the hash, low byte first, reduced to 0 to 99: bytes 0x34 and 0x12
    // give 0x1234 = 4660, so r is 60.
    const int r = (int)((hashDraw.begin()[0] | (hashDraw.begin()[1] << 8)) % 100);

    LogPrintf(" ProcessBlock Start nHeight %d - vin %s. \n", nBlockHeight,
              activeMasternode.GetVin().ToString().c_str());

    // The inputs paid most recently, newest first.
    std::vector<CTxIn> vecLastPayments;
    for (std::vector<CMasternodePaymentWinner>::const_reverse_iterator it = vWinners.rbegin(); it != vWinners.rend();
         ++it) {
        // The size is tested before the push, so the list can hold one input more than there are
        // enabled masternodes: with 3 enabled it stops at 4.
        if ((int)vecLastPayments.size() > nMinimumAge)
            break;
        vecLastPayments.push_back(it->vin);
    }

    std::optional<CMasternode> chosen = man.FindOldestNotInVec(vecLastPayments, nMinimumAge);
    if (chosen) {
        LogPrintf(" Found by FindOldestNotInVec \n");
    } else if (nMinimumAge > 0) {
        LogPrintf(" Find by reverse \n");
        for (std::vector<CTxIn>::const_reverse_iterator it = vecLastPayments.rbegin(); it != vecLastPayments.rend();
             ++it) {
            std::optional<CMasternode> mn = man.FindChecked(*it);
            if (mn && mn->IsEnabled()) {
                chosen = mn;
                break;
            }
        }
    }
    if (!chosen)
        return false;

    winner.nBlockHeight = nBlockHeight;
    winner.vin = chosen->vin;
    winner.payee = WinnerPayee(chosen->pubkey, chosen->rewardAddress, chosen->rewardPercentage, r);
    LogPrintf("Winner payee %s nHeight %d vin source %s. \n", PayeeText(winner.payee).c_str(), nBlockHeight,
              CtavrincoinAddress(CTxDestination(chosen->pubkey.GetID())).ToString().c_str());

    // Signing comes first because the stored copy carries vchSig and is what Sync later sends; a
    // winner that could not be signed never reaches the list.
    if (!Sign(winner) || !AddWinningMasternode(winner))
        return false;
    // Set only once the winner is stored, so a failed attempt can be repeated for the same height,
    // while a height already signed, or a lower one, is turned away at the top.
    nLastSignedHeight = nBlockHeight;
    return true;
}

void CMasternodePayments::Sync(CNode* pnode)
{
    const int nBestHeight = GetChainHeight();
    std::vector<CMasternodePaymentWinner> vSend;
    {
        // The winners are copied so that the sends below run without the payments lock.
        LOCK(cs_masternodepayments);
        for (const CMasternodePaymentWinner& winner : vWinners)
            if (InWindow(winner.nBlockHeight, nBestHeight))
                vSend.push_back(winner);
    }
    for (const CMasternodePaymentWinner& winner : vSend)
        pnode->PushCommand("mnw", winner);
}

void CMasternodePayments::ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (strCommand != "mnget" && strCommand != "mnw")
        return;
    if (!fogWeavePoolMain.IsBlockchainSynced())
        return;

    if (strCommand == "mnget") {
        if (!pfrom->TakeFirstRequest("mnget")) {
            LogPrintf("mnget - peer already asked me for the list\n");
            Misbehaving(pfrom->GetId(), 20);
            return;
        }
        Sync(pfrom);
        LogPrintf("mnget - Sent Masternode winners to %s\n", pfrom->addrPeer.ToString().c_str());
        return;
    }
    ProcessWinner(pfrom, vRecv);
}

void CMasternodePayments::ProcessWinner(CNode* pfrom, CDataStream& vRecv)
{
    CMasternodePaymentWinner winner;
    vRecv >> winner;

    int nBestHeight;
    const uint256 hash = winner.GetHash();
    const std::string strPayee = PayeeText(winner.payee);
    {
        LOCK(cs_main);
        if (pindexBest == nullptr)
            return;
        nBestHeight = pindexBest->nHeight;
        if (mapSeenMasternodeVotes.count(hash)) {
            if (fDebug)
                LogPrintf("mnw - seen vote %s Addr %s Height %d bestHeight %d\n", hash.ToString().c_str(),
                          strPayee.c_str(), winner.nBlockHeight, nBestHeight);
            return;
        }
    }
    // Costs the peer no score, and the winner is not marked as seen, so it can still be accepted
    // later: height 1005 is refused at a best height of 980 but passes from 985 on.
    if (!InWindow(winner.nBlockHeight, nBestHeight)) {
        if (LogRefusalAllowed("mnw range", pfrom->addrPeer))
            LogPrintf("mnw - winner out of range %s Addr %s Height %d bestHeight %d\n", winner.vin.ToString().c_str(),
                      strPayee.c_str(), winner.nBlockHeight, nBestHeight);
        return;
    }
    if (winner.vin.nSequence != std::numeric_limits<unsigned int>::max()) {
        LogPrintf("mnw - invalid nSequence\n");
        Misbehaving(pfrom->GetId(), 100);
        return;
    }
    // Logged before the signature is checked, so this line does not mean the winner was accepted.
    LogPrintf("mnw - winning vote - Vin %s Addr %s Height %d bestHeight %d\n", winner.vin.ToString().c_str(),
              strPayee.c_str(), winner.nBlockHeight, nBestHeight);
    // The recovery runs outside every lock.
    if (!CheckSignature(winner)) {
        LogPrintf("mnw - invalid signature\n");
        Misbehaving(pfrom->GetId(), 100);
        return;
    }

    bool fRelay;
    {
        // The locks were free during the signature check, so another thread may have stored the
        // same winner meanwhile; the insert then changes nothing and the equal score yields false.
        // The winner is marked as seen even if it loses or cannot be scored, so a repeat ends at
        // the seen test without another signature check.
        LOCK2(cs_main, cs_masternodepayments);
        mapSeenMasternodeVotes.insert(std::make_pair(hash, winner));
        fRelay = AddWinningMasternode(winner);
    }
    if (fRelay)
        Relay(winner);
}

void ProcessMessageMasternodePayments(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    masternodePaymentsMain.ProcessMessage(pfrom, strCommand, vRecv);
}
