#ifndef TAVRIN_SMSGSCAN_H
#define TAVRIN_SMSGSCAN_H

// Where the public keys come from and which messages are ours. A message can
// only be written to an address whose key is known: the key table fills from
// the compressed keys that spend coins in blocks (each block the chain takes
// from a peer, and on request the whole chain), from signed messages and by
// hand. Every new message is tried against the own receiving addresses, and
// one that opens is filed in the inbox ("im"); while the wallet is locked it
// waits in its bucket's wallet-locked file until the unlock.
//
// Lock order: cs_main, the wallet's lock, cs_smsg, cs_smsgDB, the key
// store's lock. Nothing here takes the wallet's lock (cs_wallet).

#include "smsgdb.h"
#include "smsgstate.h"
#include "sync.h"
#include "ui_interface.h"

#include <cstdint>
#include <string>

class CBlock;
class CBlockIndex;
class CWallet;

// Adds to the key table the first compressed key pushed by each input of the
// block's standard transactions and by the second output of its coin stake,
// and counts: transactions, elements (inputs and coin-stake outputs looked
// at), keys new to the table, keys it held already.
void ScanBlockForPublicKeys(const CBlock& block, SecMsgDB& addrpkdb, uint32_t& nTransactions, uint32_t& nElements,
                            uint32_t& nPubKeys, uint32_t& nDuplicates) EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_smsgDB);

// A block received from a peer: its keys are handed to the queue of keys
// waiting for their write (smsgkeyqueue.h), but only when the chain took the
// block into its index (a refused block adds none) and the option
// scanIncoming is on. It waits for no database: the block path calls it
// under cs_main. False when the queue dropped keys (full, or messaging off).
bool SecureMsgScanBlock(const CBlock& block) LOCKS_EXCLUDED(cs_smsgDB);

// Scans the best chain from pindexStart to the tip in one batch. False when
// the message database does not open or the batch's write fails.
bool ScanChainForPublicKeys(CBlockIndex* pindexStart) EXCLUSIVE_LOCKS_REQUIRED(cs_main) LOCKS_EXCLUDED(cs_smsgDB);
// The whole chain from the genesis block, holding cs_main for the scan; false
// when cs_main is busy (it is only tried), the chain is not loaded, the scan
// threw, the database does not open or its write fails.
bool SecureMsgScanBlockChain();

// Tries a message against the own receiving addresses, in list order: an
// address with fAnon takes any message its key opens, one without takes only
// signed ones, and the first address that opens it ends the search. Ours, it
// is filed in the inbox unless held there already, and with fReportToGui
// NotifySecMsgInboxChanged is raised. 0 tried (filed or not; also without a
// wallet, where nothing is ours); 3 the wallet is locked and the message was
// put in its wallet-locked file; 1 that failed, or the filing did.
int SecureMsgScanMessage(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload, bool fReportToGui);

// The inbox key under which this very record is filed: another message
// under its token takes a key of its own, not the one the record's bytes
// give. False when no key holds it (erased since) or the database does not
// open.
bool SecureMsgFiledInboxKey(const SecMsgStored& stored, uint8_t chKey[18]) LOCKS_EXCLUDED(cs_smsgDB);

// Files a message just stored in its bucket, as SecureMsgScanMessage with
// fReportToGui does, and returns its result. Peers do not offer a message
// held again, so one whose filing failed (1: the database would not open or
// write) is kept to be filed again: in its bucket's wallet-locked file, or in
// memory (at most 256, the oldest dropped) when that write fails too.
int SecureMsgFileNew(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload);
// Files again what SecureMsgFileNew kept: those in memory, and, while the
// wallet is unlocked, the wallet-locked files (SecureMsgWalletUnlocked) when a
// filing failed since they were last read, or always with fStart. The
// housekeeping pass calls it, and the engine's start with fStart.
void SecureMsgFileAgain(bool fStart);
// Forgets, with a log line, what waits in memory to be filed (messaging
// switched off or stopped).
void SecureMsgForgetUnfiled();

// Tries every message of the bucket files again (nothing filed twice, no
// signal, files and index unchanged); drops the files more than 48 h old.
// False when messaging is off, there is no wallet or it is locked, or the
// store folder is missing.
bool SecureMsgScanBuckets();

// After an unlock: the messages of the wallet-locked files are tried and each
// file read to its end is deleted; one whose reading stopped at damage, or
// one of whose messages could not be filed, is kept for the next unlock (the
// latter also for the next SecureMsgFileAgain). Each message newly filed is
// raised (NotifySecMsgInboxChanged): it arrived while the wallet was locked
// and is new to the user. Raises NotifySecMsgWalletUnlocked once at the end
// of the walk. 0 done (also when messaging is off or there is no store); 1
// the wallet is still locked (or locked again during the walk), a file could
// not be deleted or a buffer could not be had, which stops the walk without
// the signal.
int SecureMsgWalletUnlocked();

// An address of the wallet: a new one joins smsgAddresses with the flags of
// the options newAddressRecv and newAddressAnon, a deleted one leaves it. 0.
int SecureMsgWalletKeyChanged(const std::string& strAddress, const std::string& strLabel, ChangeType nMode);

// Has the wallet's address-book changes of own addresses reach
// SecureMsgWalletKeyChanged, until SecureMsgDisconnectWallet. Null: nothing.
void SecureMsgConnectWallet(CWallet* pwallet);
void SecureMsgDisconnectWallet();

#endif // TAVRIN_SMSGSCAN_H
