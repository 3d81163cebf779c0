#ifndef TAVRIN_UTIL_H
#define TAVRIN_UTIL_H

// Settings from the command line and the configuration file, the debug log,
// exception reports, the data directory and its files, and the translation
// hook. Text and time helpers live in utilstrencodings.h and utiltime.h and
// are included here for convenience.

#include "amount.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <boost/filesystem/path.hpp>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

// "-name" -> last value. Filled on the main thread before other threads start;
// read without a lock afterwards. An option given without "=" has the empty
// value, which the getters read as true.
extern std::map<std::string, std::string> mapArgs;
// "-name" -> every value, command line first, then the configuration file.
extern std::map<std::string, std::vector<std::string> > mapMultiArgs;

// Replaces both maps with the command line. Parsing stops at the first argument
// that does not begin with "-". "--name" also sets "-name" unless that was given;
// "-noname" sets "-name" (see ApplyNegatedSetting).
void ParseParameters(int argc, const char* const argv[]);

// If strKey is "-noX" and the map has no "-X", stores "-X" = "1" when the
// negated option's value reads as false, else "0".
void ApplyNegatedSetting(const std::string& strKey, std::map<std::string, std::string>& mapSettingsRet);

// The value, or strDefault when absent.
std::string GetArg(const std::string& strArg, const std::string& strDefault);
// The value read as strtoll reads base 10 (no digits give 0, out of range the
// nearest limit), or nDefault when absent.
int64_t GetArg(const std::string& strArg, int64_t nDefault);
// Absent: fDefault. Empty value: true. Otherwise its integer reading != 0, so
// "1" and "-1" are true while "0", "true" and "yes" are false.
bool GetBoolArg(const std::string& strArg, bool fDefault);
// A port option: nDefault when absent, else its value, which must be a
// decimal number from 1 to 65535. Anything else is refused: false, with
// strErrorRet naming the option and the value, and nPortRet untouched.
bool GetPortArg(const std::string& strArg, unsigned short nDefault, unsigned short& nPortRet,
                std::string& strErrorRet);

// Stores the value only when the option is absent; returns whether it stored.
// mapMultiArgs is not touched.
bool SoftSetArg(const std::string& strArg, const std::string& strValue);
bool SoftSetBoolArg(const std::string& strArg, bool fValue);

// Settings that start-up fills and the masternode, mixing and messaging code
// read.
// Atomic: the window reads them on its own thread while start-up and RPC set them.
extern std::atomic<bool> fMasterNode;
extern std::string strMasterNodeAddr;
// Also rewritten by the key-pool size and keypoolrefill on RPC and staking
// threads while others read it.
extern std::atomic<bool> fLiteMode;
extern int nLiquidityProvider;
extern int nMasternodeMinProtocol;
extern std::atomic<bool> fEnableFogweave;
extern std::vector<CAmount> fogWeaveDenominations;
// Also written by the window's options on the GUI thread while node threads
// read them.
extern std::atomic<int> nFogweaveRounds;
extern std::atomic<int> nAnonymizetavrinAmount;
extern bool fEnableRapidseal;
extern int nRapidsealDepth;
extern int64_t enforceMasternodePaymentsTime;

extern bool fDebug;
extern bool fDebugSmsg;
extern bool fNoSmsg;
extern bool fPrintToConsole;
extern bool fDaemon;
extern bool fServer;
extern bool fNoListen;
extern bool fLogTimestamps;
extern bool fHaveGUI;
// Set by the hang-up signal handler; the next file write of the log reopens
// debug.log. Atomic so a signal handler may set it.
extern std::atomic<bool> fReopenDebugLog;

// The latest status warning (exception reports, the clock warning). Written
// and read from several threads; guarded by its own lock.
void SetMiscWarning(const std::string& strWarning);
std::string GetMiscWarning();

// ---------------------------------------------------------------------------
// Logging
// ---------------------------------------------------------------------------

// A null category (a plain line) always passes. A named one passes only while
// fDebug is set and -debug was given bare or with that value. Each thread reads
// the -debug values once, on its first test.
bool LogAcceptCategory(const char* category);

// Writes an already formatted text to standard output (-printtoconsole) or to
// debug.log in the network-specific data directory, with a time stamp at the
// start of each new line when fLogTimestamps. Returns the number of characters
// of str written (time stamp not counted), 0 when nothing was written. Never
// fails its caller; safe from every thread.
int LogPrintStr(const std::string& str);
// LogPrintStr for the stop path (check.h): gives up, writing nothing to the
// file, when the log's lock stays taken for about two seconds or when the
// calling thread is inside the logger already.
int LogPrintStrNoWait(const std::string& str);

// While one lives, the lines its thread logs (LogPrintStr and everything
// built on it, on the console path too) are kept in it instead of being
// written, so work done out of order can still be logged in order: Take()
// hands them over, and Emit writes held text as one would have at the time.
// The innermost of nested captures takes the lines; each must end on the
// thread that made it, in reverse order of making.
class CLogCapture
{
public:
    CLogCapture();
    ~CLogCapture();

    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    bool Empty() const { return strHeld.empty(); }
    // The lines held so far, which the capture then no longer holds.
    std::string Take();

    // LogPrintStr of text taken from a capture (nothing for "").
    static void Emit(const std::string& strText);

private:
    friend int LogPrintStr(const std::string& str);
    CLogCapture* pOuter;
    std::string strHeld;
};

