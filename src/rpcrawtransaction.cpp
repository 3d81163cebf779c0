/*
 * Converts transactions and scripts between hex, in-memory objects and JSON, and serves the
 * commands that look up, build, decode, sign, send and list them. Transaction hex comes in through
 * ParseHex and a network-format stream, and leaves through EncodeHexTx or through TxToJSON, which
 * calls ScriptPubKeyToJSON for every output. Signing follows a fixed order: decode the copies,
 * gather the previous scripts the node knows, load keys, add the caller's previous outputs, then
 * sign, merge and verify input by input. The chain index, the memory pool and the wallet are
 * shared with the rest of the node, so the commands assert the locks they need and rely on the
 * caller to hold them.
 */
#include "rpcrawtransaction.h"

#include "addrindex.h"
#include "base58.h"
#include "chainstate.h"
#include "coinselection.h"
#include "destination.h"
#include "interpreter.h"
#include "keystore.h"
#include "merkletx.h"
#include "net.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "script.h"
#include "serialize.h"
#include "sign.h"
#include "standard.h"
#include "transaction.h"
#include "txadmission.h"
#include "txdb-leveldb.h"
#include "utilstrencodings.h"
#include "version.h"
#include "wallet.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace json_spirit;

void ScriptPubKeyToJSON(const CScript& scriptPubKey, Object& out, bool fIncludeHex)
{
    out.push_back(Pair("asm", scriptPubKey.ToString()));
    if (fIncludeHex)
        out.push_back(Pair("hex", HexStr(scriptPubKey.begin(), scriptPubKey.end())));

    txnouttype type;
    std::vector<CTxDestination> addresses;
    int nRequired = 0;
    // The type is declared without a value, so this branch relies on ExtractDestinations having
    // set it even when it returns false.
    if (!ExtractDestinations(scriptPubKey, type, addresses, nRequired)) {
        out.push_back(Pair("type", GetTxnOutputType(type)));
        return;
    }

    out.push_back(Pair("reqSigs", nRequired));
    out.push_back(Pair("type", GetTxnOutputType(type)));
    Array a;
    for (const CTxDestination& addr : addresses)
        a.push_back(CtavrincoinAddress(addr).ToString());
    out.push_back(Pair("addresses", std::move(a)));
}

