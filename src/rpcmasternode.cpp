#include "rpcmasternode.h"

#include "allocators.h"
#include "base58.h"
#include "chainstate.h"
#include "fogweave.h"
#include "key.h"
#include "localmasternode.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodelist.h"
#include "masternodeview.h"
#include "net.h"
#include "protocol.h"
#include "rpcprotocol.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "script.h"
#include "sync.h"
#include "timedata.h"
#include "util.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace json_spirit;

const std::string& MasternodeUsage()
{
    static const std::string strUsage =
        "masternode \"command\"... ( \"passphrase\" )\n"
        "Set of commands to execute masternode related actions\n"
        "\n"
        "Arguments:\n"
        "1. \"command\"        (string or set of strings, required) The command to execute\n"
        "2. \"passphrase\"     (string, optional) The wallet passphrase\n"
        "\n"
        "Available commands:\n"
        "  count        - Print number of all known masternodes (optional: 'enabled', 'both')\n"
        "  current      - Print info on current masternode winner\n"
        "  debug        - Print masternode status\n"
        "  genkey       - Generate new masternodeprivkey\n"
        "  enforce      - Enforce masternode payments\n"
        "  list         - Print list of all known masternodes (see masternodelist for more info)\n"
        "  list-conf    - Print masternode.conf in JSON format\n"
        "  outputs      - Print masternode compatible outputs\n"
        "  start        - Start masternode configured in tavrin.conf\n"
        "  start-alias  - Start single masternode by assigned alias configured in masternode.conf\n"
        "  start-many   - Start all masternodes configured in masternode.conf\n"
        "  status       - Print masternode status information\n"
        "  stop         - Stop masternode configured in tavrin.conf\n"
        "  stop-alias   - Stop single masternode by assigned alias configured in masternode.conf\n"
        "  stop-many    - Stop all masternodes configured in masternode.conf\n"
        "  winners      - Print list of masternode winners\n"
        "  vote-many    - Vote on a Tavrin initiative\n"
        "  vote         - Vote on a Tavrin initiative\n";
    return strUsage;
}

const std::string& MasternodeListUsage()
{
    static const std::string strUsage =
        "masternodelist ( \"mode\" \"filter\" )\n"
        "Get a list of masternodes in different modes\n"
        "\n"
        "Arguments:\n"
        "1. \"mode\"      (string, optional/required to use filter, defaults = status) The mode to run list in\n"
        "2. \"filter\"    (string, optional) Filter results. Partial match by IP by default in all modes, additional "
        "matches in some modes\n"
        "\n"
        "Available modes:\n"
        "  activeseconds  - Print number of seconds masternode recognized by the network as enabled\n"
        "  reward         - Show reward settings\n"
        "  full           - Print info in format 'status protocol pubkey vin lastseen activeseconds' (can be "
        "additionally filtered, partial match)\n"
        "  lastseen       - Print timestamp of when a masternode was last seen on the network\n"
        "  protocol       - Print protocol of a masternode (can be additionally filtered, exact match)\n"
        "  pubkey         - Print public key associated with a masternode (can be additionally filtered, partial "
        "match)\n"
        "  rank           - Print rank of a masternode based on current block\n"
        "  status         - Print masternode status: ENABLED / EXPIRED / VIN_SPENT / REMOVE / POS_ERROR (can be "
        "additionally filtered, partial match)\n"
        "  addr           - Print ip address associated with a masternode (can be additionally filtered, partial "
        "match)\n"
        "  votes          - Print all masternode votes for a Tavrin initiative (can be additionally filtered, "
        "partial match)\n"
        "  lastpaid       - The last time a node was paid on the network\n";
    return strUsage;
}

bool MasternodeStatusReply(int nStatus, const std::string& strNotCapableReason, std::string& strReply)
{
    switch (nStatus) {
    case ACTIVE_STATUS_CAPABLE:
        strReply = "successfully started masternode";
        return true;
    case ACTIVE_STATUS_NOT_CAPABLE:
        strReply = "not capable masternode: " + strNotCapableReason;
        return true;
    case ACTIVE_STATUS_STOPPED:
        strReply = "masternode is stopped";
        return true;
    case ACTIVE_STATUS_INPUT_TOO_RECENT:
        // The text names 15 whatever age the collateral check asks for.
        strReply = "masternode input must have at least 15 confirmations";
        return true;
    case ACTIVE_STATUS_SYNCING:
        strReply = "sync in process. Must wait until client is synced to start.";
        return true;
    case ACTIVE_STATUS_STARTED_REMOTELY:
        strReply = "masternode started remotely";
        return true;
    }
    return false;
}

