/*
 * Supplies the do-nothing side of the masternode and mixing interfaces, together with the working
 * code for payment winners and session entries. The three global pointers at the end start at
 * static objects of the base classes, so the chain can call through them before a subsystem
 * installs its own. A session entry is filled by Add a single time, and AddSig then attaches
 * signatures to its inputs one by one.
 */
#include "masternodeview.h"

#include "hash.h"
#include "util.h"
#include "utiltime.h"

bool CMasternodePaymentsInterface::GetBlockPayee(int nBlockHeight, CScript& payeeRet, CTxIn& vinRet)
{
    (void)nBlockHeight;
    (void)payeeRet;
    (void)vinRet;
    return false;
}

bool CMasternodePaymentsInterface::ProcessBlock(int nBlockHeight)
{
    (void)nBlockHeight;
    return false;
}

bool CMasternodePaymentsInterface::SetPrivKey(const std::string& strPrivKey)
{
    (void)strPrivKey;
    return false;
}

bool CMasternodeManInterface::UpdateLastPaid(const CTxIn& vin, int64_t nTime)
{
    (void)vin;
    (void)nTime;
    return false;
}

bool CMasternodeManInterface::FindMixingSigner(const CTxIn& vin, CPubKey& pubKeyRet, bool& fAllowFreeTxRet)
{
    (void)vin;
    (void)pubKeyRet;
    (void)fAllowFreeTxRet;
    return false;
}

void CMasternodeManInterface::ClearAllowFreeTx(const CTxIn& vin)
{
    (void)vin;
}

bool CMasternodeManInterface::GetCurrentMasterNode(int nMod, int64_t nBlockHeight, int nMinProtocol, CPubKey&,
                                                   CScript&, int&)
{
    (void)nMod;
    (void)nBlockHeight;
    (void)nMinProtocol;
    return false;
}

uint256 CMasternodePaymentWinner::GetHash() const
{
    // Shifting writes the height low byte first on any machine, so nodes agree on the hash: height
    // 258 gives the bytes 02 01 00 00.
    unsigned char vchHeight[4];
    for (int i = 0; i < 4; i++)
        vchHeight[i] = (unsigned char)((uint32_t)nBlockHeight >> (8 * i));
    const uint256 h = Hash(vchHeight, vchHeight + sizeof(vchHeight));
    const uint256& p = vin.prevout.hash;
    // Taking the smaller from the larger keeps the unsigned difference from wrapping.
    return p > h ? p - h : h - p;
}

std::string CMasternodePaymentWinner::SignedText() const
{
    return vin.ToString() + strprintf("%d", nBlockHeight) + payee.ToString();
}

std::map<uint256, CMasternodePaymentWinner> mapSeenMasternodeVotes;

bool CFogweaveEntry::Add(const std::vector<CTxIn>& vinIn, int64_t nAmountIn, const CTransaction& collateral,
                         const std::vector<CTxOut>& voutIn)
{
    // This test has to precede the loops, which append: a second fill would mix two participants'
    // inputs and outputs.
    if (fIsSet)
        return false;
    for (const CTxIn& in : vinIn)
        vecInputs.push_back(CTxFWIn(in));
    for (const CTxOut& out : voutIn)
        vecOutputs.push_back(CTxFWOut(out));
    nAmount = nAmountIn;
    txCollateral = collateral;
    fIsSet = true;
    nAddTime = GetTime();
    return true;
}

bool CFogweaveEntry::AddSig(const CTxIn& txinSigned)
{
    for (CTxFWIn& in : vecInputs) {
        if (in.prevout != txinSigned.prevout || in.nSequence != txinSigned.nSequence)
            continue;
        // The search ends at the first match, signed or not, so a repeated signature can't
        // overwrite the stored script.
        if (in.fHasSig)
            return false;
        in.scriptSig = txinSigned.scriptSig;
        in.fHasSig = true;
        return true;
    }
    return false;
}

void CMixingPoolInterface::CheckTimeout() {}

void CMixingPoolInterface::NewBlock() {}

int CMixingPoolInterface::GetDenominations(const std::vector<CTxOut>& vout, bool fSingleRandomDenom) const
{
    (void)fSingleRandomDenom;
    // Outputs equal to entries 0 and 2 give 1 | 4 = 5, and repeats of a denomination change
    // nothing. An empty list also yields 0, the same as an unknown amount.
    int nDenom = 0;
    for (const CTxOut& out : vout) {
        bool fFound = false;
        for (size_t i = 0; i < fogWeaveDenominations.size(); ++i) {
            if (out.nValue == fogWeaveDenominations[i]) {
                nDenom |= 1 << i;
                fFound = true;
                break;
            }
        }
        if (!fFound)
            return 0;
    }
    return nDenom;
}

void CMixingPoolInterface::SendFogweaveDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout,
                                                  CAmount nAmount)
{
    CFogweaveEntry entry;
    // The entry is new, so Add can't refuse it; the collateral is an empty transaction and nPeerId
    // stays -1.
    entry.Add(vin, nAmount, CTransaction(), vout);
    vecEntries.push_back(entry);
}

namespace {
CMasternodePaymentsInterface noPayments;
CMasternodeManInterface noMasternodes;
CMixingPoolInterface noMixingPool;
} // namespace

// Addresses of static objects are constants, so these pointers are set before any dynamic
// initialisation runs.
CMasternodePaymentsInterface* masternodePayments = &noPayments;
CMasternodeManInterface* mnodeman = &noMasternodes;
CMixingPoolInterface* fogWeavePool = &noMixingPool;
