#include "test/lib/testutil.h"

#include "util.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Points HOME and -datadir at a private directory for the whole run, so that
// no test reaches the user's real data directory. A death-test child inherits
// the directory through the environment and leaves its removal to the parent.
class PrivateHomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* pszInherited = getenv(TEST_HOME_VARIABLE);
        if (pszInherited && pszInherited[0] && boost::filesystem::is_directory(pszInherited)) {
            home = pszInherited;
        } else {
            home = MakeUniqueTempDir("tavrin_home");
            fOwner = true;
            setenv(TEST_HOME_VARIABLE, home.string().c_str(), 1);
        }
        boost::filesystem::create_directories(home / "datadir");
        setenv("HOME", home.string().c_str(), 1);
        mapArgs["-datadir"] = (home / "datadir").string();
        ClearDatadirCache();
        fReopenDebugLog = true;
    }

    void TearDown() override
    {
        if (!fOwner)
            return;
        boost::system::error_code ec;
        boost::filesystem::remove_all(home, ec);
    }

private:
    boost::filesystem::path home;
    bool fOwner = false;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);
    return RUN_ALL_TESTS();
}