namespace {

const char* const MASTERNODE_WORDS[] = {"count",      "current",    "debug",       "genkey",    "enforce",
                                        "list",       "list-conf",  "start",       "start-alias", "start-many",
                                        "status",     "stop",       "stop-alias",  "stop-many", "winners",
                                        "connect",    "outputs",    "vote-many",   "vote"};

const char* const LIST_MODES[] = {"activeseconds", "reward", "full",   "lastseen", "protocol", "pubkey",
                                  "rank",          "status", "addr",   "votes",    "lastpaid"};

template <size_t N>
bool IsOneOf(const std::string& strWord, const char* const (&words)[N])
{
    for (const char* psz : words)
        if (strWord == psz)
            return true;
    return false;
}

const char* const NO_ALIAS_TEXT = "could not find alias in config. Verify with list-conf.";

// The wallet passphrase step of the start and stop sub-commands. A wallet it
// unlocked is locked again when the sub-command ends, by whatever way it
// ends, so that no error leaves the wallet open.
class PassphraseStep
{
public:
    PassphraseStep() = default;
    PassphraseStep(const PassphraseStep&) = delete;
    PassphraseStep& operator=(const PassphraseStep&) = delete;
    ~PassphraseStep()
    {
        if (fUnlocked)
            RelockWallet(pwalletMain);
    }

