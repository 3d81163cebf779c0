/*
 * Turns stored records into rows: a loader thread copies the inbox and outbox records under the
 * store's lock, then opens them one at a time and hands the rows on in batches. The stop flag is
 * looked at between records in both passes, so the destructor need not wait for the whole store.
 * The model calls the same opening function directly for a message that has just arrived.
 */
#include "gui/messageloader.h"

#include "gui/messagehtml.h"

#include "smsgdb.h"
#include "smsgencrypt.h"
#include "smsgmessage.h"
#include "sync.h"
#include "util.h"

#include <cstring>
#include <memory>

bool OpenStoredMessage(const SecMsgStored& smsg, int direction, const std::vector<unsigned char>& key,
                       MessageRow& row)
{
    // A record too short to hold a header is damaged: it opens for nobody.
    if (smsg.vchMessage.size() < SECMSG_HEADER_BYTES)
        return false;
    // The wallet's own address, with which the record is opened: the recipient's for an inbox
    // message, the outbox address for one sent, though its row still shows strAddrTo.
    const std::string& strOwn = direction == MessageRow::Incoming ? smsg.strAddrTo : smsg.strAddrOutbox;
    MessageData msg;
    const uint8_t* pHeader = smsg.vchMessage.data();
    if (SecureMsgDecrypt(false, strOwn, pHeader, pHeader + SECMSG_HEADER_BYTES,
                         (uint32_t)(smsg.vchMessage.size() - SECMSG_HEADER_BYTES), msg) != 0)
        return false;

    // Filled only once the decryption has succeeded, so a false return leaves the caller's row as
    // it was.
    row.key = key;
    row.direction = direction;
    row.toAddress = QString::fromStdString(smsg.strAddrTo);
    row.fromAddress = QString::fromStdString(msg.strFromAddress);
    row.sentDateTime = QDateTime::fromTime_t((uint32_t)msg.nTimeSent);
    row.receivedDateTime = QDateTime::fromTime_t((uint32_t)smsg.nTimeReceived);
    const char* pText = (const char*)msg.vchMessage.data();
    // The text ends at the first zero byte, or at the vector's end when it holds none: "hi" and a
    // zero, three bytes, give a length of 2.
    row.message = QString::fromUtf8(pText, (int)strnlen(pText, msg.vchMessage.size()));
    row.html = FilterMessageHtml(row.message);
    return true;
}

namespace {

struct StoredWithKey {
    std::vector<unsigned char> key;
    SecMsgStored stored;
    int direction;
};

} // namespace

MessageLoader::MessageLoader(Deliver deliverIn) : deliver(std::move(deliverIn))
{
    thread = std::thread(&MessageLoader::Run, this);
}

MessageLoader::~MessageLoader()
{
    // Must not run on the loader's own thread, which cannot join itself.
    fStop = true;
    thread.join();
}

void MessageLoader::Run()
{
    RenameThread("tavrin-msgload");
    // Set before the last call is made, so that an exception out of that call does not bring a
    // second one from the handler below.
    bool fDone = false;
    try {
        // The store is read under its lock; the decryption, which takes the
        // wallet's, comes after it is released.
        std::vector<StoredWithKey> records;
        {
            LOCK(cs_smsgDB);
            SecMsgDB db;
            if (!db.Open("cr+")) {
                fDone = true;
                deliver({}, true);
                return;
            }
            for (const char* pszFolder : {"im", "sm"}) {
                std::unique_ptr<leveldb::Iterator> it(db.pLevelDB->NewIterator(leveldb::ReadOptions()));
                uint8_t chKey[18];
                StoredWithKey record;
                record.direction = std::strcmp(pszFolder, "im") == 0 ? MessageRow::Incoming : MessageRow::Outgoing;
                while (!fStop && db.NextSmesg(it.get(), pszFolder, chKey, record.stored)) {
                    record.key.assign(chKey, chKey + sizeof(chKey));
                    records.push_back(record);
                }
            }
        }
        std::vector<MessageRow> batch;
        for (const StoredWithKey& record : records) {
            if (fStop)
                return;
            MessageRow row;
            if (!OpenStoredMessage(record.stored, record.direction, record.key, row))
                continue;
            batch.push_back(std::move(row));
            // Seventy rows go as 32, 32 and a last call of 6; sixty-four go as 32, 32 and an empty
            // last call.
            if (batch.size() >= BATCH_ROWS) {
                deliver(std::move(batch), false);
                batch.clear();
            }
        }
        if (!fStop) {
            fDone = true;
            deliver(std::move(batch), true);
        }
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "tavrin-msgload");
        // The rows so far stay; the load ends there.
        if (!fDone && !fStop)
            deliver({}, true);
    }
}
