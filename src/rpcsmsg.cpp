/*
 * Turns the parameters of the messaging commands into calls on the engine, and the engine's return
 * codes into JSON objects of text. A command first runs those guards it needs, which throw: wallet
 * present, usage, messaging state, wallet unlocked. Commands with modes then compare their first
 * parameter with the known words and hand over to a helper in the unnamed namespace. An unknown
 * mode, address or option is returned as a "result" text and not thrown, so a caller has to read
 * the answer to learn the outcome. The helpers share the address list, the options and the bucket
 * index under cs_smsg, and the message database under cs_smsgDB.
 */
#include "rpcsmsg.h"

#include "base58.h"
#include "destination.h"
#include "main.h"
#include "rpcprotocol.h"
#include "smsgbuckets.h"
#include "smsgdb.h"
#include "smsgencrypt.h"
#include "smsgkeys.h"
#include "smsgscan.h"
#include "smsgsend.h"
#include "smsgstate.h"
#include "smsgthreads.h"
#include "sync.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "wallet.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

using namespace json_spirit;

namespace fs = boost::filesystem;

namespace {

// Throws the usage text for a help request and for a wrong number of parameters alike, so the code
// after it may index params up to nMin - 1 without a further test. With nMin and nMax both 2, as
// in smsgaddkey, one or three parameters end here.
void CheckUsage(bool fHelp, const Array& params, size_t nMin, size_t nMax, const char* pszUsage)
{
    if (fHelp || params.size() < nMin || params.size() > nMax)
        throw std::runtime_error(pszUsage);
}

// Called after CheckUsage, so the help text can be had while messaging is off.
void RequireEnabled()
{
    if (!fSecMsgEnabled)
        throw std::runtime_error("Secure messaging is disabled.");
}

// The wallet of a command that needs one. Without it the command is refused
// before anything else, as the dispatcher refuses a wallet command; the help
// text is still given.
CWallet* WalletFor(bool fHelp)
{
    // A null pointer is returned only when fHelp is set, and the CheckUsage call that follows in
    // the callers then throws before the pointer is used.
    CWallet* const pwallet = pwalletMain;
    if (!pwallet && !fHelp)
        throw JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found (disabled)");
    return pwallet;
}

// Dereferences the wallet, so it has to come after WalletFor and CheckUsage, which together let no
// null pointer through.
void RequireUnlocked(CWallet* pwallet)
{
    if (pwallet->IsLocked())
        throw std::runtime_error("Wallet is locked.");
}

// Starts an answer with its "result" member; callers append details such as "reason", "expected"
// or "error" behind it.
Object Result(const std::string& strResult)
{
    Object result;
    result.push_back(Pair("result", strResult));
    return result;
}

// The answer to a mode word that no branch of the command took. It is returned, not thrown, so the
// RPC call itself ends normally.
Object Unknown(const std::string& strExpected)
{
    Object result = Result("Unknown Mode.");
    result.push_back(Pair("expected", strExpected));
    return result;
}

const char* OnOff(bool f)
{
    return f ? "on" : "off";
}

const char* TrueFalse(bool f)
{
    return f ? "true" : "false";
}

// Word lists are tested in order; 1 for a word setting the flag, 0 for one
// clearing it, -1 for any other word.
int FlagWord(const std::string& strWord, const char* const* ppszOn, const char* const* ppszOff)
{
    // The bound is fixed and a bare pointer carries no length, so each list must hold at least
    // four words or it would be read past its end. The comparison is exact: with the lists of
    // SetAddressFlag, "add" gives 1, "rem" gives 0, and "Add" or "true" gives -1.
    for (int i = 0; i < 4; i++)
        if (strWord == ppszOn[i])
            return 1;
    for (int i = 0; i < 4; i++)
        if (strWord == ppszOff[i])
            return 0;
    return -1;
}

std::string TimeText(int64_t nTime)
{
    char buf[64];
    // The return type makes a std::string of the text while buf still exists, so no pointer into
    // the local buffer leaves the function.
    return getTimeString(nTime, buf, sizeof(buf));
}

// The key id of a valid key-hash address and the wallet's compressed public
// key of it, as base58 of its bytes; false for any other address (a listing
// passes it over, saying nothing).
bool ListableKey(CWallet& wallet, const CtavrincoinAddress& coinAddress, CKeyID& keyID, std::string& strKey)
{
    CPubKey pubKey;
    // The order of the tests matters: GetKeyID fills the id that GetPubKey looks up, and pubKey
    // means something only after that lookup. On false, keyID may already be set while strKey is
    // untouched, so callers must use neither.
    if (!coinAddress.IsValid() || !coinAddress.GetKeyID(keyID) || !wallet.GetPubKey(keyID, pubKey) ||
        !pubKey.IsValid() || !pubKey.IsCompressed())
        return false;
    strKey = EncodeBase58(pubKey.begin(), pubKey.end());
    return true;
}

// The address book's label of a key id; looked up, never inserted.
std::string LabelOf(CWallet& wallet, const CKeyID& keyID) EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    const auto it = wallet.mapAddressBook.find(CTxDestination(keyID));
    return it == wallet.mapAddressBook.end() ? std::string() : it->second;
}