    // Nothing for a wallet that is not locked. Otherwise the call must have
    // exactly nCount parameters, the passphrase last; false for a wrong one.
    bool Run(const Array& params, size_t nCount)
    {
        if (!pwalletMain->IsLocked())
            return true;
        if (params.size() != nCount)
            throw std::runtime_error("Your wallet is locked, passphrase is required\n");
        SecureString strPassphrase;
        strPassphrase.reserve(100);
        strPassphrase = params[nCount - 1].get_str().c_str();
        if (!pwalletMain->Unlock(strPassphrase, false))
            return false;
        fUnlocked = true;
        return true;
    }

private:
    bool fUnlocked = false;
};

std::string KeyAddress(const CPubKey& pubkey) { return CtavrincoinAddress(pubkey.GetID()).ToString(); }

std::string ScriptAddress(const CScript& script)
{
    CTxDestination dest;
    ExtractDestination(script, dest);
    return CtavrincoinAddress(dest).ToString();
}

Value StartCommand(const Array& params)
{
    if (!fMasterNode)
        return "you must set masternode=1 in the configuration";
    PassphraseStep step;
    if (!step.Run(params, 2))
        return "incorrect passphrase";
    const int nStatus = activeMasternode.GetStatus();
    if (nStatus != ACTIVE_STATUS_CAPABLE && nStatus != ACTIVE_STATUS_STARTED_REMOTELY) {
        activeMasternode.ResetStatusUnlessRunning();
        activeMasternode.ManageStatus();
        RelockWallet(pwalletMain);
    }
    const CActiveMasternode::State state = activeMasternode.GetState();
    std::string strReply;
    if (!MasternodeStatusReply(state.status, state.notCapableReason, strReply))
        strReply = "unknown";
    return strReply;
}

// The result of one record's start or stop, with the error text on failure.
void AddResult(Object& obj, bool fOk, const char* pszOk, const std::string& strError)
{
    obj.push_back(Pair("result", fOk ? pszOk : "failed"));
    if (!fOk)
        obj.push_back(Pair("errorMessage", strError));
}

bool StartRecord(const CMasternodeConfigRecord& mne, std::string& strError)
{
    return activeMasternode.Register(mne.addr, mne.privkey, mne.txHash, mne.txIndex, mne.rewardAddress,
                                     mne.rewardPercentage, strError);
}

bool StopRecord(const CMasternodeConfigRecord& mne, std::string& strError)
{
    return activeMasternode.StopMasterNode(mne.addr, mne.privkey, strError);
}

// start-alias and stop-alias: the first record of that alias.
Value AliasCommand(const Array& params, bool (*pAct)(const CMasternodeConfigRecord&, std::string&))
{
    if (params.size() < 2)
        throw std::runtime_error("command needs at least 2 parameters\n");
    const std::string strAlias = params[1].get_str();
    PassphraseStep step;
    if (!step.Run(params, 3))
        return "incorrect passphrase";
    Object obj;
    obj.push_back(Pair("alias", strAlias));
    bool fFound = false;
    for (const CMasternodeConfigRecord& mne : masternodeConfig.getEntries()) {
        if (mne.alias != strAlias)
            continue;
        std::string strError;
        const bool fOk = pAct(mne, strError);
        AddResult(obj, fOk, "successful", strError);
        fFound = true;
        break;
    }
    if (!fFound)
        AddResult(obj, false, "", NO_ALIAS_TEXT);
    RelockWallet(pwalletMain);
    return obj;
}

// start-many and stop-many: every record, each under a member "status".
Value ManyCommand(const Array& params, bool (*pAct)(const CMasternodeConfigRecord&, std::string&),
                  const char* pszOk, const char* pszDone, const char* pszFailed)
{
    PassphraseStep step;
    if (!step.Run(params, 2))
        return "incorrect passphrase";
    int nDone = 0, nFailed = 0, nTotal = 0;
    Object detail;
    for (const CMasternodeConfigRecord& mne : masternodeConfig.getEntries()) {
        std::string strError;
        const bool fOk = pAct(mne, strError);
        Object entry;
        entry.push_back(Pair("alias", mne.alias));
        AddResult(entry, fOk, pszOk, strError);
        (fOk ? nDone : nFailed)++;
        detail.push_back(Pair("status", entry));
        nTotal++;
    }
    RelockWallet(pwalletMain);
    Object obj;
    obj.push_back(Pair("overall", strprintf("%s%d masternodes, %s%d, total %d", pszDone, nDone, pszFailed, nFailed,
                                            nTotal)));
    obj.push_back(Pair("detail", detail));
    return obj;
}

Value StopCommand(const Array& params)
{
    if (!fMasterNode)
        return "you must set masternode=1 in the configuration";
    PassphraseStep step;
    if (!step.Run(params, 2))
        return "incorrect passphrase";
    std::string strError;
    if (!activeMasternode.StopMasterNode(strError))
        return "stop failed: " + strError;
    RelockWallet(pwalletMain);
    switch (activeMasternode.GetStatus()) {
    case ACTIVE_STATUS_STOPPED:
        return "successfully stopped masternode";
    case ACTIVE_STATUS_NOT_CAPABLE:
        return "not capable masternode";
    }
    return "unknown";
}

Value CountCommand(const Array& params)
{
    if (params.size() > 2)
        throw std::runtime_error("too many parameters\n");
    if (params.size() == 2) {
        if (params[1] == Value("enabled"))
            return mnodemanMain.CountEnabled(-1);
        if (params[1] == Value("both")) {
            const int nEnabled = mnodemanMain.CountEnabled(-1);
            return strprintf("%d / %d", nEnabled, mnodemanMain.size());
        }
    }
    return mnodemanMain.size();
}

Value CurrentCommand()
{
    const std::optional<CMasternode> mn = mnodemanMain.GetCurrentMasterNode(1, 0, 0);
    if (!mn)
        return "unknown";
    Object obj;
    obj.push_back(Pair("IP:port", mn->addr.ToString()));
    obj.push_back(Pair("protocol", (int64_t)mn->protocolVersion));
    obj.push_back(Pair("vin", mn->vin.prevout.hash.ToString()));
    obj.push_back(Pair("pubkey", KeyAddress(mn->pubkey)));
    obj.push_back(Pair("lastseen", mn->lastSeen));
    obj.push_back(Pair("activeseconds", MasternodeTimeDiff(mn->lastSeen, mn->sigTime)));
    return obj;
}

Value DebugCommand()
{
    const CActiveMasternode::State state = activeMasternode.GetState();
    std::string strReply;
    if (MasternodeStatusReply(state.status, state.notCapableReason, strReply))
        return strReply;
    CTxIn vin;
    CPubKey pubkey;
    CKey key;
    if (activeMasternode.GetMasterNodeVin(vin, pubkey, key))
        return "No problems were found";
    return "Missing masternode input, please look at the documentation for instructions on masternode creation";
}

Value GenkeyCommand()
{
    CKey secret;
    if (!secret.MakeNewKey(false))
        throw std::runtime_error("key generation failed");
    return CtavrincoinSecret(secret).ToString();
}

// The masternode keys stay in the file: an RPC reply reaches logs, consoles
// and scripts that have no business holding them.
Value ListConfCommand()
{
    Object obj;
    for (const CMasternodeConfigRecord& mne : masternodeConfig.getEntries()) {
        Object entry;
        entry.push_back(Pair("alias", mne.alias));
        entry.push_back(Pair("address", mne.addr));
        entry.push_back(Pair("txHash", mne.txHash));
        entry.push_back(Pair("outputIndex", mne.txIndex));
        obj.push_back(Pair("masternode", entry));
    }
    return obj;
}

Value OutputsCommand()
{
    Object obj;
    for (const COutput& out : activeMasternode.SelectCoinsMasternode())
        obj.push_back(Pair(out.tx->GetHash().ToString(), std::to_string(out.nOut)));
    return obj;
}

Value StatusCommand()
{
    const CActiveMasternode::State state = activeMasternode.GetState();
    Object obj;
    obj.push_back(Pair("vin", state.vin.ToString()));
    obj.push_back(Pair("service", state.service.ToString()));
    obj.push_back(Pair("status", (int64_t)state.status));
    obj.push_back(Pair("pubKeyMasternode", KeyAddress(state.pubKeyMasternode)));
    obj.push_back(Pair("notCapableReason", state.notCapableReason));
    return obj;
}

Value WinnersCommand(const Array& params) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const std::string strMode = params.size() >= 2 ? params[1].get_str() : "addr";
    Object obj;
    for (int nHeight = nBestHeight - 10; nHeight < nBestHeight + 20; nHeight++) {
        CScript payee;
        CTxIn vin;
        const std::string strKey = std::to_string(nHeight);
        if (masternodePayments->GetBlockPayee(nHeight, payee, vin)) {
            if (strMode == "addr")
                obj.push_back(Pair(strKey, ScriptAddress(payee)));
            else if (strMode == "vin")
                obj.push_back(Pair(strKey, vin.ToString()));
        } else {
            obj.push_back(Pair(strKey, ""));
        }
    }
    return obj;
}

