#include "smsgscan.h"

#include "base58.h"
#include "blockfile.h"
#include "blockindex.h"
#include "chainstate.h"
#include "destination.h"
#include "hash.h"
#include "smsgbuckets.h"
#include "smsgencrypt.h"
#include "smsgkeyqueue.h"
#include "smsgkeys.h"
#include "smsgmessage.h"
#include "txcheck.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "wallet.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <exception>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const size_t COMPRESSED_KEY_BYTES = 33;

// The data of one push: a compressed key is taken and ends the walk of its
// script (true); any other 33 bytes are logged and the walk goes on.
bool TakeKey(const std::vector<unsigned char>& vch, std::vector<CPubKey>& vKeys)
{
    const CPubKey pubKey(vch);
    if (vch[0] != 2 && vch[0] != 3) {
        SMSG_LOG("Public key is invalid %s.\n", HexStr(pubKey.begin(), pubKey.end()).c_str());
        return false;
    }
    vKeys.push_back(pubKey);
    return true;
}

// The keys of one block in block order, counting its transactions and
// elements on from the counts given; no database is touched.
void CollectBlockPublicKeys(const CBlock& block, std::vector<CPubKey>& vKeys, uint32_t& nTransactions,
                            uint32_t& nElements) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<unsigned char> vch;
    opcodetype opcode;
    for (const CTransaction& tx : block.vtx) {
        if (tx.IsCoinStake()) {
            const CScript& script = tx.vout[1].scriptPubKey;
            CScript::const_iterator pc = script.begin();
            while (pc < script.end() && script.ReadOp(pc, opcode, vch)) {
                if (vch.size() == COMPRESSED_KEY_BYTES && TakeKey(vch, vKeys))
                    break;
            }
            nElements++;
        } else {
            std::string strReason;
            if (IsStandardTx(tx, strReason)) {
                for (const CTxIn& txin : tx.vin) {
                    const CScript& script = txin.scriptSig;
                    CScript::const_iterator pc = script.begin();
                    while (pc < script.end() && script.ReadOp(pc, opcode, vch)) {
                        if (opcode == (opcodetype)COMPRESSED_KEY_BYTES && vch.size() == COMPRESSED_KEY_BYTES &&
                            TakeKey(vch, vKeys))
                            break;
                    }
                    nElements++;
                }
            }
        }
        nTransactions++;
        if (nTransactions % 10000 == 0)
            SMSG_LOG("Scanning transaction no. %u.\n", nTransactions);
    }
}

struct ScanCounts {
    unsigned int nFiles = 0;
    unsigned int nScanned = 0;
    unsigned int nHandled = 0;
    unsigned int nFailed = 0; // tried, but the filing failed
};

// New messages whose filing failed and whose wallet-locked copy could not be
// written either, header and payload each, oldest first: filed again by the
// next housekeeping pass. A leaf lock.
Mutex cs_unfiled;
std::vector<std::vector<uint8_t> > vUnfiled GUARDED_BY(cs_unfiled);
// At most this many wait in memory (some 1.1 MB); beyond, the oldest is
// dropped and only smsgscanbuckets finds it.
const size_t MAX_UNFILED = 256;
// A filing failed since the wallet-locked files were last tried.
std::atomic<bool> fFileAgain{false};

enum FileScanResult {
    FILE_READ_TO_END, // every record was tried
    FILE_DAMAGED,     // the reading stopped at a short or damaged record
    FILE_STOP_WALK,   // a buffer could not be had, or the wallet got locked
};

