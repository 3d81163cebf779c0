/*
 * Sets up the process and a private home for GUI tests. PrepareGuiProcess sets environment
 * variables that Qt reads at start-up, so it has to run before the QApplication is made;
 * InitGuiApplication then gives that object the names QSettings builds its file path from. A
 * GuiTestHome redirects the home, the XDG directories and the settings path for its lifetime, and
 * its destructor restores the globals and variables it saved. Port mapping gets a fake gateway
 * that reports failure, and the number made is counted.
 */
#include "test/lib/gui/guitest.h"

#include "gui/optionsmodel.h"

#include "net.h"
#include "upnp.h"
#include "util.h"
#include "wallet.h"

#include <QApplication>
#include <QSettings>
#include <QString>

#include <boost/filesystem.hpp>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace fs = boost::filesystem;

namespace {

class AbsentGateway : public CUPnPGateway
{
public:
    int FindValidIGD(std::string&) override { return 0; }
    int GetExternalIPAddress(std::string&) override { return -1; }
    int AddPortMapping(const std::string&, const std::string&, const std::string&, const std::string&,
                       const std::string&, const std::string&) override
    {
        return -1;
    }
    int DeletePortMapping(const std::string&, const std::string&) override { return -1; }
    std::string ErrorText(int) override { return "no gateway in tests"; }
};

// Atomic, so a test can read the count while another thread runs the factory.
std::atomic<int> nGatewaysMade{0};

// Affects QSettings objects made afterwards; one that exists already keeps its file.
void SetSettingsPath(const QString& path)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

} // namespace

// At file scope: Q_INIT_RESOURCE names a function outside every namespace.
static void InitResources()
{
    Q_INIT_RESOURCE(tavrin);
}

void PrepareGuiProcess()
{
    // A platform already chosen in the environment wins, so the tests can also be watched on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("TZ", "UTC");
    tzset();
    // Qt would make /tmp/runtime-<user> otherwise.
    const fs::path runtime = fs::path(getenv("HOME")) / ".runtime";
    fs::create_directories(runtime);
    // Qt expects the runtime directory to be open to its owner alone.
    fs::permissions(runtime, fs::owner_all);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    SetUPnPGatewayFactoryForTesting([] {
        ++nGatewaysMade;
        return std::unique_ptr<CUPnPGateway>(new AbsentGateway);
    });
}

int UPnPGatewaysMade()
{
    return nGatewaysMade.load();
}

void InitGuiApplication(QApplication& app)
{
    InitResources();
    app.setOrganizationName("Tavrin");
    app.setApplicationName("Tavrin-Qt");
}

GuiTestHome::GuiTestHome()
    : home(MakeUniqueTempDir("tavrin_guihome")), nSavedFee(nTransactionFee), nSavedReserve(nReserveBalance),
      nSavedRounds(nFogweaveRounds), nSavedAnonymize(nAnonymizetavrinAmount), fSavedBlackTheme(fUseBlackTheme)
{
    const std::pair<const char*, fs::path> vars[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", ConfigDir()},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_DATA_HOME", home / ".local" / "share"},
    };
    for (const auto& var : vars) {
        // A null array marks a variable that was not set, as distinct from one set to an empty
        // string; the destructor unsets the first and restores the second.
        vSavedEnv.emplace_back(var.first, qEnvironmentVariableIsSet(var.first) ? qgetenv(var.first) : QByteArray());
        fs::create_directories(var.second);
        qputenv(var.first, QByteArray::fromStdString(var.second.string()));
    }
    SetSettingsPath(QString::fromStdString(ConfigDir().string()));
}

GuiTestHome::~GuiTestHome()
{
    MapPort(false);
    ResetProxies();
    nTransactionFee = nSavedFee;
    nReserveBalance = nSavedReserve;
    nFogweaveRounds = nSavedRounds;
    nAnonymizetavrinAmount = nSavedAnonymize;
    fUseBlackTheme = fSavedBlackTheme;
    // The environment is restored before the settings path, which is built from the HOME put back
    // here.
    for (const auto& var : vSavedEnv) {
        if (var.second.isNull())
            qunsetenv(var.first);
        else
            qputenv(var.first, var.second);
    }
    // Where no test's store is: the run's private home.
    SetSettingsPath(QString::fromLocal8Bit(qgetenv("HOME")) + "/.config");
    boost::system::error_code ec;
    fs::remove_all(home, ec);
}
