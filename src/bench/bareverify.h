#ifndef TAVRIN_BENCH_BAREVERIFY_H
#define TAVRIN_BENCH_BAREVERIFY_H

// The floor of every benchmark that checks pay-to-key-hash spends: the one
// signature each input must have verified, by the bare libsecp256k1 library.

#include "interpreter.h"
#include "script.h"
#include "sighash.h"
#include "transaction.h"
#include "uint256.h"

#include <secp256k1.h>

#include <chrono>
#include <cstdlib>
#include <vector>

// The inputs' own signatures, with keys, signatures and hashes parsed and
// computed beforehand, outside any timing.
class BareVerifier
{
public:
    // Input nIn of *ptx spends an output with script scriptPubKey.
    struct Input {
        const CTransaction* ptx;
        unsigned int nIn;
        CScript scriptPubKey;
    };

    explicit BareVerifier(const std::vector<Input>& inputs) : ctx(secp256k1_context_create(SECP256K1_CONTEXT_VERIFY))
    {
        for (const Input& input : inputs) {
            const CTransaction& tx = *input.ptx;
            std::vector<std::vector<unsigned char> > stack;
            if (!EvalScript(stack, tx.vin[input.nIn].scriptSig, tx, input.nIn, 0, 0) || stack.size() != 2)
                std::abort();
            std::vector<unsigned char>& vchSig = stack[0];
            const int nHashType = vchSig.back();
            vchSig.pop_back();
            Item item;
            item.hash = SignatureHash(input.scriptPubKey, tx, input.nIn, nHashType);
            item.vchPubKey = stack[1];
            if (!secp256k1_ec_pubkey_parse(ctx, &item.pubkey, stack[1].data(), stack[1].size()) ||
                !secp256k1_ecdsa_signature_parse_der(ctx, &item.sig, vchSig.data(), vchSig.size()))
                std::abort();
            items.push_back(item);
        }
    }
    ~BareVerifier() { secp256k1_context_destroy(ctx); }

    BareVerifier(const BareVerifier&) = delete;
    BareVerifier& operator=(const BareVerifier&) = delete;

    size_t Size() const { return items.size(); }

    // Seconds for verifying every signature once. With fParseKeys each key is
    // parsed (decompressed) first, as every verification from a script must.
    double Run(bool fParseKeys) const
    {
        int nValid = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const Item& item : items) {
            secp256k1_pubkey pubkey = item.pubkey;
            if (fParseKeys && !secp256k1_ec_pubkey_parse(ctx, &pubkey, item.vchPubKey.data(), item.vchPubKey.size()))
                std::abort();
            nValid += secp256k1_ecdsa_verify(ctx, &item.sig, item.hash.begin(), &pubkey);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (nValid != (int)items.size())
            std::abort();
        return elapsed.count();
    }

private:
    struct Item {
        uint256 hash;
        std::vector<unsigned char> vchPubKey;
        secp256k1_pubkey pubkey;
        secp256k1_ecdsa_signature sig;
    };
    secp256k1_context* ctx;
    std::vector<Item> items;
};

#endif // TAVRIN_BENCH_BAREVERIFY_H
