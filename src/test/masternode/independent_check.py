#!/usr/bin/env python3
"""The masternode tests' independent side: scores and signatures computed from
the formulas alone, with the functional tests' codec (tavrin_p2p) and signer
(message_signing). Each argument is one job; one line is printed per job, in
order:

  score:<block hash hex>:<txid hex>:<n>     -> "SCORE <score hex, 64 digits>"
  verify:<pubkey hex>:<signature hex>:<text hex>  -> "VERIFY 1" or "VERIFY 0"
  sign:<secret hex>:<0|1 compressed>:<text hex>   -> "SIG <signature hex>"
  payscore:<block hash hex>:<txid hex>      -> "PAYSCORE <score, decimal>"
  winner:<height>:<txid hex>                -> "WINNER <hash hex, 64 digits>"

Hashes are given as shown (most significant byte first).
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "test", "functional"))
import message_signing  # noqa: E402
import tavrin_p2p as p2p  # noqa: E402


def main(jobs):
    for job in jobs:
        kind, *fields = job.split(":")
        if kind == "score":
            block_hash, txid, n = bytes.fromhex(fields[0])[::-1], bytes.fromhex(fields[1])[::-1], int(fields[2])
            print("SCORE %064x" % p2p.masternode_score(block_hash, txid, n))
        elif kind == "verify":
            pubkey, signature, text = (bytes.fromhex(f) for f in fields)
            print("VERIFY %d" % message_signing.verify(pubkey, signature, text))
        elif kind == "sign":
            secret, compressed, text = int(fields[0], 16), fields[1] == "1", bytes.fromhex(fields[2])
            print("SIG " + message_signing.sign(secret, text, compressed).hex())
        elif kind == "payscore":
            block_hash, txid = bytes.fromhex(fields[0])[::-1], bytes.fromhex(fields[1])[::-1]
            print("PAYSCORE %d" % p2p.payment_score(block_hash, txid))
        elif kind == "winner":
            print("WINNER " + p2p.winner_hash(int(fields[0]), bytes.fromhex(fields[1])[::-1])[::-1].hex())
        else:
            print("UNKNOWN " + job)
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
