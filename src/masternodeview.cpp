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

bool CMasternodeManInterface::UpdateLastPaid(const CTxIn& vin, int64_t nTime)
{
    (void)vin;
    (void)nTime;
    return false;
}

namespace {
CMasternodePaymentsInterface noPayments;
CMasternodeManInterface noMasternodes;
} // namespace

CMasternodePaymentsInterface* masternodePayments = &noPayments;
CMasternodeManInterface* mnodeman = &noMasternodes;