void TxToJSON(const CTransaction& tx, const uint256 hashBlock, Object& entry)
{
    entry.push_back(Pair("txid", tx.GetHash().GetHex()));
    entry.push_back(Pair("version", (int64_t)tx.nVersion));
    entry.push_back(Pair("time", (int64_t)tx.nTime));
    entry.push_back(Pair("locktime", (int64_t)tx.nLockTime));

    // Decided once for the whole transaction, since a coinbase input refers to no earlier output
    // and its script is free-form data, shown as raw hex and not as script text.
    const bool fCoinBase = tx.IsCoinBase();
    Array vin;
    for (const CTxIn& txin : tx.vin) {
        Object in;
        if (fCoinBase) {
            in.push_back(Pair("coinbase", HexStr(txin.scriptSig.begin(), txin.scriptSig.end())));
        } else {
            in.push_back(Pair("txid", txin.prevout.hash.GetHex()));
            // The index is unsigned 32-bit, so it is widened to 64 bits before it becomes a JSON
            // integer; a plain int would turn large values negative. The sequence, time and lock
            // time are widened for the same reason.
            in.push_back(Pair("vout", (int64_t)txin.prevout.n));
            Object o;
            o.push_back(Pair("asm", txin.scriptSig.ToString()));
            o.push_back(Pair("hex", HexStr(txin.scriptSig.begin(), txin.scriptSig.end())));
            in.push_back(Pair("scriptSig", std::move(o)));
        }
        in.push_back(Pair("sequence", (int64_t)txin.nSequence));
        vin.push_back(std::move(in));
    }
    entry.push_back(Pair("vin", std::move(vin)));

    Array vout;
    // Counted by index and not by a range loop because the position itself is reported as "n", the
    // number a later input must give as its "vout" to spend this output.
    for (unsigned int i = 0; i < tx.vout.size(); i++) {
        const CTxOut& txout = tx.vout[i];
        Object out;
        out.push_back(Pair("value", ValueFromAmount(txout.nValue)));
        out.push_back(Pair("n", (int64_t)i));
        Object o;
        ScriptPubKeyToJSON(txout.scriptPubKey, o, true);
        out.push_back(Pair("scriptPubKey", std::move(o)));
        vout.push_back(std::move(out));
    }
    entry.push_back(Pair("vout", std::move(vout)));

    // A zero hash means that no block is known for the transaction, as for one still in the pool
    // or one only decoded from text, so the object ends here.
    if (hashBlock.IsNull())
        return;
    entry.push_back(Pair("blockhash", hashBlock.GetHex()));
    BlockMap::const_iterator mi = mapBlockIndex.find(hashBlock);
    // The block hash has already been written at this point, so a block absent from the index
    // still shows its hash but no confirmations.
    if (mi == mapBlockIndex.end() || mi->second == nullptr)
        return;
    const CBlockIndex* pindex = mi->second;
    if (pindex->IsInMainChain()) {
        // The block itself counts as one confirmation: with the best height at 100, a block at
        // height 98 gives 100 - 98 + 1 = 3, and the best block gives 1.
        entry.push_back(Pair("confirmations", (int64_t)nBestHeight - pindex->nHeight + 1));
        entry.push_back(Pair("time", (int64_t)pindex->nTime));
        entry.push_back(Pair("blocktime", (int64_t)pindex->nTime));
    } else {
        entry.push_back(Pair("confirmations", 0));
    }
}

namespace {

// The wire form of a transaction, in hex.
std::string EncodeHexTx(const CTransaction& tx)
{
    // The stream type and version must match those used by DecodeHexTx and DecodeHexCopies, or hex
    // returned by one command could not be read back by another.
    CDataStream ssTx(SER_NETWORK, PROTOCOL_VERSION);
    ssTx << tx;
    return HexStr(ssTx.begin(), ssTx.end());
}

} // namespace

CTransaction DecodeHexTx(const std::string& strHex)
{
    // The text gets no hex check of its own here: if it yields too few bytes for a transaction,
    // that shows up below as the decode error.
    std::vector<unsigned char> txData(ParseHex(strHex));
    CDataStream ssData(txData, SER_NETWORK, PROTOCOL_VERSION);
    CTransaction tx;
    try {
        // Reading past the end of the stream throws a standard exception. It is turned into a
        // JSON-RPC error object so that the caller gets an error code and not a bare stream
        // message.
        ssData >> tx;
    } catch (const std::exception&) {
        throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
    }
    return tx;
}

Value getrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getrawtransaction <txid> [verbose=0]\n"
            "If verbose=0, returns a string that is\n"
            "serialized, hex-encoded data for <txid>.\n"
            "If verbose is non-zero, returns an Object\n"
            "with information about <txid>.");
    AssertLockHeld(cs_main);

    // A text that is not a hash simply names no transaction.
    uint256 hash;
    hash.SetFromHex(params[0].get_str());
    bool fVerbose = false;
    if (params.size() > 1)
        fVerbose = params[1].get_int() != 0;

    CTransaction tx;
    uint256 hashBlock;
    // Fills both tx and hashBlock on success. hashBlock stays zero for a transaction that is not
    // in a block, and TxToJSON relies on that to leave out the block members.
    if (!GetTransaction(hash, tx, hashBlock))
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "No information available about transaction");

    std::string strHex = EncodeHexTx(tx);
    // The plain form returns before any JSON is built; the verbose form reuses the same hex as its
    // first member.
    if (!fVerbose)
        return strHex;
    Object result;
    result.push_back(Pair("hex", strHex));
    TxToJSON(tx, hashBlock, result);
    return result;
}

