/*
 * Fills a message's payload buffer, and makes and checks its proof of work. SecureMsgSetHash tries
 * nonces until the HMAC output meets the target and then writes the tag; SecureMsgValidate
 * computes the same output once from the nonce in the header. Both rely on ProofOfWorkOutput and
 * MeetsTarget, so a change to either of these breaks agreement with peers.
 */
#include "smsgmessage.h"

#include "hash.h"
#include "smsgstate.h"
#include "utiltime.h"

#include <new>

void SecureMessage::SetPayload(const uint8_t* pData, uint32_t n)
{
    // Allocated and copied before the old buffer goes, so a throw leaves the message as it was,
    // and pData may point into the old payload.
    uint8_t* pNew = new uint8_t[n ? n : 1];
    if (n)
        memcpy(pNew, pData, n);
    delete[] pPayload;
    pPayload = pNew;
    nPayloadSize = n;
}

namespace {

// The proof-of-work output for the nonce in the header: HMAC-SHA256 keyed
// with the nonce's 4 bytes repeated 8 times, over the header after the tag
// and the payload twice (peers check the payload fed twice).
void ProofOfWorkOutput(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload,
                       uint8_t out[CHMAC_SHA256::OUTPUT_SIZE])
{
    uint8_t chKey[32];
    for (int i = 0; i < 8; i++)
        memcpy(chKey + 4 * i, pHeader + SECMSG_OFS_NONCE, 4);
    CHMAC_SHA256(chKey, sizeof(chKey))
        .Write(pHeader + SECMSG_OFS_VERSION, SECMSG_HEADER_BYTES - SECMSG_OFS_VERSION)
        .Write(pPayload, nPayload)
        .Write(pPayload, nPayload)
        .Finalize(out);
}

// 17 zero bits at the end of the output: one nonce in 131,072 on average.
bool MeetsTarget(const uint8_t out[CHMAC_SHA256::OUTPUT_SIZE])
{
    // Two whole bytes and the lowest bit of a third: with the two at zero, an out[29] of 6 passes
    // and 7 fails.
    return out[31] == 0 && out[30] == 0 && (out[29] & 1) == 0;
}

} // namespace

int SecureMsgSetHash(uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload)
{
    const int64_t nStart = GetTimeMillis();
    uint8_t out[CHMAC_SHA256::OUTPUT_SIZE];
    bool fFound = false;
    uint32_t nNonce = 0;
    if (fSecMsgEnabled) {
        for (;;) {
            SecMsgWriteLE32(pHeader + SECMSG_OFS_NONCE, nNonce);
            ProofOfWorkOutput(pHeader, pPayload, nPayload, out);
            if (MeetsTarget(out)) {
                fFound = true;
                break;
            }
            // Tested before the increment, which would wrap to 0 and start the search over without
            // end.
            if (nNonce == 0xffffffffu) {
                SMSG_DEBUG("No match %u\n", nNonce);
                break;
            }
            if (!fSecMsgEnabled)
                break;
            nNonce++;
        }
    }

    // Tested again after the search: a nonce found just as messaging went off is given up. The
    // header then keeps the last nonce tried but gets no new tag.
    if (!fSecMsgEnabled) {
        SMSG_DEBUG("SecureMsgSetHash() stopped, shutdown detected.\n");
        return 2;
    }
    if (!fFound) {
        SMSG_DEBUG("SecureMsgSetHash() failed, took %d ms, nonse %u\n", (int)(GetTimeMillis() - nStart), nNonce);
        return 1;
    }
    // The HMAC starts after the tag, so writing the tag leaves the output unchanged.
    memcpy(pHeader + SECMSG_OFS_HASH, out, 4);
    SMSG_DEBUG("SecureMsgSetHash() took %d ms, nonse %u\n", (int)(GetTimeMillis() - nStart), nNonce);
    return 0;
}

int SecureMsgValidate(const uint8_t* pHeader, const uint8_t* pPayload, uint32_t nPayload)
{
    if (pHeader[SECMSG_OFS_VERSION] != 1)
        return 4;
    if (nPayload > SECMSG_MAX_PAYLOAD_BYTES)
        return 5;
    SMSG_DEBUG("SecureMsgValidate() nonse %u.\n", SecMsgHeaderNonce(pHeader));

    uint8_t out[CHMAC_SHA256::OUTPUT_SIZE];
    ProofOfWorkOutput(pHeader, pPayload, nPayload, out);
    int rv = 2;
    if (MeetsTarget(out)) {
        SMSG_DEBUG("Hash Valid.\n");
        rv = 0;
    }
    // A wrong tag outranks a missed target: a message with both gives 3, not 2.
    if (memcmp(pHeader + SECMSG_OFS_HASH, out, 4) != 0) {
        SMSG_DEBUG("Checksum mismatch.\n");
        return 3;
    }
    return rv;
}
