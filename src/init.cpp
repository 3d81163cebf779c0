#include "init.h"

#include "addrdb.h"
#include "addrman.h"
#include "blockfile.h"
#include "blockimport.h"
#include "chainparams.h"
#include "chainstate.h"
#include "db.h"
#include "extensionhandlers.h"
#include "fogweave.h"
#include "key.h"
#include "main.h"
#include "localmasternode.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodelist.h"
#include "masternodeview.h"
#include "instantlocks.h"
#include "paymentwinners.h"
#include "miner.h"
#include "minerwallet.h"
#include "net.h"
#include "netbase.h"
#include "random.h"
#include "rpcmining.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "smsgprotocol.h"
#include "smsgthreads.h"
#include "sporks.h"
#include "sporkstate.h"
#include "sync.h"
#include "txdb-leveldb.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "version.h"
#include "wallet.h"
#include "walletdb.h"

#include <boost/filesystem.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/sync/file_lock.hpp>
#include <boost/thread/thread.hpp>

#include <openssl/crypto.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace fs = boost::filesystem;

std::unique_ptr<ECCVerifyHandle> globalVerifyHandle;
int nWalletBackups = 10;

// ---------------------------------------------------------------------------
// Reporting
// ---------------------------------------------------------------------------

void ReportStartupError(const std::string& strMessage)
{
    uiInterface.MessageBox(strMessage, "", CUIInterface::MSG_ERROR);
}

void ReportStartupWarning(const std::string& strMessage)
{
    uiInterface.MessageBox(strMessage, "", CUIInterface::MSG_WARNING);
}

bool InitSanityCheck()
{
    // The help page is OpenSSL's own wiki page on its elliptic-curve support,
    // chosen as the most lasting public explanation.
    if (!ECC_InitSanityCheck()) {
        ReportStartupError("OpenSSL appears to lack support for elliptic curve cryptography. For more "
                           "information, visit https://wiki.openssl.org/index.php/Elliptic_Curve_Cryptography");
        return false;
    }
    return true;
}

namespace {

// Defaults and ranges of the options that start-up reads and the help
// states, kept in one place so that the two agree.
const bool DEFAULT_MNCONFLOCK = false;
const bool DEFAULT_STAKING = true;
const int64_t DEFAULT_FOGWEAVE_ROUNDS = 2;
const int64_t MIN_FOGWEAVE_ROUNDS = 1;
const int64_t MAX_FOGWEAVE_ROUNDS = 16;
// Whole coins; an amount below the minimum (the default 0 too) keeps it.
const int64_t MIN_ANONYMIZE_AMOUNT = 2;
const int64_t MAX_ANONYMIZE_AMOUNT = 999999;
const int64_t MAX_RAPIDSEAL_DEPTH = 60;

// Reports an error and gives the value start-up returns with it.
bool InitError(const std::string& strMessage)
{
    ReportStartupError(strMessage);
    return false;
}

// A path as the file-system library writes it in a stream: in double quotes,
// a double quote or an ampersand inside preceded by an ampersand.
std::string QuotedPath(const fs::path& path)
{
    std::string strOut = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '&')
            strOut += '&';
        strOut += c;
    }
    return strOut + "\"";
}

void InstallSignal(int nSignal, void (*handler)(int))
{
    struct sigaction sa;
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(nSignal, &sa, nullptr);
}

// Soft-sets a boolean option and logs the interaction when it took effect.
void SoftSetWithLog(const char* pszOption, bool fValue, const char* pszCause)
{
    if (SoftSetBoolArg(pszOption, fValue))
        LogPrintf("AppInit2 : parameter interaction: %s -> setting %s=%d\n", pszCause, pszOption, fValue ? 1 : 0);
}

// The file lock of the data directory: made once, kept until the process
// ends. Closing any descriptor of the file would drop the lock, so nothing
// else opens it after this.
std::unique_ptr<boost::interprocess::file_lock> dataDirLock;

// A wallet file name start-up accepts: a plain name in the data directory.
bool IsPlainWalletName(const std::string& strWalletFile)
{
    // "", "." and ".." pass the stem-and-extension test, but name no file
    // there: the backups' rotation would match, and delete, every file.
    if (strWalletFile.empty() || strWalletFile == "." || strWalletFile == "..")
        return false;
    fs::path path(strWalletFile);
    return path.stem().string() + path.extension().string() == strWalletFile;
}

// Copies the wallet into backups/ with the minute's time stamp and keeps the
// newest nWalletBackups files whose names contain the wallet's.
void BackupWalletFiles(const std::string& strDataDir, const std::string& strWalletFile)
{
    fs::path backupDir = GetDataDir() / "backups";
    if (!fs::exists(backupDir))
        fs::create_directories(backupDir);

    nWalletBackups = (int)std::max<int64_t>(0, std::min<int64_t>(10, GetArg("-createwalletbackups", 10)));
    if (nWalletBackups == 0 || !fs::exists(backupDir))
        return;

    std::string strStamp = DateTimeStrFormat(".%Y-%m-%d-%H.%M", GetTime());
    fs::path source = fs::path(strDataDir + "/" + strWalletFile);
    fs::path target = fs::path(backupDir.string() + "/" + strWalletFile + strStamp);
    // A first start has no wallet yet: nothing to copy, and nothing failed.
    if (!fs::exists(source))
        return;
    boost::system::error_code ec;
    fs::copy_file(source, target, ec); // never over an existing target
    if (!ec)
        LogPrintf("Creating backup of %s -> %s\n", QuotedPath(source).c_str(), QuotedPath(target).c_str());
    else
        LogPrintf("Failed to create backup %s\n", ec.message().c_str());

    // Oldest first; files of the same time keep the listing's order, the
    // later one counting as newer.
    std::multimap<std::time_t, fs::path> folder;
    for (fs::directory_iterator it(backupDir), end; it != end; ++it) {
        if (fs::is_regular_file(it->status()) && it->path().filename().string().find(strWalletFile) != std::string::npos)
            folder.insert(std::make_pair(fs::last_write_time(it->path()), it->path()));
    }
    int nCounter = 0;
    for (auto it = folder.rbegin(); it != folder.rend(); ++it) {
        if (nCounter++ < nWalletBackups)
            continue;
        boost::system::error_code ecRemove;
        fs::remove(it->second, ecRemove);
        if (!ecRemove)
            LogPrintf("Old backup deleted: %s\n", QuotedPath(it->second).c_str());
        else
            LogPrintf("Failed to delete backup %s\n", ecRemove.message().c_str());
    }
}

// Opens the wallet database environment, moving a damaged log directory aside
// once.
bool OpenWalletEnvironment(const std::string& strDataDir)
{
    uiInterface.StartupMessage(_("Verifying database integrity..."));
    if (bitdb.Open(GetDataDir()))
        return true;
    fs::path pathDatabase = GetDataDir() / "database";
    fs::path pathDatabaseBak = GetDataDir() / strprintf("database.%d.bak", (int)GetTime());
    if (RenameOver(pathDatabase, pathDatabaseBak))
        LogPrintf("Moved old %s to %s. Retrying.\n", pathDatabase.string().c_str(), pathDatabaseBak.string().c_str());
    if (!bitdb.Open(GetDataDir()))
        return InitError(strprintf(_("Error initializing wallet database environment %s!").c_str(), strDataDir.c_str()));
    return true;
}

