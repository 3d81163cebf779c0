// The GUI tests' own main: the window's code needs a QApplication, made once
// for the run on the offscreen platform, and each test gets a fresh home
// (settings store, autostart folder, data directory).

#include "test/lib/gui/guitest.h"
#include "test/lib/testutil.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class FreshHomePerTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { home.reset(new GuiTestHome); }
    void OnTestEnd(const ::testing::TestInfo&) override { home.reset(); }

    std::unique_ptr<GuiTestHome> home;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) needs no window system.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // The run's private home before the application, which reads HOME.
    const std::unique_ptr<::testing::Environment> privateHome(NewPrivateHomeEnvironment());
    privateHome->SetUp();
    int nResult = 1;
    {
        PrepareGuiProcess();
        QApplication app(argc, argv);
        InitGuiApplication(app);
        ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
        nResult = RUN_ALL_TESTS();
    }
    privateHome->TearDown();
    return nResult;
}