// Tries every record of one store file against the own addresses; with
// fReportToGui each one newly filed is raised as a new message.
FileScanResult ScanFile(const fs::path& path, ScanCounts& counts, const char* pszWalk, bool fReportToGui)
    LOCKS_EXCLUDED(cs_smsg)
{
    LOCK(cs_smsg);
    FILE* fp = fopen(path.string().c_str(), "rb");
    if (!fp) {
        SMSG_LOG("Error opening file: %s\n", strerror(errno));
        return FILE_DAMAGED;
    }
    FileScanResult result = FILE_READ_TO_END;
    uint8_t header[SECMSG_HEADER_BYTES];
    std::vector<uint8_t> vchPayload;
    for (;;) {
        const int rvHeader = SecMsgReadRecordHeader(fp, header, pszWalk);
        if (rvHeader != 0) {
            if (rvHeader == 2)
                result = FILE_DAMAGED;
            break;
        }
        const uint32_t nPayload = SecMsgHeaderPayloadSize(header);
        try {
            vchPayload.resize(nPayload);
        } catch (const std::exception& e) {
            SMSG_LOG("%s: Could not resize vchData, %u, %s\n", pszWalk, nPayload, e.what());
            result = FILE_STOP_WALK;
            break;
        }
        if (fread(vchPayload.data(), 1, nPayload, fp) != nPayload) {
            SMSG_LOG("fread data failed: %s\n", ferror(fp) ? strerror(errno) : "end of file");
            result = FILE_DAMAGED;
            break;
        }
        counts.nScanned++;
        const int rv = SecureMsgScanMessage(header, vchPayload.data(), nPayload, fReportToGui);
        if (rv == 0)
            counts.nHandled++;
        if (rv == 1)
            counts.nFailed++;
        // Locked again meanwhile: the message went back to a wallet-locked
        // file, maybe this one, which must not be read on into what it gains.
        if (rv == 3) {
            result = FILE_STOP_WALK;
            break;
        }
    }
    fclose(fp);
    return result;
}

// The inbox keys a message may be filed under: its own (folder, time, first
// 8 payload bytes), then, for the other messages a sender gave the same
// token, keys whose last 8 bytes are taken from the message's SHA-256, one
// for each message a bucket keeps under a token.
void InboxKeys(const std::vector<uint8_t>& vchMessage, uint8_t chKeys[SECMSG_MAX_TOKEN_MESSAGES][18])
{
    SecMsgStoredKey("im", vchMessage, chKeys[0]);
    uint8_t chHash[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(vchMessage.data(), vchMessage.size()).Finalize(chHash);
    static_assert(8 * (SECMSG_MAX_TOKEN_MESSAGES - 1) <= sizeof(chHash), "a key's bytes for each other message");
    for (size_t i = 1; i < SECMSG_MAX_TOKEN_MESSAGES; i++) {
        memcpy(chKeys[i], chKeys[0], 10);
        memcpy(chKeys[i] + 10, chHash + 8 * (i - 1), 8);
    }
}

boost::signals2::connection connAddressBook;

void OnAddressBookChanged(CWallet*, const CTxDestination& address, const std::string& strLabel, bool fIsMine,
                          ChangeType nMode)
{
    if (!fIsMine)
        return;
    const CtavrincoinAddress coinAddress(address);
    if (coinAddress.IsValid())
        SecureMsgWalletKeyChanged(coinAddress.ToString(), strLabel, nMode);
}

} // namespace

void ScanBlockForPublicKeys(const CBlock& block, SecMsgDB& addrpkdb, uint32_t& nTransactions, uint32_t& nElements,
                            uint32_t& nPubKeys, uint32_t& nDuplicates)
{
    std::vector<CPubKey> vKeys;
    CollectBlockPublicKeys(block, vKeys, nTransactions, nElements);
    for (const CPubKey& pubKey : vKeys) {
        const int rv = SecureMsgInsertAddressInDB(pubKey.GetID(), pubKey, addrpkdb);
        if (rv == 0)
            nPubKeys++;
        else if (rv == 4)
            nDuplicates++;
    }
}

bool SecureMsgScanBlock(const CBlock& block)
{
    if (!smsgOptions.fScanIncoming)
        return true;
    LOCK(cs_main);
    // Anyone can send a block full of 33-byte pushes; only one the chain took
    // may grow the key table, which never shrinks.
    if (!mapBlockIndex.count(block.GetHash()))
        return true;
    SMSG_DEBUG("SecureMsgScanBlock().\n");

    uint32_t nTransactions = 0, nElements = 0;
    std::vector<CPubKey> vKeys;
    CollectBlockPublicKeys(block, vKeys, nTransactions, nElements);
    return SecureMsgQueueKeys(vKeys, nTransactions, nElements);
}