// Finishes an encryption a stop cut short, before the file is copied or
// salvaged: until then its free pages and the log may hold the plain keys.
// Only a file that verifies is opened here; a damaged one is left to the
// salvage. True when the wallet file verified (and needs no second check).
bool CompleteWalletEncryption(const std::string& strWalletFile)
{
    if (!fs::exists(GetDataDir() / strWalletFile) || bitdb.Verify(strWalletFile, nullptr) != CDBEnv::VERIFY_PASSED)
        return false;
    bool fPending = false;
    try {
        fPending = CWalletDB(strWalletFile, "r").ReadRewritePending();
    } catch (const std::exception& e) {
        LogPrintf("%s\n", e.what());
    }
    if (fPending) {
        LogPrintf("%s was encrypted by a run that stopped before it was rewritten: rewriting it now\n",
                  strWalletFile.c_str());
        CWalletDB::CompleteEncryption(strWalletFile);
    }
    // Verification and salvage want the file forgotten by the environment.
    bitdb.Flush(false);
    return !fPending;
}

// A salvage's message, followed by what it kept.
std::string WithSalvageKept(const std::string& strMessage, const std::string& strDataDir)
{
    const CWalletDB::RecoverySummary summary = CWalletDB::LastRecovery();
    if (summary.strBackup.empty())
        return strMessage;
    if (!summary.fNewFile)
        return strMessage + "\n" +
               strprintf(_("The damaged file is saved as %s in %s; nothing could be read from it.").c_str(),
                         summary.strBackup.c_str(), strDataDir.c_str());
    return strMessage + "\n" +
           strprintf(_("The damaged file is saved as %s in %s; the new wallet.dat holds the %u records that could be "
                       "read from it, %u of them private keys.")
                         .c_str(),
                     summary.strBackup.c_str(), strDataDir.c_str(), summary.nRecords, summary.nKeys);
}

// Salvages or verifies the wallet file (fVerified: it passed a verification
// just now).
bool CheckWalletFile(const std::string& strDataDir, const std::string& strWalletFile, bool fVerified)
{
    // A salvage that fails would otherwise end start-up without a word.
    if (GetBoolArg("-salvagewallet", false)) {
        if (!CWalletDB::Recover(bitdb, strWalletFile, true))
            return InitError(WithSalvageKept(_("wallet.dat corrupt, salvage failed"), strDataDir));
        fVerified = false;
    }

    if (!fVerified && fs::exists(GetDataDir() / strWalletFile)) {
        CDBEnv::VerifyOutcome r = bitdb.Verify(strWalletFile, CWalletDB::Recover);
        if (r == CDBEnv::VERIFY_REPAIRED) {
            ReportStartupWarning(WithSalvageKept(
                strprintf(_("Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as "
                            "wallet.{timestamp}.bak in %s; if your balance or transactions are incorrect you should "
                            "restore from a backup.").c_str(),
                          strDataDir.c_str()),
                strDataDir));
        }
        if (r == CDBEnv::VERIFY_FAILED)
            return InitError(WithSalvageKept(_("wallet.dat corrupt, salvage failed"), strDataDir));
    }
    return true;
}

// The peer-to-peer settings: user agent, networks, proxies, listening
// sockets, own addresses, the peer limit, reserve balance and seed nodes.
// Starts no thread.
bool InitNetworkSettings()
{
    RegisterNodeSignals(GetNodeSignals());

    std::vector<std::string> uacomments;
    if (mapArgs.count("-uacomment"))
        uacomments = mapMultiArgs["-uacomment"];
    strSubVersion = FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, uacomments);
    const size_t MAX_SUBVERSION_LENGTH = 256;
    if (strSubVersion.size() > MAX_SUBVERSION_LENGTH) {
        return InitError(strprintf("Total length of network version string %i exceeds maximum of %i characters. "
                                   "Reduce the number and/or size of uacomments.",
                                   (int)strSubVersion.size(), (int)MAX_SUBVERSION_LENGTH));
    }

    if (mapArgs.count("-onlynet")) {
        std::set<enum Network> nets;
        for (const std::string& snet : mapMultiArgs["-onlynet"]) {
            enum Network net = ParseNetwork(snet);
            if (net == NET_UNROUTABLE)
                return InitError(strprintf(_("Unknown network specified in -onlynet: '%s'").c_str(), snet.c_str()));
            if (net == NET_TOR)
                fOnlyTor = true;
            nets.insert(net);
        }
        for (int n = 0; n < NET_MAX; n++) {
            enum Network net = (enum Network)n;
            if (!nets.count(net))
                SetLimited(net);
        }
    } else {
        SetReachable(NET_IPV4);
        SetReachable(NET_IPV6);
    }

    const int DEFAULT_PROXY_PORT = 9050;
    const int SOCKS_VERSION = 5;
    CService addrProxy;
    bool fProxy = false;
    if (mapArgs.count("-proxy")) {
        addrProxy = CService(mapArgs["-proxy"], DEFAULT_PROXY_PORT);
        if (!addrProxy.IsValid())
            return InitError(strprintf(_("Invalid -proxy address: '%s'").c_str(), mapArgs["-proxy"].c_str()));
        if (!IsLimited(NET_IPV4))
            SetProxy(NET_IPV4, addrProxy, SOCKS_VERSION);
        if (!IsLimited(NET_IPV6))
            SetProxy(NET_IPV6, addrProxy, SOCKS_VERSION);
        SetNameProxy(addrProxy, SOCKS_VERSION);
        fProxy = true;
    }

    if (!(mapArgs.count("-tor") && mapArgs["-tor"] == "0") && (fProxy || mapArgs.count("-tor"))) {
        CService addrOnion;
        if (!mapArgs.count("-tor"))
            addrOnion = addrProxy;
        else
            addrOnion = CService(mapArgs["-tor"], DEFAULT_PROXY_PORT);
        if (!addrOnion.IsValid())
            return InitError(strprintf(_("Invalid -tor address: '%s'").c_str(), mapArgs["-tor"].c_str()));
        SetProxy(NET_TOR, addrOnion, SOCKS_VERSION);
        SetReachable(NET_TOR);
    }

    fNoListen = !GetBoolArg("-listen", true);
    fDiscover = GetBoolArg("-discover", true);
    fNameLookup = GetBoolArg("-dns", true);
    // Before StartNode sizes the outbound slots and the socket thread counts
    // inbound peers against it.
    nMaxConnections = (int)GetArg("-maxconnections", 125);

    if (!fNoListen) {
        bool fBound = false;
        std::string strError;
        if (mapArgs.count("-bind")) {
            for (const std::string& strBind : mapMultiArgs["-bind"]) {
                CService addrBind;
                if (!Lookup(strBind.c_str(), addrBind, GetListenPort(), false))
                    return InitError(strprintf(_("Cannot resolve -bind address: '%s'").c_str(), strBind.c_str()));
                if (IsLimited(addrBind))
                    continue;
                if (BindListenPort(addrBind, strError))
                    fBound = true;
                else
                    ReportStartupError(strError);
            }
        } else {
            struct in_addr inaddr_any;
            inaddr_any.s_addr = INADDR_ANY;
            if (!IsLimited(NET_IPV6))
                fBound |= BindListenPort(CService(in6addr_any, GetListenPort()), strError);
            if (!IsLimited(NET_IPV4)) {
                if (BindListenPort(CService(inaddr_any, GetListenPort()), strError))
                    fBound = true;
                else if (!fBound)
                    ReportStartupError(strError);
            }
        }
        if (!fBound)
            return InitError(_("Failed to listen on any port. Use -listen=0 if you want this."));
    }

    if (mapArgs.count("-externalip")) {
        for (const std::string& strAddr : mapMultiArgs["-externalip"]) {
            CService addrLocal(strAddr, GetListenPort(), fNameLookup);
            if (!addrLocal.IsValid())
                return InitError(strprintf(_("Cannot resolve -externalip address: '%s'").c_str(), strAddr.c_str()));
            AddLocal(addrLocal, SCORE_MANUAL);
        }
    }

    if (mapArgs.count("-reservebalance")) {
        CAmount nReserve = 0;
        if (!ParseMoney(mapArgs["-reservebalance"], nReserve))
            return InitError(_("Invalid amount for -reservebalance=<amount>"));
        nReserveBalance = nReserve;
    }

    for (const std::string& strDest : mapMultiArgs["-seednode"])
        AddOneShot(strDest);
    return true;
}

