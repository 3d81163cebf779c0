/*
 * Checks BIP32 derivation on extended keys and on bare keys with a separate chain code. The vector
 * test walks chains of derivation steps from a seed, each step starting from the key the last one
 * left, and compares 74-byte encodings with those unpacked from the published texts. The other
 * tests check that private and public derivation agree, that bad encodings yield invalid keys, and
 * that forbidden steps stop the process, which the death checks observe in a child process.
 */
#include "hash.h"
#include "key.h"
#include "key_testutil.h"
#include "pubkey.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

class ExtKeyTest : public ECCTestSuite
{
};

// The 74-byte extended-key form inside a published base58check text: the text
// decodes to a 4-byte version, the 74 bytes and a 4-byte checksum.
Bytes Code74(const std::string& text)
{
    static const char* const digits = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    // 82 bytes are the 4 of the version, the 74 of the key and the 4 of the checksum.
    Bytes num(82, 0); // big-endian accumulator
    for (char ch : text) {
        const char* p = strchr(digits, ch);
        // strchr also finds the terminating zero, so a zero character needs its own check. EXPECT
        // does not stop the function, hence the fallback to 0 below for an unknown character.
        EXPECT_TRUE(p != nullptr && ch != 0) << text;
        int carry = p ? int(p - digits) : 0;
        // Multiplies the number so far by 58 and adds the new digit, from the lowest byte up.
        // After "z" (57) a second "z" gives 57 * 58 + 57 = 3363, so the last byte becomes 35 and
        // 13 is carried to the byte before it.
        for (int i = 81; i >= 0; i--) {
            carry += 58 * num[i];
            num[i] = carry & 0xff;
            carry >>= 8;
        }
        // A carry left over after the top byte would mean that the number does not fit in 82
        // bytes.
        EXPECT_EQ(carry, 0) << text;
    }
    Bytes payload(num.begin(), num.begin() + 78);
    uint256 check = Hash(payload.begin(), payload.end());
    // The checksum is the first 4 bytes of the double SHA-256 over version and key. The version is
    // then dropped, since Encode does not write one.
    EXPECT_EQ(0, memcmp(check.begin(), num.data() + 78, 4)) << "checksum of " << text;
    return Bytes(payload.begin() + 4, payload.end());
}

struct Step {
    unsigned int nChild; // the step from the previous line's key (unused for the master)
    const char* xpub;
    const char* xprv;
};

// The first entry of chain is the master key made from the seed; each later one is a child of the
// entry before it, not of the master.
struct Vector {
    const char* seed;
    std::vector<Step> chain;
};

// The top bit of a child number marks a hardened step. 2147483647 is 0x7fffffff, so H | 2147483647
// is 0xffffffff, the highest number there is.
const unsigned int H = 0x80000000;