Value ConnectCommand(const Array& params)
{
    if (params.size() != 2)
        throw std::runtime_error("Masternode address required\n");
    const std::string strAddress = params[1].get_str().c_str();
    const CService service(strAddress, false);
    CNode* pnode = ConnectNode(CAddress(service, NODE_NETWORK), nullptr, true);
    if (!pnode)
        return "error connecting";
    // The connection lives on as any other; the reference is not ours to keep.
    LOCK(cs_vNodes);
    pnode->Release();
    return "successfully connected";
}

// 1 for "yay", -1 for "nay", 0 for any other word.
int VoteFromParams(const Array& params)
{
    if (params.size() != 2)
        throw std::runtime_error("You can only vote 'yay' or 'nay'");
    const std::string strVote = params[1].get_str().c_str();
    if (strVote == "yay")
        return 1;
    if (strVote == "nay")
        return -1;
    return 0;
}

// Signs and sends one vote; the name of the failed step otherwise.
bool SendVote(const CTxIn& vin, int nVote, const CKey& key, const CPubKey& pubkey, const char*& pszFailed)
{
    const std::string strMessage = MasternodeVoteText(vin, nVote);
    std::string strError;
    std::vector<unsigned char> vchSig;
    if (!fogWeaveSigner.SignMessage(strMessage, strError, vchSig, key)) {
        pszFailed = "SignMessage";
        return false;
    }
    if (!fogWeaveSigner.VerifyMessage(pubkey, vchSig, strMessage, strError)) {
        pszFailed = "VerifyMessage";
        return false;
    }
    PushToAllPeers("mvote", vin, vchSig, (int32_t)nVote);
    return true;
}

