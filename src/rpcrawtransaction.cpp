#include "rpcrawtransaction.h"

#include "base58.h"
#include "chainstate.h"
#include "destination.h"
#include "rpcserver.h"
#include "script.h"
#include "standard.h"
#include "transaction.h"
#include "utilstrencodings.h"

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

    const bool fCoinBase = tx.IsCoinBase();
    Array vin;
    for (const CTxIn& txin : tx.vin) {
        Object in;
        if (fCoinBase) {
            in.push_back(Pair("coinbase", HexStr(txin.scriptSig.begin(), txin.scriptSig.end())));
        } else {
            in.push_back(Pair("txid", txin.prevout.hash.GetHex()));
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

    if (hashBlock.IsNull())
        return;
    entry.push_back(Pair("blockhash", hashBlock.GetHex()));
    BlockMap::const_iterator mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end() || mi->second == nullptr)
        return;
    const CBlockIndex* pindex = mi->second;
    if (pindex->IsInMainChain()) {
        entry.push_back(Pair("confirmations", (int64_t)nBestHeight - pindex->nHeight + 1));
        entry.push_back(Pair("time", (int64_t)pindex->nTime));
        entry.push_back(Pair("blocktime", (int64_t)pindex->nTime));
    } else {
        entry.push_back(Pair("confirmations", 0));
    }
}
