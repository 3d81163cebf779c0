#include "rpcnodeinfo.h"

#include "base58.h"
#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "difficulty.h"
#include "hash.h"
#include "net.h"
#include "netbase.h"
#include "rpcblockchain.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "sporkstate.h"
#include "timedata.h"
#include "util.h"
#include "utilstrencodings.h"
#include "version.h"
#include "wallet.h"
#include "warnings.h"

#include <boost/variant/static_visitor.hpp>

#include <stdexcept>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The members validateaddress and validatepubkey append for an owned or
// watched destination, given its ownership.
class AddressDescriber : public boost::static_visitor<Object>
{
public:
    explicit AddressDescriber(MineType mineIn) : mine(mineIn) {}

    Object operator()(const CNoDestination&) const { return Object(); }

    Object operator()(const CKeyID& keyID) const
    {
        Object obj;
        obj.push_back(Pair("isscript", false));
        if (mine == MINE_SPENDABLE) {
            CPubKey vchPubKey;
            pwalletMain->GetPubKey(keyID, vchPubKey);
            obj.push_back(Pair("pubkey", HexStr(vchPubKey.begin(), vchPubKey.begin() + vchPubKey.size())));
            obj.push_back(Pair("iscompressed", vchPubKey.IsCompressed()));
        }
        return obj;
    }

    Object operator()(const CScriptID& scriptID) const
    {
        Object obj;
        obj.push_back(Pair("isscript", true));
        if (mine != MINE_NO) {
            CScript subscript;
            pwalletMain->GetCScript(scriptID, subscript);
            std::vector<CTxDestination> addresses;
            txnouttype whichType = TX_NONSTANDARD;
            int nRequired = 0;
            ExtractDestinations(subscript, whichType, addresses, nRequired);
            obj.push_back(Pair("script", GetTxnOutputType(whichType)));
            obj.push_back(Pair("hex", HexStr(subscript.begin(), subscript.end())));
            Array a;
            for (const CTxDestination& addr : addresses)
                a.push_back(CtavrincoinAddress(addr).ToString());
            obj.push_back(Pair("addresses", a));
            if (whichType == TX_MULTISIG)
                obj.push_back(Pair("sigsrequired", nRequired));
        }
        return obj;
    }

    // Never reached: address texts and public keys give only key or script ids.
    Object operator()(const CStealthAddress&) const { return Object(); }

private:
    MineType mine;
};

MineType WalletOwnership(const CTxDestination& dest)
{
    return pwalletMain ? IsMine(*pwalletMain, dest) : MINE_NO;
}

// "ismine", then for an owned or watched destination "iswatchonly" and the
// describer's members, then "account" when the address book labels it.
void AppendOwnership(Object& ret, const CTxDestination& dest)
{
    const MineType mine = WalletOwnership(dest);
    ret.push_back(Pair("ismine", mine == MINE_SPENDABLE));
    if (mine != MINE_NO) {
        ret.push_back(Pair("iswatchonly", mine == MINE_WATCH_ONLY));
        Object detail = boost::apply_visitor(AddressDescriber(mine), dest);
        ret.insert(ret.end(), detail.begin(), detail.end());
    }
    if (pwalletMain) {
        LOCK(pwalletMain->cs_wallet);
        std::map<CTxDestination, std::string>::const_iterator it = pwalletMain->mapAddressBook.find(dest);
        if (it != pwalletMain->mapAddressBook.end())
            ret.push_back(Pair("account", it->second));
    }
}

} // namespace

