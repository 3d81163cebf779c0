#ifndef TAVRIN_TEST_LIB_GUI_MESSAGEFIXTURES_H
#define TAVRIN_TEST_LIB_GUI_MESSAGEFIXTURES_H

// Secure messages for the window's tests, made and filed here as the engine
// files them, without its proof of work or a peer.

#include "gui/messagemodel.h"
#include "test/lib/gui/guinode.h"

#include "smsgbuckets.h"
#include "smsgdb.h"
#include "smsgencrypt.h"
#include "smsgmessage.h"
#include "smsgstate.h"
#include "sync.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A stored record of text from addressFrom (an own address, or "anon")
// encrypted to the own address addressKey, filed at nTimeReceived. An inbox
// record names addressKey as its recipient; an outbox copy (strRecipient
// set) names strRecipient and keeps addressKey as the address it is
// encrypted to.
inline SecMsgStored MessageRecord(const std::string& addressFrom, const std::string& addressKey,
                                  const std::string& text, int64_t nTimeReceived,
                                  const std::string& strRecipient = std::string())
{
    SecureMessage msg;
    EXPECT_EQ(SecureMsgEncrypt(msg, addressFrom, addressKey, text), 0) << addressFrom << " to " << addressKey;
    SecMsgStored stored;
    stored.nTimeReceived = nTimeReceived;
    stored.nStatus = strRecipient.empty() ? SECMSG_STATUS_UNREAD : 0;
    stored.strAddrTo = strRecipient.empty() ? addressKey : strRecipient;
    stored.strAddrOutbox = strRecipient.empty() ? std::string() : addressKey;
    stored.vchMessage.assign(msg.Header(), msg.Header() + SECMSG_HEADER_BYTES);
    if (msg.nPayloadSize)
        stored.vchMessage.insert(stored.vchMessage.end(), msg.pPayload, msg.pPayload + msg.nPayloadSize);
    return stored;
}

// The record's key in a folder ("im", "sm").
inline std::vector<unsigned char> RecordKey(const char* pszFolder, const SecMsgStored& stored)
{
    uint8_t chKey[18];
    SecMsgStoredKey(pszFolder, stored.vchMessage, chKey);
    return std::vector<unsigned char>(chKey, chKey + sizeof(chKey));
}

// Files the record under its key in the folder; false when the store refuses.
// A message reaches the inbox or outbox only through the bucket store, so its
// folder is made too (the engine's unlock notice waits for it).
inline bool FileRecord(const char* pszFolder, const SecMsgStored& stored)
{
    boost::system::error_code ec;
    boost::filesystem::create_directories(SecMsgStoreDir(), ec);
    const std::vector<unsigned char> key = RecordKey(pszFolder, stored);
    LOCK(cs_smsgDB);
    SecMsgDB db;
    return db.Open("cw") && db.WriteSmesg(key.data(), stored);
}

// Whether a record is filed under the key.
inline bool RecordFiled(const std::vector<unsigned char>& key)
{
    LOCK(cs_smsgDB);
    SecMsgDB db;
    return db.Open("cw") && db.ExistsSmesg(key.data());
}

// Handles events until the model's load of the store has ended (a minute at
// most, for a store of a few messages on a loaded machine).
inline bool WaitForLoad(const MessageModel& model)
{
    return WaitWithEvents([&] { return !model.loading(); });
}

#endif // TAVRIN_TEST_LIB_GUI_MESSAGEFIXTURES_H