// Lists the messaging addresses: all of them with fAll, otherwise only those with receiving on,
// and then without the Receive column. A full line reads "<address> - <key> Receive off, Anon on -
// <label>". The count at the end covers the lines shown, not the entries passed over.
Value ListLocalKeys(CWallet& wallet, bool fAll)
{
    Object result;
    unsigned int nKeys = 0;
    // Both locks are held for the whole loop: cs_smsg guards the list being walked, and LabelOf
    // requires cs_wallet. The wallet's lock comes first, because commands already hold it when
    // they take cs_smsg; the opposite order could deadlock.
    LOCK2(wallet.cs_wallet, cs_smsg);
    for (const SecMsgKeyEntry& entry : smsgAddresses) {
        if (!fAll && !entry.fRecv)
            continue;
        CKeyID keyID;
        std::string strKey;
        if (!ListableKey(wallet, CtavrincoinAddress(entry.strAddress), keyID, strKey))
            continue;
        std::string strLine = entry.strAddress + " - " + strKey + " ";
        // Both words are padded to five characters, so the Anon column lines up.
        if (fAll)
            strLine += std::string("Receive ") + (entry.fRecv ? "on,  " : "off, ");
        strLine += std::string("Anon ") + OnOff(entry.fAnon) + " - " + LabelOf(wallet, keyID);
        result.push_back(Pair("key", strLine));
        nKeys++;
    }
    result.push_back(Pair("result", strprintf("%u keys listed.", nKeys)));
    return result;
}

// Walks the wallet's address book instead of the messaging list, so it can show own addresses that
// smsgAddresses does not hold, and it prints no flags. Destinations that are not the wallet's, or
// have no compressed key in it, are neither shown nor counted.
Value ListWalletKeys(CWallet& wallet)
{
    Object result;
    unsigned int nKeys = 0;
    LOCK(wallet.cs_wallet);
    for (const auto& entry : wallet.mapAddressBook) {
        if (::IsMine(wallet, entry.first) == MINE_NO)
            continue;
        const CtavrincoinAddress coinAddress(entry.first);
        CKeyID keyID;
        std::string strKey;
        if (!ListableKey(wallet, coinAddress, keyID, strKey))
            continue;
        result.push_back(Pair("key", coinAddress.ToString() + " - " + strKey + " - " + entry.second));
        nKeys++;
    }
    result.push_back(Pair("result", strprintf("%u keys listed from wallet.", nKeys)));
    return result;
}