COutPoint OutPointFromInputObject(const Object& o, bool fIndexAs32Bit)
{
    const Value& txidValue = find_value(o, "txid");
    // find_value gives a null value for a key that is not there, so this one type test catches
    // both a missing txid and one that is not a string. The vout test below works the same way.
    if (txidValue.type() != str_type)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, missing txid key");
    const std::string& strTxid = txidValue.get_str();
    if (!IsHex(strTxid))
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, expected hex txid");

    const Value& voutValue = find_value(o, "vout");
    if (voutValue.type() != int_type)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, missing vout key");
    const int64_t nOutput = voutValue.get_int64();
    // The flag decides how large integers are judged. For 2147483648 the low 32 bits read as a
    // signed number are -2147483648, so it is refused with fIndexAs32Bit, while without the flag
    // it is positive and becomes that index. A plain -1 is refused either way.
    if ((fIndexAs32Bit ? (int64_t)(int32_t)nOutput : nOutput) < 0)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, vout must be positive");

    return COutPoint(uint256(strTxid), (uint32_t)nOutput);
}

Value createrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "createrawtransaction [{\"txid\":txid,\"vout\":n},...] {address:amount,...}\n"
            "Create a transaction spending given inputs\n"
            "(array of objects containing transaction id and output number),\n"
            "sending to given address(es).\n"
            "Returns hex-encoded raw transaction.\n"
            "Note that the transaction's inputs are not signed, and\n"
            "it is not stored in the wallet or transmitted to the network.");
    // Checks only the two outer kinds; the members of each input are checked one by one in
    // OutPointFromInputObject, and the outputs in OutputsFromObject.
    RPCTypeCheck(params, {array_type, obj_type});

    const Array& inputs = params[0].get_array();
    const Object& sendTo = params[1].get_obj();

    CTransaction rawTx;
    // Inputs are appended in request order with empty signature scripts. Nothing checks that the
    // outpoints exist, so a transaction can be built on top of one the node has not seen. An empty
    // array gives a transaction without inputs.
    for (const Value& input : inputs)
        rawTx.vin.push_back(CTxIn(OutPointFromInputObject(input.get_obj(), true)));

    // Each pair holds the script first and the amount second, while CTxOut takes the amount first,
    // hence the swapped order.
    for (const auto& output : OutputsFromObject(sendTo))
        rawTx.vout.push_back(CTxOut(output.second, output.first));

    return EncodeHexTx(rawTx);
}

Value decoderawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "decoderawtransaction <hex string>\n"
            "Return a JSON object representing the serialized, hex-encoded transaction.");
    RPCTypeCheck(params, {str_type});
    // TxToJSON is declared to need cs_main for its block index lookup, so the lock is required
    // here too, although the zero hash passed below makes it return before that lookup.
    AssertLockHeld(cs_main);

    CTransaction tx = DecodeHexTx(params[0].get_str());
    Object result;
    TxToJSON(tx, uint256(), result);
    return result;
}

Value decodescript(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "decodescript <hex string>\n"
            "Decode a hex-encoded script.");
    RPCTypeCheck(params, {str_type});

    CScript script;
    // IsHex refuses the empty text, which is the empty script here.
    if (!params[0].get_str().empty()) {
        // ParseHexV throws an error naming the argument when the text is not hex, so a mistyped
        // script is not decoded as a shorter one.
        std::vector<unsigned char> scriptData(ParseHexV(params[0], "argument"));
        script = CScript(scriptData.begin(), scriptData.end());
    }
    Object result;
    // The hex is left out because the caller has just supplied it.
    ScriptPubKeyToJSON(script, result, false);
    // Hashes the script as given, whatever its type, so the address is present even when the
    // script is nonstandard and has no addresses of its own.
    result.push_back(Pair("p2sh", CtavrincoinAddress(CScriptID(script)).ToString()));
    return result;
}

