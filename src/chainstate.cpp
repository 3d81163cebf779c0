/*
 * Defines the process-wide chain state, hashes and verifies signed messages, and passes chain
 * events on to registered wallets. The best-chain and orphan variables are plain globals, set to
 * their empty values here and updated elsewhere under cs_main. PublishBestHeight copies the height
 * into an atomic, which GetChainHeight falls back on when it cannot get the lock at once.
 * RegisterWallet connects one slot per signal and remembers the connections, so that
 * UnregisterWallet can cut off just that wallet.
 */
#include "chainstate.h"

#include "hash.h"
#include "pubkey.h"
#include "utiltime.h"

#include <vector>

// ---------------------------------------------------------------------------
// Chain lock and best chain
// ---------------------------------------------------------------------------

RecursiveMutex cs_main;
CTxMemPool mempool;
int nMinerSleep = 500;
std::set<std::pair<COutPoint, unsigned int> > setStakeSeen;

CBlockIndex* pindexGenesisBlock = nullptr;
uint256 nBestChainTrust;
uint256 nBestInvalidTrust;
uint256 hashBestChain;
CBlockIndex* pindexBest = nullptr;
int nBestHeight = -1;
int64_t nTimeBestReceived = 0;

// ---------------------------------------------------------------------------
// Orphans
// ---------------------------------------------------------------------------

std::map<uint256, COrphanBlock*> mapOrphanBlocks;
// The orphan block maps hold raw pointers, so erasing an entry does not free the block.
std::multimap<uint256, COrphanBlock*> mapOrphanBlocksByPrev;
std::set<std::pair<COutPoint, unsigned int> > setStakeSeenOrphan;
std::map<uint256, CTransaction> mapOrphanTransactions;
std::map<uint256, std::set<uint256> > mapOrphanTransactionsByPrev;
uint64_t nOrphanTxBytes = 0;

// ---------------------------------------------------------------------------
// Consensus constants
// ---------------------------------------------------------------------------

const CBigNum bnProofOfStakeLimit(~uint256(0) >> 20);
const int nModifierInterval = 8 * 60;

CScript COINBASE_FLAGS;

const std::string strMessageMagic = "Tavrin Signed Message:\n";

uint256 SignedMessageHash(const std::string& strMessage)
{
    // Each string goes in behind its own length, so the boundary between prefix and message is
    // part of the hash. For the message "abc" the hashed bytes are 1 + 23 for the prefix and 1 + 3
    // for the message, 28 in all.
    CHashStream ss(SER_GETHASH, 0);
    ss << strMessageMagic << strMessage;
    return ss.GetHash();
}

bool VerifySignedMessage(const CKeyID& keyID, const std::vector<unsigned char>& vchSig, const std::string& strMessage)
{
    CPubKey pubkey;
    // The id is compared only after a successful recovery; before that pubkey holds no recovered
    // key.
    return pubkey.RecoverCompact(SignedMessageHash(strMessage), vchSig) && pubkey.GetID() == keyID;
}

// ---------------------------------------------------------------------------
// Run flags
// ---------------------------------------------------------------------------

std::atomic<bool> fImporting(false);
std::atomic<bool> fReindex(false);
bool fAddrIndex = false;

// ---------------------------------------------------------------------------
// Wallet notifications
// ---------------------------------------------------------------------------

CWalletSignals walletSignals;

namespace {

// The connections of each registered wallet, in connection order, so one
// wallet can be unregistered without touching the others.
Mutex cs_walletConnections;
// A multimap, because a wallet registered twice has two sets of slots and gets each event twice;
// unregistering it removes both sets.
std::multimap<CWalletInterface*, std::vector<boost::signals2::connection> > mapWalletConnections
    GUARDED_BY(cs_walletConnections);

} // namespace

