#include "masternodeview.h"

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

std::map<uint256, CMasternodePaymentWinner> mapSeenMasternodeVotes;

void CMixingPoolInterface::CheckTimeout() {}

void CMixingPoolInterface::NewBlock() {}

namespace {
CMasternodePaymentsInterface noPayments;
CMasternodeManInterface noMasternodes;
CMixingPoolInterface noMixingPool;
} // namespace

CMasternodePaymentsInterface* masternodePayments = &noPayments;
CMasternodeManInterface* mnodeman = &noMasternodes;
CMixingPoolInterface* fogWeavePool = &noMixingPool;