// Switches one flag of a listed address, the receive flag with fRecv and the anonymous flag
// without, and answers with both flags as they stand afterwards. The address is tested before the
// operation, so a wrong word for an unlisted address reports "Address not found."
Value SetAddressFlag(const Array& params, bool fRecv)
{
    // The usage check of smsglocalkeys lets a lone mode word through, so the two parameters read
    // below have to be counted here.
    if (params.size() < 3) {
        Object result = Result("Too few parameters.");
        result.push_back(Pair("expected", fRecv ? "recv <+/-> <address>" : "anon <+/-> <address>"));
        return result;
    }
    const std::string strOperation = params[1].get_str();
    const std::string strAddress = params[2].get_str();

    LOCK(cs_smsg);
    const auto it = std::find_if(smsgAddresses.begin(), smsgAddresses.end(),
                                 [&](const SecMsgKeyEntry& entry) { return entry.strAddress == strAddress; });
    if (it == smsgAddresses.end())
        return Result("Address not found.");
    static const char* const on[] = {"+", "on", "add", "a"};
    static const char* const off[] = {"-", "off", "rem", "r"};
    // Parsed before anything is written, so an unknown word leaves the entry as it was.
    const int nFlag = FlagWord(strOperation, on, off);
    if (nFlag < 0)
        return Result("Unknown operation.");
    (fRecv ? it->fRecv : it->fAnon) = nFlag == 1;

    Object result = Result("Success.");
    result.push_back(Pair("key", it->strAddress + " Receive " + (it->fRecv ? "on, " : "off,") + "Anon " +
                                     OnOff(it->fAnon)));
    return result;
}

// The common end of smsgsend and smsgsendanon. Zero from SecureMsgSend counts as sent; for any
// other code the number is dropped and only the text left in strError is passed on.
Value Send(const std::string& strFrom, const std::string& strTo, const std::string& strMessage)
{
    std::string strError;
    if (SecureMsgSend(strFrom, strTo, strMessage, strError) == 0)
        return Result("Sent.");
    Object result = Result("Send failed.");
    result.push_back(Pair("error", strError));
    return result;
}

// One record of a mailbox, decrypted for the own address it was filed under.
Value ShowRecord(const SecMsgStored& stored, bool fInbox)
{
    // The payload pointer and length below assume a full header: with fewer bytes the unsigned
    // subtraction would wrap round to a huge length. A record of exactly SECMSG_HEADER_BYTES
    // passes, with a payload of 0 bytes.
    if (stored.vchMessage.size() < SECMSG_HEADER_BYTES)
        return "Could not decrypt.";
    MessageData msg;
    const uint8_t* pHeader = stored.vchMessage.data();
    // The own address sits in a different field for each box: the recipient of a received message,
    // but the outbox address of a sent one, whose strAddrTo names the correspondent.
    if (SecureMsgDecrypt(false, fInbox ? stored.strAddrTo : stored.strAddrOutbox, pHeader,
                         pHeader + SECMSG_HEADER_BYTES,
                         (uint32_t)(stored.vchMessage.size() - SECMSG_HEADER_BYTES), msg) != 0)
        return "Could not decrypt.";
    Object message;
    if (fInbox)
        message.push_back(Pair("received", TimeText(stored.nTimeReceived)));
    message.push_back(Pair("sent", TimeText(msg.nTimeSent)));
    message.push_back(Pair("from", msg.strFromAddress));
    message.push_back(Pair("to", stored.strAddrTo));
    // The text ends at the first zero byte, or at the end of the buffer when there is none. The
    // bytes 'h', 'i', 0, 'x' give "hi", and a missing terminator does not cause a read beyond the
    // vector.
    const auto itEnd = std::find(msg.vchMessage.begin(), msg.vchMessage.end(), 0);
    message.push_back(Pair("text", std::string(msg.vchMessage.begin(), itEnd)));
    return message;
}