Value sendrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "sendrawtransaction <hex string>\n"
            "Submits raw transaction (serialized, hex-encoded) to local node and network.");
    RPCTypeCheck(params, {str_type});
    AssertLockHeld(cs_main);

    CTransaction tx = DecodeHexTx(params[0].get_str());
    const uint256 hashTx = tx.GetHash();

    CTransaction existingTx;
    uint256 hashBlock;
    // The lookup covers both the pool and the chain, and hashBlock tells them apart: non-zero
    // means already in a block and is an error, zero means waiting in the pool. Only a transaction
    // found in neither place goes on to admission.
    if (GetTransaction(hashTx, existingTx, hashBlock)) {
        if (!hashBlock.IsNull())
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "transaction already in block " + hashBlock.GetHex());
        // In the pool already: only announced again.
    } else if (!AcceptToMemoryPool(mempool, tx, true, nullptr, false, false)) {
        throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX rejected");
    }
    // Reached both for a newly admitted transaction and for one already in the pool, so sending
    // the same hex again is a way to repeat the announcement. A rejected transaction is never
    // relayed.
    RelayTransaction(tx, hashTx);
    return hashTx.GetHex();
}

namespace {

// The hash types a caller may name, matched exactly.
const std::map<std::string, int>& SigHashTypes()
{
    // Built on the first call and kept for the life of the process, so the returned reference and
    // iterators into it stay valid. Lookup is case-sensitive and takes no spaces: "all" or "ALL |
    // ANYONECANPAY" is not found.
    static const std::map<std::string, int> mapSigHashValues = {
        {"ALL", SIGHASH_ALL},
        {"ALL|ANYONECANPAY", SIGHASH_ALL | SIGHASH_ANYONECANPAY},
        {"NONE", SIGHASH_NONE},
        {"NONE|ANYONECANPAY", SIGHASH_NONE | SIGHASH_ANYONECANPAY},
        {"SINGLE", SIGHASH_SINGLE},
        {"SINGLE|ANYONECANPAY", SIGHASH_SINGLE | SIGHASH_ANYONECANPAY},
    };
    return mapSigHashValues;
}

// What a finished signature must pass: strict encodings, an empty extra
// multisig element, no reserved no-ops.
const unsigned int SIGNED_INPUT_FLAGS =
    SCRIPT_FLAG_STRICT_ENCODING | SCRIPT_FLAG_NULL_DUMMY | SCRIPT_FLAG_REJECT_NOPS;

// Every copy the bytes of the hex text hold, one after another. Throws
// RPC_DESERIALIZATION_ERROR "TX decode failed" for bytes that do not end on
// a whole copy, "Missing transaction" for none at all.
std::vector<CTransaction> DecodeHexCopies(const std::string& strHex)
{
    std::vector<unsigned char> txData(ParseHex(strHex));
    CDataStream ssData(txData, SER_NETWORK, PROTOCOL_VERSION);
    std::vector<CTransaction> txVariants;
    // Each pass takes one transaction off the front of the stream. Hex made of two copies joined
    // together gives two entries; with a few stray bytes after them a third pass starts, fails,
    // and the whole call throws. Empty input skips the loop and reaches the check below.
    while (!ssData.empty()) {
        try {
            CTransaction tx;
            ssData >> tx;
            txVariants.push_back(tx);
        } catch (const std::exception&) {
            throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
        }
    }
    if (txVariants.empty())
        throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Missing transaction");
    return txVariants;
}

// Adds, for every input of tx whose previous transaction the index or the
// memory pool holds with that output, the output's script.
void FetchKnownPrevOuts(const CTransaction& tx, std::map<COutPoint, CScript>& mapPrevOut)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // Opened read-only: looking up previous outputs must not change the index.
    CTxDB txdb("r");
    const std::map<uint256, CTxIndex> mapUnused;
    for (const CTxIn& txin : tx.vin) {
        // One input at a time, so one missing transaction hides no other.
        CTransaction tempTx;
        tempTx.vin.push_back(txin);
        MapPrevTx mapPrevTx;
        bool fInvalid = false, fReadError = false;
        // The return value and both flags are left unused on purpose: an input that cannot be
        // fetched is no error here. What counts is whether the previous transaction ended up in
        // mapPrevTx, which is tested next.
        tempTx.FetchInputs(txdb, mapUnused, false, false, mapPrevTx, fInvalid, fReadError);

        const uint256& prevHash = txin.prevout.hash;
        auto it = mapPrevTx.find(prevHash);
        // The output number comes from the caller's hex and may be past the end. With two outputs,
        // n = 1 is taken and n = 2 is skipped, so the input stays unknown unless the caller
        // supplies its script.
        if (it != mapPrevTx.end() && it->second.second.vout.size() > txin.prevout.n)
            mapPrevOut[txin.prevout] = it->second.second.vout[txin.prevout.n].scriptPubKey;
    }
}

