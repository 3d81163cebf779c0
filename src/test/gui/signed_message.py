#!/usr/bin/env python3
"""Checks a signed message independently of the node's code: the address is
decoded from its Base58Check text, the signature from its Base64 text, and the
signer's key is recovered from the signed-message hash with the curve
arithmetic of the functional tests (message_signing, on crypter_check).

  signed_message.py ADDRESS SIGNATURE_BASE64 MESSAGE_HEX
      Prints "RECOVERED <public key hex>" (or "RECOVERED none"), then
      "VERIFY 1" when that key's Hash160 is the address's payload, else
      "VERIFY 0"; "FAIL <reason>" for an undecodable input.
"""

import base64
import binascii
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "test", "functional"))
import chain_oracle  # noqa: E402
import message_signing  # noqa: E402


def main(address, signature, message_hex):
    try:
        _version, payload = chain_oracle.base58check_decode(address)
        sig = base64.b64decode(signature, validate=True)
    except (ValueError, binascii.Error) as e:
        print("FAIL %s" % e)
        return 1
    pub = message_signing.recover(sig, message_signing.message_hash(bytes.fromhex(message_hex)))
    print("RECOVERED " + (pub.hex() if pub else "none"))
    print("VERIFY %d" % (pub is not None and message_signing.hash160(pub) == payload))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
