#ifndef TAVRIN_COMPRESSOR_H
#define TAVRIN_COMPRESSOR_H

#include "destination.h"
#include "pubkey.h"
#include "script.h"
#include "standard.h"

#include <vector>

// A compact form of the common output scripts: pay-to-key-hash and
// pay-to-script-hash shrink to their 20-byte hash, pay-to-public-key to the
// key's 32-byte x coordinate, each behind a form number:
//   0: key hash, 1: script hash (20-byte payloads);
//   2, 3: compressed key with that first byte; 4, 5: uncompressed key whose
//   y parity is the number's low bit (32-byte payloads).
// The public-key forms need an ECCVerifyHandle alive.
class CScriptCompressor
{
public:
    static constexpr unsigned int nSpecialScripts = 6;

    explicit CScriptCompressor(CScript& scriptIn) : script(scriptIn) {}

    // The script is exactly 76 a9 14 <20> 88 ac.
    bool IsToKeyID(CKeyID& hash) const;
    // The script is exactly a9 14 <20> 87.
    bool IsToScriptID(CScriptID& hash) const;
    // The script is a 33-byte compressed key push or a 65-byte uncompressed
    // key push (a point on the curve), then OP_CHECKSIG.
    bool IsToPubKey(CPubKey& pubkey) const;

    // The form number and payload (21 or 33 bytes); false when the script
    // has no special form.
    bool Compress(std::vector<unsigned char>& out) const;

    // Payload size of a form number: 20, 32, or 0 for a number with no form.
    unsigned int GetSpecialSize(unsigned int nSize) const;

    // Rebuilds the script of form nSize from its payload. False for a number
    // with no form, a payload shorter than the form's size, or an x
    // coordinate with no point on the curve.
    bool Decompress(unsigned int nSize, const std::vector<unsigned char>& in);

private:
    CScript& script;
};

#endif // TAVRIN_COMPRESSOR_H
