#ifndef TAVRIN_BENCH_MESSAGEBENCH_H
#define TAVRIN_BENCH_MESSAGEBENCH_H

// What the message model's and page's benchmarks share: stored messages
// made and filed as the engine files them, and the event loop run until a
// model's load of the store has ended.

#include "gui/messagemodel.h"

#include "smsgbench.h"

#include "smsgdb.h"
#include "smsgencrypt.h"
#include "smsgmessage.h"
#include "sync.h"

#include <QCoreApplication>

#include <cstdlib>
#include <string>
#include <vector>

namespace messagebench {

// A record of text from the own address strFrom to the own address strTo.
inline SecMsgStored Record(const std::string& strFrom, const std::string& strTo, const std::string& text,
                           int64_t nTimeReceived)
{
    SecureMessage msg;
    if (SecureMsgEncrypt(msg, strFrom, strTo, text) != 0)
        abort();
    SecMsgStored stored;
    stored.nTimeReceived = nTimeReceived;
    stored.strAddrTo = strTo;
    stored.vchMessage.assign(msg.Header(), msg.Header() + SECMSG_HEADER_BYTES);
    stored.vchMessage.insert(stored.vchMessage.end(), msg.pPayload, msg.pPayload + msg.nPayloadSize);
    return stored;
}

// Files the records in the inbox, in one transaction.
inline void FileInbox(const std::vector<SecMsgStored>& records)
{
    LOCK(cs_smsgDB);
    SecMsgDB db;
    if (!db.Open("cw") || !db.TxnBegin())
        abort();
    for (const SecMsgStored& record : records) {
        uint8_t chKey[18];
        SecMsgStoredKey("im", record.vchMessage, chKey);
        if (!db.WriteSmesg(chKey, record))
            abort();
    }
    if (!db.TxnCommit())
        abort();
}

inline void WaitForLoad(const MessageModel& model)
{
    while (model.loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace messagebench

#endif // TAVRIN_BENCH_MESSAGEBENCH_H
