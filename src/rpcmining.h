#ifndef TAVRIN_RPCMINING_H
#define TAVRIN_RPCMINING_H

// The mining and staking commands and the key reservation they share: reward
// and status figures, the stake-kernel test, getwork jobs and block
// templates for outside miners, and whole-block submission.

#include "jsonvalue.h"

class CReserveKey;

// The one reservation through which blocks made for outside miners are paid
// and stake templates are signed. Null while no wallet is loaded, before
// InitRPCMining and after ShutdownRPCMining. Read by the mining commands under
// cs_main (the dispatcher's lock), written only by start-up and shutdown
// while no command runs.
extern CReserveKey* pMiningReserveKey;

// With a wallet (pwalletMain), a fresh reservation on it in
// pMiningReserveKey; without one, nothing. Start-up calls it once, after the
// network starts and before the RPC server does.
void InitRPCMining();

// Returns the reserved key to the pool and frees the reservation (nothing
// when there is none). Shutdown calls it after the RPC server has stopped.
void ShutdownRPCMining();

// ---------------------------------------------------------------------------
// Commands (handlers of the command table)
// ---------------------------------------------------------------------------

// The result members, their order and their JSON kinds are part of the RPC
// wire. The handlers that are not thread-safe run with cs_main (and the
// wallet's lock) held by the dispatcher; getsubsidy and getstakesubsidy take
// cs_main themselves for what they read of the chain.
json_spirit::Value getsubsidy(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getstakesubsidy(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getmininginfo(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getstakinginfo(const json_spirit::Array& params, bool fHelp);
json_spirit::Value checkkernel(const json_spirit::Array& params, bool fHelp);

// Outside proof-of-work mining through the padded 128-byte header form. Each
// keeps its own handed-out work until the tip changes; a submission is the
// solved data (and, for getworkex, a replacement coinbase) and gives whether
// CheckWork accepted the block.
json_spirit::Value getwork(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getworkex(const json_spirit::Array& params, bool fHelp);

// A proof-of-work block template (made at most once per 5 s while the tip
// stays) and the submission of a whole serialised block.
json_spirit::Value getblocktemplate(const json_spirit::Array& params, bool fHelp);
json_spirit::Value submitblock(const json_spirit::Array& params, bool fHelp);

#endif // TAVRIN_RPCMINING_H
