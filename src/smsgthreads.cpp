#include "smsgthreads.h"

#include "main.h"
#include "net.h"
#include "smsgbuckets.h"
#include "smsgdb.h"
#include "smsgkeyqueue.h"
#include "smsgmessage.h"
#include "smsgprotocol.h"
#include "smsgscan.h"
#include "utiltime.h"
#include "wallet.h"

#include <boost/filesystem/operations.hpp>

#include <cinttypes>
#include <memory>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const int64_t HOUSEKEEPING_MS = 30 * 1000;
const int64_t POW_PASS_MS = 2 * 1000;

// The threads started into threadGroupSmsg, taken out again once joined so
// that the group holds only running ones. Touched by start and stop only.
std::vector<boost::thread*> vThreads;

void StartThreads()
{
    vThreads.push_back(StartTracedThread(threadGroupSmsg, "smsg", &ThreadSecureMsg));
    vThreads.push_back(StartTracedThread(threadGroupSmsg, "smsg-pow", &ThreadSecureMsgPow));
    vThreads.push_back(StartTracedThread(threadGroupSmsg, "smsg-key", &ThreadSecureMsgKeys));
}

// The caller has cleared fSecMsgEnabled and holds no engine lock: the
// threads take cs_smsg and cs_smsgDB.
void StopThreads() LOCKS_EXCLUDED(cs_smsg, cs_smsgDB)
{
    threadGroupSmsg.interrupt_all();
    threadGroupSmsg.join_all();
    for (boost::thread* pthread : vThreads) {
        threadGroupSmsg.remove_thread(pthread);
        delete pthread;
    }
    vThreads.clear();
}

// The keys of blocks still waiting are written first. The caller has cleared
// fSecMsgEnabled, so no block adds more.
void CloseDatabase() LOCKS_EXCLUDED(cs_smsgDB)
{
    SecureMsgWriteAllQueuedKeys();
    LOCK(cs_smsgDB);
    if (smsgDB)
        SecMsgDBClose();
}

// The options and address list of smsg.ini, or of the wallet when it lists
// no address.
void LoadAddresses() LOCKS_EXCLUDED(cs_smsg)
{
    if (SecureMsgReadIni() != 0)
        SMSG_LOG("Failed to read smsg.ini\n");
    bool fEmpty = false;
    {
        LOCK(cs_smsg);
        fEmpty = smsgAddresses.empty();
    }
    // Not under cs_smsg: the wallet's lock comes first.
    if (fEmpty) {
        SMSG_LOG("No address keys loaded.\n");
        SecureMsgAddWalletAddresses();
    }
}

void RemoveIfThere(const fs::path& path, const char* pszFailure, bool fLogMissing)
{
    boost::system::error_code ec;
    if (!fs::exists(path, ec)) {
        if (fLogMissing)
            SMSG_LOG("Path %s does not exist \n", path.string().c_str());
        return;
    }
    if (!fs::remove(path, ec))
        SMSG_LOG(pszFailure, path.string().c_str());
}

void EraseQueued(const uint8_t* chKey) LOCKS_EXCLUDED(cs_smsgDB)
{
    LOCK(cs_smsgDB);
    SecMsgDB db;
    if (!db.Open("cr+") || !db.EraseSmesg(chKey))
        ReportError("SecMsgPow: could not take a message off the queue; it is tried again.");
}

} // namespace

bool SecureMsgStart(bool fDontStart, bool fScanChain)
{
    if (fDontStart) {
        SMSG_LOG("Secure messaging not started.\n");
        return false;
    }
    SMSG_LOG("Secure messaging starting.\n");
    fSecMsgEnabled = true;
    LoadAddresses();
    if (fScanChain)
        SecureMsgScanBlockChain();
    SecureMsgBuildBucketSet();
    SecureMsgFileAgain(true);
    SecMsgConnectNodeSignals();
    SecureMsgConnectWallet(pwalletMain);
    StartThreads();
    return true;
}

bool SecureMsgShutdown()
{
    SecureMsgDisconnectWallet();
    SecMsgDisconnectNodeSignals();
    if (!fSecMsgEnabled)
        return false;
    SMSG_LOG("Stopping secure messaging.\n");
    if (SecureMsgWriteIni() != 0)
        SMSG_LOG("Failed to save smsg.ini\n");
    fSecMsgEnabled = false;
    StopThreads();
    SecureMsgForgetUnfiled();
    CloseDatabase();
    return true;
}

