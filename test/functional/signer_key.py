"""The test signer key of the test-only parameter set: its spork and its
payments key (the same secret as TEST_ONLY_SIGNER_SECRET_HEX in
src/test/lib/chain/testparams.cpp; it protects nothing). Uncompressed, so its
private-key text has no compression byte.

Tests import it as `import signer_key`; only files named *_test.py are run.
"""

import chain_oracle
import message_signing

SECRET = int("a67c3ce9e2b6d8f0697f9c84d379763ba5a8e1f5a64993cd84a9de3c222d1352", 16)
PUBKEY = message_signing.public_key(SECRET, False)
# The secret prefix of the test networks.
SECRET_PREFIX = 239


def secret_text(secret=SECRET, compressed=False):
    """The private-key text of a secret on the test-only set."""
    payload = secret.to_bytes(32, "big") + (b"\x01" if compressed else b"")
    return chain_oracle.base58check(SECRET_PREFIX, payload)
