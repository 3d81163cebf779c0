/*
 * Looks public keys up, in the wallet or in the key table, and adds keys to the table.
 * SecureMsgAddAddress checks a text address against its key and passes the pair to
 * SecureMsgInsertAddress, which takes the lock and opens the database. SecureMsgInsertAddressInDB
 * then tests for a stored key and writes.
 */
#include "smsgkeys.h"

#include "base58.h"
#include "smsgkeyqueue.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <vector>

int SecureMsgGetLocalKey(const CKeyID& ckid, CPubKey& cpkOut)
{
    SMSG_DEBUG("SecureMsgGetLocalKey()\n");
    CWallet* pwallet = pwalletMain;
    if (!pwallet || !pwallet->GetPubKey(ckid, cpkOut))
        return 4;
    // The key is in cpkOut by now, compressed or not, so a caller must go by the code and not by
    // what cpkOut holds.
    if (cpkOut.IsCompressed())
        return 0;
    SMSG_LOG("Public key is invalid %s.\n", HexStr(cpkOut.begin(), cpkOut.end()).c_str());
    return 1;
}

int SecureMsgGetLocalPublicKey(const std::string& strAddress, std::string& strPublicKey)
{
    CtavrincoinAddress address;
    if (!address.SetString(strAddress))
        return 2;
    CKeyID keyID;
    if (!address.GetKeyID(keyID))
        return 3;
    CPubKey pubKey;
    const int rv = SecureMsgGetLocalKey(keyID, pubKey);
    if (rv != 0)
        return rv;
    strPublicKey = EncodeBase58(pubKey.begin(), pubKey.end());
    return 0;
}

int SecureMsgGetStoredKey(const CKeyID& ckid, CPubKey& cpkOut)
{
    SMSG_DEBUG("SecureMsgGetStoredKey().\n");
    LOCK(cs_smsgDB);
    // The queue is asked first, so a waiting key is found even when the database cannot be opened.
    if (SecureMsgQueuedKey(ckid, cpkOut))
        return 0;
    SecMsgDB addrpkdb;
    if (!addrpkdb.Open("r"))
        return 1;
    return addrpkdb.ReadPK(ckid, cpkOut) ? 0 : 2;
}

int SecureMsgAddAddress(const std::string& address, const std::string& publicKey)
{
    CtavrincoinAddress coinAddress;
    if (!coinAddress.SetString(address) || !coinAddress.IsValid()) {
        SMSG_LOG("%s - Address is not valid: %s.\n", __func__, address.c_str());
        return 5;
    }
    CKeyID hashKey;
    if (!coinAddress.GetKeyID(hashKey)) {
        SMSG_LOG("%s - coinAddress.GetKeyID failed: %s.\n", __func__, address.c_str());
        return 5;
    }

    std::vector<unsigned char> vchTest;
    const bool fDecoded = DecodeBase58(publicKey, vchTest);
    const CPubKey pubKey(vchTest);
    if (!fDecoded || !pubKey.IsValid()) {
        SMSG_LOG("%s - Invalid PubKey.\n", __func__);
        return 2;
    }

    // The key id is a hash of the key's bytes as given, so the compressed and uncompressed forms
    // of one key belong to different addresses, and just the form the address was made from
    // passes.
    const CtavrincoinAddress addressT(CTxDestination(pubKey.GetID()));
    if (addressT.ToString() != address) {
        SMSG_LOG("%s - Public key does not hash to address, addressT %s.\n", __func__, addressT.ToString().c_str());
        return 3;
    }
    return SecureMsgInsertAddress(hashKey, pubKey);
}

bool SecureMsgKeyStoredAlready(const CKeyID& hashKey, const CPubKey& pubKey, SecMsgDB& addrpkdb)
{
    if (!addrpkdb.ExistsPK(hashKey))
        return false;
    CPubKey cpkCheck;
    if (!addrpkdb.ReadPK(hashKey, cpkCheck))
        SMSG_LOG("addrpkdb.Read failed.\n");
    else if (cpkCheck != pubKey)
        SMSG_LOG("DB already contains existing public key that does not match .\n");
    // True as well when the stored key could not be read or differs: the id is taken, and the
    // caller must not write.
    return true;
}

int SecureMsgInsertAddressInDB(const CKeyID& hashKey, const CPubKey& pubKey, SecMsgDB& addrpkdb)
{
    if (SecureMsgKeyStoredAlready(hashKey, pubKey, addrpkdb))
        return 4;
    if (!addrpkdb.WritePK(hashKey, pubKey)) {
        SMSG_LOG("Write pair failed.\n");
        return 1;
    }
    return 0;
}

int SecureMsgInsertAddress(const CKeyID& hashKey, const CPubKey& pubKey)
{
    // One lock spans the test and the write, so two threads adding the same id cannot both find it
    // free.
    LOCK(cs_smsgDB);
    SecMsgDB addrpkdb;
    if (!addrpkdb.Open("cr+"))
        return 1;
    return SecureMsgInsertAddressInDB(hashKey, pubKey, addrpkdb);
}