Value getinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getinfo\nReturns an object containing various state info.");
    // The dispatcher holds it: getinfo is not thread-safe.
    AssertLockHeld(cs_main);

    ProxySetting proxy;
    const bool fProxy = GetProxy(NET_IPV4, proxy) && proxy.first.IsValid();

    Object obj;
    obj.push_back(Pair("version", FormatFullVersion()));
    obj.push_back(Pair("protocolversion", (int)PROTOCOL_VERSION));
    if (pwalletMain) {
        obj.push_back(Pair("walletversion", pwalletMain->GetVersion()));
        obj.push_back(Pair("balance", ValueFromAmount(pwalletMain->GetBalance())));
        if (!fLiteMode)
            obj.push_back(Pair("fogweave_balance", ValueFromAmount(pwalletMain->GetAnonymizedBalance())));
        obj.push_back(Pair("newmint", ValueFromAmount(pwalletMain->GetNewMint())));
        obj.push_back(Pair("stake", ValueFromAmount(pwalletMain->GetStake())));
    }
    obj.push_back(Pair("blocks", (int)nBestHeight));
    obj.push_back(Pair("timeoffset", GetTimeOffset()));
    obj.push_back(Pair("moneysupply", ValueFromAmount(pindexBest ? pindexBest->nMoneySupply : 0)));
    {
        LOCK(cs_vNodes);
        obj.push_back(Pair("connections", (int)vNodes.size()));
    }
    obj.push_back(Pair("proxy", fProxy ? proxy.first.ToStringIPPort() : std::string()));
    obj.push_back(Pair("ip", GetLocalAddress(nullptr).ToStringIP()));
    obj.push_back(Pair("difficulty", GetDifficulty(GetLastBlockIndex(pindexBest, true))));
    obj.push_back(Pair("testnet", Params().GetNetwork() == CBaseChainParams::TESTNET));
    if (pwalletMain) {
        obj.push_back(Pair("keypoololdest", pwalletMain->GetOldestKeyPoolTime()));
        LOCK(pwalletMain->cs_wallet);
        obj.push_back(Pair("keypoolsize", (int)pwalletMain->setKeyPool.size()));
    }
    obj.push_back(Pair("paytxfee", ValueFromAmount(nTransactionFee)));
    obj.push_back(Pair("mininput", ValueFromAmount(nMinimumInputValue)));
    if (pwalletMain && pwalletMain->IsCrypted())
        obj.push_back(Pair("unlocked_until", nWalletUnlockTime.load()));
    obj.push_back(Pair("errors", GetWarnings("statusbar")));
    return obj;
}

Value validateaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("validateaddress <tavrinaddress>\nReturn information about <tavrinaddress>.");

    const CtavrincoinAddress address(params[0].get_str());
    const bool isValid = address.IsValid();

    Object ret;
    ret.push_back(Pair("isvalid", isValid));
    if (isValid) {
        const CTxDestination dest = address.Get();
        ret.push_back(Pair("address", CtavrincoinAddress(dest).ToString()));
        AppendOwnership(ret, dest);
    }
    return ret;
}

Value validatepubkey(const Array& params, bool fHelp)
{
    if (fHelp || !params.size() || params.size() > 2)
        throw std::runtime_error("validatepubkey <tavrinpubkey>\nReturn information about <tavrinpubkey>.");

    const std::vector<unsigned char> vchPubKey = ParseHex(params[0].get_str());
    // The first byte fixes the length; any other length is no key.
    CPubKey pubKey(vchPubKey);
    const bool isValid = pubKey.IsValid() && pubKey.size() == vchPubKey.size();

    Object ret;
    ret.push_back(Pair("isvalid", isValid));
    if (isValid) {
        const CKeyID keyID = pubKey.GetID();
        ret.push_back(Pair("address", CtavrincoinAddress(keyID).ToString()));
        ret.push_back(Pair("iscompressed", pubKey.IsCompressed()));
        AppendOwnership(ret, keyID);
    }
    return ret;
}

Value verifymessage(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 3)
        throw std::runtime_error("verifymessage <tavrinaddress> <signature> <message>\nVerify a signed message");

    const std::string& strAddress = params[0].get_str();
    const std::string& strSign = params[1].get_str();
    const std::string& strMessage = params[2].get_str();

    const CtavrincoinAddress addr(strAddress);
    if (!addr.IsValid())
        throw JSONRPCError(RPC_TYPE_ERROR, "Invalid address");

    CKeyID keyID;
    if (!addr.GetKeyID(keyID))
        throw JSONRPCError(RPC_TYPE_ERROR, "Address does not refer to key");

    bool fInvalid = false;
    const std::vector<unsigned char> vchSig = DecodeBase64(strSign.c_str(), &fInvalid);
    if (fInvalid)
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Malformed base64 encoding");

    return VerifySignedMessage(keyID, vchSig, strMessage);
}

Value spork(const Array& params, bool fHelp)
{
    (void)fHelp; // the forms decide; help is any other form
    if (params.size() == 1 && params[0].get_str() == "show") {
        Object ret;
        LOCK(cs_sporks);
        for (const std::pair<const int, CSporkMessage>& item : mapSporksActive)
            ret.push_back(Pair(sporkManager->GetSporkNameByID(item.first), item.second.nValue));
        return ret;
    }
    if (params.size() == 2) {
        const int nSporkID = sporkManager->GetSporkIDByName(params[0].get_str());
        if (nSporkID == -1)
            return "Invalid spork name";
        const int64_t nValue = params[1].get_int64();
        return sporkManager->UpdateSpork(nSporkID, nValue) ? "success" : "failure";
    }
    throw std::runtime_error(
        "spork <name> [<value>]\n"
        "<name> is the corresponding spork name, or 'show' to show all current spork settings"
        "<value> is a epoch datetime to enable or disable spork" +
        HelpRequiringPassphrase());
}