// With fHold, nothing opens debug.log: file lines (with their time stamps)
// are kept in memory, up to about a megabyte. Without it, the next file write
// opens debug.log in the data directory as it is then, writes the kept lines
// and its own. A front end holds the log from its first line until its
// settings and network are final, so no line lands in another network's file.
void HoldDebugLog(bool fHold);

// Formats and writes a plain line; templates carry their own "\n".
int LogPrintf(const char* fmt, ...) TAVRIN_PRINTF_FORMAT(1, 2);
// Formats and writes only when LogAcceptCategory(category) passes; the
// arguments are not even evaluated otherwise, so a line of a category that is
// off costs its test alone. The number of characters written, as LogPrintf.
#define LogPrint(category, ...) (LogAcceptCategory(category) ? LogPrintf(__VA_ARGS__) : 0)

// LogPrintStr of an already formatted text, when the category passes.
void LogPrintCategory(const char* category, const std::string& str);
void LogPrintNetStr(const std::string& str);

// Logs "ERROR: " + text + "\n" whatever the debug settings and returns false,
// so checks read `return ReportError("CheckBlock() : size limits failed");`.
bool ReportError(const char* fmt, ...) TAVRIN_PRINTF_FORMAT(1, 2);

// Exception report for a handler: logs it and writes it to standard error, and
// stores it as the status warning. pex is null for an exception that is not a
// std::exception. PrintException must be called inside a catch block: it
// rethrows the exception being handled.
[[noreturn]] void PrintException(const std::exception* pex, const char* pszThread);
void PrintExceptionContinue(const std::exception* pex, const char* pszThread);

// Cuts a debug.log of more than 10,000,000 bytes to its last 200,000 bytes.
// Start-up calls it once, before the first log write.
void ShrinkDebugFile();

// ---------------------------------------------------------------------------
// Data directory and files
// ---------------------------------------------------------------------------

// $HOME (or "/" when unset or empty) + "Library/Application Support/Tavrinvx".
// The parents up to "Application Support" are created when missing; failure
// throws boost::filesystem::filesystem_error.
boost::filesystem::path GetDefaultDataDir();

// The data directory (-datadir, made absolute, an empty value being the
// working directory; or the default), with the active
// network's subdirectory when fNetSpecific. Created when missing (the default
// location and the subdirectory; a -datadir must already exist, or the result
// is the empty path and nothing is created). Cached per network under its own
// lock; callers may keep the reference.
const boost::filesystem::path& GetDataDir(bool fNetSpecific = true);

// Forgets the cached paths so the next GetDataDir computes them again. Run after
// the configuration file has been read, before other threads use the directory.
void ClearDatadirCache();

// -conf (default "tavrin.conf"), relative to the network-independent directory.
boost::filesystem::path GetConfigFile();
// -mnconf (default "masternode.conf") and -pid (default "tavrind.pid"),
// relative to the network-specific directory.
boost::filesystem::path GetMasternodeConfigFile();
boost::filesystem::path GetPidFile();
// Writes "%d\n" with pid; a file that cannot be opened is skipped.
void CreatePidFile(const boost::filesystem::path& path, pid_t pid);

// Renames src over dest in one step; true on success.
bool RenameOver(boost::filesystem::path src, boost::filesystem::path dest);
// Replaces path with exactly content, readable and writable by its owner only
// (whatever the umask), whole or not at all: the bytes go to a new file beside
// it, reach the disk, and are renamed over it. On failure the old file is left
// as it was and nothing new remains. True on success.
bool ReplaceFileAtomically(const boost::filesystem::path& path, const std::string& content);
// Whether a file that a caller asks the node to write (a dump, a backup) may
// replace what is at strPath: nothing (nothing there yet, or nothing that can
// be examined), or a regular file (links followed) outside the data
// directory, where the node keeps its wallet, block files and logs. A
// directory, a device or a FIFO is refused.
bool MayReplaceWithFile(const std::string& strPath);
// Flushes the stream and forces the file's data to the disk; false on failure.
bool FileCommit(FILE* fileout);

// Merges the configuration file into the maps: a setting already present (from
// the command line) is kept, the file's first value wins over later ones, and
// every value is appended to the multi-map. A missing file is replaced by a
// default one (createConf) and nothing is read; an existing file that cannot be
// read is left untouched. Clears the data-directory cache at the end. A syntax
// error throws std::runtime_error naming the file and the line, keeping the
// settings read so far.
void ReadConfigFile(std::map<std::string, std::string>& mapSettingsRet,
                    std::map<std::string, std::vector<std::string> >& mapMultiSettingsRet);

// Creates the default configuration file with fresh RPC credentials, only when
// no file exists at GetConfigFile(). The file appears complete or not at all,
// readable by its owner only. Returns whether it wrote the file.
bool createConf();

// Random text of the given length over a-z, A-Z, 1-9, 0.
std::string randomStrGen(int length);

// ---------------------------------------------------------------------------
// Translation and process helpers
// ---------------------------------------------------------------------------

// The user interface's translation of psz, or psz itself when nothing answers.
std::string TranslateText(const char* psz);
inline std::string _(const char* psz) { return TranslateText(psz); }

// Runs the command through the shell and waits; a non-zero status is logged.
void runCommand(const std::string& strCommand);

// Names the calling thread as the operating system shows it.
void RenameThread(const char* name);

#endif // TAVRIN_UTIL_H
