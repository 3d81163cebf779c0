#ifndef TAVRIN_SMSGSEND_H
#define TAVRIN_SMSGSEND_H

// Writing a message: it is encrypted for the recipient and queued ("qm") for
// the proof-of-work thread, which finishes it and releases it to the
// network; a second copy, encrypted to the first own address of the address
// book, is kept in the outbox ("sm").

#include <string>

// The refusal of a node that runs without a wallet.
extern const char* const SMSG_NO_WALLET_ERROR;

// Sends message from addressFrom (an own address, or "anon") to addressTo.
// 0 queued (the outbox copy may still be missing: it is only logged);
// 1 refused or not queued: no wallet, the wallet is locked, the text is
// longer than 4096 bytes, or the database could not be opened ("Could not
// open DB.") or written ("Could not write DB: " and LevelDB's reason); 2 to 11 SecureMsgEncrypt's code for the recipient,
// 2 also when the encrypted payload would be larger than peers accept and 8
// when a record buffer could not be had. strError is set on every failure. Takes cs_smsgDB around
// each of its two writes (recursive: callers may hold it) and, after the
// first, raises NotifySecMsgOutboxChanged with it held. Does not look at
// fSecMsgEnabled: a message sent while messaging is off waits in the queue.
int SecureMsgSend(const std::string& addressFrom, const std::string& addressTo, const std::string& message,
                  std::string& strError);

#endif // TAVRIN_SMSGSEND_H
