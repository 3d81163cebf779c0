/*
 * Makes signed transactions and whole blocks for tests and puts them straight into the block files
 * and the index database, without validating them. AddBlock builds a block, Store writes it and
 * gives it an entry and a record, and Connect, run only when the parent is the tip, indexes its
 * transactions and moves the tip. They share process-wide state, namely the txdb handle,
 * nAppendBlockFile, the mempool and the orphan maps, which the constructor resets and the
 * destructor cleans up, so builders must follow one another and not overlap. IndexReadFailure
 * works on the same handle and damages one table file while it lives.
 */
#include "test/lib/chain/chainbuilder.h"

#include "bignum.h"
#include "blockfile.h"
#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "hash.h"
#include "keystore.h"
#include "serialize.h"
#include "sign.h"
#include "sync.h"
#include "test/lib/testutil.h"
#include "txdb-leveldb.h"
#include "txmempool.h"
#include "util.h"

#include <boost/filesystem/operations.hpp>

#include <leveldb/db.h>
#include <leveldb/iterator.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace fs = boost::filesystem;

// ---------------------------------------------------------------------------
// Test keys and transactions
// ---------------------------------------------------------------------------

CKey TestKey(int n)
{
    if (n < 0 || n >= TEST_KEY_COUNT)
        throw std::out_of_range("TestKey: no such test key");
    const std::string seed = strprintf("tavrin test key %d", n);
    // The secret is the hash of a text such as "tavrin test key 0", so changing the text changes
    // the scripts and transaction hashes built on the key.
    const uint256 secret = Hash(seed.begin(), seed.end());
    CKey key;
    key.Set(secret.begin(), secret.end(), true);
    return key;
}

CScript TestKeyScript(int n)
{
    return GetScriptForDestination(CTxDestination(TestKey(n).GetPubKey().GetID()));
}

CTransaction FundingTx(const std::vector<CTxOut>& vout, uint32_t nTime, uint32_t nTag)
{
    CTransaction tx;
    tx.nTime = nTime;
    // A made-up outpoint, unique per time and tag.
    const std::string seed = strprintf("funding %u %u", nTime, nTag);
    // The previous hash comes from text such as "funding 5 0" (time 5, tag 0). Two calls with
    // equal time, tag and outputs therefore give the same transaction hash.
    tx.vin.push_back(CTxIn(COutPoint(Hash(seed.begin(), seed.end()), 0)));
    tx.vout = vout;
    return tx;
}

CTransaction SignedSpend(const std::vector<TestCoin>& coins, const std::vector<CTxOut>& vout, uint32_t nTime)
{
    CBasicKeyStore keystore;
    // The store gets all the test keys, so one transaction can mix coins paid to different ones.
    for (int n = 0; n < TEST_KEY_COUNT; n++) {
        const CKey key = TestKey(n);
        keystore.AddKeyPubKey(key, key.GetPubKey());
    }
    CTransaction tx;
    if (nTime != 0)
        tx.nTime = nTime;
    for (const TestCoin& coin : coins)
        tx.vin.push_back(CTxIn(coin.Outpoint()));
    tx.vout = vout;
    // Signing starts only once the inputs and outputs are complete, because SIGHASH_ALL covers
    // them and a later change would invalidate the signatures. Input i was added from coins[i], so
    // the index serves both.
    for (unsigned int i = 0; i < coins.size(); i++) {
        if (!SignSignature(keystore, coins[i].tx, tx, i))
            throw std::runtime_error("SignedSpend: a coin is not paid to a test key");
    }
    return tx;
}

