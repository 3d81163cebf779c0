/*
 * Turns one text into two encrypted records: one queued for the recipient and one kept for the
 * sender's own outbox. Wallet state and text length are checked before any encryption. The
 * recipient's copy is then encrypted, flattened into a record and written under cs_smsgDB. The
 * outbox copy is tried only once that write has succeeded, so the outbox gains no record for a
 * message that was never queued. Both copies take the same path: encrypt, fill the record, derive
 * the key from its bytes, write.
 */
#include "smsgsend.h"

#include "base58.h"
#include "destination.h"
#include "smsgdb.h"
#include "smsgencrypt.h"
#include "smsgstate.h"
#include "wallet.h"

#include <exception>

// Being const, this would be local to this file without the extern declaration in the included
// header.
const char* const SMSG_NO_WALLET_ERROR = "Wallet is disabled, secure messages cannot be sent.";

namespace {

// Takes the codes of SecureMsgEncrypt; SecureMsgSend also passes 2 and 8 for its own size and
// buffer failures. A code without a case, such as 1, gives the default text.
std::string EncryptErrorText(int rv)
{
    switch (rv) {
    case 2:
        return "Message is too long.";
    case 3:
        return "Invalid addressFrom.";
    case 4:
        return "Invalid addressTo.";
    case 5:
        return "Could not get public key for addressTo.";
    case 6:
        return "ECDH_compute_key failed.";
    case 7:
        return "Could not get private key for addressFrom.";
    case 8:
        return "Could not allocate memory.";
    case 9:
        return "Could not compress message data.";
    case 10:
        return "Could not generate MAC.";
    case 11:
        return "Encrypt failed.";
    default:
        return "Unspecified Error.";
    }
}

// The stored form of the message, header and payload, into the record;
// false (logged under the record's name) when the buffer cannot be had.
bool FillRecord(SecMsgStored& stored, const SecureMessage& smsg, const char* pszRecord)
{
    const size_t nSize = SECMSG_HEADER_BYTES + smsg.nPayloadSize;
    try {
        stored.vchMessage.resize(nSize);
    } catch (const std::exception& e) {
        SMSG_LOG("%s.vchMessage.resize %u threw: %s.\n", pszRecord, (unsigned int)nSize, e.what());
        return false;
    }
    memcpy(stored.vchMessage.data(), smsg.Header(), SECMSG_HEADER_BYTES);
    // An empty payload may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (smsg.nPayloadSize)
        memcpy(stored.vchMessage.data() + SECMSG_HEADER_BYTES, smsg.pPayload, smsg.nPayloadSize);
    return true;
}

// The first owned address-book entry whose address text parses, or "None".
std::string OutboxAddress(CWallet& wallet)
{
    // Held while the address book is walked; the address is returned as a copy, so the caller
    // encrypts without this lock.
    LOCK(wallet.cs_wallet);
    for (const auto& entry : wallet.mapAddressBook) {
        if (::IsMine(wallet, entry.first) == MINE_NO)
            continue;
        const std::string strAddress = CtavrincoinAddress(entry.first).ToString();
        CtavrincoinAddress coinAddress;
        // Parsing serves only as a test, and an entry that fails it is passed over for the next
        // owned one.
        if (coinAddress.SetString(strAddress))
            return strAddress;
    }
    return "None";
}

} // namespace