bool ScanChainForPublicKeys(CBlockIndex* pindexStart)
{
    SMSG_LOG("Scanning block chain for public keys.\n");
    const int64_t nStart = GetTimeMillis();
    SMSG_DEBUG("From height %u.\n", (unsigned int)pindexStart->nHeight);

    uint32_t nBlocks = 0, nTransactions = 0, nElements = 0, nPubKeys = 0, nDuplicates = 0;
    {
        LOCK(cs_smsgDB);
        SecMsgDB addrpkdb;
        if (!addrpkdb.Open("cw"))
            return false;
        addrpkdb.TxnBegin();
        for (CBlockIndex* pindex = pindexStart; pindex; pindex = pindex->pnext) {
            nBlocks++;
            CBlock block;
            if (ReadBlockFromDisk(block, pindex, true))
                ScanBlockForPublicKeys(block, addrpkdb, nTransactions, nElements, nPubKeys, nDuplicates);
        }
        // None of the keys counted below is kept when the batch fails.
        if (!addrpkdb.TxnCommit())
            return false;
    }
    SMSG_LOG("Scanned %u blocks, %u transactions, %u inputs\n", nBlocks, nTransactions, nElements);
    SMSG_LOG("Found %u public keys, %u duplicates.\n", nPubKeys, nDuplicates);
    SMSG_LOG("Took %" PRId64 " ms\n", GetTimeMillis() - nStart);
    return true;
}

bool SecureMsgScanBlockChain()
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain) {
        SMSG_LOG("ScanChainForPublicKeys() Could not lock main.\n");
        return false;
    }
    AssertLockHeld(cs_main);
    if (!pindexGenesisBlock) {
        SMSG_LOG("Error: pindexGenesisBlock not set.\n");
        return false;
    }
    try {
        return ScanChainForPublicKeys(pindexGenesisBlock);
    } catch (const std::exception& e) {
        SMSG_LOG("ScanChainForPublicKeys() threw: %s.\n", e.what());
        return false;
    }
}

int SecureMsgScanMessage(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload, bool fReportToGui)
{
    SMSG_DEBUG("SecureMsgScanMessage()\n");
    // Without a wallet the node stores and relays only: nothing is ours.
    CWallet* pwallet = pwalletMain;
    if (!pwallet)
        return 0;
    if (pwallet->IsLocked()) {
        SMSG_DEBUG("ScanMessage: Wallet is locked, storing message to scan later.\n");
        return SecureMsgStoreUnscanned(pHeader, pPayload, nPayload) == 0 ? 3 : 1;
    }

    std::string strAddressTo;
    {
        LOCK(cs_smsg);
        for (const SecMsgKeyEntry& entry : smsgAddresses) {
            if (!entry.fRecv)
                continue;
            CtavrincoinAddress coinAddress;
            coinAddress.SetString(entry.strAddress);
            const std::string strAddress = coinAddress.ToString();
            MessageData msgData;
            if (entry.fAnon) {
                if (SecureMsgDecrypt(true, strAddress, pHeader, pPayload, nPayload, msgData) == 0) {
                    strAddressTo = strAddress;
                    break;
                }
            } else if (SecureMsgDecrypt(false, strAddress, pHeader, pPayload, nPayload, msgData) == 0) {
                SMSG_DEBUG("Decrypted message with %s.\n", strAddress.c_str());
                if (msgData.strFromAddress != "anon")
                    strAddressTo = strAddress;
                break;
            }
        }
    }
    if (strAddressTo.empty())
        return 0;

    SecMsgStored stored;
    stored.nTimeReceived = GetTime();
    stored.nStatus = SECMSG_STATUS_UNREAD;
    stored.nFolder = 0;
    stored.strAddrTo = strAddressTo;
    try {
        stored.vchMessage.resize(SECMSG_HEADER_BYTES + nPayload);
    } catch (const std::exception& e) {
        SMSG_LOG("SecureMsgScanMessage(): Could not resize vchData, %u, %s\n",
                 (unsigned int)(SECMSG_HEADER_BYTES + nPayload), e.what());
        return 1;
    }
    memcpy(stored.vchMessage.data(), pHeader, SECMSG_HEADER_BYTES);
    if (nPayload)
        memcpy(stored.vchMessage.data() + SECMSG_HEADER_BYTES, pPayload, nPayload);
    uint8_t chKeys[SECMSG_MAX_TOKEN_MESSAGES][18];
    InboxKeys(stored.vchMessage, chKeys);

    LOCK(cs_smsgDB);
    SecMsgDB dbInbox;
    if (!dbInbox.Open("cw"))
        return 1;
    // Filed already under any of its keys, it is not filed again; otherwise
    // it takes the first free one, so another message under its token does
    // not hide it.
    const uint8_t* pchFree = nullptr;
    for (const uint8_t* pchKey : chKeys) {
        SecMsgStored there;
        if (dbInbox.ReadSmesg(pchKey, there)) {
            if (there.vchMessage == stored.vchMessage) {
                SMSG_DEBUG("Message already exists in inbox db.\n");
                return 0;
            }
        } else if (!pchFree && !dbInbox.ExistsSmesg(pchKey)) {
            pchFree = pchKey;
        }
    }
    if (!pchFree) {
        SMSG_LOG("SecureMsgScanMessage(): every inbox key of the message is taken by another message.\n");
        return 0;
    }
    if (!dbInbox.WriteSmesg(pchFree, stored))
        return 1;
    if (fReportToGui)
        NotifySecMsgInboxChanged(stored);
    SMSG_LOG("SecureMsg saved to inbox, received with %s.\n", strAddressTo.c_str());
    return 0;
}