CBlock MakeConnectableBlock(const CBlockIndex* pprev, const std::vector<CTransaction>& vtx,
                            const CTransaction* pcoinstake, CAmount nCoinbaseValue)
{
    CBlock block;
    block.nVersion = CBlock::CURRENT_VERSION;
    block.hashPrevBlock = pprev->GetBlockHash();
    block.nTime = pprev->nTime + TestChainBuilder::BLOCK_SPACING;
    block.nBits = pcoinstake ? bnProofOfStakeLimit.GetCompact() : Params().ProofOfWorkLimit().GetCompact();

    CTransaction coinbase;
    coinbase.nTime = block.nTime;
    coinbase.vin.resize(1);
    // The height in the script keeps coinbases at different heights from having the same hash.
    coinbase.vin[0].scriptSig = CScript() << (pprev->nHeight + 1) << OP_0;
    // A stake block is recognised by its second transaction, so the coinstake must directly follow
    // the coinbase, ahead of vtx.
    if (pcoinstake)
        coinbase.vout.push_back(CTxOut(0, CScript()));
    else
        coinbase.vout.push_back(CTxOut(nCoinbaseValue, TestKeyScript(0)));
    block.vtx.push_back(coinbase);
    if (pcoinstake)
        block.vtx.push_back(*pcoinstake);
    block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
    // The root depends on the final vtx and is itself part of the hashed header, so it is set
    // after the last transaction and before the nonce search.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    if (!pcoinstake)
        SolveWork(block);
    return block;
}

void SolveWork(CBlock& block)
{
    CBigNum bnTarget;
    bnTarget.SetCompact(block.nBits);
    // A hash equal to the target also counts. The loop has no other exit, so nBits must name a
    // target that some nonce can meet.
    while (CBigNum(block.GetWorkHash()) > bnTarget)
        block.nNonce++;
}

std::map<std::string, std::string> IndexContents()
{
    std::map<std::string, std::string> contents;
    if (!txdb)
        throw std::runtime_error("IndexContents: no index is open");
    // The iterator is freed on return, since LevelDB wants its iterators gone before the database
    // closes. Keys and values are copied because the slices are valid only until the iterator
    // moves.
    std::unique_ptr<leveldb::Iterator> it(txdb->NewIterator(leveldb::ReadOptions()));
    for (it->SeekToFirst(); it->Valid(); it->Next())
        contents[it->key().ToString()] = it->value().ToString();
    return contents;
}

// ---------------------------------------------------------------------------
// Chain builder
// ---------------------------------------------------------------------------

void CloseIndex()
{
    // Constructing a CTxDB opens the index when no handle exists, hence the test first.
    if (txdb)
        CTxDB("r").Close();
}

namespace {

// nSerial tells apart blocks on the same parent, and their generated
// transactions.
CBlock MakeBlock(const CBlockIndex* pprev, const std::vector<CTransaction>& vtx, unsigned int nSerial)
{
    const int nHeight = pprev->nHeight + 1;
    CBlock block;
    block.nVersion = CBlock::CURRENT_VERSION;
    block.hashPrevBlock = pprev->GetBlockHash();
    block.nTime = pprev->nTime + TestChainBuilder::BLOCK_SPACING;
    block.nBits = bnProofOfStakeLimit.GetCompact();
    block.nNonce = nSerial;

    CTransaction coinbase;
    coinbase.nTime = block.nTime;
    coinbase.vin.resize(1);
    // The serial goes into the script as well as the nonce and the stake outpoint. Siblings at
    // height 5 with serials 7 and 8 thus differ in both generated transactions, and their "tx"
    // records cannot collide.
    coinbase.vin[0].scriptSig = CScript() << nHeight << (int64_t)nSerial;
    coinbase.vout.push_back(CTxOut(TestChainBuilder::COINBASE_VALUE, TestKeyScript(0)));
    block.vtx.push_back(coinbase);

    // The kernel names no real output: nothing here checks the stake.
    CTransaction coinstake;
    coinstake.nTime = block.nTime;
    const std::string seed = strprintf("stake %u", nSerial);
    coinstake.vin.push_back(CTxIn(COutPoint(Hash(seed.begin(), seed.end()), 0)));
    // The empty first output marks a coinstake, which moves the payment to index 1, where
    // CoinstakeCoin expects it.
    coinstake.vout.push_back(CTxOut(0, CScript()));
    coinstake.vout.push_back(CTxOut(TestChainBuilder::COINSTAKE_VALUE, TestKeyScript(0)));
    block.vtx.push_back(coinstake);

    block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
    block.hashMerkleRoot = block.ComputeMerkleTree();
    // Filler bytes, not a signature made with a key. The merkle root covers only vtx, so they can
    // be set after it.
    block.vchBlockSig.assign(72, 0x30);
    return block;
}

} // namespace