// Adds the previous outputs the caller gives; with fGivenKeys the redeem
// scripts of pay-to-script-hash outputs go to keystore. Throws the errors of
// a malformed entry, and RPC_DESERIALIZATION_ERROR when an outpoint's script
// differs from the one already known.
void AddGivenPrevOuts(const Array& prevTxs, bool fGivenKeys, std::map<COutPoint, CScript>& mapPrevOut,
                      CBasicKeyStore& keystore)
{
    for (const Value& p : prevTxs) {
        if (p.type() != obj_type)
            throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}");
        const Object& prevOut = p.get_obj();
        // Checked before any member is read, so the get_str and get_int calls below find the kinds
        // they expect. The redeem script is not asked for yet, since it matters only for some
        // outputs.
        RPCTypeCheck(prevOut, {{"txid", str_type}, {"vout", int_type}, {"scriptPubKey", str_type}});

        const std::string& strTxid = find_value(prevOut, "txid").get_str();
        if (!IsHex(strTxid))
            throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "txid must be hexadecimal");
        const uint256 txid(strTxid);

        int nOut = find_value(prevOut, "vout").get_int();
        if (nOut < 0)
            throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "vout must be positive");

        const std::string& strScript = find_value(prevOut, "scriptPubKey").get_str();
        if (!IsHex(strScript))
            throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "scriptPubKey must be hexadecimal");
        std::vector<unsigned char> pkData(ParseHex(strScript));
        CScript scriptPubKey(pkData.begin(), pkData.end());

        COutPoint outpoint(txid, (uint32_t)nOut);
        auto it = mapPrevOut.find(outpoint);
        if (it != mapPrevOut.end()) {
            // An equal script is accepted silently and changes nothing. The comparison also covers
            // two entries for the same outpoint in the caller's own list, because the first is in
            // the map by the time the second is read.
            if (it->second != scriptPubKey)
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Previous output scriptPubKey mismatch:\n" +
                                                                  it->second.ToString() + "\nvs:\n" +
                                                                  scriptPubKey.ToString());
        } else {
            mapPrevOut[outpoint] = scriptPubKey;
        }

        // The wallet knows its own redeem scripts; given keys need them given.
        if (fGivenKeys && scriptPubKey.IsPayToScriptHash()) {
            // The check is repeated with redeemScript added, so leaving it out is an error exactly
            // when the given keys could not sign without it.
            RPCTypeCheck(prevOut, {{"txid", str_type}, {"vout", int_type}, {"scriptPubKey", str_type},
                                   {"redeemScript", str_type}});
            std::vector<unsigned char> rsData(ParseHexV(find_value(prevOut, "redeemScript"), "redeemScript"));
            // One over 520 bytes is refused by the store (and logged); its
            // input is then left as it is.
            keystore.AddCScript(CScript(rsData.begin(), rsData.end()));
        }
    }
}

} // namespace