// The published BIP32 test vectors 1 to 3.
const Vector vectors[] = {
    {"000102030405060708090a0b0c0d0e0f",
     {
         {0, "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8",
          "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPHi"},
         {H | 0, "xpub68Gmy5EdvgibQVfPdqkBBCHxA5htiqg55crXYuXoQRKfDBFA1WEjWgP6LHhwBZeNK1VTsfTFUHCdrfp1bgwQ9xv5ski8PX9rL2dZXvgGDnw",
          "xprv9uHRZZhk6KAJC1avXpDAp4MDc3sQKNxDiPvvkX8Br5ngLNv1TxvUxt4cV1rGL5hj6KCesnDYUhd7oWgT11eZG7XnxHrnYeSvkzY7d2bhkJ7"},
         {1, "xpub6ASuArnXKPbfEwhqN6e3mwBcDTgzisQN1wXN9BJcM47sSikHjJf3UFHKkNAWbWMiGj7Wf5uMash7SyYq527Hqck2AxYysAA7xmALppuCkwQ",
          "xprv9wTYmMFdV23N2TdNG573QoEsfRrWKQgWeibmLntzniatZvR9BmLnvSxqu53Kw1UmYPxLgboyZQaXwTCg8MSY3H2EU4pWcQDnRnrVA1xe8fs"},
         {H | 2, "xpub6D4BDPcP2GT577Vvch3R8wDkScZWzQzMMUm3PWbmWvVJrZwQY4VUNgqFJPMM3No2dFDFGTsxxpG5uJh7n7epu4trkrX7x7DogT5Uv6fcLW5",
          "xprv9z4pot5VBttmtdRTWfWQmoH1taj2axGVzFqSb8C9xaxKymcFzXBDptWmT7FwuEzG3ryjH4ktypQSAewRiNMjANTtpgP4mLTj34bhnZX7UiM"},
         {2, "xpub6FHa3pjLCk84BayeJxFW2SP4XRrFd1JYnxeLeU8EqN3vDfZmbqBqaGJAyiLjTAwm6ZLRQUMv1ZACTj37sR62cfN7fe5JnJ7dh8zL4fiyLHV",
          "xprvA2JDeKCSNNZky6uBCviVfJSKyQ1mDYahRjijr5idH2WwLsEd4Hsb2Tyh8RfQMuPh7f7RtyzTtdrbdqqsunu5Mm3wDvUAKRHSC34sJ7in334"},
         {1000000000, "xpub6H1LXWLaKsWFhvm6RVpEL9P4KfRZSW7abD2ttkWP3SSQvnyA8FSVqNTEcYFgJS2UaFcxupHiYkro49S8yGasTvXEYBVPamhGW6cFJodrTHy",
          "xprvA41z7zogVVwxVSgdKUHDy1SKmdb533PjDz7J6N6mV6uS3ze1ai8FHa8kmHScGpWmj4WggLyQjgPie1rFSruoUihUZREPSL39UNdE3BBDu76"},
     }},
    {"fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b7875726f6c696663605d5a5754514e4b484542",
     {
         {0, "xpub661MyMwAqRbcFW31YEwpkMuc5THy2PSt5bDMsktWQcFF8syAmRUapSCGu8ED9W6oDMSgv6Zz8idoc4a6mr8BDzTJY47LJhkJ8UB7WEGuduB",
          "xprv9s21ZrQH143K31xYSDQpPDxsXRTUcvj2iNHm5NUtrGiGG5e2DtALGdso3pGz6ssrdK4PFmM8NSpSBHNqPqm55Qn3LqFtT2emdEXVYsCzC2U"},
         {0, "xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3ZuxV27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap6r1D3tgFxHmwMkQTPH",
          "xprv9vHkqa6EV4sPZHYqZznhT2NPtPCjKuDKGY38FBWLvgaDx45zo9WQRUT3dKYnjwih2yJD9mkrocEZXo1ex8G81dwSM1fwqWpWkeS3v86pgKt"},
         {H | 2147483647, "xpub6ASAVgeehLbnwdqV6UKMHVzgqAG8Gr6riv3Fxxpj8ksbH9ebxaEyBLZ85ySDhKiLDBrQSARLq1uNRts8RuJiHjaDMBU4Zn9h8LZNnBC5y4a",
          "xprv9wSp6B7kry3Vj9m1zSnLvN3xH8RdsPP1Mh7fAaR7aRLcQMKTR2vidYEeEg2mUCTAwCd6vnxVrcjfy2kRgVsFawNzmjuHc2YmYRmagcEPdU9"},
         {1, "xpub6DF8uhdarytz3FWdA8TvFSvvAh8dP3283MY7p2V4SeE2wyWmG5mg5EwVvmdMVCQcoNJxGoWaU9DCWh89LojfZ537wTfunKau47EL2dhHKon",
          "xprv9zFnWC6h2cLgpmSA46vutJzBcfJ8yaJGg8cX1e5StJh45BBciYTRXSd25UEPVuesF9yog62tGAQtHjXajPPdbRCHuWS6T8XA2ECKADdw4Ef"},
         {H | 2147483646, "xpub6ERApfZwUNrhLCkDtcHTcxd75RbzS1ed54G1LkBUHQVHQKqhMkhgbmJbZRkrgZw4koxb5JaHWkY4ALHY2grBGRjaDMzQLcgJvLJuZZvRcEL",
          "xprvA1RpRA33e1JQ7ifknakTFpgNXPmW2YvmhqLQYMmrj4xJXXWYpDPS3xz7iAxn8L39njGVyuoseXzU6rcxFLJ8HFsTjSyQbLYnMpCqE2VbFWc"},
         {2, "xpub6FnCn6nSzZAw5Tw7cgR9bi15UV96gLZhjDstkXXxvCLsUXBGXPdSnLFbdpq8p9HmGsApME5hQTZ3emM2rnY5agb9rXpVGyy3bdW6EEgAtqt",
          "xprvA2nrNbFZABcdryreWet9Ea4LvTJcGsqrMzxHx98MMrotbir7yrKCEXw7nadnHM8Dq38EGfSh6dqA9QWTyefMLEcBYJUuekgW4BYPJcr9E7j"},
     }},
    // Retention of leading zeros in the master secret.
    {"4b381541583be4423346c643850da4b320e46a87ae3d2a4e6da11eba819cd4acba45d239319ac14f863b8d5ab5a0d0c64d2e8a1e7d1457df2e5a3c51c73235be",
     {
         {0, "xpub661MyMwAqRbcEZVB4dScxMAdx6d4nFc9nvyvH3v4gJL378CSRZiYmhRoP7mBy6gSPSCYk6SzXPTf3ND1cZAceL7SfJ1Z3GC8vBgp2epUt13",
          "xprv9s21ZrQH143K25QhxbucbDDuQ4naNntJRi4KUfWT7xo4EKsHt2QJDu7KXp1A3u7Bi1j8ph3EGsZ9Xvz9dGuVrtHHs7pXeTzjuxBrCmmhgC6"},
         {H | 0, "xpub68NZiKmJWnxxS6aaHmn81bvJeTESw724CRDs6HbuccFQN9Ku14VQrADWgqbhhTHBaohPX4CjNLf9fq9MYo6oDaPPLPxSb7gwQN3ih19Zm4Y",
          "xprv9uPDJpEQgRQfDcW7BkF7eTya6RPxXeJCqCJGHuCJ4GiRVLzkTXBAJMu2qaMWPrS7AANYqdq6vcBcBUdJCVVFceUvJFjaPdGZ2y9WACViL4L"},
     }},
};