TestChainBuilder::TestChainBuilder() : nSavedAppendBlockFile(nAppendBlockFile)
{
    LOCK(cs_main);
    // A handle left open would still point to an earlier data directory, and the CTxDB below would
    // reuse it instead of creating a new index.
    CloseIndex();
    nAppendBlockFile = 1;
    mempool.clear();
    mapOrphanTransactions.clear();
    mapOrphanTransactionsByPrev.clear();
    nOrphanTxBytes = 0;
    {
        CTxDB db("cr+");
    }

    const CBlock& genesis = Params().GenesisBlock();
    pindexGenesis = Store(genesis, nullptr);
    index.SetBest(pindexGenesis);
    pindexTip = pindexGenesis;
    CTxDB db("r+");
    db.WriteHashBestChain(pindexTip->GetBlockHash());
}

TestChainBuilder::~TestChainBuilder()
{
    LOCK(cs_main);
    mempool.clear();
    mapOrphanTransactions.clear();
    mapOrphanTransactionsByPrev.clear();
    nOrphanTxBytes = 0;
    CloseIndex();
    nAppendBlockFile = nSavedAppendBlockFile;
}

CBlockIndex* TestChainBuilder::Store(const CBlock& block, CBlockIndex* pprev)
{
    unsigned int nFile = 0;
    unsigned int nBlockPos = 0;
    if (!WriteBlockToDisk(block, nFile, nBlockPos))
        throw std::runtime_error("TestChainBuilder: the block cannot be written");

    CBlockIndex fields(nFile, nBlockPos, block);
    // The stake fields are filled in before AddEntry, because both the lasting entry and the disk
    // record made from it take them from here.
    if (block.IsProofOfStake()) {
        fields.SetProofOfStake();
        fields.prevoutStake = block.vtx[1].vin[0].prevout;
        fields.nStakeTime = block.vtx[1].nTime;
    }
    CBlockIndex* pindex = index.AddEntry(block.GetHash(), pprev, fields);
    mapBlocks[block.GetHash()] = block;

    CTxDB db("r+");
    db.WriteBlockIndex(CDiskBlockIndex(pindex));
    return pindex;
}

void TestChainBuilder::Connect(const CBlock& block, CBlockIndex* pindex)
{
    CTxDB db("r+");
    // Transactions follow the header and their count. With 3 transactions the count takes 1 byte,
    // so a block at 1000 has its first at 1000 + BLOCK_HEADER_SIZE + 1; if that one is 120 bytes
    // long, the second starts 120 further on.
    unsigned int nTxPos = pindex->nBlockPos + BLOCK_HEADER_SIZE + GetSizeOfCompactSize(block.vtx.size());
    for (const CTransaction& tx : block.vtx) {
        const CDiskTxPos pos(pindex->nFile, pindex->nBlockPos, nTxPos);
        if (!tx.IsCoinBase()) {
            for (const CTxIn& txin : tx.vin) {
                CTxIndex txindexPrev;
                // Inputs without a record, such as those of FundingTx or the made-up stake
                // kernels, are skipped, as is an output number past the end of the record.
                if (db.ReadTxIndex(txin.prevout.hash, txindexPrev) && txin.prevout.n < txindexPrev.vSpent.size()) {
                    txindexPrev.vSpent[txin.prevout.n] = pos;
                    db.UpdateTxIndex(txin.prevout.hash, txindexPrev);
                }
            }
        }
        // The record is written before the next transaction is looked at, so a later one in the
        // same block can spend this one. A spender placed ahead of its source would leave the
        // output unmarked.
        db.UpdateTxIndex(tx.GetHash(), CTxIndex(pos, tx.vout.size()));
        nTxPos += tx.GetSerializedSize();
    }

    // This comes before the parent's record is written, because that record takes the successor
    // from the link made here.
    index.SetBest(pindex);
    pindexTip = pindex;
    // The parent's record now names its successor.
    db.WriteBlockIndex(CDiskBlockIndex(pindex->pprev));
    db.WriteHashBestChain(pindex->GetBlockHash());
}