// Serves both mailboxes in one pass over the records whose keys carry the box's prefix. Erasures
// and changed flags are gathered in one batch, so they take effect together at TxnCommit. Without
// a parameter the inbox lists its unread messages and the outbox lists everything.
Value Mailbox(const Array& params, bool fHelp, bool fInbox)
{
    CWallet* const pwallet = WalletFor(fHelp);
    CheckUsage(fHelp, params, 0, 1,
               fInbox ? "smsginbox [all|unread|clear]\n"
                        "Decrypt and display all received messages.\n"
                        "Warning: clear will delete all messages."
                      : "smsgoutbox [all|clear]\n"
                        "Decrypt and display all sent messages.\n"
                        "Warning: clear will delete all sent messages.");
    RequireEnabled();
    RequireUnlocked(pwallet);
    const std::string strMode = params.size() > 0 ? params[0].get_str() : (fInbox ? "unread" : "all");
    const bool fClear = strMode == "clear";
    // False for the outbox whatever the word, so "unread" there falls through to the Unknown
    // answer.
    const bool fUnread = fInbox && strMode == "unread";
    if (!fClear && !fUnread && strMode != "all")
        return Unknown(fInbox ? "[all|unread|clear]." : "[all|clear].");

    const std::string strPrefix = fInbox ? "im" : "sm";
    LOCK(cs_smsgDB);
    SecMsgDB db;
    if (!db.Open("cr+"))
        throw std::runtime_error("Could not open DB.");
    // A LevelDB iterator reads the state at its creation, so the erasures and writes of the loops
    // below do not disturb the walk. Being declared after db, it is also destroyed before it.
    std::unique_ptr<leveldb::Iterator> it(db.pLevelDB->NewIterator(leveldb::ReadOptions()));
    uint8_t chKey[18];
    unsigned int nMessages = 0;
    db.TxnBegin();

    if (fClear) {
        // Only keys are fetched, so a record that could not be decrypted is erased and counted
        // like the others.
        while (db.NextSmesgKey(it.get(), strPrefix, chKey)) {
            db.EraseSmesg(chKey);
            nMessages++;
        }
        // Answering with the count of a batch that never reached the disk
        // would report messages deleted that are all still there.
        if (!db.TxnCommit())
            throw std::runtime_error("Could not write DB.");
        return Result(strprintf("Deleted %u messages.", nMessages));
    }

    Object result;
    SecMsgStored stored;
    while (db.NextSmesg(it.get(), strPrefix, chKey, stored)) {
        // Tested before ShowRecord, so messages already read cost no decryption.
        if (fUnread && !(stored.nStatus & SECMSG_STATUS_UNREAD))
            continue;
        // Each record that gets here adds a member and is counted, even one that fails to decrypt;
        // its value is then the plain text from ShowRecord instead of an object.
        result.push_back(Pair("message", ShowRecord(stored, fInbox)));
        if (fUnread) {
            // Only the unread bit is cleared and the other status bits are kept. The write goes
            // into the open batch.
            stored.nStatus &= ~SECMSG_STATUS_UNREAD;
            db.WriteSmesg(chKey, stored);
        }
        nMessages++;
    }
    if (fUnread && nMessages > 0) {
        // Else the same messages would show as unread again, the flags of
        // this listing lost.
        if (!db.TxnCommit())
            throw std::runtime_error("Could not write DB.");
    } else {
        // Reached when all messages were listed or none was unread. No record was written in
        // either case, so the batch has nothing to lose.
        db.TxnAbort();
    }
    result.push_back(Pair("result", strprintf(fInbox ? "%u messages shown." : "%u sent messages shown.", nMessages)));
    return result;
}

// Gives one object for each bucket, then the totals. The map key is both the bucket's name and the
// time shown. Message counts come from the index and sizes from the disk: with buckets of 3 and 2
// tokens and the second file missing, the totals say 5 messages but only the first file's size.
Value BucketStats() LOCKS_EXCLUDED(cs_smsg)
{
    Object result;
    uint32_t nBuckets = 0, nMessages = 0;
    uint64_t nBytes = 0;
    {
        LOCK(cs_smsg);
        for (const auto& item : smsgBuckets) {
            const SecMsgBucket& bucket = item.second;
            Object obj;
            obj.push_back(Pair("bucket", std::to_string(item.first)));
            obj.push_back(Pair("time", TimeText(item.first)));
            obj.push_back(Pair("no. messages", strprintf("%zu", bucket.setTokens.size())));
            obj.push_back(Pair("hash", strprintf("%u", bucket.nHash)));
            obj.push_back(Pair("last changed", TimeText(bucket.nTimeChanged)));
            const fs::path path = SecMsgBucketPath(item.first, false);
            // Only the absence of the file is an answer; any other error of
            // the test ends the command with its text.
            if (fs::exists(path)) {
                // The file can vanish between the test and this call, and file_size then throws.
                // Caught here, the error costs only this bucket its size, and nBytes is unchanged
                // because the addition comes after the call.
                try {
                    const uint64_t nSize = fs::file_size(path);
                    nBytes += nSize;
                    obj.push_back(Pair("file size", bytesReadable(nSize)));
                } catch (const fs::filesystem_error& e) {
                    obj.push_back(Pair("file size, error", e.what()));
                }
            } else if (bucket.setTokens.empty()) {
                // A bucket without tokens needs no file, so its absence is not put under the error
                // name; with tokens in the index it is.
                obj.push_back(Pair("file size", "Empty bucket."));
            } else {
                obj.push_back(Pair("file size, error", "File not found."));
            }
            result.push_back(Pair("bucket", obj));
            nBuckets++;
            nMessages += (uint32_t)bucket.setTokens.size();
        }
    }
    Object total;
    total.push_back(Pair("buckets", strprintf("%u", nBuckets)));
    total.push_back(Pair("messages", strprintf("%u", nMessages)));
    total.push_back(Pair("size", bytesReadable(nBytes)));
    result.push_back(Pair("total", total));
    return result;
}

