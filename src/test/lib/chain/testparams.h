#ifndef TAVRIN_TEST_LIB_CHAIN_TESTPARAMS_H
#define TAVRIN_TEST_LIB_CHAIN_TESTPARAMS_H

#include "chainparams.h"
#include "key.h"

#include <string>

// The one test-only parameter set: for tests that need many blocks or early
// staking, which the real networks make too slow (about 65,000 scrypt hashes a
// block) or too late (stake from height 5001). Only test code selects it, with
// ScopedNetwork(CChainParams::UNITTEST) or SelectParamsForTesting; no option of
// the program reaches it, and the main and test networks are untouched.
//
// It is the test network (CTestNetParams: address prefixes, no seeds, proof
// of work that never ends, the mixing pool's size and address) except for:
//   network kind        UNITTEST (2): standardness is enforced as on the main
//                       network; no checkpoints
//   message start       c3 7d 5a 19
//   ports               34232 (peers), 34233 (RPC)
//   data subdirectory   "unittest"
//   work limit          2^255 - 1 (compact 0x207fffff): about every second
//                       scrypt hash meets it
//   proof of stake      from height 2
//   coinbase maturity   3 blocks
//   stake minimum age   60 seconds
//   alert key           the test alert key below
//   spork and payments  one test signer key for both (below)
//   keys
//   genesis             version 7 (identified by double SHA-256), the text in
//                       testparams.cpp, the real genesis time, the work limit
//                       as its bits, the first nonce from 0 whose scrypt hash
//                       meets it (found when the set is built)
const CChainParams& TestOnlyParams();

// The private half of the set's alert key, so tests can sign alerts the set
// accepts: made once with "openssl ecparam -name secp256k1 -genkey -noout",
// which also wrote src/test/data/alert_test_key.pem (the same key, for the
// openssl signer of the functional tests). It protects nothing.
extern const char* const TEST_ONLY_ALERT_SECRET_HEX;

// The private half of the set's spork and payments key (uncompressed; its
// private-key text has no compression byte), so tests can sign sporks and
// payment winners the set accepts, and start a node as both signers with one
// -masternodepaymentskey. Made once from 32 random bytes; it protects
// nothing. test/functional/signer_key.py holds the same secret.
extern const char* const TEST_ONLY_SIGNER_SECRET_HEX;
// That key, and its private-key text on the active network.
CKey TestOnlySignerKey();
std::string TestOnlySignerSecretText();

// Selects a network for the scope (MAIN, TESTNET or UNITTEST) and the main
// network again at its end, so scopes do not nest. The debug log follows the
// network's data directory from its next line on.
class ScopedNetwork
{
public:
    explicit ScopedNetwork(CBaseChainParams::Network network);
    ~ScopedNetwork();

    ScopedNetwork(const ScopedNetwork&) = delete;
    ScopedNetwork& operator=(const ScopedNetwork&) = delete;
};

#endif // TAVRIN_TEST_LIB_CHAIN_TESTPARAMS_H
