#ifndef TAVRIN_SMSGTHREADS_H
#define TAVRIN_SMSGTHREADS_H

// Running the messaging engine: its start at process start and its stop at
// shutdown, switching it on and off at run time, and its three threads in
// threadGroupSmsg: "smsg" drops buckets older than 48 hours and times bucket
// locks out every 30 seconds; "smsg-pow" finds the proof of work of queued
// outgoing messages every 2 seconds and puts them in the bucket store;
// "smsg-key" writes the keys of blocks from peers into the key table
// (smsgkeyqueue.h) once a batch's worth waits or the oldest has waited 1 s.
//
// The threads never take cs_main or the wallet's lock (keys come through the
// key store's own lock), so they are stopped without deadlock under the
// locks an RPC command holds; they are stopped while the stopping thread
// holds no engine lock.

#include "smsgstate.h"
#include "sync.h"

// Reads smsg.ini (the wallet's own addresses when it lists none), scans the
// chain for keys with fScanChain, rebuilds the bucket index from the files,
// files what waits in the wallet-locked files while the wallet is unlocked
// (SecureMsgFileAgain) and starts the threads. False, doing nothing, with
// fDontStart.
bool SecureMsgStart(bool fDontStart, bool fScanChain);
// Writes smsg.ini, stops and joins the threads, writes the keys of blocks
// still waiting and closes the message database. False when messaging was
// not running.
bool SecureMsgShutdown();

// At run time. Enabling rereads smsg.ini, rebuilds the index from the files,
// files what waits as the start does, starts the threads and sends every peer smsgPing and smsgPong; disabling
// writes smsg.ini, stops the threads, forgets the index and the address list,
// sends smsgDisabled to the messaging peers, writes the waiting keys and
// closes the database. False (logged) when already in that state.
bool SecureMsgEnable();
bool SecureMsgDisable();

// The thread bodies; each returns once messaging is off or it is
// interrupted.
void ThreadSecureMsg();
void ThreadSecureMsgPow();
void ThreadSecureMsgKeys();

// One pass of each thread's loop, for the threads and for tests.
// Housekeeping: expired buckets go with both their files, and each lock
// counts down a pass; a lock at 0 has its peer ignored for 90 s and told so
// (smsgIgnore), and what it was asked to show forgotten. Then what could not
// be filed is filed again (SecureMsgFileAgain).
void SecureMsgHousekeeping() LOCKS_EXCLUDED(cs_smsg);
// Proof of work: every queued message ("qm") gets its proof of work and is
// stored in its bucket, tried against the own addresses, and only then taken
// off the queue; a message found stored already (the erase did not happen)
// is only taken off. One past 48 h in the queue is dropped as an error.
void SecureMsgPowPass() LOCKS_EXCLUDED(cs_smsg, cs_smsgDB);

#endif // TAVRIN_SMSGTHREADS_H