// Files and index go under a single hold of cs_smsg, so no other holder of the lock sees one
// without the other. A file that is already gone raises nothing, since fs::remove just returns
// false for it.
Value DumpBuckets() LOCKS_EXCLUDED(cs_smsg)
{
    LOCK(cs_smsg);
    for (const auto& item : smsgBuckets) {
        try {
            fs::remove(SecMsgBucketPath(item.first, false));
        } catch (const fs::filesystem_error& e) {
            printf("Error removing bucket file %s.\n", e.what());
            SMSG_LOG("Error removing bucket file %s.\n", e.what());
        }
    }
    // Emptied only after the loop, which takes the file paths from the keys of this map.
    smsgBuckets.clear();
    return Result("Removed all buckets.");
}

} // namespace

// Messaging that already runs is an exception, but a start that fails is an ordinary answer, so a
// caller has to check both.
Value smsgenable(const Array& params, bool fHelp)
{
    CheckUsage(fHelp, params, 0, 0, "smsgenable \nEnable secure messaging.");
    if (fSecMsgEnabled)
        throw std::runtime_error("Secure messaging is already enabled.");
    return Result(SecureMsgEnable() ? "Enabled secure messaging." : "Failed to enable secure messaging.");
}

// Tests the flag itself instead of calling RequireEnabled, because the error text differs. A
// failed stop is returned as text.
Value smsgdisable(const Array& params, bool fHelp)
{
    CheckUsage(fHelp, params, 0, 0, "smsgdisable \nDisable secure messaging.");
    if (!fSecMsgEnabled)
        throw std::runtime_error("Secure messaging is already disabled.");
    return Result(SecureMsgDisable() ? "Disabled secure messaging." : "Failed to disable secure messaging.");
}

// Reads or changes the options for new addresses. The values are parsed words, and the answer
// shows the parsed value: "set newAddressAnon 0" answers "newAddressAnon = false".
Value smsgoptions(const Array& params, bool fHelp)
{
    CheckUsage(fHelp, params, 0, 3, "smsgoptions [list|set <optname> <value>]\nList and manage options.");
    const std::string strMode = params.size() > 0 ? params[0].get_str() : "list";

    if (strMode == "list") {
        Object result;
        LOCK(cs_smsg);
        result.push_back(Pair("option", std::string("newAddressRecv = ") + TrueFalse(smsgOptions.fNewAddressRecv)));
        result.push_back(Pair("option", std::string("newAddressAnon = ") + TrueFalse(smsgOptions.fNewAddressAnon)));
        result.push_back(Pair("result", "Success."));
        return result;
    }
    if (strMode == "set") {
        if (params.size() < 3) {
            Object result = Result("Too few parameters.");
            result.push_back(Pair("expected", "set <optname> <value>"));
            return result;
        }
        const std::string strOption = params[1].get_str();
        const std::string strValue = params[2].get_str();
        // Picks the option first, so that one parse and one write serve both. The write happens
        // only after the name and the value are recognised; a wrong call changes nothing.
        std::atomic<bool>* pfOption = nullptr;
        if (strOption == "newAddressRecv")
            pfOption = &smsgOptions.fNewAddressRecv;
        else if (strOption == "newAddressAnon")
            pfOption = &smsgOptions.fNewAddressAnon;
        else
            return Result("Option not found.");
        static const char* const on[] = {"+", "on", "true", "1"};
        static const char* const off[] = {"-", "off", "false", "0"};
        const int nValue = FlagWord(strValue, on, off);
        if (nValue < 0)
            return Result("Unknown value.");
        {
            LOCK(cs_smsg);
            *pfOption = nValue == 1;
        }
        Object result;
        result.push_back(Pair("set option", strOption + " = " + TrueFalse(nValue == 1)));
        return result;
    }
    return Unknown("smsgoption [list|set <optname> <value>]");
}

