/*
 * Matches a script byte for byte against fixed templates, swaps it for a form number with its hash
 * or x coordinate, and rebuilds a script from those. Compress tries the three matchers in turn and
 * puts the number in the first output byte; Decompress takes that number as a separate argument
 * and the payload without it. Both work on the caller's script through a reference, so that script
 * must outlive the object.
 */
#include "compressor.h"

#include <cstring>

bool CScriptCompressor::IsToKeyID(CKeyID& hash) const
{
    // The size test comes first and short-circuits, so the fixed indexes never reach past the end
    // of a shorter script. Byte 2 is the push length of the hash.
    if (script.size() == 25 && script[0] == OP_DUP && script[1] == OP_HASH160 && script[2] == 20 &&
        script[23] == OP_EQUALVERIFY && script[24] == OP_CHECKSIG) {
        std::memcpy(hash.begin(), &script[3], 20);
        return true;
    }
    return false;
}

bool CScriptCompressor::IsToScriptID(CScriptID& hash) const
{
    if (script.size() == 23 && script[0] == OP_HASH160 && script[1] == 20 && script[22] == OP_EQUAL) {
        std::memcpy(hash.begin(), &script[2], 20);
        return true;
    }
    return false;
}

bool CScriptCompressor::IsToPubKey(CPubKey& pubkey) const
{
    // 35 bytes are the push length, 33 key bytes and the opcode; Set takes the half-open range
    // from index 1 to 34.
    if (script.size() == 35 && script[0] == 33 && script[34] == OP_CHECKSIG && (script[1] == 0x02 || script[1] == 0x03)) {
        pubkey.Set(&script[1], &script[34]);
        return true;
    }
    if (script.size() == 67 && script[0] == 65 && script[66] == OP_CHECKSIG && script[1] == 0x04) {
        pubkey.Set(&script[1], &script[66]);
        // Only a point on the curve can be rebuilt from its x coordinate.
        return pubkey.IsFullyValid();
    }
    return false;
}

bool CScriptCompressor::Compress(std::vector<unsigned char>& out) const
{
    CKeyID keyID;
    if (IsToKeyID(keyID)) {
        out.resize(21);
        out[0] = 0x00;
        std::memcpy(&out[1], keyID.begin(), 20);
        return true;
    }
    CScriptID scriptID;
    if (IsToScriptID(scriptID)) {
        out.resize(21);
        out[0] = 0x01;
        std::memcpy(&out[1], scriptID.begin(), 20);
        return true;
    }
    CPubKey pubkey;
    if (IsToPubKey(pubkey)) {
        out.resize(33);
        std::memcpy(&out[1], &pubkey[1], 32);
        if (pubkey[0] == 0x02 || pubkey[0] == 0x03) {
            out[0] = pubkey[0];
            return true;
        } else if (pubkey[0] == 0x04) {
            // The last byte of y carries its parity: a key ending in 0x37 gives 0x04 | 1 = 0x05,
            // one ending in 0x36 gives 0x04.
            out[0] = 0x04 | (pubkey[64] & 0x01);
            return true;
        }
    }
    return false;
}

unsigned int CScriptCompressor::GetSpecialSize(unsigned int nSize) const
{
    if (nSize == 0 || nSize == 1)
        return 20;
    if (nSize == 2 || nSize == 3 || nSize == 4 || nSize == 5)
        return 32;
    return 0;
}

bool CScriptCompressor::Decompress(unsigned int nSize, const std::vector<unsigned char>& in)
{
    // Refusing short payloads here lets each case below copy its 20 or 32 bytes without a further
    // check; bytes beyond those are ignored.
    unsigned int nPayload = GetSpecialSize(nSize);
    if (nPayload == 0 || in.size() < nPayload)
        return false;
    switch (nSize) {
    case 0x00:
        script.resize(25);
        script[0] = OP_DUP;
        script[1] = OP_HASH160;
        script[2] = 20;
        std::memcpy(&script[3], in.data(), 20);
        script[23] = OP_EQUALVERIFY;
        script[24] = OP_CHECKSIG;
        return true;
    case 0x01:
        script.resize(23);
        script[0] = OP_HASH160;
        script[1] = 20;
        std::memcpy(&script[2], in.data(), 20);
        script[22] = OP_EQUAL;
        return true;
    case 0x02:
    case 0x03:
        script.resize(35);
        script[0] = 33;
        script[1] = (unsigned char)nSize;
        std::memcpy(&script[2], in.data(), 32);
        script[34] = OP_CHECKSIG;
        return true;
    case 0x04:
    case 0x05: {
        unsigned char vch[33];
        // Forms 4 and 5 map to the compressed prefixes 2 and 3: 5 - 2 = 3 selects the odd y. The
        // key's own Decompress then computes y from x.
        vch[0] = (unsigned char)(nSize - 2);
        std::memcpy(&vch[1], in.data(), 32);
        CPubKey pubkey(&vch[0], &vch[33]);
        if (!pubkey.Decompress())
            return false;
        if (pubkey.size() != 65)
            return false;
        // The script is resized only once the full key exists, so a false return leaves it
        // unchanged.
        script.resize(67);
        script[0] = 65;
        std::memcpy(&script[1], pubkey.begin(), 65);
        script[66] = OP_CHECKSIG;
        return true;
    }
    }
    return false;
}