bool SecureMsgFiledInboxKey(const SecMsgStored& stored, uint8_t chKey[18])
{
    uint8_t chKeys[SECMSG_MAX_TOKEN_MESSAGES][18];
    InboxKeys(stored.vchMessage, chKeys);
    LOCK(cs_smsgDB);
    SecMsgDB db;
    if (!db.Open("cr+"))
        return false;
    for (const uint8_t* pchKey : chKeys) {
        SecMsgStored there;
        if (db.ReadSmesg(pchKey, there) && there.vchMessage == stored.vchMessage) {
            memcpy(chKey, pchKey, 18);
            return true;
        }
    }
    return false;
}

bool SecureMsgScanBuckets()
{
    SMSG_DEBUG("SecureMsgScanBuckets()\n");
    CWallet* pwallet = pwalletMain;
    if (!fSecMsgEnabled || !pwallet || pwallet->IsLocked())
        return false;

    const int64_t nStart = GetTimeMillis();
    const int64_t now = SecMsgNow();
    boost::system::error_code ec;
    if (!fs::is_directory(SecMsgStoreDir(), ec)) {
        SMSG_LOG("Message store directory does not exist.\n");
        return false;
    }

    ScanCounts counts;
    for (const auto& file : SecMsgBucketFiles(now, counts.nFiles)) {
        if (ScanFile(file.first, counts, "SecureMsgScanBuckets()", false) == FILE_STOP_WALK)
            break;
    }

    SMSG_LOG("Processed %u files, scanned %u messages, received %u messages.\n", counts.nFiles, counts.nScanned,
             counts.nHandled);
    SMSG_LOG("Took %" PRId64 " ms\n", GetTimeMillis() - nStart);
    return true;
}

int SecureMsgWalletUnlocked()
{
    if (!fSecMsgEnabled)
        return 0;
    SMSG_LOG("SecureMsgWalletUnlocked()\n");
    CWallet* pwallet = pwalletMain;
    if (!pwallet || pwallet->IsLocked()) {
        SMSG_LOG("Error: Wallet is locked.\n");
        return 1;
    }

    const int64_t now = SecMsgNow();
    boost::system::error_code ec;
    if (!fs::is_directory(SecMsgStoreDir(), ec)) {
        SMSG_LOG("Message store directory does not exist.\n");
        return 0;
    }

    ScanCounts counts;
    for (const fs::path& path : SecMsgStoreFiles()) {
        const std::string strName = path.filename().string();
        if (!boost::algorithm::ends_with(strName, "_wl.dat"))
            continue;
        SMSG_DEBUG("Processing file: %s.\n", strName.c_str());
        counts.nFiles++;
        int64_t nFileTime = 0;
        if (SecMsgSortStoreFile(path, now, "Dropping wallet locked file %s, expired.\n", nFileTime) !=
            SecMsgStoreFileKind::WALLET_LOCKED)
            continue;
        const unsigned int nFailedBefore = counts.nFailed;
        // They arrived while the wallet was locked: new to the user now.
        const FileScanResult result = ScanFile(path, counts, "SecureMsgWalletUnlocked()", true);
        if (result == FILE_STOP_WALK)
            return 1;
        if (result == FILE_DAMAGED) {
            // What could not be read may still be read next time; the file
            // goes once it expires.
            SMSG_LOG("Keeping wallet locked file %s, its reading stopped at an error.\n", strName.c_str());
            continue;
        }
        if (counts.nFailed != nFailedBefore) {
            SMSG_LOG("Keeping wallet locked file %s, %u of its messages could not be filed.\n", strName.c_str(),
                     counts.nFailed - nFailedBefore);
            fFileAgain = true;
            continue;
        }
        boost::system::error_code ecRemove;
        if (!fs::remove(path, ecRemove) && ecRemove) {
            SMSG_LOG("Error removing wl file %s - %s\n", strName.c_str(), ecRemove.message().c_str());
            return 1;
        }
    }

    SMSG_LOG("Processed %u files, scanned %u messages, received %u messages.\n", counts.nFiles, counts.nScanned,
             counts.nHandled);
    NotifySecMsgWalletUnlocked();
    return 0;
}

