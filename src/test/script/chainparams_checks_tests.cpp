#include "chainparams.h"

#include <gtest/gtest.h>

namespace {

// The checks of the parameter code stay on in builds without assert(): a
// selection of a network that does not exist must stop the process, not leave
// the previous one active.
TEST(ChainParamsChecks, UnknownNetworkStopsTheProcess)
{
    EXPECT_DEATH(SelectParams((CChainParams::Network)2), "src/chainparams.cpp: .*Unimplemented network");
    EXPECT_DEATH(SelectParams((CChainParams::Network)3), "src/chainparams.cpp: .*Unimplemented network");
    EXPECT_DEATH(SelectBaseParams((CBaseChainParams::Network)2), "src/chainparamsbase.cpp: .*Unimplemented network");
    EXPECT_EQ(Params().GetNetwork(), CChainParams::MAIN);
}

} // namespace