// Encode writes through a bare pointer, so the buffer must have its 74 bytes beforehand. On an
// invalid key it stops the process, which DecodeRefusesBadKeys relies on.
Bytes Encoded(const CExtKey& key)
{
    Bytes code(74);
    key.Encode(code.data());
    return code;
}

Bytes Encoded(const CExtPubKey& key)
{
    Bytes code(74);
    key.Encode(code.data());
    return code;
}

} // namespace

TEST_F(ExtKeyTest, PublishedVectors)
{
    for (const Vector& v : vectors) {
        Bytes seed = ParseHex(v.seed);
        CExtKey key;
        CExtPubKey pubkey;
        key.SetMaster(seed.data(), seed.size());
        pubkey = key.Neuter();
        for (size_t i = 0; i < v.chain.size(); i++) {
            const Step& step = v.chain[i];
            SCOPED_TRACE(std::string(v.seed).substr(0, 8) + " step " + std::to_string(i));
            if (i > 0) {
                CExtKey child;
                // Later steps build on this child, so a failure here ends the test.
                ASSERT_TRUE(key.Derive(child, step.nChild));
                // Public derivation stops the process for a hardened number, so those steps have
                // only the private path.
                if (!(step.nChild & H)) {
                    // A normal child follows from the public key alone.
                    CExtPubKey pubchild;
                    ASSERT_TRUE(pubkey.Derive(pubchild, step.nChild));
                    EXPECT_EQ(pubchild, child.Neuter());
                }
                // Both keys move on only now, because the public derivation above needs the
                // parent's pubkey.
                key = child;
                pubkey = key.Neuter();
            }
            EXPECT_EQ(HexStr(Encoded(key)), HexStr(Code74(step.xprv)));
            EXPECT_EQ(HexStr(Encoded(pubkey)), HexStr(Code74(step.xpub)));

            // Both forms read back to the same values.
            CExtKey keyBack;
            Bytes code = Encoded(key);
            keyBack.Decode(code.data());
            EXPECT_EQ(keyBack, key);
            CExtPubKey pubBack;
            code = Encoded(pubkey);
            pubBack.Decode(code.data());
            EXPECT_EQ(pubBack, pubkey);
        }
    }
}