int SecureMsgFileNew(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload)
{
    const int rv = SecureMsgScanMessage(pHeader, pPayload, nPayload, true);
    if (rv != 1)
        return rv;
    // Stored in its bucket, it is offered to no peer again: unless it is kept
    // here, only smsgscanbuckets would file it.
    if (SecureMsgStoreUnscanned(pHeader, pPayload, nPayload) == 0) {
        SMSG_LOG("SecureMsgFileNew(): the message could not be filed; it waits in its wallet locked file.\n");
        fFileAgain = true;
        return rv;
    }
    std::vector<uint8_t> vchMessage(pHeader, pHeader + SECMSG_HEADER_BYTES);
    vchMessage.insert(vchMessage.end(), pPayload, pPayload + nPayload);
    ExclusiveLock<Mutex> lock(cs_unfiled);
    if (vUnfiled.size() >= MAX_UNFILED) {
        SMSG_LOG("SecureMsgFileNew(): %u messages wait to be filed, the oldest is left to smsgscanbuckets.\n",
                 (unsigned int)vUnfiled.size());
        vUnfiled.erase(vUnfiled.begin());
    }
    vUnfiled.push_back(std::move(vchMessage));
    SMSG_LOG("SecureMsgFileNew(): the message could not be filed; it waits in memory.\n");
    return rv;
}

void SecureMsgFileAgain(bool fStart)
{
    if (!fSecMsgEnabled)
        return;
    std::vector<std::vector<uint8_t> > vAgain;
    {
        ExclusiveLock<Mutex> lock(cs_unfiled);
        vAgain.swap(vUnfiled);
    }
    for (const std::vector<uint8_t>& m : vAgain)
        SecureMsgFileNew(m.data(), m.data() + SECMSG_HEADER_BYTES, (uint32_t)(m.size() - SECMSG_HEADER_BYTES));

    // Locked, the files wait for the unlock, which reads them all.
    CWallet* pwallet = pwalletMain;
    if (!pwallet || pwallet->IsLocked())
        return;
    if ((fStart || fFileAgain.exchange(false)) && SecureMsgWalletUnlocked() != 0)
        fFileAgain = true;
}

void SecureMsgForgetUnfiled()
{
    ExclusiveLock<Mutex> lock(cs_unfiled);
    if (!vUnfiled.empty())
        SMSG_LOG("%u messages stored in their buckets could not be filed; smsgscanbuckets files them.\n",
                 (unsigned int)vUnfiled.size());
    vUnfiled.clear();
    fFileAgain = false;
}

int SecureMsgWalletKeyChanged(const std::string& strAddress, const std::string& strLabel, ChangeType nMode)
{
    (void)strLabel;
    if (!fSecMsgEnabled)
        return 0;
    SMSG_LOG("SecureMsgWalletKeyChanged()\n");
    LOCK(cs_smsg);
    if (nMode == CT_NEW) {
        smsgAddresses.push_back(SecMsgKeyEntry(strAddress, smsgOptions.fNewAddressRecv, smsgOptions.fNewAddressAnon));
    } else if (nMode == CT_DELETED) {
        for (auto it = smsgAddresses.begin(); it != smsgAddresses.end(); ++it) {
            if (it->strAddress == strAddress) {
                smsgAddresses.erase(it);
                break;
            }
        }
    }
    return 0;
}

void SecureMsgConnectWallet(CWallet* pwallet)
{
    SecureMsgDisconnectWallet();
    if (pwallet)
        connAddressBook = pwallet->NotifyAddressBookChanged.connect(&OnAddressBookChanged);
}

void SecureMsgDisconnectWallet()
{
    connAddressBook.disconnect();
}
