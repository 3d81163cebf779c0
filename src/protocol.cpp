#include "protocol.h"

CAddress::CAddress() : CService()
{
    Init();
}

CAddress::CAddress(const CService& ipIn, uint64_t nServiceBitsIn) : CService(ipIn)
{
    Init();
    nServiceBits = nServiceBitsIn;
}

void CAddress::Init()
{
    nServiceBits = NODE_NETWORK;
    nSeenTime = 100000000;
    nLastTryTime = 0;
}