CBlockIndex* TestChainBuilder::AddBlock(const std::vector<CTransaction>& vtx, CBlockIndex* pprev)
{
    LOCK(cs_main);
    if (pprev == nullptr)
        pprev = pindexTip;
    const CBlock block = MakeBlock(pprev, vtx, ++nBlocksMade);
    CBlockIndex* pindex = Store(block, pprev);
    // Only the current tip can be extended. Naming an older entry, such as the genesis block once
    // others follow it, starts a side branch and leaves Tip() alone.
    if (pprev == pindexTip)
        Connect(block, pindex);
    return pindex;
}

CBlockIndex* TestChainBuilder::StoreBlock(const CBlock& block)
{
    LOCK(cs_main);
    const BlockMap::const_iterator it = mapBlockIndex.find(block.hashPrevBlock);
    if (it == mapBlockIndex.end())
        throw std::runtime_error("TestChainBuilder: the block's parent is not known");
    return Store(block, it->second);
}

CBlockIndex* TestChainBuilder::AddBlocks(int n)
{
    // With n zero or negative nothing is added and the current tip is returned.
    for (int i = 0; i < n; i++)
        AddBlock();
    return pindexTip;
}

const CBlock& TestChainBuilder::Block(const CBlockIndex* pindex) const
{
    std::map<uint256, CBlock>::const_iterator it = mapBlocks.find(pindex->GetBlockHash());
    if (it == mapBlocks.end())
        throw std::out_of_range("TestChainBuilder: not a block of this builder");
    // The reference stays valid while more blocks are added, since a std::map does not move its
    // elements, but it ends with the builder.
    return it->second;
}

TestCoin TestChainBuilder::CoinbaseCoin(const CBlockIndex* pindex) const
{
    return TestCoin{Block(pindex).vtx[0], 0};
}

TestCoin TestChainBuilder::CoinstakeCoin(const CBlockIndex* pindex) const
{
    // Pass a stake block: at() throws when there is no second transaction, but in a work block it
    // would pick an ordinary one.
    return TestCoin{Block(pindex).vtx.at(1), 1};
}

TestChainBuilder::IndexReadFailure::IndexReadFailure()
{
    // Every "tx" record is written again, so that the next open moves them
    // into a table of their own. Its keys all sort before "version", so the
    // version read of later opens never touches it; and the open after that
    // leaves it unopened, so the damage is met on the first read of a record
    // rather than hidden by a handle opened before.
    CloseIndex();
    {
        CTxDB db("r");
        // The explicit length covers the byte 2 and the two letters, the way a serialized "tx"
        // string begins a key.
        const std::string prefix("\x02tx", 3);
        std::vector<std::pair<std::string, std::string> > records;
        std::unique_ptr<leveldb::Iterator> it(txdb->NewIterator(leveldb::ReadOptions()));
        for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next())
            records.emplace_back(it->key().ToString(), it->value().ToString());
        if (records.empty())
            throw std::runtime_error("IndexReadFailure: the index has no transaction record");
        // The same values are put back, so the index contents do not change, only where LevelDB
        // keeps them. The enclosing braces then release the iterator before the loop below closes
        // the database.
        for (const auto& record : records) {
            if (!txdb->Put(leveldb::WriteOptions(), record.first, record.second).ok())
                throw std::runtime_error("IndexReadFailure: a record cannot be written again");
        }
    }
    for (int nReopen = 0; nReopen < 2; nReopen++) {
        CloseIndex();
        CTxDB db("r");
    }
    const fs::path directory = GetDataDir() / "txleveldb";
    for (fs::directory_iterator it(directory), end; it != end; ++it) {
        // LevelDB numbers its tables with leading zeros, so the greatest name is the newest table:
        // 000007.ldb wins over 000005.ldb.
        if (it->path().extension() == ".ldb" && (pathTable.empty() || it->path().filename() > pathTable.filename()))
            pathTable = it->path();
    }
    if (pathTable.empty())
        throw std::runtime_error("IndexReadFailure: the index has no table file");
    // The content is kept before the overwrite, for the destructor to put back. The replacement is
    // seven bytes, too short for the footer a table must end with, so opening it fails.
    strContent = ReadFileContent(pathTable);
    if (!WriteFileContent(pathTable, "damaged"))
        throw std::runtime_error("IndexReadFailure: the table cannot be damaged");
}

TestChainBuilder::IndexReadFailure::~IndexReadFailure()
{
    // A failed table open is not cached, so the next read finds it whole.
    WriteFileContent(pathTable, strContent);
}
