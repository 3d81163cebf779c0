#ifndef TAVRIN_GUI_MESSAGELOADER_H
#define TAVRIN_GUI_MESSAGELOADER_H

// The stored messages the wallet's keys open, read and decrypted on a thread
// of its own: a decryption takes about a millisecond, so a store of ten
// thousand kept the window from drawing for seconds. Nothing here touches a
// model or a widget; the rows go to whoever started the load.

#include "gui/messagemodel.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// A row from a stored record, with everything but its label (which the
// address book on the GUI thread gives); false when the wallet cannot open
// it (a wrong key, a damaged record, a locked wallet). Any thread.
bool OpenStoredMessage(const SecMsgStored& smsg, int direction, const std::vector<unsigned char>& key,
                       MessageRow& row);

class MessageLoader
{
public:
    // At most this many rows are handed over at once, so the GUI thread
    // places a few at a time between drawing.
    static const size_t BATCH_ROWS = 32;

    // Called on the loader's thread with the next rows, in store order (the
    // inbox, then the outbox); the last call has fDone true and may bring no
    // rows. A store that cannot be opened gives that last call alone; a
    // loader stopped before the end makes no last call.
    using Deliver = std::function<void(std::vector<MessageRow>&& rows, bool fDone)>;

    // Starts the thread (tavrin-msgload), which reads the inbox and outbox
    // under cs_smsgDB, releases it, then decrypts record by record. It holds
    // the records read, as many as the store, until it ends; a batch handed
    // over waits for the GUI thread no longer than that thread is busy.
    explicit MessageLoader(Deliver deliver);
    // Stops after the record being decrypted, then waits for the thread; no
    // call of deliver runs or follows after it returns.
    ~MessageLoader();

    MessageLoader(const MessageLoader&) = delete;
    MessageLoader& operator=(const MessageLoader&) = delete;

private:
    Deliver deliver;
    std::atomic<bool> fStop{false};
    std::thread thread;

    void Run();
};

#endif // TAVRIN_GUI_MESSAGELOADER_H