// Settles the mode word and leaves the work to the helpers. The usage check sets only an upper
// bound of 3, so the listing modes ignore further parameters.
Value smsglocalkeys(const Array& params, bool fHelp)
{
    CWallet* const pwallet = WalletFor(fHelp);
    static const char* const pszUsage =
        "smsglocalkeys [whitelist|all|wallet|recv <+/-> <address>|anon <+/-> <address>]\nList and manage keys.";
    CheckUsage(fHelp, params, 0, 3, pszUsage);
    RequireEnabled();
    const std::string strMode = params.size() > 0 ? params[0].get_str() : "whitelist";

    if (strMode == "whitelist" || strMode == "all")
        return ListLocalKeys(*pwallet, strMode == "all");
    if (strMode == "recv" || strMode == "anon")
        return SetAddressFlag(params, strMode == "recv");
    if (strMode == "wallet")
        return ListWalletKeys(*pwallet);
    return Unknown("smsglocalkeys [whitelist|all|wallet|recv <+/-> <address>|anon <+/-> <address>]");
}

// Unlike smsgscanbuckets it asks for no wallet, locked or not. The answer is made from the scan's
// return value, so the caller waits until that call is over.
Value smsgscanchain(const Array& params, bool fHelp)
{
    CheckUsage(fHelp, params, 0, 0, "smsgscanchain \nLook for public keys in the block chain.");
    RequireEnabled();
    return Result(SecureMsgScanBlockChain() ? "Scan Chain Completed." : "Scan Chain Failed.");
}

// Trying messages against the own addresses takes their private keys, which a locked wallet does
// not give out; hence the unlock test.
Value smsgscanbuckets(const Array& params, bool fHelp)
{
    CWallet* const pwallet = WalletFor(fHelp);
    CheckUsage(fHelp, params, 0, 0, "smsgscanbuckets \nForce rescan of all messages in the bucket store.");
    RequireEnabled();
    RequireUnlocked(pwallet);
    return Result(SecureMsgScanBuckets() ? "Scan Buckets Completed." : "Scan Buckets Failed.");
}

Value smsgaddkey(const Array& params, bool fHelp)
{
    CheckUsage(fHelp, params, 2, 2, "smsgaddkey <address> <pubkey>\nAdd address, pubkey pair to database.");
    RequireEnabled();
    const std::string strAddress = params[0].get_str();
    const std::string strPublicKey = params[1].get_str();

    // Both strings are passed on as given, and the checks are left to this call. Codes 2 to 5 have
    // their own reason below; any other nonzero code becomes "error."
    const int rv = SecureMsgAddAddress(strAddress, strPublicKey);
    if (rv == 0)
        return Result("Added public key to db.");
    const char* pszReason;
    switch (rv) {
    case 2:
        pszReason = "publicKey is invalid.";
        break;
    case 3:
        pszReason = "publicKey does not match address.";
        break;
    case 4:
        pszReason = "address is already in db.";
        break;
    case 5:
        pszReason = "address is invalid.";
        break;
    default:
        pszReason = "error.";
        break;
    }
    Object result = Result("Public key not added to db.");
    result.push_back(Pair("reason", pszReason));
    return result;
}

