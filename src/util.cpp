#include "util.h"

#include "chainparamsbase.h"
#include "random.h"
#include "sync.h"
#include "ui_interface.h"

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/program_options/detail/config_file.hpp>
#include <boost/program_options/errors.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <typeinfo>

namespace fs = boost::filesystem;

// Peer on the addnode line of the default configuration file. Deployment
// value: no network of this coin runs yet, so a node started with defaults
// dials only its own machine. A build may set its own with
// -DTAVRIN_CONF_ADDNODE=\"a.b.c.d\".
#ifndef TAVRIN_CONF_ADDNODE
#define TAVRIN_CONF_ADDNODE "127.0.0.1"
#endif

std::map<std::string, std::string> mapArgs;
std::map<std::string, std::vector<std::string> > mapMultiArgs;

std::atomic<bool> fMasterNode{false};
std::string strMasterNodeAddr = "";
std::atomic<bool> fLiteMode{false};
int nLiquidityProvider = 0;
int nMasternodeMinProtocol = 0;
std::atomic<bool> fEnableFogweave{false};
std::vector<CAmount> fogWeaveDenominations;
std::atomic<int> nFogweaveRounds{2};
std::atomic<int> nAnonymizetavrinAmount{1000};
bool fEnableRapidseal = true;
int nRapidsealDepth = 10;
int64_t enforceMasternodePaymentsTime = 4085657524LL;

bool fDebug = false;
bool fDebugSmsg = false;
bool fNoSmsg = false;
bool fPrintToConsole = false;
bool fDaemon = false;
bool fServer = false;
bool fNoListen = false;
bool fLogTimestamps = false;
bool fHaveGUI = false;
std::atomic<bool> fReopenDebugLog(false);

// ---------------------------------------------------------------------------
// Status warning
// ---------------------------------------------------------------------------

namespace {
Mutex cs_miscWarning;
std::string strMiscWarning GUARDED_BY(cs_miscWarning);
} // namespace

void SetMiscWarning(const std::string& strWarning)
{
    ExclusiveLock<Mutex> lock(cs_miscWarning);
    strMiscWarning = strWarning;
}

