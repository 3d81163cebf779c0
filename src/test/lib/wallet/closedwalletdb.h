#ifndef TAVRIN_TEST_LIB_WALLET_CLOSEDWALLETDB_H
#define TAVRIN_TEST_LIB_WALLET_CLOSEDWALLETDB_H

#include "db.h"
#include "sync.h"

// Flushes and closes the wallet database environment and forgets every file
// it knew, so the next test's wallet opens in its own data directory from
// nothing. Call it after the test's wallets are gone.
inline void CloseWalletDatabase()
{
    bitdb.Flush(true);
    bitdb.EnvShutdown();
    LOCK(bitdb.cs_db);
    bitdb.mapFileUseCount.clear();
    bitdb.mapOpenDb.clear();
}

#endif // TAVRIN_TEST_LIB_WALLET_CLOSEDWALLETDB_H