// ---------------------------------------------------------------------------
// Block index, wallet and import
// ---------------------------------------------------------------------------

// False when the wallet file could not be read as a whole (corrupt, too new,
// failed) or had to be rewritten: nothing of this run may then be written
// into it, least of all a best block over blocks it never saw.
bool fWalletFileWritable = true;

// Set once peers.dat has been read. Before, the network never ran, and
// stopping it would replace the file with an empty address list: after an
// early refusal, even another running node's file in the same directory.
bool fAddressesLoaded = false;
// Set once start-up has read mncache.dat (or found none); the same holds for
// the masternode list, which would otherwise be written back empty.
bool fMasternodesLoaded = false;

// Lets the staking thread use the main wallet; lives until shutdown has
// deleted the wallet (the thread is joined before).
std::unique_ptr<CWalletMinerView> pStakingWallet;

// Milliseconds since nStart, for the timing lines.
int ElapsedMillis(int64_t nStart)
{
    return (int)(GetTimeMillis() - nStart);
}

// The three diagnostic dumps: true when one ran (start-up then ends without a
// message).
bool DumpBlockIndexOnRequest()
{
    if (GetBoolArg("-printblockindex", false) || GetBoolArg("-printblocktree", false)) {
        PrintBlockTree();
        return true;
    }
    if (!mapArgs.count("-printblock"))
        return false;
    const std::string strMatch = mapArgs["-printblock"];
    int nFound = 0;
    LOCK(cs_main);
    for (const auto& entry : mapBlockIndex) {
        if (entry.first.ToString().compare(0, strMatch.size(), strMatch) != 0)
            continue;
        CBlock block;
        if (!ReadBlockFromDisk(block, entry.second))
            continue;
        block.ComputeMerkleTree();
        LogPrintf("%s\n", block.ToString().c_str());
        nFound++;
    }
    if (nFound == 0)
        LogPrintf("No blocks matching %s were found\n", strMatch.c_str());
    return true;
}

// Loads the block index, or with a dump option shows it. False when start-up
// is to end: with the error reported, or without a message after a dump or a
// shutdown request.
bool InitBlockIndex()
{
    if (GetBoolArg("-loadblockindextest", false)) {
        {
            CTxDB txdb("r");
            LOCK(cs_main);
            txdb.LoadBlockIndex();
        }
        PrintBlockTree();
        return false;
    }

    uiInterface.StartupMessage(_("Loading block index..."));
    const int64_t nStart = GetTimeMillis();
    if (!LoadBlockIndex())
        return InitError(_("Error loading block database"));
    if (fRequestShutdown) {
        LogPrintf("Shutdown requested. Exiting.\n");
        return false;
    }
    LogPrintf(" block index %15dms\n", ElapsedMillis(nStart));
    return !DumpBlockIndexOnRequest();
}

// Where the wallet's rescan begins: the genesis block with -rescan, else the
// first block of its stored locator still on the main chain (the genesis
// block when none is).
CBlockIndex* RescanStart(const std::string& strWalletFile) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (GetBoolArg("-rescan", false))
        return pindexGenesisBlock;
    CWalletDB walletdb(strWalletFile, "r+");
    CBlockLocator locator;
    if (walletdb.ReadBestBlock(locator)) {
        for (const uint256& hash : locator.vHave) {
            BlockMap::iterator mi = mapBlockIndex.find(hash);
            if (mi != mapBlockIndex.end() && (mi->second->pnext || mi->second == pindexBest))
                return mi->second;
        }
    }
    return pindexGenesisBlock;
}

void RecordBestChain(CWallet& wallet) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    wallet.SetBestChain(CBlockLocator(pindexBest));
}