bool SecureMsgEnable()
{
    if (fSecMsgEnabled) {
        SMSG_LOG("SecureMsgEnable: secure messaging is already enabled.\n");
        return false;
    }
    fSecMsgEnabled = true;
    {
        LOCK(cs_smsg);
        smsgAddresses.clear();
    }
    LoadAddresses();
    {
        LOCK(cs_smsg);
        smsgBuckets.clear();
    }
    SecureMsgBuildBucketSet();
    SecureMsgFileAgain(true);
    SecMsgConnectNodeSignals();
    SecureMsgConnectWallet(pwalletMain);
    StartThreads();

    // Both ways: peers mark this node as one running messaging, and their
    // answers mark them.
    GetSecMsgNetwork().ForEachPeer([](SecMsgPeer& peer) {
        peer.PushCommand("smsgPing");
        peer.PushCommand("smsgPong");
    });
    SMSG_LOG("Secure messaging enabled.\n");
    return true;
}

bool SecureMsgDisable()
{
    if (!fSecMsgEnabled) {
        SMSG_LOG("SecureMsgDisable: secure messaging is already disabled.\n");
        return false;
    }
    // While the list is still there: what changed since the start survives
    // a later crash.
    if (SecureMsgWriteIni() != 0)
        SMSG_LOG("Failed to save smsg.ini\n");
    fSecMsgEnabled = false;
    StopThreads();
    {
        LOCK(cs_smsg);
        for (auto& entry : smsgBuckets)
            entry.second.setTokens.clear();
        smsgBuckets.clear();
        smsgAddresses.clear();
    }
    SecureMsgForgetUnfiled();

    GetSecMsgNetwork().ForEachPeer([](SecMsgPeer& peer) {
        peer.WithSendLock([&peer] {
            const std::shared_ptr<SecMsgPeerState> pstate = SecMsgGetPeerState(peer.GetId());
            LOCK(pstate->cs_smsgPeer);
            if (pstate->fPeerEnabled) {
                peer.PushCommand("smsgDisabled");
                pstate->fPeerEnabled = false;
            }
        });
    });

    // Handlers that saw messaging on just before finish before the
    // database goes.
    MilliSleep(3000);
    CloseDatabase();
    SMSG_LOG("Secure messaging disabled.\n");
    return true;
}

void SecureMsgHousekeeping()
{
    const int64_t now = SecMsgNow();
    std::vector<std::pair<int64_t, int> > vTimedOut;
    {
        LOCK(cs_smsg);
        for (auto it = smsgBuckets.begin(); it != smsgBuckets.end();) {
            if (it->first < now - SMSG_RETENTION) {
                SMSG_DEBUG("Removing bucket %" PRId64 " \n", it->first);
                RemoveIfThere(SecMsgBucketPath(it->first, false), "Error removing bucket file %s.\n", true);
                RemoveIfThere(SecMsgBucketPath(it->first, true), "Error removing wallet locked file %s.\n", false);
                it = smsgBuckets.erase(it);
                continue;
            }
            SecMsgBucket& bucket = it->second;
            if (bucket.nLockCount > 0 && --bucket.nLockCount == 0) {
                vTimedOut.push_back(std::make_pair(it->first, (int)bucket.nLockPeerId));
                bucket.nLockPeerId = 0;
            }
            ++it;
        }
    }

    for (const auto& timedOut : vTimedOut) {
        const int64_t nIgnoreUntil = SecMsgNow() + SECMSG_IGNORE_SECONDS;
        const int nPeerId = timedOut.second;
        SMSG_DEBUG("Lock on bucket %" PRId64 " for peer %d timed out.\n", timedOut.first, nPeerId);
        GetSecMsgNetwork().ForEachPeer([nPeerId, nIgnoreUntil](SecMsgPeer& peer) {
            if (peer.GetId() != nPeerId)
                return;
            peer.WithSendLock([&peer, nIgnoreUntil] {
                const std::shared_ptr<SecMsgPeerState> pstate = SecMsgGetPeerState(peer.GetId());
                LOCK(pstate->cs_smsgPeer);
                pstate->nTimeIgnoreUntil = nIgnoreUntil;
                // Asked before, its answers are not taken after the ignore
                // either: it must offer the buckets again.
                pstate->setShowAsked.clear();
                std::vector<uint8_t> vchData(8);
                for (int i = 0; i < 8; i++)
                    vchData[i] = (uint8_t)((uint64_t)nIgnoreUntil >> (8 * i));
                peer.PushData("smsgIgnore", vchData);
                SMSG_DEBUG("This node will ignore peer %d until %" PRId64 ".\n", peer.GetId(), nIgnoreUntil);
            });
        });
    }

    SecureMsgFileAgain(false);
}

