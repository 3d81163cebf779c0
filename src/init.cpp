#include "init.h"

#include "chainstate.h"
#include "util.h"
#include "utilstrencodings.h"

std::unique_ptr<ECCVerifyHandle> globalVerifyHandle;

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
    strUsage += Opt("-mnconflock=<n>", MASTERNODE_FIELD, _("Lock masternodes from masternode configuration file (default: 1)"));
    strUsage += Opt("-masternodeprivkey=<n>", MASTERNODE_FIELD, _("Set the masternode private key"));
    strUsage += Opt("-masternodeaddr=<n>", MASTERNODE_FIELD, _("Set external address:port to get to this masternode (example: address:port)"));
    strUsage += Opt("-masternodeminprotocol=<n>", MASTERNODE_FIELD, _("Ignore masternodes less than version (example: 61401; default : 0)"));

    strUsage += Header(_("Fogweave options:"));
    strUsage += Opt("-enablefogweave=<n>", MIXING_FIELD, _("Enable use of automated fogweave for funds stored in this wallet (0-1, default: 0)"));
    strUsage += Opt("-fogweaverounds=<n>", MIXING_FIELD, _("Use N separate masternodes to anonymize funds  (2-8, default: 2)"));
    strUsage += Opt("-anonymizetavrinamount=<n>", MIXING_AMOUNT_FIELD, _("Keep N Tavrin anonymized (default: 0)"));
    strUsage += Opt("-liquidityprovider=<n>", MIXING_FIELD,
                    _("Provide liquidity to Fogweave by infrequently mixing coins on a continual basis (0-100, default: 0, 1=very frequent, high fees, 100=very infrequent, low fees)"));

    strUsage += Header(_("Rapidseal options:"));
    strUsage += Opt("-enablerapidseal=<n>", _("Enable rapidseal, show confirmations for locked transactions (bool, default: true)"));
    strUsage += Opt("-rapidsealdepth=<n>", strprintf(_("Show N confirmations for a successfully locked transaction (0-9999, default: %u)").c_str(),
                                                     (unsigned int)nRapidsealDepth));

    strUsage += Header(_("Secure messaging options:"), false);
    strUsage += Opt("-nosmsg", MESSAGING_FIELD, _("Disable secure messaging."));
    strUsage += Opt("-debugsmsg", MESSAGING_FIELD, _("Log extra debug messages."));
    strUsage += Opt("-smsgscanchain", MESSAGING_FIELD, _("Scan the block chain for public key addresses on startup."));

    return strUsage;
}