int SecureMsgSend(const std::string& addressFrom, const std::string& addressTo, const std::string& message,
                  std::string& strError)
{
    SMSG_DEBUG("SecureMsgSend(%s, %s, ...)\n", addressFrom.c_str(), addressTo.c_str());

    CWallet* pwallet = pwalletMain;
    if (!pwallet) {
        strError = SMSG_NO_WALLET_ERROR;
        SMSG_LOG("%s\n", strError.c_str());
        return 1;
    }
    // Tested before addressFrom is looked at, so a locked wallet refuses "anon" messages too.
    if (pwallet->IsLocked()) {
        strError = "Wallet is locked, wallet must be unlocked to send and recieve messages.";
        SMSG_LOG("%s\n", strError.c_str());
        return 1;
    }
    // The limit counts bytes, not characters: 2049 characters of two bytes each make 4098 and are
    // refused, while exactly 4096 bytes pass.
    if (message.size() > SECMSG_MAX_TEXT_BYTES) {
        strError = strprintf("Message is too long, %u > %u", (unsigned int)message.size(),
                             (unsigned int)SECMSG_MAX_TEXT_BYTES);
        SMSG_LOG("Message is too long, %u.\n", (unsigned int)message.size());
        return 1;
    }

    SecureMessage smsg;
    int rv = SecureMsgEncrypt(smsg, addressFrom, addressTo, message);
    if (rv != 0) {
        SMSG_LOG("SecureMsgSend(), encrypt for recipient failed.\n");
        strError = EncryptErrorText(rv);
        return rv;
    }
    // Peers score a larger payload as a bad message.
    if (smsg.nPayloadSize > SECMSG_MAX_PAYLOAD_BYTES) {
        SMSG_LOG("SecureMsgSend(), encrypted payload of %u bytes is too large.\n", smsg.nPayloadSize);
        strError = EncryptErrorText(2);
        return 2;
    }

    SecMsgStored smsgSQ;
    smsgSQ.nTimeReceived = GetTime();
    smsgSQ.strAddrTo = addressTo;
    if (!FillRecord(smsgSQ, smsg, "smsgSQ")) {
        strError = EncryptErrorText(8);
        return 8;
    }
    uint8_t chKey[18];
    // The key is taken from the record's bytes, so FillRecord has to run first.
    SecMsgStoredKey("qm", smsgSQ.vchMessage, chKey);
    {
        // This scope ends before OutboxAddress takes the wallet's lock, which comes earlier in the
        // lock order.
        LOCK(cs_smsgDB);
        SecMsgDB dbSendQueue;
        std::string strNotQueued;
        if (!dbSendQueue.Open("cw"))
            strNotQueued = "Could not open DB.";
        else if (!dbSendQueue.WriteSmesg(chKey, smsgSQ))
            strNotQueued = "Could not write DB: " + dbSendQueue.strWriteError;
        if (!strNotQueued.empty()) {
            strError = strNotQueued;
            SMSG_LOG("SecureMsgSend(), message not queued: %s\n", strError.c_str());
            return 1;
        }
    }

    SMSG_DEBUG("Encrypting message for outbox.\n");
    const std::string addressOutbox = OutboxAddress(*pwallet);
    if (addressOutbox == "None") {
        SMSG_LOG("Warning: SecureMsgSend() could not find an address to encrypt outbox message with.\n");
    } else {
        SMSG_DEBUG("Encrypting a copy for outbox, using address %s\n", addressOutbox.c_str());
        SecureMessage smsgForOutbox;
        rv = SecureMsgEncrypt(smsgForOutbox, addressFrom, addressOutbox, message);
        // The recipient's copy is already queued, so this failure leaves the result at 0.
        if (rv != 0) {
            SMSG_LOG("SecureMsgSend(), encrypt for outbox failed, %d.\n", rv);
        } else {
            SecMsgStored smsgOutbox;
            smsgOutbox.nTimeReceived = GetTime();
            // This copy is encrypted to addressOutbox, so the real recipient is noted beside it in
            // the record.
            smsgOutbox.strAddrTo = addressTo;
            smsgOutbox.strAddrOutbox = addressOutbox;
            if (!FillRecord(smsgOutbox, smsgForOutbox, "smsgOutbox")) {
                strError = EncryptErrorText(8);
                return 8;
            }
            SecMsgStoredKey("sm", smsgOutbox.vchMessage, chKey);
            LOCK(cs_smsgDB);
            SecMsgDB dbOutbox;
            // The signal is raised only after a successful write.
            if (dbOutbox.Open("cw") && dbOutbox.WriteSmesg(chKey, smsgOutbox))
                NotifySecMsgOutboxChanged(smsgOutbox);
        }
    }

    SMSG_DEBUG("Secure message queued for sending to %s.\n", addressTo.c_str());
    return 0;
}
