#ifndef TAVRIN_RPCMASTERNODE_H
#define TAVRIN_RPCMASTERNODE_H

// The masternode and mixing commands: "masternode" (start and stop this
// node's masternode or those of masternode.conf, counts, status, winners,
// keys, votes), "masternodelist" (the known masternodes in eleven modes) and
// "fogweave" (a mixing step, a reset of the mixing run, or a payment), with
// the payment they send and the pool report that no table row names. Errors
// of their own are std::runtime_error texts (error -1 at the caller); the
// mixing command's wallet errors are JSONRPCError objects.

#include "amount.h"
#include "coinselection.h"
#include "jsonvalue.h"
#include "destination.h"
#include "wallet.h"

#include <cstdint>
#include <string>

// The usage texts, exactly as thrown.
const std::string& MasternodeUsage();
const std::string& MasternodeListUsage();

// The reply of "masternode start" and "debug" for this node's status code;
// false (reply untouched) for a code without a text of its own (0, 5, 6, 7,
// ...).
bool MasternodeStatusReply(int nStatus, const std::string& strNotCapableReason, std::string& strReply);

json_spirit::Value masternode(const json_spirit::Array& params, bool fHelp);
json_spirit::Value masternodelist(const json_spirit::Array& params, bool fHelp);
json_spirit::Value fogweave(const json_spirit::Array& params, bool fHelp);
// The mixing pool's state: the current masternode's address ("" without
// one), the state, the entries and the accepted count. Not in the table.
json_spirit::Value getpoolinfo(const json_spirit::Array& params, bool fHelp);

// Pays nValue to address from all of pwalletMain's coins (nCoinType is not
// used) into wtxNew and commits it with "tx". Throws JSONRPCError: -8 for an
// amount not above 0, -6 above the balance, -4 for a locked wallet, a failed
// creation (the fee text when amount and fee exceed the balance, else the
// wallet's reason) or a refused commit. The caller holds cs_main and the
// wallet's lock.
void SendMoney(const CTxDestination& address, CAmount nValue, CWalletTx& wtxNew,
               AvailableCoinsType nCoinType = ALL_COINS);

#endif // TAVRIN_RPCMASTERNODE_H