TEST_F(ExtKeyTest, BareKeyAndPublicKeyDeriveTheSameChild)
{
    CKey key;
    ASSERT_TRUE(key.MakeNewKey(true));
    // The other 22 bytes are zero. The value matters little, as the two paths are compared only
    // with each other.
    const unsigned char cc[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // 0x7fffffff is the last number a public key can derive.
    for (unsigned int nChild : {0u, 1u, 0x7fffffffu}) {
        CKey keyChild;
        CPubKey pubChild;
        unsigned char ccKey[32], ccPub[32];
        ASSERT_TRUE(key.Derive(keyChild, ccKey, nChild, cc)) << nChild;
        ASSERT_TRUE(key.GetPubKey().Derive(pubChild, ccPub, nChild, cc)) << nChild;
        // The private path adds a tweak to the secret, the public path adds the tweak times the
        // generator to the point, so both reach the same key.
        EXPECT_EQ(keyChild.GetPubKey(), pubChild) << nChild;
        EXPECT_EQ(0, memcmp(ccKey, ccPub, 32)) << nChild;
        EXPECT_TRUE(keyChild.IsCompressed()) << nChild;
    }
}

TEST_F(ExtKeyTest, DecodeRefusesBadKeys)
{
    CExtKey master;
    Bytes seed = ParseHex("000102030405060708090a0b0c0d0e0f");
    master.SetMaster(seed.data(), seed.size());
    const Bytes good = Encoded(master);
    struct Case {
        const char* name;
        const char* secret;
    };
    // Valid secrets run from 1 to n - 1, so the first two cases lie just outside either end.
    const Case cases[] = {
        {"zero secret", "0000000000000000000000000000000000000000000000000000000000000000"},
        {"secret equal to n", ORDER_HEX},
        {"secret above n", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
    };
    for (const Case& c : cases) {
        Bytes code = good, secret = ParseHex(c.secret);
        // Depth, parent fingerprint, child number and chain code take 1 + 4 + 4 + 32 = 41 bytes.
        // The 33-byte key field follows; in the private form it is a zero byte and then the
        // secret, which therefore starts at 42.
        std::copy(secret.begin(), secret.end(), code.begin() + 42);
        CExtKey key;
        key.Decode(code.data());
        EXPECT_FALSE(key.key.IsValid()) << c.name;
        EXPECT_DEATH(Encoded(key), "src/key.*key.size\\(\\) == 32") << c.name;
    }

    // Only a compressed key is read into an extended public key.
    Bytes pubcode = Encoded(master.Neuter());
    // A compressed key starts with 2 or 3. A 4 announces a 65-byte key, which the 33-byte field
    // cannot hold.
    for (unsigned char header : {0x00, 0x04, 0x05, 0xff}) {
        Bytes code = pubcode;
        code[41] = header;
        CExtPubKey pubkey;
        pubkey.Decode(code.data());
        EXPECT_FALSE(pubkey.pubkey.IsValid()) << int(header);
        EXPECT_DEATH(Encoded(pubkey), "src/pubkey.*pubkey.size\\(\\) == 33") << int(header);
    }
}

TEST_F(ExtKeyTest, HardenedChildNeedsThePrivateKey)
{
    CKey key;
    ASSERT_TRUE(key.MakeNewKey(true));
    const unsigned char cc[32] = {0};
    CPubKey child;
    unsigned char ccChild[32];
    // 0x80000000 is the lowest hardened number: shifted right by 31 it gives 1, where 0x7fffffff
    // gives 0. A hardened step hashes the parent's secret, which a public key does not have.
    EXPECT_DEATH(key.GetPubKey().Derive(child, ccChild, 0x80000000u, cc), "src/pubkey.*nChild >> 31");

    // And the private step needs a compressed key.
    CKey uncompressed;
    // The secret is the same and child 0 is not hardened, so the missing compression flag is the
    // only reason to stop.
    uncompressed.Set(key.begin(), key.end(), false);
    CKey keyChild;
    EXPECT_DEATH(uncompressed.Derive(keyChild, ccChild, 0, cc), "src/key.*IsCompressed\\(\\)");
}