Value signrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 4)
        throw std::runtime_error(
            "signrawtransaction <hex string> [{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,\"redeemScript\":hex},...] "
            "[<privatekey1>,...] [sighashtype=\"ALL\"]\n"
            "Sign inputs for raw transaction (serialized, hex-encoded).\n"
            "Second optional argument (may be null) is an array of previous transaction outputs that\n"
            "this transaction depends on but may not yet be in the block chain.\n"
            "Third optional argument (may be null) is an array of base58-encoded private\n"
            "keys that, if given, will be the only keys used to sign the transaction.\n"
            "Fourth optional argument is a string that is one of six values; ALL, NONE, SINGLE or\n"
            "ALL|ANYONECANPAY, NONE|ANYONECANPAY, SINGLE|ANYONECANPAY.\n"
            "Returns json object with keys:\n"
            "  hex : raw transaction with signature(s) (hex-encoded string)\n"
            "  complete : 1 if transaction has a complete set of signature (0 if not)" +
            HelpRequiringPassphrase());
    // The last argument lets null stand for an omitted value, so a caller can skip the previous
    // outputs and still pass keys or a hash type. The is_null tests below depend on that.
    RPCTypeCheck(params, {str_type, array_type, array_type, str_type}, true);
    AssertLockHeld(cs_main);

    // Kept constant and apart from mergedTx: the signatures in every copy, the first included,
    // must still be readable after the merged inputs are cleared.
    const std::vector<CTransaction> txVariants = DecodeHexCopies(params[0].get_str());
    // Signatures are rebuilt into a copy of the first copy.
    CTransaction mergedTx(txVariants[0]);

    std::map<COutPoint, CScript> mapPrevOut;
    // Must run before AddGivenPrevOuts, so that scripts the node already knows are in the map
    // first and the caller's entries are compared against them and cannot replace them.
    FetchKnownPrevOuts(mergedTx, mapPrevOut);

    bool fGivenKeys = false;
    CBasicKeyStore tempKeystore;
    if (params.size() > 2 && !params[2].is_null()) {
        // Set as soon as an array is present, even an empty one. An empty list of keys therefore
        // shuts out the wallet and signs nothing, and the copies are only merged.
        fGivenKeys = true;
        for (const Value& k : params[2].get_array()) {
            CtavrincoinSecret vchSecret;
            if (!vchSecret.SetString(k.get_str()))
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key");
            CKey key = vchSecret.GetKey();
            if (!key.IsValid())
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key");
            tempKeystore.AddKey(key);
        }
    } else if (pwalletMain) {
        // Throws while the wallet is locked, so the command stops before any signing and does not
        // return a result that merely lacks signatures. It is not needed when the caller brings
        // keys.
        EnsureWalletIsUnlocked();
    }

    if (params.size() > 1 && !params[1].is_null())
        AddGivenPrevOuts(params[1].get_array(), fGivenKeys, mapPrevOut, tempKeystore);

    // Without a wallet and without keys nothing is signed: the copies are
    // only merged and checked.
    const CKeyStore& keystore = (fGivenKeys || !pwalletMain) ? static_cast<const CKeyStore&>(tempKeystore)
                                                            : static_cast<const CKeyStore&>(*pwalletMain);

    int nHashType = SIGHASH_ALL;
    if (params.size() > 3 && !params[3].is_null()) {
        auto it = SigHashTypes().find(params[3].get_str());
        if (it == SigHashTypes().end())
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid sighash param");
        nHashType = it->second;
    }
    // The ANYONECANPAY bit is masked off first, so both SINGLE and SINGLE|ANYONECANPAY count. With
    // three inputs and two outputs, inputs 0 and 1 are signed under these types and input 2, which
    // has no output of the same index, is not.
    const bool fHashSingle = (nHashType & ~SIGHASH_ANYONECANPAY) == SIGHASH_SINGLE;

    bool fComplete = true;
    for (unsigned int i = 0; i < mergedTx.vin.size(); i++) {
        CTxIn& txin = mergedTx.vin[i];
        auto it = mapPrevOut.find(txin.prevout);
        if (it == mapPrevOut.end()) {
            // Without the previous script an input can be neither signed nor checked. It keeps the
            // signature script of the first copy, the result is marked incomplete, and the
            // remaining inputs are still handled.
            fComplete = false;
            continue;
        }
        const CScript& prevPubKey = it->second;

        // Cleared so that signing starts from an empty script. Nothing is lost, as the first
        // copy's own signature is still in txVariants and is merged back in by the loop below.
        txin.scriptSig.clear();
        // A single-kind signature of an input without its output would sign
        // the constant 1; such inputs are only merged.
        if (!fHashSingle || i < mergedTx.vout.size())
            SignSignature(keystore, prevPubKey, mergedTx, i, nHashType);

        for (const CTransaction& txv : txVariants) {
            // A copy with fewer inputs offers nothing for those it lacks.
            const CScript scriptSigCopy = i < txv.vin.size() ? txv.vin[i].scriptSig : CScript();
            // The result of each merge is the starting point of the next, so signatures build up
            // over the copies. For a two-of-three multisig, one copy signed by the first key and
            // another by the second can together give a full script.
            txin.scriptSig = CombineSignatures(prevPubKey, mergedTx, i, txin.scriptSig, scriptSigCopy);
        }
        // The verdict comes from running the finished script and not from whether signing
        // succeeded, so an input signed entirely by others also counts. A failure only lowers
        // fComplete; the partly signed hex is still returned for the next signer.
        if (!VerifyScript(txin.scriptSig, prevPubKey, mergedTx, i, SIGNED_INPUT_FLAGS, 0))
            fComplete = false;
    }

    Object result;
    result.push_back(Pair("hex", EncodeHexTx(mergedTx)));
    result.push_back(Pair("complete", fComplete));
    return result;
}