Value VoteManyCommand(const Array& params)
{
    const int nVote = VoteFromParams(params);
    if (nVote == 0)
        return "You can only vote 'yay' or 'nay'";
    int nSuccessful = 0, nFailed = 0;
    for (const CMasternodeConfigRecord& mne : masternodeConfig.getEntries()) {
        std::string strError;
        CKey key;
        CPubKey pubkey;
        if (!fogWeaveSigner.SetKey(mne.privkey, strError, key, pubkey)) {
            printf(" Error upon calling SetKey for %s\n", mne.alias.c_str());
            nFailed++;
            continue;
        }
        const std::optional<CMasternode> mn = mnodemanMain.Find(pubkey);
        if (!mn) {
            printf("Can't find masternode by pubkey for %s\n", mne.alias.c_str());
            nFailed++;
            continue;
        }
        const char* pszFailed = "";
        if (!SendVote(mn->vin, nVote, key, pubkey, pszFailed)) {
            printf(" Error upon calling %s for %s\n", pszFailed, mne.alias.c_str());
            nFailed++;
            continue;
        }
        nSuccessful++;
    }
    fflush(stdout);
    return strprintf("Voted successfully %d time(s) and failed %d time(s).", nSuccessful, nFailed);
}

Value VoteCommand(const Array& params)
{
    const int nVote = VoteFromParams(params);
    if (nVote == 0)
        return "You can only vote 'yay' or 'nay'";
    std::string strError;
    CKey key;
    CPubKey pubkey;
    if (!fogWeaveSigner.SetKey(GetArg("-masternodeprivkey", ""), strError, key, pubkey))
        return " Error upon calling SetKey";
    const char* pszFailed = "";
    if (!SendVote(activeMasternode.GetVin(), nVote, key, pubkey, pszFailed))
        return std::string(" Error upon calling ") + pszFailed;
    return Value::null;
}

// Whether the filter occurs in any of the texts (an empty one always does).
bool Matches(const std::string& strFilter, std::initializer_list<const std::string*> texts)
{
    if (strFilter.empty())
        return true;
    for (const std::string* pstr : texts)
        if (pstr->find(strFilter) != std::string::npos)
            return true;
    return false;
}

std::string VoteWord(const CMasternode& mn)
{
    if (MasternodeTimeDiff(GetAdjustedTime(), mn.lastVoteTime) < 2592000) {
        if (mn.nVote == -1)
            return "NAY";
        if (mn.nVote == 1)
            return "YAY";
    }
    return "ABSTAIN";
}

// The member of one record in a mode other than "rank"; false when the filter
// leaves it out.
bool ListMember(const std::string& strMode, const std::string& strFilter, const CMasternode& mn, Object& obj)
{
    const std::string strKey = mn.vin.prevout.ToStringShort();
    const std::string strHash = mn.vin.prevout.hash.ToString();
    Value value;
    if (strMode == "activeseconds" || strMode == "lastseen" || strMode == "lastpaid" || strMode == "addr") {
        const std::string* pMatch = strMode == "addr" || strMode == "lastpaid" ? &strHash : &strKey;
        if (!Matches(strFilter, {pMatch, &strKey}))
            return false;
        if (strMode == "activeseconds")
            value = MasternodeTimeDiff(mn.lastSeen, mn.sigTime);
        else if (strMode == "lastseen")
            value = mn.lastSeen;
        else if (strMode == "lastpaid")
            value = mn.lastPaid;
        else
            value = mn.addr.ToString();
    } else if (strMode == "reward") {
        const std::string strAddress = ScriptAddress(mn.rewardAddress);
        if (!Matches(strFilter, {&strAddress, &strKey}))
            return false;
        value = mn.rewardPercentage == 0 ? std::string() : strAddress + ":" + std::to_string(mn.rewardPercentage);
    } else if (strMode == "full") {
        const std::string strFull = strprintf("%10s %d %s %s %" PRId64 " %8" PRId64 " %" PRId64, mn.StatusText().c_str(), mn.protocolVersion,
                                              KeyAddress(mn.pubkey).c_str(), mn.addr.ToString().c_str(),
                                              mn.lastSeen, MasternodeTimeDiff(mn.lastSeen, mn.sigTime), mn.lastPaid);
        const std::string strFullKey = strFull + " " + strKey;
        if (!Matches(strFilter, {&strFullKey, &strKey}))
            return false;
        obj.push_back(Pair(strprintf("%21s", strKey.c_str()), strFull));
        return true;
    } else if (strMode == "protocol") {
        if (!strFilter.empty() && strFilter != std::to_string(mn.protocolVersion) &&
            strKey.find(strFilter) == std::string::npos)
            return false;
        value = (int64_t)mn.protocolVersion;
    } else if (strMode == "pubkey") {
        const std::string strAddress = KeyAddress(mn.pubkey);
        if (!Matches(strFilter, {&strAddress, &strKey}))
            return false;
        value = strAddress;
    } else if (strMode == "status") {
        const std::string strStatus = mn.StatusText();
        if (!Matches(strFilter, {&strStatus, &strKey}))
            return false;
        value = strStatus;
    } else { // votes
        const std::string strVote = VoteWord(mn);
        if (!Matches(strFilter, {&strVote, &strKey}))
            return false;
        value = strVote;
    }
    obj.push_back(Pair(strKey, value));
    return true;
}