std::string GetMiscWarning()
{
    ExclusiveLock<Mutex> lock(cs_miscWarning);
    return strMiscWarning;
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

// The integer reading the boolean getters use: atoi's, without its undefined
// overflow.
static bool InterpretBool(const std::string& strValue)
{
    if (strValue.empty())
        return true;
    return atoi(strValue) != 0;
}

void ApplyNegatedSetting(const std::string& strKey, std::map<std::string, std::string>& mapSettingsRet)
{
    if (strKey.size() > 3 && strKey.compare(0, 3, "-no") == 0) {
        std::string strPositive = "-" + strKey.substr(3);
        if (mapSettingsRet.count(strPositive) == 0) {
            bool fValue = !InterpretBool(mapSettingsRet[strKey]);
            mapSettingsRet[strPositive] = fValue ? "1" : "0";
        }
    }
}

void ParseParameters(int argc, const char* const argv[])
{
    mapArgs.clear();
    mapMultiArgs.clear();
    for (int i = 1; i < argc; i++) {
        std::string str(argv[i]);
        std::string strValue;
        size_t is_index = str.find('=');
        if (is_index != std::string::npos) {
            strValue = str.substr(is_index + 1);
            str = str.substr(0, is_index);
        }
        if (str.empty() || str[0] != '-')
            break;
        mapArgs[str] = strValue;
        mapMultiArgs[str].push_back(strValue);
    }

    std::vector<std::string> vNames;
    for (const auto& entry : mapArgs)
        vNames.push_back(entry.first);
    for (std::string name : vNames) {
        if (name.size() > 1 && name[0] == '-' && name[1] == '-') {
            std::string strValue = mapArgs[name];
            name = name.substr(1);
            if (mapArgs.count(name) == 0)
                mapArgs[name] = strValue;
        }
        ApplyNegatedSetting(name, mapArgs);
    }
}

std::string GetArg(const std::string& strArg, const std::string& strDefault)
{
    auto it = mapArgs.find(strArg);
    if (it != mapArgs.end())
        return it->second;
    return strDefault;
}

int64_t GetArg(const std::string& strArg, int64_t nDefault)
{
    auto it = mapArgs.find(strArg);
    if (it != mapArgs.end())
        return atoi64(it->second);
    return nDefault;
}

bool GetPortArg(const std::string& strArg, unsigned short nDefault, unsigned short& nPortRet,
                std::string& strErrorRet)
{
    auto it = mapArgs.find(strArg);
    if (it == mapArgs.end()) {
        nPortRet = nDefault;
        return true;
    }
    const std::string& strValue = it->second;
    // Digits only: a sign or blanks would read as a different number.
    const bool fDigits = !strValue.empty() && strValue.size() <= 5 &&
                         strValue.find_first_not_of("0123456789") == std::string::npos;
    const int nPort = fDigits ? atoi(strValue.c_str()) : 0;
    if (nPort < 1 || nPort > 65535) {
        strErrorRet = strprintf(_("Invalid port in %s=%s: a port is a number from 1 to 65535").c_str(), strArg.c_str(),
                                strValue.c_str());
        return false;
    }
    nPortRet = (unsigned short)nPort;
    return true;
}

bool GetBoolArg(const std::string& strArg, bool fDefault)
{
    auto it = mapArgs.find(strArg);
    if (it != mapArgs.end())
        return InterpretBool(it->second);
    return fDefault;
}

bool SoftSetArg(const std::string& strArg, const std::string& strValue)
{
    if (mapArgs.count(strArg))
        return false;
    mapArgs[strArg] = strValue;
    return true;
}

bool SoftSetBoolArg(const std::string& strArg, bool fValue)
{
    return SoftSetArg(strArg, std::string(fValue ? "1" : "0"));
}

// ---------------------------------------------------------------------------
// Logging
// ---------------------------------------------------------------------------

namespace {
std::once_flag debugPrintInitFlag;
// Guards fileout and fStartedNewLine. Created once and never destroyed, so
// threads still logging during process exit find it.
Mutex* mutexDebugLog = nullptr;
FILE* fileout GUARDED_BY(mutexDebugLog) = nullptr;
// Whether the first write has opened the file yet.
bool fDebugLogOpened GUARDED_BY(mutexDebugLog) = false;
bool fStartedNewLine GUARDED_BY(mutexDebugLog) = true;
// While set, file lines wait here, time stamps included, for the data
// directory to become final (HoldDebugLog).
bool fDebugLogHeld GUARDED_BY(mutexDebugLog) = false;
std::string strHeldLog GUARDED_BY(mutexDebugLog);
// What a process logs before its network is chosen is a few lines; beyond
// this the rest is dropped rather than grown without bound.
const size_t MAX_HELD_LOG = 1000000;

// Set while this thread is inside the file logger. The stop path must neither
// wait for the log's lock held by its own thread nor re-enter a logger that is
// what failed.
thread_local bool fInLogger = false;

class InLoggerScope
{
public:
    InLoggerScope() { fInLogger = true; }
    ~InLoggerScope() { fInLogger = false; }
};

// Each thread's copy of the -debug values, made on its first category test.
thread_local std::unique_ptr<std::set<std::string> > ptrCategory;

// Empty while the data directory is unknown (a -datadir that does not
// exist): the log is then not written anywhere, rather than into whatever
// directory the process was started from.
fs::path DebugLogPath()
{
    const fs::path& pathDataDir = GetDataDir();
    if (pathDataDir.empty())
        return fs::path();
    return pathDataDir / "debug.log";
}

FILE* OpenDebugLog()
{
    fs::path path;
    try {
        path = DebugLogPath();
    } catch (const std::exception&) {
        return nullptr; // no data directory: file logging stays off
    }
    if (path.empty())
        return nullptr;
    return fopen(path.string().c_str(), "a");
}

// Only makes the lock: opening the file may block (a pipe, a slow disk), and
// it happens under the lock, never inside the once-flag, which the stop path
// could not give up on.
void DebugPrintInit()
{
    mutexDebugLog = new Mutex();
}

int LogPrintConsole(const std::string& str)
{
    size_t n = fwrite(str.data(), 1, str.size(), stdout);
    fflush(stdout);
    return (int)n;
}

// The line as it goes into the file: a time stamp first when it starts a new
// line.
std::string StampedLocked(const std::string& str) EXCLUSIVE_LOCKS_REQUIRED(mutexDebugLog)
{
    std::string strOut;
    if (fLogTimestamps && fStartedNewLine)
        strOut = DateTimeStrFormat("%Y-%m-%d %H:%M:%S", GetTime()) + " ";
    fStartedNewLine = !str.empty() && str.back() == '\n';
    return strOut + str;
}

int LogPrintFileLocked(const std::string& str) EXCLUSIVE_LOCKS_REQUIRED(mutexDebugLog)
{
    if (fDebugLogHeld) {
        if (strHeldLog.size() + str.size() > MAX_HELD_LOG)
            return 0;
        strHeldLog += StampedLocked(str);
        return (int)str.size();
    }
    const bool fReopen = fReopenDebugLog.exchange(false);
    if (fReopen || !fDebugLogOpened) {
        fDebugLogOpened = true;
        // Open the new file first (freopen would lose the old handle's memory
        // when it fails); on failure file writes stop until the next reopen.
        FILE* fileNew = OpenDebugLog();
        if (fileout)
            fclose(fileout);
        fileout = fileNew;
        if (fileout)
            setbuf(fileout, nullptr);
    }
    if (!fileout)
        return 0;

    if (!strHeldLog.empty()) {
        fwrite(strHeldLog.data(), 1, strHeldLog.size(), fileout);
        strHeldLog.clear();
    }
    std::string strOut = StampedLocked(str);
    size_t nStamp = strOut.size() - str.size();
    size_t nWritten = fwrite(strOut.data(), 1, strOut.size(), fileout);
    return nWritten > nStamp ? (int)(nWritten - nStamp) : 0;
}

// Takes the log's lock within about two seconds, or gives up: a thread
// holding it may be the one stuck.
bool TryLockDebugLog(Mutex& mutex) TRY_ACQUIRE(true, mutex) NO_THREAD_SAFETY_ANALYSIS
{
    for (int i = 0; i < 2000; i++) {
        if (mutex.try_lock())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
} // namespace

bool LogAcceptCategory(const char* category)
{
    if (category == nullptr)
        return true;
    if (!fDebug)
        return false;
    if (!ptrCategory) {
        // find, not operator[]: other threads read the map without a lock.
        ptrCategory.reset(new std::set<std::string>());
        auto it = mapMultiArgs.find("-debug");
        if (it != mapMultiArgs.end())
            ptrCategory->insert(it->second.begin(), it->second.end());
    }
    const std::set<std::string>& setCategories = *ptrCategory;
    return setCategories.count(std::string("")) != 0 || setCategories.count(std::string(category)) != 0;
}

namespace {
// The innermost capture of this thread, or null.
thread_local CLogCapture* pLogCapture = nullptr;
} // namespace

CLogCapture::CLogCapture() : pOuter(pLogCapture)
{
    pLogCapture = this;
}

CLogCapture::~CLogCapture()
{
    pLogCapture = pOuter;
}

std::string CLogCapture::Take()
{
    std::string str;
    str.swap(strHeld);
    return str;
}

void CLogCapture::Emit(const std::string& strText)
{
    if (!strText.empty())
        LogPrintStr(strText);
}

int LogPrintStr(const std::string& str)
{
    if (pLogCapture) {
        pLogCapture->strHeld += str;
        return (int)str.size();
    }
    if (fPrintToConsole)
        return LogPrintConsole(str);
    if (fInLogger)
        return 0; // a log line from inside the logger itself would deadlock
    InLoggerScope scope;
    std::call_once(debugPrintInitFlag, DebugPrintInit);
    ExclusiveLock<Mutex> lock(*mutexDebugLog);
    return LogPrintFileLocked(str);
}

void HoldDebugLog(bool fHold)
{
    std::call_once(debugPrintInitFlag, DebugPrintInit);
    ExclusiveLock<Mutex> lock(*mutexDebugLog);
    fDebugLogHeld = fHold;
    // A file opened meanwhile may be in a directory that is no longer the
    // one: the first write after the hold opens it anew.
    if (!fHold)
        fDebugLogOpened = false;
}

int LogPrintStrNoWait(const std::string& str)
{
    if (fPrintToConsole)
        return LogPrintConsole(str);
    if (fInLogger)
        return 0;
    InLoggerScope scope;
    std::call_once(debugPrintInitFlag, DebugPrintInit);
    if (!TryLockDebugLog(*mutexDebugLog))
        return 0;
    int nWritten = LogPrintFileLocked(str);
    mutexDebugLog->unlock();
    return nWritten;
}

int LogPrintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string str = vstrprintf(fmt, ap);
    va_end(ap);
    return LogPrintStr(str);
}

void LogPrintCategory(const char* category, const std::string& str)
{
    if (LogAcceptCategory(category))
        LogPrintStr(str);
}

void LogPrintNetStr(const std::string& str)
{
    LogPrintCategory("net", str);
}

bool ReportError(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string str = vstrprintf(fmt, ap);
    va_end(ap);
    LogPrintStr("ERROR: " + str + "\n");
    return false;
}

static std::string FormatException(const std::exception* pex, const char* pszThread)
{
    const char* pszModule = "tavrin";
    if (pex)
        return strprintf("EXCEPTION: %s       \n%s       \n%s in %s       \n", typeid(*pex).name(), pex->what(),
                         pszModule, pszThread);
    return strprintf("UNKNOWN EXCEPTION       \n%s in %s       \n", pszModule, pszThread);
}

void PrintExceptionContinue(const std::exception* pex, const char* pszThread)
{
    std::string message = FormatException(pex, pszThread);
    LogPrintf("\n\n************************\n%s\n", message.c_str());
    fprintf(stderr, "\n\n************************\n%s\n", message.c_str());
    SetMiscWarning(message);
}

void PrintException(const std::exception* pex, const char* pszThread)
{
    PrintExceptionContinue(pex, pszThread);
    throw;
}

void ShrinkDebugFile()
{
    static const long nLimit = 10 * 1000000;
    static const long nKeep = 200000;
    fs::path pathLog = DebugLogPath();
    if (pathLog.empty())
        return;
    std::string strPath = pathLog.string();
    FILE* file = fopen(strPath.c_str(), "r");
    if (!file)
        return;
    if (fseek(file, 0, SEEK_END) != 0 || ftell(file) <= nLimit) {
        fclose(file);
        return;
    }
    std::vector<char> vch(nKeep, 0);
    bool fRead = fseek(file, -nKeep, SEEK_END) == 0 && fread(vch.data(), 1, vch.size(), file) == vch.size();
    fclose(file);
    if (!fRead)
        return; // keep the whole file rather than cut it to nothing
    file = fopen(strPath.c_str(), "w");
    if (file) {
        fwrite(vch.data(), 1, vch.size(), file);
        fclose(file);
    }
}

// ---------------------------------------------------------------------------
// Data directory and files
// ---------------------------------------------------------------------------

fs::path GetDefaultDataDir()
{
    const char* pszHome = getenv("HOME");
    fs::path pathRet;
    if (pszHome == nullptr || pszHome[0] == '\0')
        pathRet = fs::path("/");
    else
        pathRet = fs::path(pszHome);
    pathRet /= "Library/Application Support";
    // A Linux home has no Library folder; make the whole chain.
    fs::create_directories(pathRet);
    return pathRet / "Tavrinvx";
}

namespace {
RecursiveMutex cs_dataDirCache;
// One slot per network, then the network-independent one.
fs::path pathCached[CBaseChainParams::MAX_NETWORK_TYPES + 1] GUARDED_BY(cs_dataDirCache);
} // namespace

const fs::path& GetDataDir(bool fNetSpecific)
{
    LOCK(cs_dataDirCache);

    int nSlot = fNetSpecific ? (int)BaseParams().GetNetwork() : (int)CBaseChainParams::MAX_NETWORK_TYPES;
    fs::path& path = pathCached[nSlot];
    if (!path.empty())
        return path;

    auto it = mapArgs.find("-datadir");
    if (it != mapArgs.end()) {
        boost::system::error_code ec;
        // An empty value names the working directory, as any relative one
        // names a place under it.
        path = it->second.empty() ? fs::current_path() : fs::absolute(fs::path(it->second));
        if (!fs::is_directory(path, ec)) {
            path = fs::path();
            return path;
        }
    } else {
        path = GetDefaultDataDir();
    }
    if (fNetSpecific)
        path /= BaseParams().DataDir();

    try {
        // The network's subdirectory may be asked for before the default
        // location itself exists.
        fs::create_directories(path);
    } catch (...) {
        path = fs::path(); // compute again on the next call
        throw;
    }
    return path;
}

void ClearDatadirCache()
{
    LOCK(cs_dataDirCache);
    for (fs::path& path : pathCached)
        path = fs::path();
}

fs::path GetConfigFile()
{
    fs::path pathConfigFile(GetArg("-conf", "tavrin.conf"));
    if (!pathConfigFile.is_absolute())
        pathConfigFile = GetDataDir(false) / pathConfigFile;
    return pathConfigFile;
}

fs::path GetMasternodeConfigFile()
{
    fs::path pathConfigFile(GetArg("-mnconf", "masternode.conf"));
    if (!pathConfigFile.is_absolute())
        pathConfigFile = GetDataDir() / pathConfigFile;
    return pathConfigFile;
}

fs::path GetPidFile()
{
    fs::path pathPidFile(GetArg("-pid", "tavrind.pid"));
    if (!pathPidFile.is_absolute())
        pathPidFile = GetDataDir() / pathPidFile;
    return pathPidFile;
}

void CreatePidFile(const fs::path& path, pid_t pid)
{
    FILE* file = fopen(path.string().c_str(), "w");
    if (file) {
        fprintf(file, "%d\n", (int)pid);
        fclose(file);
    }
}

bool RenameOver(fs::path src, fs::path dest)
{
    return rename(src.string().c_str(), dest.string().c_str()) == 0;
}

namespace {

bool IsWithin(const fs::path& child, const fs::path& parent)
{
    auto c = child.begin();
    for (auto p = parent.begin(); p != parent.end(); ++p, ++c)
        if (c == child.end() || *c != *p)
            return false;
    return true;
}

} // namespace

bool MayReplaceWithFile(const std::string& strPath)
{
    struct stat st;
    if (::stat(strPath.c_str(), &st) != 0)
        return true;
    if (!S_ISREG(st.st_mode))
        return false;
    boost::system::error_code ec;
    const fs::path target = fs::canonical(strPath, ec);
    if (ec)
        return false;
    const fs::path dataDir = fs::canonical(GetDataDir(false), ec);
    return !ec && !IsWithin(target, dataDir);
}

bool FileCommit(FILE* fileout)
{
    if (fflush(fileout) != 0)
        return false;
#if defined(__APPLE__) && defined(F_FULLFSYNC)
    if (fcntl(fileno(fileout), F_FULLFSYNC, 0) == 0)
        return true;
#endif
    return fsync(fileno(fileout)) == 0;
}

// ---------------------------------------------------------------------------
// Configuration file
// ---------------------------------------------------------------------------

// Whether nothing at all (not even a dangling link) exists at path. An error
// other than "no such file" counts as existing: never write over what we
// cannot see.
static bool NothingAt(const fs::path& path)
{
    struct stat st;
    return lstat(path.string().c_str(), &st) != 0 && errno == ENOENT;
}

static bool WriteAll(int fd, const std::string& str)
{
    size_t nDone = 0;
    while (nDone < str.size()) {
        ssize_t n = write(fd, str.data() + nDone, str.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += (size_t)n;
    }
    return true;
}

// Creates path with exactly the given content and mode 0600, or nothing at
// all: the content goes to a temporary file in the same directory first, which
// is then linked into place. Never replaces an existing file.
static bool CreateFileAtomically(const fs::path& path, const std::string& content)
{
    std::string strTemplate = (path.parent_path() / (path.filename().string() + ".tmp.XXXXXX")).string();
    std::vector<char> vchTemp(strTemplate.begin(), strTemplate.end());
    vchTemp.push_back('\0');
    int fd = mkstemp(vchTemp.data()); // mode 0600
    if (fd < 0)
        return false;
    const char* pszTemp = vchTemp.data();
    bool fOk = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
    fOk = (close(fd) == 0) && fOk;
    if (!fOk) {
        unlink(pszTemp);
        return false;
    }

    bool fPlaced = link(pszTemp, path.string().c_str()) == 0;
    if (!fPlaced && errno != EEXIST) {
        // The file system has no hard links: create the target exclusively.
        int fdOut = open(path.string().c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        if (fdOut >= 0) {
            bool fWritten = WriteAll(fdOut, content) && fsync(fdOut) == 0;
            fWritten = (close(fdOut) == 0) && fWritten;
            if (fWritten)
                fPlaced = true;
            else
                unlink(path.string().c_str());
        }
    }
    unlink(pszTemp);
    if (fPlaced) {
        int fdDir = open(path.parent_path().string().c_str(), O_RDONLY);
        if (fdDir >= 0) {
            fsync(fdDir);
            close(fdDir);
        }
    }
    return fPlaced;
}

bool ReplaceFileAtomically(const fs::path& path, const std::string& content)
{
    std::string strTemplate = (path.parent_path() / (path.filename().string() + ".tmp.XXXXXX")).string();
    std::vector<char> vchTemp(strTemplate.begin(), strTemplate.end());
    vchTemp.push_back('\0');
    int fd = mkstemp(vchTemp.data());
    if (fd < 0)
        return false;
    const char* pszTemp = vchTemp.data();
    bool fOk = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
    fOk = (close(fd) == 0) && fOk;
    fOk = fOk && rename(pszTemp, path.string().c_str()) == 0;
    if (!fOk) {
        unlink(pszTemp);
        return false;
    }
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    int fdDir = open(dir.string().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir >= 0) {
        fsync(fdDir);
        close(fdDir);
    }
    return true;
}

std::string randomStrGen(int length)
{
    static const char charset[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
    std::string result;
    result.reserve(length > 0 ? length : 0);
    for (int i = 0; i < length; i++)
        result.push_back(charset[GetRandInt(62)]);
    return result;
}

bool createConf()
{
    fs::path pathConf = GetConfigFile();
    // Without a data directory the path would be relative to wherever we run.
    if (!pathConf.is_absolute() || !NothingAt(pathConf))
        return false;

    // The random draws stop the process when they fail, so the password is
    // never predictable.
    // No rpcport line: both networks read this file, and a port written here
    // would send the test network's commands to the main network's node.
    std::string strConf = "rpcuser=" + randomStrGen(5) + "\nrpcpassword=" + randomStrGen(15) +
                          "\nrpcallowip=127.0.0.1\ndaemon=1\nserver=1\nlistenonion=0\naddnode=" + TAVRIN_CONF_ADDNODE;
    return CreateFileAtomically(pathConf, strConf);
}

void ReadConfigFile(std::map<std::string, std::string>& mapSettingsRet,
                    std::map<std::string, std::vector<std::string> >& mapMultiSettingsRet)
{
    fs::path pathConf = GetConfigFile();
    fs::ifstream streamConfig(pathConf);
    if (!streamConfig.good()) {
        if (NothingAt(pathConf)) {
            // First start: a default file with fresh credentials, read at the
            // next start. When it cannot be written, at least an empty one.
            if (!createConf() && NothingAt(pathConf) && pathConf.is_absolute()) {
                int fd = open(pathConf.string().c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
                if (fd >= 0)
                    close(fd);
            }
        } else {
            LogPrintf("ReadConfigFile : cannot read %s, its settings are not used\n", pathConf.string().c_str());
        }
        return;
    }

    std::set<std::string> setOptions;
    setOptions.insert("*");
    try {
        for (boost::program_options::detail::config_file_iterator it(streamConfig, setOptions), end; it != end; ++it) {
            std::string strKey = std::string("-") + it->string_key;
            const std::string& strValue = it->value.empty() ? std::string() : it->value[0];
            if (mapSettingsRet.count(strKey) == 0) {
                mapSettingsRet[strKey] = strValue;
                ApplyNegatedSetting(strKey, mapSettingsRet);
            }
            mapMultiSettingsRet[strKey].push_back(strValue);
        }
    } catch (const boost::program_options::error& e) {
        // The parser names neither the file nor how to read its message.
        throw std::runtime_error(strprintf(_("Cannot read configuration file %s: %s").c_str(),
                                           pathConf.string().c_str(), e.what()));
    }
    // A datadir setting from the file takes effect from here on.
    ClearDatadirCache();
}

// ---------------------------------------------------------------------------
// Translation and process helpers
// ---------------------------------------------------------------------------

std::string TranslateText(const char* psz)
{
    boost::optional<std::string> rv = uiInterface.Translate(psz);
    if (rv)
        return *rv;
    return std::string(psz);
}

void runCommand(const std::string& strCommand)
{
    int nErr = ::system(strCommand.c_str());
    if (nErr)
        LogPrintf("runCommand error: system(%s) returned %d\n", strCommand.c_str(), nErr);
}

void RenameThread(const char* name)
{
#if defined(__APPLE__)
    pthread_setname_np(name);
#elif defined(__linux__)
    // Linux keeps 15 characters and refuses longer names outright.
    char buf[16];
    strncpy(buf, name, sizeof(buf) - 1);
    buf[sizeof(buf) - 1] = '\0';
    pthread_setname_np(pthread_self(), buf);
#else
    (void)name;
#endif
}