Value searchrawtransactions(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 4)
        throw std::runtime_error("searchrawtransactions <address> [verbose=1] [skip=0] [count=100]\n");

    CtavrincoinAddress address(params[0].get_str());
    if (!address.IsValid())
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Brevalt address");
    std::vector<uint256> vtxhash;
    // Only a failed search is an error. An address without transactions leaves the list empty and
    // gives an empty array.
    if (!FindTransactionsByDestination(address.Get(), vtxhash))
        throw JSONRPCError(RPC_DATABASE_ERROR, "Cannot search for address");

    const bool fVerbose = params.size() > 1 ? params[1].get_int() != 0 : true;
    // 64 bits, so the extremes of a 32-bit skip and count cannot overflow.
    int64_t nSkip = params.size() > 2 ? params[2].get_int() : 0;
    int64_t nCount = params.size() > 3 ? params[3].get_int() : 100;
    const int64_t nEntries = (int64_t)vtxhash.size();
    // A negative skip counts from the end of the list: with 250 entries, -10 becomes 240 and
    // selects the last ten.
    if (nSkip < 0)
        nSkip += nEntries;
    // Clamped to the list at both ends. With 250 entries, a skip of -300 has become -50 and starts
    // at 0, while a skip of 400 starts at 250 and gives an empty page.
    const int64_t nBegin = std::min(std::max<int64_t>(nSkip, 0), nEntries);
    // A negative count is treated as zero. Since nBegin is at most nEntries, nEnd is never below
    // nBegin and the loop index stays inside vtxhash.
    const int64_t nEnd = std::min(nEntries, nBegin + std::max<int64_t>(nCount, 0));

    AssertLockHeld(cs_main);
    Array result;
    for (int64_t n = nBegin; n < nEnd; n++) {
        CTransaction tx;
        uint256 hashBlock;
        // One unreadable transaction does not fail the page: an error object takes its place, so
        // the other entries keep their positions and paging by skip and count still lines up.
        if (!GetTransaction(vtxhash[n], tx, hashBlock)) {
            Object error;
            error.push_back(Pair("ERROR", "Cannot read transaction from disk"));
            result.push_back(error);
            continue;
        }
        std::string strHex = EncodeHexTx(tx);
        if (!fVerbose) {
            result.push_back(strHex);
            continue;
        }
        Object entry;
        TxToJSON(tx, hashBlock, entry);
        // Added after the TxToJSON members here, while getrawtransaction puts "hex" first; callers
        // that depend on member order see the difference.
        entry.push_back(Pair("hex", strHex));
        result.push_back(entry);
    }
    return result;
}