void SecureMsgPowPass()
{
    struct Queued {
        uint8_t chKey[18];
        SecMsgStored stored;
    };
    // Read first, so the search runs without cs_smsgDB, and the store,
    // which takes cs_smsg, never under it.
    std::vector<Queued> vQueued;
    {
        LOCK(cs_smsgDB);
        SecMsgDB db;
        if (!db.Open("cr+"))
            return;
        leveldb::ReadOptions options;
        options.verify_checksums = false;
        options.fill_cache = true;
        std::unique_ptr<leveldb::Iterator> it(db.pLevelDB->NewIterator(options));
        Queued queued;
        while (db.NextSmesg(it.get(), "qm", queued.chKey, queued.stored))
            vQueued.push_back(queued);
    }

    for (Queued& queued : vQueued) {
        std::vector<uint8_t>& vchMessage = queued.stored.vchMessage;
        if (vchMessage.size() < SECMSG_HEADER_BYTES ||
            SecMsgHeaderPayloadSize(vchMessage.data()) != vchMessage.size() - SECMSG_HEADER_BYTES) {
            ReportError("SecMsgPow: a queued record of %u bytes is damaged, message removed.",
                        (unsigned int)vchMessage.size());
            EraseQueued(queued.chKey);
            continue;
        }
        uint8_t* pHeader = vchMessage.data();
        const uint8_t* pPayload = pHeader + SECMSG_HEADER_BYTES;
        const uint32_t nPayload = SecMsgHeaderPayloadSize(pHeader);

        const int64_t nTimestamp = SecMsgHeaderTime(pHeader);
        if (nTimestamp < SecMsgNow() - SMSG_RETENTION) {
            ReportError("SecMsgPow: message of %" PRId64 " waited in the queue past the %" PRId64
                        " s peers keep messages, message removed.",
                        nTimestamp, SMSG_RETENTION);
            EraseQueued(queued.chKey);
            continue;
        }
        const int rv = SecureMsgSetHash(pHeader, pPayload, nPayload);
        if (rv == 2)
            break; // switched off: it stays queued for the next start
        if (rv != 0) {
            SMSG_LOG("SecMsgPow: Could not get proof of work hash, message removed.\n");
            EraseQueued(queued.chKey);
            continue;
        }

        bool fStored = false;
        {
            LOCK(cs_smsg);
            // Stored before a crash took the erase: it is only taken off.
            const auto it = smsgBuckets.find(SecMsgBucketTime(nTimestamp));
            SecMsgToken token(nTimestamp, pPayload, nPayload, 0);
            token.nDigest = SecMsgDigest(pHeader, pPayload, nPayload);
            fStored = (it != smsgBuckets.end() && it->second.Holds(token)) ||
                      SecureMsgStore(pHeader, pPayload, nPayload, true) == 0;
        }
        if (!fStored) {
            SMSG_LOG("SecMsgPow: Could not place message in buckets, message removed.\n");
            EraseQueued(queued.chKey);
            continue;
        }
        // Filed before the erase too, so a crash in between files it on the
        // retry (the inbox takes it once).
        SecureMsgFileNew(pHeader, pPayload, nPayload);
        EraseQueued(queued.chKey);
    }
}

void ThreadSecureMsg()
{
    for (int64_t nPass = 1; fSecMsgEnabled; nPass++) {
        if (nPass % 6 == 0)
            SMSG_DEBUG("SecureMsgThread %" PRId64 " \n", GetTime());
        SecureMsgHousekeeping();
        MilliSleep(HOUSEKEEPING_MS);
    }
}

void ThreadSecureMsgKeys()
{
    while (fSecMsgEnabled) {
        SecureMsgWaitForQueuedKeys();
        SecureMsgWriteQueuedKeys();
    }
}

void ThreadSecureMsgPow()
{
    while (fSecMsgEnabled) {
        SecureMsgPowPass();
        MilliSleep(POW_PASS_MS);
    }
}
