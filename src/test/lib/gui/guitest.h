#ifndef TAVRIN_TEST_LIB_GUI_GUITEST_H
#define TAVRIN_TEST_LIB_GUI_GUITEST_H

// The process set-up of every program that runs the window's code in a test
// (test_gui, tavrin-qt-screenshots), and a fresh home for each test.

#include "test/lib/testutil.h"

#include "amount.h"

#include <boost/filesystem/path.hpp>

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

class QApplication;

// Before the QApplication exists, with HOME at the run's private directory
// (NewPrivateHomeEnvironment): the offscreen platform unless QT_QPA_PLATFORM
// names another, the C.UTF-8 locale and UTC (so texts and dates do not depend
// on the machine), a runtime folder in HOME, no native file dialogs (so a test
// can answer them), and a UPnP gateway that is never found, so no
// port-mapping thread a test starts sends a discovery packet.
void PrepareGuiProcess();
// How many port-mapping threads have looked for a gateway in this process:
// each one MapPort(true) starts does so first, so after MapPort(false) has
// joined it the count says whether one was started.
int UPnPGatewaysMade();
// After: the organisation and application names of the main network and the
// compiled resources (icons, pictures, translations).
void InitGuiApplication(QApplication& app);

// A fresh home for the window's code. While it lives HOME names a new, empty
// directory, and XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_HOME folders in
// it, where the settings store (QSettings), the start-on-login entry and any
// cache of the libraries land; -datadir names a new data
// directory (TempDataDir: option tables and mock time come back afterwards).
// When it ends, the environment, the settings paths, the process-wide values
// the options model writes (fee, reserve, mixing values, dark style), the
// proxies and a port-mapping thread a test started are put back, and both
// directories are removed.
class GuiTestHome
{
public:
    GuiTestHome();
    ~GuiTestHome();

    GuiTestHome(const GuiTestHome&) = delete;
    GuiTestHome& operator=(const GuiTestHome&) = delete;

    const boost::filesystem::path& Home() const { return home; }
    // $XDG_CONFIG_HOME, which holds the settings store.
    boost::filesystem::path ConfigDir() const { return home / ".config"; }
    const boost::filesystem::path& DataDir() const { return dataDir.Path(); }
    // The main network's debug.log in DataDir.
    std::string DebugLog() const { return dataDir.DebugLog(); }

private:
    TempDataDir dataDir;
    boost::filesystem::path home;
    // The environment variables set here, with their values before (a null
    // value: unset).
    std::vector<std::pair<const char*, QByteArray> > vSavedEnv;
    CAmount nSavedFee;
    CAmount nSavedReserve;
    int nSavedRounds;
    int nSavedAnonymize;
    bool fSavedBlackTheme;
};

#endif // TAVRIN_TEST_LIB_GUI_GUITEST_H
