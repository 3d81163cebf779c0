#include "addrindex.h"

#include "block.h"
#include "chainstate.h"
#include "destination.h"
#include "hash.h"
#include "util.h"

#include <cstring>
#include <map>

namespace {

// Writes hash under every address id of script; failures are logged with
// the caller's prefix and the kind of output ("txins", "txouts").
void IndexScript(CTxDB& txdb, const CScript& script, const uint256& hash, const char* pszCaller, const char* pszKind)
{
    std::vector<uint160> ids;
    ExtractAddressIds(script, ids);
    for (const uint160& id : ids) {
        if (!txdb.WriteAddrIndex(id, hash))
            LogPrintf("%s%s WriteAddrIndex failed addrId: %s txhash: %s\n", pszCaller, pszKind, id.ToString().c_str(),
                      hash.ToString().c_str());
    }
}

} // namespace

bool ExtractAddressIds(const CScript& script, std::vector<uint160>& ids)
{
    bool fFound = false;
    CScript::const_iterator pc = script.begin();
    while (pc < script.end()) {
        opcodetype opcode;
        valtype data;
        // A push that runs past the end yields nothing; the walk goes on
        // after the bytes it consumed.
        if (!script.ReadOp(pc, opcode, data))
            continue;
        if (opcode > OP_PUSHDATA4 || data.size() < 8)
            continue;
        uint160 id;
        if (data.size() <= 20)
            memcpy(id.begin(), data.data(), data.size());
        else
            id = Hash160(data);
        ids.push_back(id);
        fFound = true;
    }
    if (!fFound)
        ids.push_back(Hash160(script.begin(), script.end()));
    return !ids.empty();
}

bool WriteBlockAddressIndex(const CBlock& block, CTxDB& txdb, const char* pszCaller)
{
    AssertLockHeld(cs_main);
    const std::map<uint256, CTxIndex> mapNoPending;
    for (const CTransaction& tx : block.vtx) {
        const uint256 hash = tx.GetHash();
        if (!tx.IsCoinBase()) {
            MapPrevTx mapInputs;
            bool fInvalid = false;
            bool fReadError = false;
            if (!tx.FetchInputs(txdb, mapNoPending, true, false, mapInputs, fInvalid, fReadError))
                return false;
            // Every output of each spent transaction, not only the ones spent.
            for (const auto& input : mapInputs) {
                for (const CTxOut& txout : input.second.second.vout)
                    IndexScript(txdb, txout.scriptPubKey, hash, pszCaller, "txins");
            }
        }
        for (const CTxOut& txout : tx.vout)
            IndexScript(txdb, txout.scriptPubKey, hash, pszCaller, "txouts");
    }
    return true;
}

void CBlock::RebuildAddressIndex(CTxDB& txdb) const
{
    // Fetching inputs reads the chain state.
    LOCK(cs_main);
    WriteBlockAddressIndex(*this, txdb, "RebuildAddressIndex(): ");
}

bool FindTransactionsByDestination(const CTxDestination& dest, std::vector<uint256>& vtxhash)
{
    uint160 addrid;
    if (const CKeyID* pkeyID = boost::get<CKeyID>(&static_cast<const CTxDestinationBase&>(dest)))
        addrid = *pkeyID;
    if (addrid.IsNull()) {
        if (const CScriptID* pscriptID = boost::get<CScriptID>(&static_cast<const CTxDestinationBase&>(dest)))
            addrid = *pscriptID;
    }
    if (addrid.IsNull()) {
        LogPrintf("FindTransactionsByDestination(): Couldn't parse dest into addrid\n");
        return false;
    }

    LOCK(cs_main);
    CTxDB txdb("r");
    if (!txdb.ReadAddrIndex(addrid, vtxhash)) {
        LogPrintf("FindTransactionsByDestination(): txdb.ReadAddrIndex failed\n");
        return false;
    }
    return true;
}