// A locked wallet refuses every mixing form.
void EnsureMixingWalletUnlocked()
{
    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED,
                           "Error: Please enter the wallet passphrase with walletpassphrase first.");
}

} // namespace

Value masternode(const Array& params, bool fHelp)
{
    const std::string strCommand = params.empty() ? std::string() : params[0].get_str();
    if (fHelp || !IsOneOf(strCommand, MASTERNODE_WORDS))
        throw std::runtime_error(MasternodeUsage());

    if (strCommand == "start")
        return StartCommand(params);
    if (strCommand == "start-alias")
        return AliasCommand(params, StartRecord);
    if (strCommand == "start-many")
        return ManyCommand(params, StartRecord, "succesful", "Successfully started ", "failed to start ");
    if (strCommand == "stop")
        return StopCommand(params);
    if (strCommand == "stop-alias")
        return AliasCommand(params, StopRecord);
    if (strCommand == "stop-many")
        return ManyCommand(params, StopRecord, "successful", "Successfully stopped ", "failed to stop ");
    if (strCommand == "count")
        return CountCommand(params);
    if (strCommand == "current")
        return CurrentCommand();
    if (strCommand == "debug")
        return DebugCommand();
    if (strCommand == "genkey")
        return GenkeyCommand();
    if (strCommand == "enforce")
        return (uint64_t)enforceMasternodePaymentsTime;
    if (strCommand == "list")
        return masternodelist(Array(params.begin() + 1, params.end()), false);
    if (strCommand == "list-conf")
        return ListConfCommand();
    if (strCommand == "outputs")
        return OutputsCommand();
    if (strCommand == "status")
        return StatusCommand();
    if (strCommand == "winners") {
        AssertLockHeld(cs_main);
        return WinnersCommand(params);
    }
    if (strCommand == "connect")
        return ConnectCommand(params);
    if (strCommand == "vote-many")
        return VoteManyCommand(params);
    return VoteCommand(params);
}

Value masternodelist(const Array& params, bool fHelp)
{
    std::string strMode = "status";
    std::string strFilter;
    if (!params.empty())
        strMode = params[0].get_str();
    if (params.size() == 2)
        strFilter = params[1].get_str();
    if (fHelp || !IsOneOf(strMode, LIST_MODES))
        throw std::runtime_error(MasternodeListUsage());

    Object obj;
    if (strMode == "rank") {
        int nHeight;
        {
            LOCK(cs_main);
            nHeight = nBestHeight;
        }
        for (const std::pair<int, CMasternode>& item : mnodemanMain.GetMasternodeRanks(nHeight, 0)) {
            const std::string strKey = item.second.vin.prevout.ToStringShort();
            if (!strFilter.empty() && strKey.find(strFilter) == std::string::npos)
                continue;
            obj.push_back(Pair(strKey, (int64_t)item.first));
        }
        return obj;
    }
    for (const CMasternode& mn : mnodemanMain.Snapshot())
        ListMember(strMode, strFilter, mn, obj);
    return obj;
}