// Makes up to two lookups, the wallet by address text and then the key table by key id. The member
// name tells which one answered: "address in wallet" or "peer address in DB".
Value smsggetpubkey(const Array& params, bool fHelp)
{
    CheckUsage(fHelp, params, 1, 1,
               "smsggetpubkey <address>\n"
               "Return the base58 encoded compressed public key for an address.\n"
               "Tests localkeys first, then looks in public key db.\n");
    RequireEnabled();
    const std::string strAddress = params[0].get_str();

    const auto failed = [](const char* pszMessage) {
        Object result = Result("Failed.");
        result.push_back(Pair("message", pszMessage));
        return result;
    };
    std::string strPublicKey;
    const int rv = SecureMsgGetLocalPublicKey(strAddress, strPublicKey);
    if (rv == 0) {
        Object result = Result("Success.");
        result.push_back(Pair("address in wallet", strAddress));
        result.push_back(Pair("compressed public key", strPublicKey));
        return result;
    }
    if (rv == 2 || rv == 3)
        return failed("Invalid address.");
    // Code 4 alone goes on to the key table; everything else has been answered by now.
    if (rv != 4)
        return failed("Error.");

    // The table is searched by key id, so the address is decoded here; one that yields no key id
    // cannot be looked up.
    CKeyID keyID;
    if (!CtavrincoinAddress(strAddress).GetKeyID(keyID))
        return failed("Invalid address.");
    CPubKey pubKey;
    const int rvStored = SecureMsgGetStoredKey(keyID, pubKey);
    if (rvStored == 2)
        return failed("Address not found in wallet or db.");
    if (rvStored != 0)
        return failed("Error, GetStoredKey().");
    // Checked before encoding, because the answer names the key as compressed.
    if (!pubKey.IsValid() || !pubKey.IsCompressed())
        return failed("Invalid address.");
    Object result = Result("Success.");
    result.push_back(Pair("peer address in DB", strAddress));
    result.push_back(Pair("compressed public key", EncodeBase58(pubKey.begin(), pubKey.end())));
    return result;
}

// The pointer from WalletFor is dropped, as only its refusal on a node without a wallet matters
// here. The wallet's lock state is not tested; what SecureMsgSend objects to comes back as "Send
// failed."
Value smsgsend(const Array& params, bool fHelp)
{
    WalletFor(fHelp);
    CheckUsage(fHelp, params, 3, 3,
               "smsgsend <addrFrom> <addrTo> <message>\nSend an encrypted message from addrFrom to addrTo.");
    RequireEnabled();
    const std::string strFrom = params[0].get_str();
    const std::string strTo = params[1].get_str();
    const std::string strMessage = params[2].get_str();
    return Send(strFrom, strTo, strMessage);
}

// The word "anon" stands in the sender's place, so smsgsend with "anon" as addrFrom makes the same
// call.
Value smsgsendanon(const Array& params, bool fHelp)
{
    WalletFor(fHelp);
    CheckUsage(fHelp, params, 2, 2, "smsgsendanon <addrTo> <message>\nSend an anonymous encrypted message to addrTo.");
    RequireEnabled();
    const std::string strTo = params[0].get_str();
    const std::string strMessage = params[1].get_str();
    return Send("anon", strTo, strMessage);
}

// Differs from smsgoutbox only in the flag, which picks the key prefix, the default mode and
// whether "unread" is a mode.
Value smsginbox(const Array& params, bool fHelp)
{
    return Mailbox(params, fHelp, true);
}

Value smsgoutbox(const Array& params, bool fHelp)
{
    return Mailbox(params, fHelp, false);
}

// Without a parameter it takes the reading mode, so files are removed only when "dump" is spelled
// out.
Value smsgbuckets(const Array& params, bool fHelp)
{
    CheckUsage(fHelp, params, 0, 1, "smsgbuckets [stats|dump]\nDisplay some statistics.");
    RequireEnabled();
    const std::string strMode = params.size() > 0 ? params[0].get_str() : "stats";
    if (strMode == "stats")
        return BucketStats();
    if (strMode == "dump")
        return DumpBuckets();
    return Unknown("[stats|dump].");
}