// Creates and loads the wallet, upgrades it, gives a new one its default key,
// connects it to the chain and rescans what it missed. Errors that wait for
// the report after the addresses are loaded go to strErrors; false (reported)
// only for a wallet that had to be rewritten.
bool InitWallet(const std::string& strWalletFile, std::ostringstream& strErrors)
{
    uiInterface.StartupMessage(_("Loading wallet..."));
    const int64_t nStart = GetTimeMillis();
    bool fFirstRun = true;
    pwalletMain = new CWallet(strWalletFile);
    DBLoadResult nLoadWalletRet = pwalletMain->LoadWallet(fFirstRun);
    switch (nLoadWalletRet) {
    case WALLET_LOAD_OK:
        break;
    case WALLET_LOAD_CORRUPT:
        strErrors << _("Error loading wallet.dat: Wallet corrupted") << "\n";
        break;
    case WALLET_LOAD_NONCRITICAL:
        ReportStartupWarning(_("Warning: error reading wallet.dat! All keys read correctly, but transaction data or "
                               "address book entries might be missing or incorrect."));
        break;
    case WALLET_LOAD_TOO_NEW:
        strErrors << _("Error loading wallet.dat: Wallet requires newer version of Tavrin") << "\n";
        break;
    case WALLET_LOAD_NEED_REWRITE:
        fWalletFileWritable = false;
        strErrors << _("Wallet needed to be rewritten: restart Tavrin to complete") << "\n";
        LogPrintf("%s", strErrors.str().c_str());
        return InitError(strErrors.str());
    default:
        strErrors << _("Error loading wallet.dat") << "\n";
        break;
    }
    fWalletFileWritable = nLoadWalletRet == WALLET_LOAD_OK || nLoadWalletRet == WALLET_LOAD_NONCRITICAL;

    // A file not read as a whole is left as it is: no upgrade, no default
    // key, no notifications, no rescan, so a program that can read it later
    // still scans what this one skipped.
    if (fWalletFileWritable) {
        if (GetBoolArg("-upgradewallet", fFirstRun)) {
            int nMaxVersion = (int)GetArg("-upgradewallet", 0);
            if (nMaxVersion == 0) {
                LogPrintf("Performing wallet upgrade to %i\n", (int)WALLET_FEATURE_LATEST);
                nMaxVersion = CLIENT_VERSION;
                pwalletMain->SetMinVersion(WALLET_FEATURE_LATEST);
            } else {
                LogPrintf("Allowing wallet upgrade up to %i\n", nMaxVersion);
            }
            if (nMaxVersion < pwalletMain->GetVersion())
                strErrors << _("Cannot downgrade wallet") << "\n";
            pwalletMain->SetMaxVersion(nMaxVersion);
        }

        if (fFirstRun) {
            RandAddSeedPerfmon();
            CPubKey newDefaultKey;
            if (pwalletMain->GetKeyFromPool(newDefaultKey)) {
                pwalletMain->SetDefaultKey(newDefaultKey);
                if (!pwalletMain->SetAddressBookName(newDefaultKey.GetID(), ""))
                    strErrors << _("Cannot write default address") << "\n";
            }
            LOCK(cs_main);
            RecordBestChain(*pwalletMain);
        }
    }

    LogPrintf("%s", strErrors.str().c_str());
    LogPrintf(" wallet      %15dms\n", ElapsedMillis(nStart));
    if (!fWalletFileWritable)
        return true;
    RegisterWallet(pwalletMain);

    LOCK(cs_main);
    CBlockIndex* pindexRescan = RescanStart(strWalletFile);
    if (pindexRescan && pindexBest && pindexBest != pindexRescan && pindexBest->nHeight > pindexRescan->nHeight) {
        uiInterface.StartupMessage(_("Rescanning..."));
        LogPrintf("Rescanning last %i blocks (from block %i)...\n", pindexBest->nHeight - pindexRescan->nHeight,
                  pindexRescan->nHeight);
        const int64_t nRescanStart = GetTimeMillis();
        pwalletMain->ScanForWalletTransactions(pindexRescan, true);
        LogPrintf(" rescan      %15dms\n", ElapsedMillis(nRescanStart));
        RecordBestChain(*pwalletMain);
        nWalletDBUpdated++;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Addresses, messaging, masternodes and mixing
// ---------------------------------------------------------------------------

// peers.dat, secure messaging and the disk-space check. False when the disk
// is too full (the check has reported it).
bool InitAddressesAndMessaging()
{
    uiInterface.StartupMessage(_("Loading addresses..."));
    const int64_t nStart = GetTimeMillis();
    if (!CAddrDB().Read(addrman))
        LogPrintf("Invalid or missing peers.dat; recreating\n");
    fAddressesLoaded = true;
    LogPrintf("Loaded %i addresses from peers.dat  %dms\n", (int)addrman.size(), ElapsedMillis(nStart));

    SecureMsgStart(fNoSmsg, GetBoolArg("-smsgscanchain", false));

    return CheckDiskSpace(0);
}

// Locks the collateral outputs of masternode.conf in the wallet. False
// (reported) for an entry whose output index is no number.
bool LockMasternodeCollaterals(CWallet& wallet)
{
    LogPrintf("Locking Masternodes:\n");
    for (const CMasternodeConfigRecord& mne : masternodeConfig.getEntries()) {
        LogPrintf("  %s %s\n", mne.txHash.c_str(), mne.txIndex.c_str());
        uint256 mnTxHash;
        mnTxHash.SetFromHex(mne.txHash);
        uint32_t nIndex;
        if (!ParseOutputIndex(mne.txIndex, nIndex)) {
            return InitError(strprintf(_("Invalid collateral output index \"%s\" of masternode %s in masternode.conf").c_str(),
                                       mne.txIndex.c_str(), mne.alias.c_str()));
        }
        LOCK(wallet.cs_wallet);
        wallet.LockCoin(COutPoint(mnTxHash, nIndex));
    }
    return true;
}

// mncache.dat, the own masternode, the collateral locks, the mixing and
// instant-lock settings, the denominations and the maintenance thread.
bool InitMasternodeAndMixing(boost::thread_group& threadGroup)
{
    uiInterface.StartupMessage(_("Loading masternode cache..."));
    CMasternodeDB mndb;
    CMasternodeDB::ReadResult readResult = mndb.Read(mnodemanMain);
    // Only a list that had its chance to load is written back at shutdown.
    fMasternodesLoaded = true;
    if (readResult == CMasternodeDB::FileError) {
        LogPrintf("Missing masternode cache file - mncache.dat, will try to recreate\n");
    } else if (readResult != CMasternodeDB::Ok) {
        LogPrintf("Error reading mncache.dat: ");
        if (readResult == CMasternodeDB::IncorrectFormat)
            LogPrintf("magic is ok but data has invalid format, will try to recreate\n");
        else
            LogPrintf("file format is unknown or invalid, please fix it manually\n");
    }

    fMasterNode = GetBoolArg("-masternode", false);
    if (fMasterNode) {
        LogPrintf("IS FOGWEAVE MASTER NODE\n");
        strMasterNodeAddr = GetArg("-masternodeaddr", "");
        LogPrintf(" addr %s\n", strMasterNodeAddr.c_str());
        if (!strMasterNodeAddr.empty()) {
            CService addrTest(strMasterNodeAddr, fNameLookup);
            if (!addrTest.IsValid())
                return InitError("Invalid -masternodeaddr address: " + strMasterNodeAddr);
        }
        if (GetArg("-masternodeprivkey", "").empty())
            return InitError(_("You must specify a masternodeprivkey in the configuration. Please see documentation for help."));
        // Every activation path uses the wallet.
        if (pwalletMain == nullptr)
            return InitError(_("A masternode needs its wallet: -masternode cannot be used with -disablewallet."));
        // Decoded once; the local masternode keeps the key (in locked memory),
        // not its text.
        std::string strErrorMessage;
        CKey key;
        CPubKey pubkey;
        if (!fogWeaveSigner.SetKey(GetArg("-masternodeprivkey", ""), strErrorMessage, key, pubkey))
            return InitError(_("Invalid masternodeprivkey. Please see documenation."));
        activeMasternode.SetMasternodeKey(key);
        activeMasternode.ManageStatus();
    }

    if (GetBoolArg("-mnconflock", DEFAULT_MNCONFLOCK) && pwalletMain && !LockMasternodeCollaterals(*pwalletMain))
        return false;

    fEnableFogweave = GetBoolArg("-enablefogweave", false);
    nFogweaveRounds = (int)std::max<int64_t>(
        MIN_FOGWEAVE_ROUNDS, std::min<int64_t>(MAX_FOGWEAVE_ROUNDS, GetArg("-fogweaverounds", DEFAULT_FOGWEAVE_ROUNDS)));
    nLiquidityProvider = (int)GetArg("-liquidityprovider", 0);
    if (nLiquidityProvider != 0) {
        fogWeavePoolMain.nMinBlockSpacing = std::min(nLiquidityProvider, 100) * 15;
        fEnableFogweave = true;
        nFogweaveRounds = 99999;
    }
    const int64_t nAmount = GetArg("-anonymizetavrinamount", 0);
    nAnonymizetavrinAmount = (int)std::max(MIN_ANONYMIZE_AMOUNT, std::min(MAX_ANONYMIZE_AMOUNT, nAmount));
    fEnableRapidseal = GetBoolArg("-enablerapidseal", fEnableRapidseal);
    nRapidsealDepth = (int)std::max<int64_t>(
        0, std::min<int64_t>(MAX_RAPIDSEAL_DEPTH, GetArg("-rapidsealdepth", nRapidsealDepth)));
    fLiteMode = GetBoolArg("-litemode", false);

    if (fMasterNode && fLiteMode)
        return InitError("You can not start a masternode in litemode");
    LogPrintf("fLiteMode %d\n", fLiteMode ? 1 : 0);
    LogPrintf("nRapidsealDepth %d\n", nRapidsealDepth);
    LogPrintf("Fogweave rounds %d\n", nFogweaveRounds.load());
    LogPrintf("Anonymize Tavrin Amount %d\n", nAnonymizetavrinAmount.load());

    // Largest first.
    for (CAmount nDenomination : {100001000000LL, 10000100000LL, 1000010000LL, 100001000LL, 10000100LL})
        fogWeaveDenominations.push_back(nDenomination);
    fogWeavePoolMain.SetCollateralAddress(Params().MixingCollateralAddress());
    threadGroup.create_thread(&ThreadCheckFogWeavePool);
    // Announced addresses are probed here, so the message thread never waits
    // for a connection.
    StartTracedThread(threadGroup, "mnprobe", [] { mnodemanMain.ThreadProbeMasternodes(); });
    RandAddSeedPerfmon();
    return true;
}

// ---------------------------------------------------------------------------
// Address index, summary
// ---------------------------------------------------------------------------

// Writes the address index again from every block of the best chain, tip
// first; blocks that cannot be read are skipped. Holds cs_main throughout,
// so the import thread's new blocks wait for it.
void RebuildAddressIndex()
{
    uiInterface.StartupMessage(_("Rebuilding address index..."));
    CTxDB txdb("rw");
    LOCK(cs_main);
    for (CBlockIndex* pindex = pindexBest; pindex; pindex = pindex->pprev) {
        uiInterface.StartupMessage(strprintf("Rebuilding address index, block %i", pindex->nHeight));
        CBlock block;
        if (ReadBlockFromDisk(block, pindex))
            block.RebuildAddressIndex(txdb);
    }
}

void LogStartupSummary()
{
    LOCK(cs_main);
    LogPrintf("mapBlockIndex.size() = %u\n", (unsigned int)mapBlockIndex.size());
    LogPrintf("nBestHeight = %d\n", nBestHeight);
    unsigned int nKeyPool = 0, nTransactions = 0, nAddressBook = 0;
    if (pwalletMain) {
        LOCK(pwalletMain->cs_wallet);
        nKeyPool = (unsigned int)pwalletMain->setKeyPool.size();
        nTransactions = (unsigned int)pwalletMain->mapWallet.size();
        nAddressBook = (unsigned int)pwalletMain->mapAddressBook.size();
    }
    LogPrintf("setKeyPool.size() = %u\n", nKeyPool);
    LogPrintf("mapWallet.size() = %u\n", nTransactions);
    LogPrintf("mapAddressBook.size() = %u\n", nAddressBook);
}

} // namespace

// ---------------------------------------------------------------------------
// Start-up and shutdown
// ---------------------------------------------------------------------------

bool AppInit2(boost::thread_group& threadGroup)
{
    umask(077);
    InstallSignal(SIGTERM, HandleSIGTERM);
    InstallSignal(SIGINT, HandleSIGTERM);
    InstallSignal(SIGHUP, HandleSIGHUP);

    nNodeLifespan = (int)GetArg("-addrlifespan", 7);
    fUseFastIndex = GetBoolArg("-fastindex", true);
    nMinerSleep = (int)GetArg("-minersleep", 500);
    nDerivationMethodIndex = 0;

    SelectParamsFromCommandLine();
    // The data directory is final now: lines logged so far go to its log.
    HoldDebugLog(false);

    {
        std::string strError;
        if (!CheckNetworkOption(strError) || !CheckPortOptions(strError))
            return InitError(strError);
    }
    // A directory start-up cannot make ends it here, with its path and the
    // reason, rather than in whichever later step first needs it.
    try {
        GetDataDir();
    } catch (const fs::filesystem_error& e) {
        return InitError(strprintf(_("Cannot create data directory %s: %s").c_str(), e.path1().string().c_str(),
                                   e.code().message().c_str()));
    }

    if (mapArgs.count("-bind"))
        SoftSetWithLog("-listen", true, "-bind set");

    {
        // Start-up goes on with the masternodes read so far; the user must
        // learn that the others are missing, and where the file stopped.
        std::string strError;
        if (!masternodeConfig.read(GetMasternodeConfigFile(), &strError))
            ReportStartupWarning(strError);
    }

    if (mapArgs.count("-connect") && mapMultiArgs["-connect"].size() > 0) {
        SoftSetWithLog("-dnsseed", false, "-connect set");
        SoftSetWithLog("-listen", false, "-connect set");
    }
    if (mapArgs.count("-proxy")) {
        SoftSetWithLog("-listen", false, "-proxy set");
        SoftSetWithLog("-upnp", false, "-proxy set");
        SoftSetWithLog("-discover", false, "-proxy set");
    }
    if (!GetBoolArg("-listen", true)) {
        SoftSetWithLog("-upnp", false, "-listen=0");
        SoftSetWithLog("-discover", false, "-listen=0");
    }
    if (mapArgs.count("-externalip"))
        SoftSetWithLog("-discover", false, "-externalip set");
    if (GetBoolArg("-salvagewallet", false))
        SoftSetWithLog("-rescan", true, "-salvagewallet=1");

    fDebug = mapArgs.count("-debug") != 0;
    const std::vector<std::string>& categories = mapMultiArgs["-debug"];
    if (GetBoolArg("-nodebug", false) || std::find(categories.begin(), categories.end(), "0") != categories.end()) {
        fDebug = false;
        fDebugSmsg = GetBoolArg("-debugsmsg", false);
    } else {
        fDebugSmsg = fDebug ? true : GetBoolArg("-debugsmsg", false);
    }

    fNoSmsg = fLiteMode ? true : GetBoolArg("-nosmsg", false);

    if (GetBoolArg("-debugnet", false))
        ReportStartupWarning(_("Warning: Deprecated argument -debugnet ignored, use -debug=net"));

    if (mapArgs.count("-socks"))
        return InitError(_("Error: Unsupported argument -socks found. Setting SOCKS version isn't possible anymore, "
                           "only SOCKS5 proxies are supported."));

    fServer = fDaemon ? true : GetBoolArg("-server", false);
    if (!fHaveGUI)
        fServer = true;

    fPrintToConsole = GetBoolArg("-printtoconsole", false);
    fLogTimestamps = GetBoolArg("-logtimestamps", true);
    const bool fDisableWallet = GetBoolArg("-disablewallet", false);

    if (mapArgs.count("-timeout")) {
        int nNewTimeout = (int)GetArg("-timeout", 5000);
        if (nNewTimeout > 0 && nNewTimeout < 600000)
            nConnectTimeout = nNewTimeout;
    }

    if (mapArgs.count("-paytxfee")) {
        CAmount nFee = 0;
        if (!ParseMoney(mapArgs["-paytxfee"], nFee))
            return InitError(strprintf(_("Invalid amount for -paytxfee=<amount>: '%s'").c_str(), mapArgs["-paytxfee"].c_str()));
        nTransactionFee = nFee;
        if (nTransactionFee > 25000000)
            ReportStartupWarning(_("Warning: -paytxfee is set very high! This is the transaction fee you will pay if "
                                   "you send a transaction."));
    }

    fConfChange = GetBoolArg("-confchange", false);

    if (mapArgs.count("-mininput")) {
        if (!ParseMoney(mapArgs["-mininput"], nMinimumInputValue))
            return InitError(strprintf(_("Invalid amount for -mininput=<amount>: '%s'").c_str(), mapArgs["-mininput"].c_str()));
    }

    ECC_Start();
    globalVerifyHandle.reset(new ECCVerifyHandle());

    if (!InitSanityCheck())
        return InitError(_("Initialization sanity check failed. Tavrin is shutting down."));

    const std::string strDataDir = GetDataDir().string();
    const std::string strWalletFile = GetArg("-wallet", "wallet.dat");
    if (!IsPlainWalletName(strWalletFile))
        return InitError(strprintf(_("Wallet %s resides outside data directory %s.").c_str(), strWalletFile.c_str(),
                                   strDataDir.c_str()));

    // Making the lock file is the first write into the directory: one that
    // refuses it is named with the reason here.
    fs::path pathLockFile = GetDataDir() / ".lock";
    FILE* file = fopen(pathLockFile.string().c_str(), "a");
    if (!file)
        return InitError(strprintf(_("Cannot write to data directory %s: %s").c_str(), strDataDir.c_str(),
                                   strerror(errno)));
    fclose(file);
    try {
        if (!dataDirLock)
            dataDirLock.reset(new boost::interprocess::file_lock(pathLockFile.string().c_str()));
    } catch (const boost::interprocess::interprocess_exception& e) {
        return InitError(strprintf(_("Cannot lock data directory %s: %s").c_str(), strDataDir.c_str(), e.what()));
    }
    if (!dataDirLock->try_lock())
        return InitError(strprintf(_("Cannot obtain a lock on data directory %s. Tavrin is probably already running.").c_str(),
                                   strDataDir.c_str()));

    if (GetBoolArg("-shrinkdebugfile", !fDebug))
        ShrinkDebugFile();
    LogPrintf("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
    LogPrintf("Tavrin version %s (%s)\n", FormatFullVersion().c_str(), CLIENT_DATE.c_str());
    LogPrintf("Using OpenSSL version %s\n", OpenSSL_version(OPENSSL_VERSION));
    if (!fLogTimestamps)
        LogPrintf("Startup time: %s\n", DateTimeStrFormat("%x %H:%M:%S", GetTime()).c_str());
    LogPrintf("Default data directory %s\n", GetDefaultDataDir().string().c_str());
    LogPrintf("Used data directory %s\n", strDataDir.c_str());

    // Filled while the wallet loads, reported once the addresses are loaded.
    std::ostringstream strErrors;

    // The signers take their keys here; the chain asks them from the import
    // thread on.
    masternodePayments = &masternodePaymentsMain;
    sporkManager = &sporkManagerMain;
    if (mapArgs.count("-masternodepaymentskey")) {
        if (!masternodePayments->SetPrivKey(mapArgs["-masternodepaymentskey"]))
            return InitError(_("Unable to sign masternode payment winner, wrong key?"));
        if (!sporkManager->SetPrivKey(mapArgs["-masternodepaymentskey"]))
            return InitError(_("Unable to sign spork message, wrong key?"));
    }

    nMasternodeMinProtocol = (int)GetArg("-masternodeminprotocol", MIN_MASTERNODE_PROTOCOL_VERSION);

    if (fDaemon)
        fprintf(stdout, "Tavrin server starting\n");

    // The environment opens before the backups: an encryption cut short is
    // completed before the file is copied.
    if (!fDisableWallet) {
        if (!OpenWalletEnvironment(strDataDir))
            return false;
        const bool fVerified = CompleteWalletEncryption(strWalletFile);
        BackupWalletFiles(strDataDir, strWalletFile);
        if (!CheckWalletFile(strDataDir, strWalletFile, fVerified))
            return false;
    }

    if (!InitNetworkSettings())
        return false;

    // The chain calls the pool and the masternode list from the import thread
    // on: installed first.
    fogWeavePool = &fogWeavePoolMain;
    mnodeman = &mnodemanMain;

    if (!InitBlockIndex())
        return false;

    if (fDisableWallet) {
        pwalletMain = nullptr;
        LogPrintf("Wallet disabled!\n");
    } else if (!InitWallet(strWalletFile, strErrors)) {
        return false;
    }

    std::vector<fs::path> vImportFiles;
    for (const std::string& strFile : mapMultiArgs["-loadblock"])
        vImportFiles.push_back(strFile);
    StartImportThread(threadGroup, vImportFiles);

    if (!InitAddressesAndMessaging())
        return false;

    if (!strErrors.str().empty())
        return InitError(strErrors.str());

    if (!InitMasternodeAndMixing(threadGroup))
        return false;

    if (GetBoolArg("-reindexaddr", false))
        RebuildAddressIndex();

    LogStartupSummary();

    CExtensionHandlers handlers;
    handlers.pmessaging = &secMsgHandler;
    handlers.pmixing = &fogWeavePoolMain;
    handlers.pmasternodes = &mnodemanMain;
    handlers.ppayments = &masternodePaymentsMain;
    handlers.pinstantLocks = &instantLocksMain;
    handlers.psporks = &sporkManagerMain;
    SetExtensionHandlers(handlers);
    StartNode(threadGroup);
    InitRPCMining();
    if (fServer)
        StartRPCThreads();

    if (GetBoolArg("-staking", DEFAULT_STAKING)) {
        if (pwalletMain) {
            pStakingWallet.reset(new CWalletMinerView(*pwalletMain));
            CMinerWallet* pstaking = pStakingWallet.get();
            threadGroup.create_thread([pstaking] { ThreadStakeMiner(pstaking); });
        }
    } else {
        LogPrintf("Staking disabled\n");
    }

    if (pwalletMain) {
        pwalletMain->ReacceptWalletTransactions();
        const std::string strFlushFile = pwalletMain->strWalletFile;
        threadGroup.create_thread([strFlushFile] { ThreadFlushWalletDB(strFlushFile); });
    }

    // Users wait for this line: a start that is about to end (the RPC server
    // refused to start, a stop was asked for) must not show it.
    if (fRequestShutdown)
        return false;
    uiInterface.StartupMessage(_("Done loading"));
    return true;
}

bool CheckNetworkOption(std::string& strErrorRet)
{
    if (GetBoolArg("-regtest", false)) {
        strErrorRet = _("-regtest is not supported: there is no regression test network, only the main network and "
                        "the test network (-testnet)");
        return false;
    }
    return true;
}

bool CheckPortOptions(std::string& strErrorRet)
{
    unsigned short nPort;
    return GetPortArg("-port", Params().DefaultPort(), nPort, strErrorRet) &&
           GetPortArg("-rpcport", Params().RpcPort(), nPort, strErrorRet);
}

bool ParseOutputIndex(const std::string& strIndex, uint32_t& nIndexRet)
{
    size_t nPos = 0;
    bool fNegative = false;
    if (!strIndex.empty() && (strIndex[0] == '+' || strIndex[0] == '-')) {
        fNegative = strIndex[0] == '-';
        nPos = 1;
    }
    if (nPos == strIndex.size())
        return false;
    uint64_t nValue = 0;
    for (; nPos < strIndex.size(); nPos++) {
        const char c = strIndex[nPos];
        if (c < '0' || c > '9')
            return false;
        nValue = nValue * 10 + (uint64_t)(c - '0');
        if (nValue > 0xFFFFFFFFULL)
            return false;
    }
    nIndexRet = fNegative ? (uint32_t)(0 - (uint32_t)nValue) : (uint32_t)nValue;
    return true;
}

void RunShutdownSteps(const std::vector<ShutdownStepEntry>& steps)
{
    // The wallet's last writes and its close must not be skipped for an
    // earlier step's failure.
    std::exception_ptr firstError;
    for (const ShutdownStepEntry& entry : steps) {
        try {
            entry.step();
        } catch (const std::exception& e) {
            LogPrintf("Shutdown : %s failed: %s\n", entry.pszName, e.what());
            if (!firstError)
                firstError = std::current_exception();
        } catch (...) {
            LogPrintf("Shutdown : %s failed: unknown exception\n", entry.pszName);
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

void Shutdown()
{
    fRequestShutdown = true;
    LogPrintf("Shutdown : In progress...\n");
    static RecursiveMutex csShutdown;
    TRY_LOCK(csShutdown, lockShutdown);
    if (!lockShutdown)
        return;
    RenameThread("tavrin-shutoff");
    // Logged before a failed step's exception leaves; the lock is released
    // as it leaves.
    struct DoneLine {
        ~DoneLine() { LogPrintf("Shutdown : done\n"); }
    } doneLine;
    RunShutdownSteps({
        {"mempool", [] { mempool.AddTransactionsUpdated(1); }},
        {"StopRPCThreads", [] { StopRPCThreads(); }},
        {"SecureMsgShutdown", [] { SecureMsgShutdown(); }},
        {"ShutdownRPCMining", [] { ShutdownRPCMining(); }},
        {"wallet flush", [] {
             if (pwalletMain)
                 bitdb.Flush(false);
         }},
        {"StopNode", [] {
             if (fAddressesLoaded)
                 StopNode();
         }},
        {"UnregisterNodeSignals", [] { UnregisterNodeSignals(GetNodeSignals()); }},
        {"ClearExtensionHandlers", [] { ClearExtensionHandlers(); }},
        {"DumpMasternodes", [] {
             if (fMasternodesLoaded)
                 DumpMasternodes();
         }},
        {"wallet best chain", [] {
             LOCK(cs_main);
             if (pwalletMain && fWalletFileWritable)
                 RecordBestChain(*pwalletMain);
         }},
        {"wallet close", [] {
             if (pwalletMain)
                 bitdb.Flush(true);
         }},
        // This program writes no pid file, so one at -pid is someone else's
        // and stays.
        {"UnregisterAllWallets", [] { UnregisterAllWallets(); }},
        {"wallet delete", [] {
             CWallet* pwallet = pwalletMain;
             pwalletMain = nullptr;
             pStakingWallet.reset();
             delete pwallet;
         }},
        // Last of the chain's users gone: the index entries (side branches
        // are reachable from nothing else) and the orphan blocks are freed.
        {"block index", [] { UnloadBlockIndex(); }},
        {"verification handle", [] { globalVerifyHandle.reset(); }},
        {"ECC_Stop", [] { ECC_Stop(); }},
    });
}

namespace {

// Widths of the padded option field, its two leading spaces included.
const size_t GENERAL_FIELD = 25;
const size_t TLS_FIELD = 43;
const size_t MASTERNODE_FIELD = 29;
const size_t MIXING_FIELD = 31;
const size_t MIXING_AMOUNT_FIELD = 29; // -anonymizetavrinamount alone
const size_t MESSAGING_FIELD = 43;

// "  <option>" padded to nWidth, with at least one space after the option,
// then the description (translated by the caller).
std::string Opt(const char* pszOption, size_t nWidth, const std::string& strDescription)
{
    std::string strField = std::string("  ") + pszOption + " ";
    if (strField.size() < nWidth)
        strField.resize(nWidth, ' ');
    return strField + strDescription + "\n";
}

std::string Opt(const char* pszOption, const std::string& strDescription)
{
    return Opt(pszOption, GENERAL_FIELD, strDescription);
}

// A section header; "Options:" and "Secure messaging options:" come without
// the empty line before them.
std::string Header(const std::string& strHeader, bool fEmptyLineBefore = true)
{
    return (fEmptyLineBefore ? "\n" : "") + strHeader + "\n";
}

} // namespace

bool HelpRequested()
{
    for (const char* pszHelp : {"-?", "-h", "-help", "-version"}) {
        if (mapArgs.count(pszHelp))
            return true;
    }
    return false;
}

std::string HelpMessage()
{
    std::string strUsage = Header(_("Options:"), false);
    strUsage += Opt("-?", _("This help message"));
    strUsage += Opt("-conf=<file>", _("Specify configuration file (default: tavrin.conf)"));
    strUsage += Opt("-pid=<file>", _("Specify pid file (default: tavrind.pid)"));
    strUsage += Opt("-datadir=<dir>", _("Specify data directory"));
    strUsage += Opt("-wallet=<file>", _("Specify wallet file (within data directory)"));
    strUsage += Opt("-dbcache=<n>", _("Set database cache size in megabytes (default: 10)"));
    strUsage += Opt("-dbwalletcache=<n>", _("Set wallet database cache size in megabytes (default: 1)"));
    strUsage += Opt("-dblogsize=<n>", _("Set database disk log size in megabytes (default: 100)"));
    strUsage += Opt("-timeout=<n>", _("Specify connection timeout in milliseconds (default: 5000)"));
    strUsage += Opt("-proxy=<ip:port>", _("Connect through socks proxy"));
    strUsage += Opt("-tor=<ip:port>", _("Use proxy to reach tor hidden services (default: same as -proxy)"));
    strUsage += Opt("-dns", _("Allow DNS lookups for -addnode, -seednode and -connect"));
    strUsage += Opt("-port=<port>", _("Listen for connections on <port> (default: 31953)"));
    strUsage += Opt("-maxconnections=<n>", _("Maintain at most <n> connections to peers (default: 125)"));
    strUsage += Opt("-addnode=<ip>", _("Add a node to connect to and attempt to keep the connection open"));
    strUsage += Opt("-connect=<ip>", _("Connect only to the specified node(s)"));
    strUsage += Opt("-seednode=<ip>", _("Connect to a node to retrieve peer addresses, and disconnect"));
    strUsage += Opt("-externalip=<ip>", _("Specify your own public address"));
    strUsage += Opt("-onlynet=<net>", _("Only connect to nodes in network <net> (IPv4, IPv6 or Tor)"));
    strUsage += Opt("-discover", _("Discover own IP address (default: 1 when listening and no -externalip)"));
    strUsage += Opt("-irc", _("Find peers using internet relay chat (default: 0)"));
    strUsage += Opt("-listen", _("Accept connections from outside (default: 1 if no -proxy or -connect)"));
    strUsage += Opt("-bind=<addr>", _("Bind to given address. Use [host]:port notation for IPv6"));
    strUsage += Opt("-dnsseed", _("Query for peer addresses via DNS lookup, if low on addresses (default: 1 unless -connect)"));
    strUsage += Opt("-forcednsseed", _("Always query for peer addresses via DNS lookup (default: 0)"));
    strUsage += Opt("-synctime", _("Sync time with other nodes. Disable if time on your system is precise e.g. syncing with NTP (default: 1)"));
    strUsage += Opt("-banscore=<n>", _("Threshold for disconnecting misbehaving peers (default: 100)"));
    strUsage += Opt("-bantime=<n>", _("Number of seconds to keep misbehaving peers from reconnecting (default: 86400)"));
    strUsage += Opt("-maxreceivebuffer=<n>", _("Maximum per-connection receive buffer, <n>*1000 bytes (default: 5000)"));
    strUsage += Opt("-maxsendbuffer=<n>", _("Maximum per-connection send buffer, <n>*1000 bytes (default: 1000)"));
    strUsage += Opt("-upnp", _("Use UPnP to map the listening port (default: 1 when listening)"));
    strUsage += Opt("-paytxfee=<amt>", _("Fee per KB to add to transactions you send"));
    strUsage += Opt("-mininput=<amt>", _("When creating transactions, ignore inputs with value less than this (default: 0.01)"));
    if (fHaveGUI) {
        strUsage += Opt("-server", _("Accept command line and JSON-RPC commands"));
        strUsage += Opt("-daemon", _("Run in the background as a daemon and accept commands"));
    }
    strUsage += Opt("-testnet", _("Use the test network"));
    strUsage += Opt("-debug=<category>", _("Output debugging information (default: 0, supplying <category> is optional)"));
    strUsage += _("If <category> is not supplied, output all debugging information.") + "\n";
    strUsage += _("<category> can be:");
    strUsage += " addrman, alert, db, lock, rand, rpc, selectcoins, mempool, net,";
    strUsage += " coinage, coinstake, creation, stakemodifier";
    strUsage += fHaveGUI ? ", qt.\n" : ".\n";
    strUsage += Opt("-logtimestamps", _("Prepend debug output with timestamp"));
    strUsage += Opt("-shrinkdebugfile", _("Shrink debug.log file on client startup (default: 1 when no -debug)"));
    strUsage += Opt("-printtoconsole", _("Send trace/debug info to console instead of debug.log file"));
    strUsage += Opt("-regtest", _("Enter regression test mode, which uses a special chain in which blocks can be solved instantly"));
    strUsage += Opt("-rpcuser=<user>", _("Username for JSON-RPC connections"));
    strUsage += Opt("-rpcpassword=<pw>", _("Password for JSON-RPC connections"));
    strUsage += Opt("-rpcport=<port>", _("Listen for JSON-RPC connections on <port> (default: 31944)"));
    strUsage += Opt("-rpcallowip=<ip>", _("Allow JSON-RPC connections from specified IP address"));
    if (!fHaveGUI) {
        strUsage += Opt("-rpcconnect=<ip>", _("Send commands to node running on <ip> (default: 127.0.0.1)"));
        strUsage += Opt("-rpcwait", _("Wait for RPC server to start"));
    }
    strUsage += Opt("-rpcthreads=<n>", _("Set the number of threads to service RPC calls (default: 4)"));
    strUsage += Opt("-blocknotify=<cmd>", _("Execute command when the best block changes (%s in cmd is replaced by block hash)"));
    strUsage += Opt("-walletnotify=<cmd>", _("Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)"));
    strUsage += Opt("-confchange", _("Require a confirmations for change (default: 0)"));
    strUsage += Opt("-alertnotify=<cmd>", _("Execute command when a relevant alert is received (%s in cmd is replaced by message)"));
    strUsage += Opt("-upgradewallet", _("Upgrade wallet to latest format"));
    strUsage += Opt("-createwalletbackups=<n>", _("Number of automatic wallet backups (default: 10)"));
    strUsage += Opt("-keypool=<n>", _("Set key pool size to <n> (default: 100) (litemode: 10)"));
    strUsage += Opt("-rescan", _("Rescan the block chain for missing wallet transactions"));
    strUsage += Opt("-salvagewallet", _("Attempt to recover private keys from a corrupt wallet.dat"));
    strUsage += Opt("-checkblocks=<n>", _("How many blocks to check at startup (default: 500, 0 = all)"));
    strUsage += Opt("-checklevel=<n>", _("How thorough the block verification is (0-6, default: 1)"));
    strUsage += Opt("-loadblock=<file>", _("Imports blocks from external blk000?.dat file"));
    strUsage += Opt("-maxorphanblocks=<n>", strprintf(_("Keep at most <n> unconnectable blocks in memory (default: %u)").c_str(),
                                                      DEFAULT_MAX_ORPHAN_BLOCKS));

    strUsage += Header(_("Block creation options:"));
    strUsage += Opt("-blockminsize=<n>", _("Set minimum block size in bytes (default: 0)"));
    strUsage += Opt("-blockmaxsize=<n>", _("Set maximum block size in bytes (default: 250000)"));
    strUsage += Opt("-blockprioritysize=<n>", _("Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)"));
    strUsage += Opt("-staking=<n>", strprintf(_("Stake this wallet's coins (0-1, default: %d)").c_str(), DEFAULT_STAKING ? 1 : 0));

    strUsage += Header(_("SSL options: (see the Brevalt Wiki for SSL setup instructions)"));
    strUsage += Opt("-rpcssl", TLS_FIELD, _("Use OpenSSL (https) for JSON-RPC connections"));
    strUsage += Opt("-rpcsslcertificatechainfile=<file.cert>", TLS_FIELD, _("Server certificate file (default: server.cert)"));
    strUsage += Opt("-rpcsslprivatekeyfile=<file.pem>", TLS_FIELD, _("Server private key (default: server.pem)"));
    strUsage += Opt("-rpcsslciphers=<ciphers>", TLS_FIELD,
                    _("Acceptable ciphers (default: TLSv1.2+HIGH:TLSv1+HIGH:!SSLv3:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH)"));
    strUsage += Opt("-litemode=<n>", _("Disable all Fogweave and Stealth Messaging related functionality (0-1, default: 0)"));

    strUsage += Header(_("Masternode options:"));
    strUsage += Opt("-masternode=<n>", MASTERNODE_FIELD, _("Enable the client to act as a masternode (0-1, default: 0)"));
    strUsage += Opt("-mnconf=<file>", MASTERNODE_FIELD, _("Specify masternode configuration file (default: masternode.conf)"));
    strUsage += Opt("-mnconflock=<n>", MASTERNODE_FIELD,
                    strprintf(_("Lock masternodes from masternode configuration file (default: %d)").c_str(),
                              DEFAULT_MNCONFLOCK ? 1 : 0));
    strUsage += Opt("-masternodeprivkey=<n>", MASTERNODE_FIELD, _("Set the masternode private key"));
    strUsage += Opt("-masternodeaddr=<n>", MASTERNODE_FIELD, _("Set external address:port to get to this masternode (example: address:port)"));
    strUsage += Opt("-masternodeminprotocol=<n>", MASTERNODE_FIELD,
                    strprintf(_("Ignore masternodes less than version (example: 61401; default: %d)").c_str(),
                              MIN_MASTERNODE_PROTOCOL_VERSION));
    strUsage += Opt("-masternodepaymentskey=<n>", MASTERNODE_FIELD,
                    _("Sign masternode payment winners and sporks with this private key"));

    strUsage += Header(_("Fogweave options:"));
    strUsage += Opt("-enablefogweave=<n>", MIXING_FIELD, _("Enable use of automated fogweave for funds stored in this wallet (0-1, default: 0)"));
    strUsage += Opt("-fogweaverounds=<n>", MIXING_FIELD,
                    strprintf(_("Use N separate masternodes to anonymize funds (%d-%d, default: %d)").c_str(),
                              (int)MIN_FOGWEAVE_ROUNDS, (int)MAX_FOGWEAVE_ROUNDS, (int)DEFAULT_FOGWEAVE_ROUNDS));
    strUsage += Opt("-anonymizetavrinamount=<n>", MIXING_AMOUNT_FIELD,
                    strprintf(_("Keep N Tavrin anonymized (%d-%d, default: %d)").c_str(), (int)MIN_ANONYMIZE_AMOUNT,
                              (int)MAX_ANONYMIZE_AMOUNT, (int)MIN_ANONYMIZE_AMOUNT));
    strUsage += Opt("-liquidityprovider=<n>", MIXING_FIELD,
                    _("Provide liquidity to Fogweave by infrequently mixing coins on a continual basis (0-100, default: 0, 1=very frequent, high fees, 100=very infrequent, low fees)"));

    strUsage += Header(_("Rapidseal options:"));
    strUsage += Opt("-enablerapidseal=<n>", _("Enable rapidseal, show confirmations for locked transactions (bool, default: true)"));
    strUsage += Opt("-rapidsealdepth=<n>", strprintf(_("Show N confirmations for a successfully locked transaction (0-%u, default: %u)").c_str(),
                                                     (unsigned int)MAX_RAPIDSEAL_DEPTH, (unsigned int)nRapidsealDepth));

    strUsage += Header(_("Secure messaging options:"), false);
    strUsage += Opt("-nosmsg", MESSAGING_FIELD, _("Disable secure messaging."));
    strUsage += Opt("-debugsmsg", MESSAGING_FIELD, _("Log extra debug messages."));
    strUsage += Opt("-smsgscanchain", MESSAGING_FIELD, _("Scan the block chain for public key addresses on startup."));

    return strUsage;
}
