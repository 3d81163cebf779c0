#ifndef TAVRIN_SMSGBUCKETS_H
#define TAVRIN_SMSGBUCKETS_H

// The bucket store: every valid message of the last 48 hours, whoever it is
// for, cut into buckets of ten minutes of message time. Each bucket is one
// append-only file "<time>_01.dat" in the folder smsgStore of the network's
// data directory and an entry of the index smsgBuckets (smsgstate.h): one
// token per message and a hash over them, which peers compare. Messages that
// arrive while the wallet is locked also wait in "<time>_01_wl.dat", which is
// never indexed nor served.
//
// A file is records back to back, each the 104-byte header and the payload
// its nPayloadSize gives, with nothing before, between or after them; a
// record's position is its token's nOffset. A record whose size field is
// above SECMSG_MAX_PAYLOAD_BYTES is damage: no reader sizes a buffer from it.
// Only records that validate are indexed and served; the rebuild reads on
// past damage to the next record that validates.

#include "smsgmessage.h"
#include "smsgstate.h"
#include "sync.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

static const int64_t SECMSG_BUCKET_SECONDS = 600;
// Seconds a message is kept (48 hours).
static const int64_t SMSG_RETENTION = 172800;
// Seconds a message time may lie ahead of the local clock.
static const int64_t SECMSG_FUTURE_MARGIN = 60;

// The bucket of a message time: the time divided by 600 (truncating toward
// zero) times 600.
inline int64_t SecMsgBucketTime(int64_t nTimestamp)
{
    return (nTimestamp / SECMSG_BUCKET_SECONDS) * SECMSG_BUCKET_SECONDS;
}

// The folder smsgStore of the network's data directory.
boost::filesystem::path SecMsgStoreDir();
// The path of a bucket's file, or of its wallet-locked file.
boost::filesystem::path SecMsgBucketPath(int64_t nBucket, bool fWalletLocked);
// The time a store file's name starts with: the decimal text before its first
// "_" (an optional "-", then digits only, in range). False for any other name.
bool SecMsgFileTime(const std::string& strFileName, int64_t& nTimeOut);

// The regular files of the store folder, listed before a walk removes any.
std::vector<boost::filesystem::path> SecMsgStoreFiles();

// What a walk over the store makes of one of its files at time now.
enum class SecMsgStoreFileKind {
    SKIPPED,       // no "_", a name that does not start with a time (logged, left alone), or dropped
    BUCKET,        // "<time>_01.dat"
    WALLET_LOCKED, // "<time>_01_wl.dat"
};
// A file whose time is more than 172800 s before now is deleted, logging
// pszDropped (a format taking the file name) and any failure to delete it.
SecMsgStoreFileKind SecMsgSortStoreFile(const boost::filesystem::path& path, int64_t now, const char* pszDropped,
                                        int64_t& nFileTimeOut);

// The bucket files for a walk over the store at time now, in listing order,
// each with its time. Every ".dat" file counts in nFiles; the expired ones
// are deleted, those whose name has no time logged and left alone, and the
// wallet-locked ones passed over.
std::vector<std::pair<boost::filesystem::path, int64_t> > SecMsgBucketFiles(int64_t now, unsigned int& nFiles);

// Writes the records' bytes; fwrite unless a test puts a failing one here.
extern size_t (*pSecMsgFileWrite)(const void* ptr, size_t size, size_t count, FILE* fp);

// Reads the next record's header from fp: 0 read; 1 the file ends before it
// (no byte of it present); 2 a short header or a size field above
// SECMSG_MAX_PAYLOAD_BYTES, logged, which ends the file. pszWhere names the
// reader in the damage line.
int SecMsgReadRecordHeader(FILE* fp, uint8_t* pHeader, const char* pszWhere);

// The digest of a message (SecMsgToken::nDigest).
uint64_t SecMsgDigest(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload);

// Appends the message to its bucket's file and its token to the bucket
// (created when missing), hashing the bucket at once with fUpdateBucket (else
// the caller hashes it later). A message whose token is held but whose bytes
// differ is kept too, among the bucket's others, which changes neither count
// nor hash. 0 stored; 1 refused (null input, time more than 60 s ahead or
// more than 172800 s old by SecMsgNow, the message held already, or its
// token's SECMSG_MAX_TOKEN_MESSAGES held) or failed (the folder, the file or
// a write). A failed write leaves the file as it was before the record and
// adds no token.
int SecureMsgStore(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload, bool fUpdateBucket)
    EXCLUSIVE_LOCKS_REQUIRED(cs_smsg);
int SecureMsgStore(const SecureMessage& smsg, bool fUpdateBucket) EXCLUSIVE_LOCKS_REQUIRED(cs_smsg);

// Appends the message to its bucket's wallet-locked file, to be tried against
// the own addresses after the unlock: the same time checks, no duplicate test,
// no index change. 0 stored, 1 refused or failed (the file as it was).
int SecureMsgStoreUnscanned(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload);

// Reads the message the token names from its bucket's file (by its time and
// offset) into vchData, header then payload. 0 read; 1 it could not be read
// (the file would not open, seek or read, or no buffer could be had); 2 the
// record there is not the token's message: the file ends before or inside
// it, its size field is damaged, or its bytes are not those of the token's
// digest (they changed since the message was stored or indexed).
int SecureMsgRetrieve(const SecMsgToken& token, std::vector<uint8_t>& vchData) EXCLUSIVE_LOCKS_REQUIRED(cs_smsg);

// Adds the tokens of every bucket file to smsgBuckets (without emptying it
// first) as SecureMsgStore made them, and hashes each bucket read: a record
// that fails SecureMsgValidate is passed over and the reading goes on at the
// next one that validates; bytes after a file's last valid record that hold
// none are cut off. Deletes the files more than 172800 s old, passes over
// the wallet-locked files and, with a log line, the ".dat" files whose name
// does not start with a time. Takes cs_smsg around each file. Always 0.
int SecureMsgBuildBucketSet() LOCKS_EXCLUDED(cs_smsg);

#endif // TAVRIN_SMSGBUCKETS_H
