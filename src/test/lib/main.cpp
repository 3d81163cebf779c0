/*
 * Runs the linked tests under a private home environment and returns their result.
 */
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(NewPrivateHomeEnvironment());
    return RUN_ALL_TESTS();
}