void RegisterWallet(CWalletInterface* pwalletIn)
{
    std::vector<boost::signals2::connection> connections;
    connections.push_back(walletSignals.SyncTransaction.connect(
        [pwalletIn](const CTransaction& tx, const CBlock* pblock, bool fConnect) { pwalletIn->SyncTransaction(tx, pblock, fConnect); }));
    connections.push_back(walletSignals.EraseFromWallet.connect(
        [pwalletIn](const uint256& hash) { pwalletIn->EraseFromWallet(hash); }));
    // The signal returns void, so the bool that the wallet's UpdatedTransaction returns is dropped
    // here.
    connections.push_back(walletSignals.UpdatedTransaction.connect(
        [pwalletIn](const uint256& hash) { pwalletIn->UpdatedTransaction(hash); }));
    connections.push_back(walletSignals.SetBestChain.connect(
        [pwalletIn](const CBlockLocator& locator) { pwalletIn->SetBestChain(locator); }));
    connections.push_back(walletSignals.IncRequestCount.connect(
        [pwalletIn](const uint256& hash) { pwalletIn->IncRequestCount(hash); }));
    connections.push_back(walletSignals.ResendWalletTransactions.connect(
        [pwalletIn](bool fForce) { pwalletIn->ResendWalletTransactions(fForce); }));

    ExclusiveLock<Mutex> lock(cs_walletConnections);
    mapWalletConnections.emplace(pwalletIn, std::move(connections));
}

void UnregisterWallet(CWalletInterface* pwalletIn)
{
    // The connections are moved out under the lock and disconnected after it is released, so
    // cs_walletConnections is never held while calling into the signals. A wallet that was not
    // registered gives an empty range, and nothing happens.
    std::vector<std::vector<boost::signals2::connection> > vDisconnect;
    {
        ExclusiveLock<Mutex> lock(cs_walletConnections);
        auto range = mapWalletConnections.equal_range(pwalletIn);
        for (auto it = range.first; it != range.second; ++it)
            vDisconnect.push_back(std::move(it->second));
        mapWalletConnections.erase(range.first, range.second);
    }
    for (std::vector<boost::signals2::connection>& connections : vDisconnect)
        for (auto it = connections.rbegin(); it != connections.rend(); ++it)
            it->disconnect();
}

void UnregisterAllWallets()
{
    {
        ExclusiveLock<Mutex> lock(cs_walletConnections);
        // Destroying a boost connection object does not disconnect its slot, so clearing the map
        // is not enough and each signal is emptied below. That also removes slots connected
        // without RegisterWallet.
        mapWalletConnections.clear();
    }
    walletSignals.ResendWalletTransactions.disconnect_all_slots();
    walletSignals.IncRequestCount.disconnect_all_slots();
    walletSignals.SetBestChain.disconnect_all_slots();
    walletSignals.UpdatedTransaction.disconnect_all_slots();
    walletSignals.EraseFromWallet.disconnect_all_slots();
    walletSignals.SyncTransaction.disconnect_all_slots();
}

void SyncWithWallets(const CTransaction& tx, const CBlock* pblock, bool fConnect)
{
    walletSignals.SyncTransaction(tx, pblock, fConnect);
}

void ResendWalletTransactions(bool fForce)
{
    walletSignals.ResendWalletTransactions(fForce);
}

namespace {
// A copy of nBestHeight that can be read without cs_main. Both start at -1, so the answer before
// the first tip is the same with or without the lock.
std::atomic<int> nBestHeightPublished{-1};
} // namespace

void PublishBestHeight()
{
    nBestHeightPublished.store(nBestHeight);
}

namespace {
std::atomic<int64_t> nMainLockHandOffMicros{5000};
} // namespace

void HandOffMainLock()
{
    // Relaxed order is enough, as the bound is a lone number that publishes no other data.
    cs_main.LetWaitersIn(std::chrono::microseconds(nMainLockHandOffMicros.load(std::memory_order_relaxed)));
}

std::chrono::microseconds SetMainLockHandOff(std::chrono::microseconds nMaxWait)
{
    // The exchange sets the new bound and fetches the old one in one step, so a test can put the
    // old one back.
    return std::chrono::microseconds(nMainLockHandOffMicros.exchange(nMaxWait.count()));
}

int GetChainHeight()
{
    // cs_main is recursive, so the try succeeds for a thread that already holds it, and that
    // thread reads the live tip.
    TRY_LOCK(cs_main, lockMain);
    // If the lock holder has moved the tip from 100 to 101 but not yet published it, the caller
    // still gets 100.
    if (!lockMain)
        return nBestHeightPublished.load();
    AssertLockHeld(cs_main);
    return pindexBest ? pindexBest->nHeight : -1;
}