Value listunspent(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "listunspent [minconf=1] [maxconf=9999999]  [\"address\",...]\n"
            "Returns array of unspent transaction outputs\n"
            "with between minconf and maxconf (inclusive) confirmations.\n"
            "Optionally filtered to only include txouts paid to specified addresses.\n"
            "Results are an array of Objects, each of which has:\n"
            "{txid, vout, scriptPubKey, amount, confirmations}");
    RPCTypeCheck(params, {int_type, int_type, array_type});

    const int nMinDepth = params.size() > 0 ? params[0].get_int() : 1;
    const int nMaxDepth = params.size() > 1 ? params[1].get_int() : 9999999;

    // Complete before any coin is looked at, so a bad entry lists nothing.
    std::set<CtavrincoinAddress> setAddress;
    if (params.size() > 2) {
        // Text entries become addresses in a set, so the test for each coin below is a lookup and
        // not a scan of the caller's list.
        for (const Value& input : params[2].get_array())
            UniqueAddressFromText(input.get_str(), setAddress);
    }

    AssertLockHeld(pwalletMain->cs_wallet);
    std::vector<COutput> vCoins;
    pwalletMain->AvailableCoins(vCoins, false, nullptr, ALL_COINS, false);

    Array results;
    for (const COutput& out : vCoins) {
        // Both limits are inclusive. With the default minimum of 1, a coin at depth 0 is left out;
        // passing 0 includes it.
        if (out.nDepth < nMinDepth || out.nDepth > nMaxDepth)
            continue;
        const CTxOut& txout = out.tx->vout[out.nOut];
        const CScript& pk = txout.scriptPubKey;
        CTxDestination dest;
        const bool fDest = ExtractDestination(pk, dest);
        // An empty set means no filter. With a filter, an output that yields no single destination
        // is dropped, as there is no address to compare.
        if (!setAddress.empty() && !(fDest && setAddress.count(CtavrincoinAddress(dest))))
            continue;

        Object entry;
        entry.push_back(Pair("txid", out.tx->GetHash().GetHex()));
        entry.push_back(Pair("vout", out.nOut));
        if (fDest) {
            entry.push_back(Pair("address", CtavrincoinAddress(dest).ToString()));
            // Looked up with find and not with the index operator, which would add an empty entry
            // to the wallet's address book for every unknown address.
            auto itBook = pwalletMain->mapAddressBook.find(dest);
            if (itBook != pwalletMain->mapAddressBook.end())
                entry.push_back(Pair("account", itBook->second));
        }
        entry.push_back(Pair("scriptPubKey", HexStr(pk.begin(), pk.end())));
        // The script test must come before boost::get, which throws when the destination holds
        // another type; a pay-to-script-hash output yields a CScriptID. The redeem script is
        // listed only if the wallet has it.
        if (pk.IsPayToScriptHash() && fDest) {
            CScript redeemScript;
            if (pwalletMain->GetCScript(boost::get<CScriptID>(dest), redeemScript))
                entry.push_back(Pair("redeemScript", HexStr(redeemScript.begin(), redeemScript.end())));
        }
        entry.push_back(Pair("amount", ValueFromAmount(txout.nValue)));
        entry.push_back(Pair("confirmations", out.nDepth));
        entry.push_back(Pair("spendable", out.fSpendable));
        results.push_back(entry);
    }
    return results;
}