void SendMoney(const CTxDestination& address, CAmount nValue, CWalletTx& wtxNew, AvailableCoinsType nCoinType)
{
    (void)nCoinType; // a plain send from all coins
    if (nValue <= 0)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid amount");
    const CAmount nBalance = pwalletMain->GetBalance();
    if (nValue > nBalance)
        throw JSONRPCError(RPC_WALLET_INSUFFICIENT_FUNDS, "Insufficient funds");
    if (pwalletMain->IsLocked()) {
        const std::string strError = "Error: Wallet locked, unable to create transaction!";
        LogPrintf("SendMoney() : %s", strError.c_str());
        throw JSONRPCError(RPC_WALLET_ERROR, strError);
    }

    std::vector<std::pair<CScript, CAmount> > vecSend;
    vecSend.push_back(std::make_pair(GetScriptForDestination(address), nValue));
    CReserveKey reservekey(pwalletMain);
    CAmount nFeeRequired = 0;
    std::string strError;
    if (!pwalletMain->CreateTransaction(vecSend, wtxNew, reservekey, nFeeRequired, nullptr, strError)) {
        if (nValue + nFeeRequired > nBalance)
            strError = strprintf("Error: This transaction requires a transaction fee of at least %s because of its "
                                 "amount, complexity, or use of recently received funds!",
                                 FormatMoney(nFeeRequired).c_str());
        LogPrintf("SendMoney() : %s\n", strError.c_str());
        throw JSONRPCError(RPC_WALLET_ERROR, strError);
    }
    if (!pwalletMain->CommitTransaction(wtxNew, reservekey, "tx"))
        throw JSONRPCError(RPC_WALLET_ERROR,
                           "Error: The transaction was rejected! This might happen if some of the coins in your "
                           "wallet were already spent, such as if you used a copy of wallet.dat and coins were spent "
                           "in the copy but not marked as spent here.");
}

Value fogweave(const Array& params, bool fHelp)
{
    if (fHelp || params.empty())
        throw std::runtime_error("fogweave <tavrinaddress> <amount>\n"
                                 "tavrinaddress, reset, or auto (AutoDenominate)"
                                 "<amount> is a real and is rounded to the nearest 0.00000001" +
                                 HelpRequiringPassphrase());
    EnsureMixingWalletUnlocked();

    const std::string strCommand = params[0].get_str();
    if (strCommand == "auto") {
        if (fMasterNode)
            return "FogWeave is not supported from masternodes";
        if (fogWeavePoolMain.DoAutomaticDenominating(false))
            return "DoAutomaticDenominating successful";
        return "DoAutomaticDenominating failed: " + fogWeavePoolMain.GetStatus();
    }
    if (strCommand == "reset") {
        fogWeavePoolMain.Reset();
        return "successfully reset fogweave";
    }
    if (params.size() != 2)
        throw std::runtime_error("fogweave <tavrinaddress> <amount>\n"
                                 "tavrinaddress, denominate, or auto (AutoDenominate)"
                                 "<amount> is type \"real\" and will be rounded to the nearest 0.1" +
                                 HelpRequiringPassphrase());

    const CtavrincoinAddress address(strCommand);
    if (!address.IsValid())
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid tavrin address");
    const CAmount nAmount = AmountFromValue(params[1]);
    CWalletTx wtx;
    SendMoney(address.Get(), nAmount, wtx);
    return wtx.GetHash().GetHex();
}

Value getpoolinfo(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getpoolinfo\n"
                                 "Returns an object containing anonymous pool-related information.");
    const std::optional<CMasternode> mn = mnodemanMain.GetCurrentMasterNode(1, 0, 0);
    Object obj;
    obj.push_back(Pair("current_masternode", mn ? mn->addr.ToString() : std::string()));
    // The pool's lock comes after cs_main and the wallet's, as in the pool.
    LOCK(fogWeavePoolMain.cs_pool);
    obj.push_back(Pair("state", (int64_t)fogWeavePoolMain.nState));
    obj.push_back(Pair("entries", (int64_t)fogWeavePoolMain.vecEntries.size()));
    obj.push_back(Pair("entries_accepted", (int64_t)fogWeavePoolMain.nAcceptedTotal));
    return obj;
}
