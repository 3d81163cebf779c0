#ifndef TAVRIN_SMSGMESSAGE_H
#define TAVRIN_SMSGMESSAGE_H

// A secure message: a fixed 104-byte header followed by its encrypted
// payload. The same byte string is what peers relay, what the bucket files
// and the stored records hold; this unit is the only place that defines it,
// with the size limits and the proof of work every message carries.

#include <cstddef>
#include <cstdint>
#include <cstring>

static const size_t SECMSG_HEADER_BYTES = 104;
// Prefixes of the two plaintext payload layouts that the encryption wraps.
static const size_t SECMSG_SIGNED_PREFIX_BYTES = 90;
static const size_t SECMSG_ANON_PREFIX_BYTES = 9;
// First plaintext byte of an anonymous message; any other means signed.
static const uint8_t SECMSG_ANON_MARKER = 250;
// Texts longer than this are LZ4-compressed, on both sides.
static const size_t SECMSG_COMPRESS_ABOVE = 128;
static const size_t SECMSG_MAX_TEXT_BYTES = 4096;
// The largest encrypted payload peers accept: LZ4's worst case for the
// longest text behind the signed prefix (4186 + 4186 / 255 + 16).
static const uint32_t SECMSG_MAX_PAYLOAD_BYTES = 4218;

// Offsets of the header's fields (little-endian integers).
static const size_t SECMSG_OFS_HASH = 0;       // 4 bytes: proof-of-work tag
static const size_t SECMSG_OFS_VERSION = 4;    // 2 bytes: 1, 1; readers check byte 4 only
static const size_t SECMSG_OFS_RESERVED = 6;   // 1 byte: 0, covered by the proof of work
static const size_t SECMSG_OFS_TIMESTAMP = 7;  // int64 send time, Unix seconds
static const size_t SECMSG_OFS_IV = 15;        // 16 bytes: AES-256-CBC IV
static const size_t SECMSG_OFS_PUBKEY_R = 31;  // 33 bytes: the sender's one-time key
static const size_t SECMSG_OFS_MAC = 64;       // 32 bytes: HMAC-SHA256 of time and payload
static const size_t SECMSG_OFS_NONCE = 96;     // uint32 proof-of-work nonce
static const size_t SECMSG_OFS_PAYLOAD_SIZE = 100; // uint32 encrypted payload size

// The header fields, read from or written to a header held as bytes.
inline uint32_t SecMsgReadLE32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void SecMsgWriteLE32(uint8_t* p, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(n >> (8 * i));
}
inline int64_t SecMsgHeaderTime(const uint8_t* pHeader)
{
    uint64_t n = 0;
    for (int i = 7; i >= 0; i--)
        n = n << 8 | pHeader[SECMSG_OFS_TIMESTAMP + i];
    return (int64_t)n;
}
inline uint32_t SecMsgHeaderNonce(const uint8_t* pHeader) { return SecMsgReadLE32(pHeader + SECMSG_OFS_NONCE); }
inline uint32_t SecMsgHeaderPayloadSize(const uint8_t* pHeader)
{
    return SecMsgReadLE32(pHeader + SECMSG_OFS_PAYLOAD_SIZE);
}

// The header as fields, packed so that its first 104 bytes are the header
// exactly as stored and sent (hence the little-endian host this build
// assumes), and the payload it owns. A new message is all zeros without a
// payload. It is never copied: stored and sent forms are plain bytes.
#pragma pack(push, 1)
class SecureMessage
{
public:
    uint8_t chHash[4];
    uint8_t chVersion[2];
    uint8_t chReserved;
    int64_t nTimestamp;
    uint8_t chIV[16];
    uint8_t cpkR[33];
    uint8_t chMAC[32];
    uint32_t nNonce;
    uint32_t nPayloadSize;
    uint8_t* pPayload;

    SecureMessage()
    {
        memset(Header(), 0, SECMSG_HEADER_BYTES);
        pPayload = nullptr;
    }
    ~SecureMessage() { delete[] pPayload; }
    SecureMessage(const SecureMessage&) = delete;
    SecureMessage& operator=(const SecureMessage&) = delete;

    uint8_t* Header() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* Header() const { return reinterpret_cast<const uint8_t*>(this); }

    // Replaces the payload with a copy of the n bytes and sets nPayloadSize.
    // Throws std::bad_alloc when the buffer cannot be had.
    void SetPayload(const uint8_t* pData, uint32_t n);
};
#pragma pack(pop)

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the message header is mapped onto a little-endian host");
static_assert(sizeof(SecureMessage) == SECMSG_HEADER_BYTES + sizeof(uint8_t*), "the header is packed");

// Searches the nonce, from 0 up, whose proof of work meets the target,
// writing nNonce and then the tag into the header in place (the payload is
// only read). 0 found; 1 no nonce up to the last one meets it; 2 messaging
// was or became switched off, in which case the tag is left as it was. Takes
// no lock; polls fSecMsgEnabled after every try.
int SecureMsgSetHash(uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload);

// Checks a message held as bytes, changing nothing: 0 valid; 1 the proof of
// work could not be computed (kept for callers: the HMAC here cannot fail);
// 2 it misses the target; 3 the header's tag is
// not the computed one; 4 byte 4 is not version 1; 5 the payload is larger
// than SECMSG_MAX_PAYLOAD_BYTES. Safe on any thread.
int SecureMsgValidate(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload);

#endif // TAVRIN_SMSGMESSAGE_H
