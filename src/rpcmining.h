#ifndef TAVRIN_RPCMINING_H
#define TAVRIN_RPCMINING_H

// The mining and staking commands and the key reservation they share.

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

#endif // TAVRIN_RPCMINING_H
