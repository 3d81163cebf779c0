#include "txdb-leveldb.h"

#include "bignum.h"
#include "block.h"
#include "blockfile.h"
#include "blockindex.h"
#include "test/lib/chain/testchain.h"
#include "chainstate.h"
#include "serialize.h"
#include "test/lib/testutil.h"
#include "timedata.h"
#include "util.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The stored bytes of a key, as the database sees them.
template <typename K>
std::string KeyBytes(const K& key)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << key;
    return ss.str();
}

// The raw value stored under a key, read past any CTxDB; "" when absent.
template <typename K>
std::string StoredValue(const K& key)
{
    std::string value;
    if (!txdb->Get(leveldb::ReadOptions(), KeyBytes(key), &value).ok())
        return std::string();
    return value;
}

template <typename K>
void StoreRaw(const K& key, const std::string& value)
{
    ASSERT_TRUE(txdb->Put(leveldb::WriteOptions(), KeyBytes(key), value).ok());
}

std::pair<std::string, uint256> TxKey(const uint256& hash)
{
    return std::make_pair(std::string("tx"), hash);
}

// Each test starts without an open index and leaves none behind.
class IndexDatabase : public TestDataDirFixture
{
protected:
    void SetUp() override { CloseIndex(); }
    void TearDown() override
    {
        CloseIndex();
        fUseFastIndex = false;
    }

    static void CloseIndex()
    {
        if (txdb)
            CTxDB("r").Close();
    }

    // A new index holding a best-chain record, whose version record is then
    // replaced by nVersion; closed again as a restart would.
    void CreateIndexWithVersion(int nVersion)
    {
        {
            CTxDB db("cr+");
            ASSERT_TRUE(db.WriteHashBestChain(uint256(1)));
        }
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << nVersion;
        StoreRaw(std::string("version"), ss.str());
        CloseIndex();
    }

    void TouchBlockFile(unsigned int nFile)
    {
        ASSERT_TRUE(WriteFileContent(DataDir() / strprintf("blk%04u.dat", nFile), "block"));
    }

    bool BlockFileExists(unsigned int nFile) const
    {
        return boost::filesystem::exists(DataDir() / strprintf("blk%04u.dat", nFile));
    }
};

CBlockIndex MakeEntry(bool fProofOfStake)
{
    CBlockIndex entry;
    entry.nFile = 1;
    entry.nBlockPos = 0x1234;
    entry.nHeight = 77;
    entry.nMint = 5 * COIN;
    entry.nMoneySupply = 1000 * COIN;
    entry.nStakeModifier = 0x0102030405060708ULL;
    entry.hashProof = uint256(0xabcdef);
    entry.nVersion = 7;
    entry.hashMerkleRoot = uint256(0x5555);
    entry.nTime = 1600000000;
    entry.nBits = 0x1e0fffff;
    entry.nNonce = 3;
    if (fProofOfStake) {
        entry.SetProofOfStake();
        entry.prevoutStake = COutPoint(uint256(0x77), 2);
        entry.nStakeTime = 1599999000;
    }
    return entry;
}

} // namespace

TEST_F(IndexDatabase, CreateThenReopen)
{
    {
        CTxDB db("cr+");
    }
    EXPECT_TRUE(boost::filesystem::is_directory(DataDir() / "txleveldb"));
    EXPECT_EQ(KeyBytes(std::string("version")), std::string("\x07version"));
    EXPECT_EQ(HexStr(StoredValue(std::string("version"))), "6d130100");
    std::string log = DebugLog();
    EXPECT_NE(log.find("Opening LevelDB in "), std::string::npos);
    EXPECT_NE(log.find("Opened LevelDB successfully\n"), std::string::npos);

    CloseIndex();
    {
        CTxDB db("r");
    }
    EXPECT_NE(DebugLog().find("Transaction index version is 70509\n"), std::string::npos);
    EXPECT_EQ(HexStr(StoredValue(std::string("version"))), "6d130100");
}

TEST_F(IndexDatabase, OpenWithoutCreateWritesNoVersion)
{
    {
        CTxDB db("r+");
    }
    EXPECT_EQ(StoredValue(std::string("version")), "");
}

TEST_F(IndexDatabase, OlderVersionWipesIndexAndBlockFiles)
{
    CreateIndexWithVersion(70508);
    for (unsigned int nFile : {1u, 2u, 4u})
        TouchBlockFile(nFile);

    {
        CTxDB db("r"); // read-only, yet the rebuilt index gets its version
        uint256 hash;
        EXPECT_FALSE(db.ReadHashBestChain(hash)); // the old records are gone
    }
    EXPECT_NE(DebugLog().find("Transaction index version is 70508\n"), std::string::npos);
    EXPECT_NE(DebugLog().find("Required index version is 70509, removing old database\n"), std::string::npos);
    EXPECT_EQ(HexStr(StoredValue(std::string("version"))), "6d130100");
    EXPECT_FALSE(BlockFileExists(1));
    EXPECT_FALSE(BlockFileExists(2));
    EXPECT_TRUE(BlockFileExists(4)); // beyond the first gap
}

TEST_F(IndexDatabase, NewerVersionIsKept)
{
    CreateIndexWithVersion(70510);
    TouchBlockFile(1);
    {
        CTxDB db("r");
        uint256 hash;
        EXPECT_TRUE(db.ReadHashBestChain(hash));
    }
    EXPECT_EQ(DebugLog().find("removing old database"), std::string::npos);
    EXPECT_TRUE(BlockFileExists(1));
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << 70510;
    EXPECT_EQ(StoredValue(std::string("version")), ss.str());
}

TEST_F(IndexDatabase, UndecodableVersionFailsWithoutWiping)
{
    {
        CTxDB db("cr+");
        db.WriteHashBestChain(uint256(7));
    }
    StoreRaw(std::string("version"), std::string("\x01", 1)); // too short for an int32
    CloseIndex();
    TouchBlockFile(1);

    EXPECT_THROW(CTxDB("cr+"), std::runtime_error);
    EXPECT_EQ(txdb, nullptr);
    EXPECT_TRUE(BlockFileExists(1));
    // A later attempt checks again rather than use the damaged index.
    EXPECT_THROW(CTxDB("r"), std::runtime_error);

    // The records are all still there.
    leveldb::Options options;
    leveldb::DB* raw = nullptr;
    ASSERT_TRUE(leveldb::DB::Open(options, (DataDir() / "txleveldb").string(), &raw).ok());
    std::string value;
    EXPECT_TRUE(raw->Get(leveldb::ReadOptions(), KeyBytes(std::string("hashBestChain")), &value).ok());
    delete raw;
}

TEST_F(IndexDatabase, CacheSizeOutOfRangeStillOpens)
{
    for (const char* value : {"-5", "0", "2048", "9223372036854775807"}) {
        mapArgs["-dbcache"] = value;
        EXPECT_NO_THROW(CTxDB("cr+")) << value;
        EXPECT_NE(txdb, nullptr) << value;
        CloseIndex();
    }
    mapArgs.erase("-dbcache");
}

TEST_F(IndexDatabase, RecordLayouts)
{
    CTxDB db("cr+");

    // "tx": two unspent outputs take 41 bytes.
    const uint256 txHash(0x1111);
    const CTxIndex txindex(CDiskTxPos(1, 2, 3), 2);
    ASSERT_TRUE(db.UpdateTxIndex(txHash, txindex));
    EXPECT_EQ(KeyBytes(TxKey(txHash)).size(), 35u);
    EXPECT_EQ(KeyBytes(TxKey(txHash)).substr(0, 3), "\x02tx");
    EXPECT_EQ(HexStr(StoredValue(TxKey(txHash))),
              "41420f00" "01000000" "02000000" "03000000" "02"
              "ffffffff0000000000000000" "ffffffff0000000000000000");
    CTxIndex txindexRead;
    ASSERT_TRUE(db.ReadTxIndex(txHash, txindexRead));
    EXPECT_EQ(txindexRead, txindex);
    EXPECT_TRUE(db.ContainsTx(txHash));

    // "blockindex": 220 bytes for proof of work, 260 for proof of stake; the
    // value ends with the block's hash.
    for (bool fStake : {false, true}) {
        const CBlockIndex entry = MakeEntry(fStake);
        const CDiskBlockIndex diskindex(&entry);
        ASSERT_TRUE(db.WriteBlockIndex(diskindex));
        const uint256 hash = diskindex.CalcBlockHash();
        const std::pair<std::string, uint256> key = std::make_pair(std::string("blockindex"), hash);
        EXPECT_EQ(KeyBytes(key).size(), 43u);
        const std::string value = StoredValue(key);
        ASSERT_EQ(value.size(), fStake ? 260u : 220u);
        EXPECT_EQ(value.substr(value.size() - 32), std::string((const char*)hash.begin(), 32));
        EXPECT_EQ(HexStr(value.substr(36, 8)), "0100000034120000"); // nFile, nBlockPos

        CDiskBlockIndex back;
        CDataStream ss(value.data(), value.data() + value.size(), SER_DISK, CLIENT_VERSION);
        ss >> back;
        EXPECT_EQ(back.nHeight, 77) << fStake;
        EXPECT_EQ(back.nStakeModifier, entry.nStakeModifier) << fStake;
        EXPECT_EQ(back.prevoutStake, entry.prevoutStake) << fStake;
        EXPECT_EQ(back.nStakeTime, entry.nStakeTime) << fStake;
        EXPECT_EQ(back.hashProof, entry.hashProof) << fStake;
        EXPECT_EQ(back.nNonce, 3u) << fStake;
        EXPECT_TRUE(back.hashPrev.IsNull()) << fStake;
    }

    // "hashBestChain": 32 bytes.
    ASSERT_TRUE(db.WriteHashBestChain(uint256(0x42)));
    EXPECT_EQ(KeyBytes(std::string("hashBestChain")).size(), 14u);
    EXPECT_EQ(StoredValue(std::string("hashBestChain")).size(), 32u);
    uint256 best;
    ASSERT_TRUE(db.ReadHashBestChain(best));
    EXPECT_EQ(best, uint256(0x42));

    // "bnBestInvalidTrust": zero is the single byte 00.
    ASSERT_TRUE(db.WriteBestInvalidTrust(CBigNum(0)));
    EXPECT_EQ(KeyBytes(std::string("bnBestInvalidTrust")).size(), 19u);
    EXPECT_EQ(HexStr(StoredValue(std::string("bnBestInvalidTrust"))), "00");
    CBigNum trust(5);
    ASSERT_TRUE(db.ReadBestInvalidTrust(trust));
    EXPECT_EQ(trust, CBigNum(0));
    ASSERT_TRUE(db.WriteBestInvalidTrust(CBigNum(0x1234)));
    EXPECT_EQ(HexStr(StoredValue(std::string("bnBestInvalidTrust"))), "023412");

    // "adr": a list without duplicates, in the order of writing.
    const uint160 addrId(0x99);
    const std::pair<std::string, uint160> adrKey = std::make_pair(std::string("adr"), addrId);
    ASSERT_TRUE(db.WriteAddrIndex(addrId, uint256(1)));
    ASSERT_TRUE(db.WriteAddrIndex(addrId, uint256(1)));
    EXPECT_EQ(StoredValue(adrKey).size(), 1u + 32u);
    ASSERT_TRUE(db.WriteAddrIndex(addrId, uint256(2)));
    EXPECT_EQ(KeyBytes(adrKey).size(), 24u);
    EXPECT_EQ(StoredValue(adrKey).size(), 1u + 64u);
    std::vector<uint256> hashes;
    ASSERT_TRUE(db.ReadAddrIndex(addrId, hashes));
    EXPECT_EQ(hashes, (std::vector<uint256>{uint256(1), uint256(2)}));
    EXPECT_FALSE(db.ReadAddrIndex(uint160(0x98), hashes));
}

TEST_F(IndexDatabase, ProofOfWorkRecordReadsNullStake)
{
    // A 220-byte record read into an entry that held stake fields.
    const CBlockIndex entry = MakeEntry(false);
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << CDiskBlockIndex(&entry);
    ASSERT_EQ(ss.size(), 220u);
    const CBlockIndex stakeEntry = MakeEntry(true);
    CDiskBlockIndex back(&stakeEntry);
    back.nFlags = 0;
    ss >> back;
    EXPECT_TRUE(back.prevoutStake.IsNull());
    EXPECT_EQ(back.nStakeTime, 0u);
}

TEST_F(IndexDatabase, TxIndexReadFailures)
{
    CTxDB db("cr+");
    CTxIndex txindex(CDiskTxPos(1, 2, 3), 4);
    EXPECT_FALSE(db.ReadTxIndex(uint256(0xdead), txindex));
    EXPECT_TRUE(txindex.pos.IsNull());
    EXPECT_TRUE(txindex.vSpent.empty());
    EXPECT_FALSE(db.ContainsTx(uint256(0xdead)));

    // A forged spent count fails at the end of the data instead of allocating.
    StoreRaw(TxKey(uint256(0xbad)), std::string("\x41\x42\x0f\x00" "\x01\x00\x00\x00" "\x02\x00\x00\x00"
                                                "\x03\x00\x00\x00" "\xfe\x00\x00\x00\x02", 21));
    EXPECT_FALSE(db.ReadTxIndex(uint256(0xbad), txindex));
    // Absent and undecodable are told apart: a torn record is not "absent".
    EXPECT_EQ(db.FindTxIndex(uint256(0xdead), txindex), CTxDB::RecordState::NOT_FOUND);
    EXPECT_EQ(db.FindTx(uint256(0xdead)), CTxDB::RecordState::NOT_FOUND);
    EXPECT_EQ(db.FindTxIndex(uint256(0xbad), txindex), CTxDB::RecordState::READ_ERROR);
    EXPECT_TRUE(txindex.pos.IsNull());
    EXPECT_EQ(db.FindTx(uint256(0xbad)), CTxDB::RecordState::FOUND);
    // Extra bytes after a record are ignored.
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << CTxIndex(CDiskTxPos(5, 6, 7), 1);
    StoreRaw(TxKey(uint256(0xe1)), ss.str() + "trailing");
    ASSERT_TRUE(db.ReadTxIndex(uint256(0xe1), txindex));
    EXPECT_EQ(txindex.pos, CDiskTxPos(5, 6, 7));
}

TEST_F(IndexDatabase, BatchReadsSeePendingChanges)
{
    CTxDB db("cr+");
    const uint256 inDb(0xd0), onlyInBatch(0xb0);
    ASSERT_TRUE(db.UpdateTxIndex(inDb, CTxIndex(CDiskTxPos(1, 1, 1), 1)));

    ASSERT_TRUE(db.TxnBegin());
    CTxIndex txindex;
    // A put is read from the batch, the database not yet holding it.
    ASSERT_TRUE(db.UpdateTxIndex(onlyInBatch, CTxIndex(CDiskTxPos(2, 2, 2), 1)));
    ASSERT_TRUE(db.ReadTxIndex(onlyInBatch, txindex));
    EXPECT_EQ(txindex.pos, CDiskTxPos(2, 2, 2));
    EXPECT_TRUE(db.ContainsTx(onlyInBatch));
    EXPECT_EQ(StoredValue(TxKey(onlyInBatch)), "");

    // The second of two puts wins.
    ASSERT_TRUE(db.UpdateTxIndex(onlyInBatch, CTxIndex(CDiskTxPos(3, 3, 3), 2)));
    ASSERT_TRUE(db.ReadTxIndex(onlyInBatch, txindex));
    EXPECT_EQ(txindex.pos, CDiskTxPos(3, 3, 3));

    // A delete hides the record from Read; Exists still answers from the database.
    ASSERT_TRUE(db.Erase(TxKey(inDb)));
    EXPECT_FALSE(db.ReadTxIndex(inDb, txindex));
    EXPECT_TRUE(db.ContainsTx(inDb));

    // A put after the delete is visible again.
    ASSERT_TRUE(db.UpdateTxIndex(inDb, CTxIndex(CDiskTxPos(4, 4, 4), 1)));
    ASSERT_TRUE(db.ReadTxIndex(inDb, txindex));
    EXPECT_EQ(txindex.pos, CDiskTxPos(4, 4, 4));
    ASSERT_TRUE(db.Erase(TxKey(inDb)));

    ASSERT_TRUE(db.TxnCommit());
    EXPECT_FALSE(db.ContainsTx(inDb));
    ASSERT_TRUE(db.ReadTxIndex(onlyInBatch, txindex));
    EXPECT_EQ(txindex.pos, CDiskTxPos(3, 3, 3));

    // A discarded batch leaves the database as it was; so does a destroyed object.
    ASSERT_TRUE(db.TxnBegin());
    ASSERT_TRUE(db.UpdateTxIndex(uint256(0xc0), CTxIndex(CDiskTxPos(5, 5, 5), 1)));
    db.TxnDiscard();
    EXPECT_FALSE(db.ContainsTx(uint256(0xc0)));
    {
        CTxDB other("r+");
        ASSERT_TRUE(other.TxnBegin());
        ASSERT_TRUE(other.UpdateTxIndex(uint256(0xc1), CTxIndex(CDiskTxPos(6, 6, 6), 1)));
    }
    EXPECT_FALSE(db.ContainsTx(uint256(0xc1)));
}

TEST_F(IndexDatabase, CachedBlockHash)
{
    SetMockTime(1700000000);
    const uint256 fake(0xfeed);
    struct Case {
        bool fFast;
        int64_t nAge;
        bool fStored; // a hash in the record at all
        bool fTrusted;
    };
    const Case cases[] = {
        {true, 2 * 24 * 60 * 60, true, true},
        {false, 2 * 24 * 60 * 60, true, false},
        {true, 60, true, false},        // less than a day old
        {true, 2 * 24 * 60 * 60, false, false},
    };
    for (const Case& c : cases) {
        CBlockIndex entry = MakeEntry(false);
        entry.nTime = (unsigned int)(GetAdjustedTime() - c.nAge);
        fUseFastIndex = false;
        const uint256 real = CDiskBlockIndex(&entry).CalcBlockHash();

        // A record whose stored hash is not the header's.
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << CDiskBlockIndex(&entry);
        std::string record = ss.str();
        if (c.fStored)
            memcpy(&record[record.size() - 32], fake.begin(), 32);
        CDataStream in(record.data(), record.data() + record.size(), SER_DISK, CLIENT_VERSION);
        CDiskBlockIndex back;
        in >> back;

        fUseFastIndex = c.fFast;
        EXPECT_EQ(back.CalcBlockHash(), c.fTrusted ? fake : real) << c.fFast << " " << c.nAge << " " << c.fStored;
    }
}

TEST_F(IndexDatabase, TransactionFromBlockFile)
{
    const CBlock block = MakeStakeBlock(1);
    const CTransaction& coinbase = block.vtx[0];
    const CTransaction& stake = block.vtx[1];
    unsigned int nFile = 0, nBlockPos = 0;
    {
        LOCK(cs_main);
        nAppendBlockFile = 1;
        ASSERT_TRUE(WriteBlockToDisk(block, nFile, nBlockPos));
    }
    const unsigned int nTxPos = nBlockPos + 80 + 1 + GetSerializeSize(coinbase, SER_DISK, CLIENT_VERSION);
    const CDiskTxPos pos(nFile, nBlockPos, nTxPos);

    CTransaction tx;
    ASSERT_TRUE(ReadTransactionFromDisk(tx, pos));
    EXPECT_EQ(tx.GetHash(), stake.GetHash());

    FILE* file = nullptr;
    ASSERT_TRUE(ReadTransactionFromDisk(tx, pos, &file));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ftell(file), (long)nTxPos); // at the start of the transaction, not after it
    fclose(file);

    // Through the index.
    CTxDB db("cr+");
    ASSERT_TRUE(db.UpdateTxIndex(stake.GetHash(), CTxIndex(pos, 2)));
    CTransaction viaIndex;
    ASSERT_TRUE(db.ReadDiskTx(stake.GetHash(), viaIndex));
    EXPECT_EQ(viaIndex, stake);
    EXPECT_FALSE(db.ReadDiskTx(uint256(0x404), viaIndex));

    EXPECT_FALSE(ReadTransactionFromDisk(tx, CDiskTxPos(9, 0, 0)));
    EXPECT_NE(DebugLog().find("ERROR: CTransaction::ReadFromDisk() : OpenBlockFile failed"), std::string::npos);
    EXPECT_FALSE(ReadTransactionFromDisk(tx, CDiskTxPos(nFile, 0, nTxPos + 100000)));
    EXPECT_NE(DebugLog().find("ERROR: bool CTransaction::ReadFromDisk(CDiskTxPos, FILE **)() : deserialize or I/O error"),
              std::string::npos);
    LOCK(cs_main);
    nAppendBlockFile = 1;
}

TEST_F(IndexDatabase, BatchAgreesWithAModelWhateverItHolds)
{
    // Random puts and deletes over a few keys, some already stored, checked
    // after every step against what the batch must show: its last operation
    // on a key, else the database; Exists alone still sees a stored record
    // behind a pending delete. The commit then leaves exactly the model.
    CTxDB db("cr+");
    std::map<uint256, CTxIndex> stored, model;
    for (unsigned int n = 0; n < 20; n += 2) {
        const CTxIndex txindex(CDiskTxPos(n, n, n), 1);
        ASSERT_TRUE(db.UpdateTxIndex(uint256(n), txindex));
        stored[uint256(n)] = model[uint256(n)] = txindex;
    }
    std::mt19937 rng(12345);
    ASSERT_TRUE(db.TxnBegin());
    for (unsigned int nStep = 0; nStep < 5000; nStep++) {
        const uint256 key(rng() % 20);
        if (rng() % 3 == 0) {
            ASSERT_TRUE(db.Erase(TxKey(key)));
            model.erase(key);
        } else {
            const CTxIndex txindex(CDiskTxPos(nStep, 1, 2), 1 + rng() % 3);
            ASSERT_TRUE(db.UpdateTxIndex(key, txindex));
            model[key] = txindex;
        }
        const uint256 probe(rng() % 20);
        CTxIndex txindex;
        const bool fFound = db.ReadTxIndex(probe, txindex);
        ASSERT_EQ(fFound, model.count(probe) != 0) << nStep;
        if (fFound) {
            ASSERT_EQ(txindex, model[probe]) << nStep;
        }
        ASSERT_EQ(db.ContainsTx(probe), model.count(probe) != 0 || stored.count(probe) != 0) << nStep;
    }
    ASSERT_TRUE(db.TxnCommit());
    for (unsigned int n = 0; n < 20; n++) {
        CTxIndex txindex;
        EXPECT_EQ(db.ReadTxIndex(uint256(n), txindex), model.count(uint256(n)) != 0) << n;
        if (model.count(uint256(n))) {
            EXPECT_EQ(txindex, model[uint256(n)]) << n;
        }
    }
}

TEST_F(IndexDatabase, TransactionReadsFollowTheFile)
{
    // Transactions of several sizes: the short first read must grow for the
    // large ones, and reads through the kept descriptor see later appends.
    CBlock block = MakeStakeBlock(1);
    for (size_t nScript : {10u, 5000u, 2500000u}) {
        CTransaction tx = block.vtx[1];
        const std::vector<unsigned char> script(nScript, OP_TRUE);
        tx.vout[1].scriptPubKey = CScript(script.data(), script.data() + script.size());
        block.vtx.push_back(tx);
    }
    block.hashMerkleRoot = block.ComputeMerkleTree();
    LOCK(cs_main);
    nAppendBlockFile = 1;
    std::vector<CDiskTxPos> positions;
    for (int nBlock = 0; nBlock < 2; nBlock++) {
        unsigned int nFile = 0, nBlockPos = 0;
        ASSERT_TRUE(WriteBlockToDisk(block, nFile, nBlockPos));
        unsigned int nTxPos = nBlockPos + 80 + 1;
        for (const CTransaction& tx : block.vtx) {
            positions.push_back(CDiskTxPos(nFile, nBlockPos, nTxPos));
            nTxPos += tx.GetSerializedSize();
        }
        for (size_t i = 0; i < positions.size(); i++) {
            CTransaction tx;
            ASSERT_TRUE(ReadTransactionFromDisk(tx, positions[i])) << nBlock << " " << i;
            EXPECT_EQ(tx, block.vtx[i % block.vtx.size()]) << nBlock << " " << i;
        }
    }

    // A file replaced under the same name is read anew, never through the
    // old descriptor; a removed one is missing.
    const boost::filesystem::path path = DataDir() / "blk0001.dat";
    const std::string content = ReadFileContent(path);
    boost::filesystem::remove(path);
    ASSERT_TRUE(WriteFileContent(path, std::string(content.size(), '\xff')));
    CTransaction tx;
    EXPECT_FALSE(ReadTransactionFromDisk(tx, positions[1]));
    EXPECT_NE(DebugLog().find("ERROR: bool CTransaction::ReadFromDisk(CDiskTxPos, FILE **)() : deserialize or I/O error"),
              std::string::npos);
    boost::filesystem::remove(path);
    const size_t nLogged = DebugLog().size();
    EXPECT_FALSE(ReadTransactionFromDisk(tx, positions[1]));
    EXPECT_NE(DebugLog().find("ERROR: CTransaction::ReadFromDisk() : OpenBlockFile failed", nLogged), std::string::npos);
    ASSERT_TRUE(WriteFileContent(path, content));
    EXPECT_TRUE(ReadTransactionFromDisk(tx, positions[1]));
    nAppendBlockFile = 1;
}

// ReadPrevTransaction answers what a read does: from its kept transactions
// while the file they were read from is still the one named, beyond its
// capacity too, and not once the file has moved away; inside a read scope a
// checked descriptor is trusted.
TEST_F(IndexDatabase, KeptPreviousTransactionsFollowTheFile)
{
    CBlock block = MakeStakeBlock(2);
    for (int i = 0; i < 40; i++) {
        CTransaction tx = block.vtx[1];
        tx.vout[1].nValue += i;
        block.vtx.push_back(tx);
    }
    block.hashMerkleRoot = block.ComputeMerkleTree();
    LOCK(cs_main);
    nAppendBlockFile = 1;
    std::vector<std::pair<CDiskTxPos, CTransaction> > positions;
    while (positions.size() < MAX_CACHED_TRANSACTIONS + 100) {
        unsigned int nFile = 0, nBlockPos = 0;
        ASSERT_TRUE(WriteBlockToDisk(block, nFile, nBlockPos));
        unsigned int nTxPos = nBlockPos + 80 + 1;
        for (const CTransaction& tx : block.vtx) {
            positions.push_back(std::make_pair(CDiskTxPos(nFile, nBlockPos, nTxPos), tx));
            nTxPos += tx.GetSerializedSize();
        }
    }
    for (int nPass = 0; nPass < 2; nPass++) {
        for (size_t i = 0; i < positions.size(); i++) {
            CTransaction tx;
            ASSERT_TRUE(ReadPrevTransaction(tx, positions[i].first)) << nPass << " " << i;
            ASSERT_EQ(tx, positions[i].second) << nPass << " " << i;
        }
    }

    const boost::filesystem::path path = DataDir() / "blk0001.dat";
    const boost::filesystem::path away = DataDir() / "blk0001.dat.away";
    const std::pair<CDiskTxPos, CTransaction>& last = positions.back();
    CTransaction tx;
    {
        CBlockFileReadScope scope;
        ASSERT_TRUE(ReadPrevTransaction(tx, last.first));
        boost::filesystem::rename(path, away);
        EXPECT_TRUE(ReadPrevTransaction(tx, last.first)); // the scope trusts what it checked
        EXPECT_EQ(tx, last.second);
    }
    EXPECT_FALSE(ReadPrevTransaction(tx, last.first));
    EXPECT_FALSE(ReadPrevTransaction(tx, positions.front().first));
    boost::filesystem::rename(away, path);
    EXPECT_TRUE(ReadPrevTransaction(tx, last.first));
    EXPECT_EQ(tx, last.second);
    ForgetCachedTransactions();
    EXPECT_TRUE(ReadPrevTransaction(tx, positions.front().first));
    EXPECT_EQ(tx, positions.front().second);
    nAppendBlockFile = 1;
}

TEST_F(IndexDatabase, DamagedVersionThatLooksOlderFailsWithoutWiping)
{
    // A version record of 70510 written straight into a table file, without
    // compression so its bytes can be found there.
    const boost::filesystem::path directory = DataDir() / "txleveldb";
    boost::filesystem::create_directories(directory);
    CDataStream ssVersion(SER_DISK, CLIENT_VERSION);
    ssVersion << 70510;
    leveldb::Options options;
    options.create_if_missing = true;
    options.compression = leveldb::kNoCompression;
    for (int nOpen = 0; nOpen < 2; nOpen++) { // the reopen moves the log into a table
        leveldb::DB* raw = nullptr;
        ASSERT_TRUE(leveldb::DB::Open(options, directory.string(), &raw).ok());
        if (nOpen == 0) {
            ASSERT_TRUE(raw->Put(leveldb::WriteOptions(), KeyBytes(std::string("version")), ssVersion.str()).ok());
            ASSERT_TRUE(raw->Put(leveldb::WriteOptions(), KeyBytes(std::string("hashBestChain")),
                                 std::string(32, '\x01')).ok());
        }
        delete raw;
    }

    // One flipped bit turns the stored 70510 into 70508.
    bool fDamaged = false;
    for (boost::filesystem::directory_iterator it(directory), end; it != end; ++it) {
        if (it->path().extension() != ".ldb" && it->path().extension() != ".sst")
            continue;
        std::string content = ReadFileContent(it->path());
        const size_t nKey = content.find(KeyBytes(std::string("version")));
        if (nKey == std::string::npos)
            continue;
        const size_t nValue = content.find(ssVersion.str(), nKey);
        ASSERT_NE(nValue, std::string::npos);
        content[nValue] ^= 0x02;
        ASSERT_TRUE(WriteFileContent(it->path(), content));
        fDamaged = true;
    }
    ASSERT_TRUE(fDamaged);
    {
        // An unchecked read takes the damage for an older version, which would
        // wipe the index and every block file.
        leveldb::DB* raw = nullptr;
        ASSERT_TRUE(leveldb::DB::Open(options, directory.string(), &raw).ok());
        std::string value;
        ASSERT_TRUE(raw->Get(leveldb::ReadOptions(), KeyBytes(std::string("version")), &value).ok());
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << 70508;
        EXPECT_EQ(value, ss.str());
        delete raw;
    }
    TouchBlockFile(1);

    EXPECT_THROW(CTxDB("cr+"), std::runtime_error);
    EXPECT_EQ(txdb, nullptr);
    EXPECT_TRUE(BlockFileExists(1));
    EXPECT_EQ(DebugLog().find("removing old database"), std::string::npos);
    EXPECT_NE(DebugLog().find("LevelDB read failure: "), std::string::npos);

    leveldb::DB* raw = nullptr;
    ASSERT_TRUE(leveldb::DB::Open(options, directory.string(), &raw).ok());
    std::string value;
    EXPECT_TRUE(raw->Get(leveldb::ReadOptions(), KeyBytes(std::string("hashBestChain")), &value).ok());
    delete raw;
}

TEST_F(IndexDatabase, AddressListThatCannotBeReadIsNotOverwritten)
{
    const uint160 addrId(0x99);
    const uint256 txInDb(0x7a);
    // Each restart moves the last run's log into a table file of its own, so
    // the list and a "tx" record end up in the newest table, apart from the
    // version record that every open reads.
    {
        CTxDB db("cr+");
    }
    CloseIndex();
    {
        CTxDB db("r+");
        ASSERT_TRUE(db.WriteAddrIndex(addrId, uint256(1)));
        ASSERT_TRUE(db.UpdateTxIndex(txInDb, CTxIndex(CDiskTxPos(1, 2, 3), 1)));
    }
    CloseIndex();
    {
        CTxDB db("r");
    }
    CloseIndex();

    boost::filesystem::path newest;
    for (boost::filesystem::directory_iterator it(DataDir() / "txleveldb"), end; it != end; ++it) {
        if (it->path().extension() == ".ldb" && (newest.empty() || it->path().filename() > newest.filename()))
            newest = it->path();
    }
    ASSERT_FALSE(newest.empty());
    const std::string table = ReadFileContent(newest);

    CTxDB db("r+");
    // The table is damaged: every read of its records fails. (A missing file
    // would read as not found.)
    ASSERT_TRUE(WriteFileContent(newest, "damaged"));
    EXPECT_FALSE(db.WriteAddrIndex(addrId, uint256(2)));
    EXPECT_NE(DebugLog().find("LevelDB read failure: "), std::string::npos);
    EXPECT_FALSE(db.ContainsTx(txInDb)); // an error, not "present"
    EXPECT_EQ(db.FindTx(txInDb), CTxDB::RecordState::READ_ERROR); // nor "absent"
    CTxIndex txindex;
    EXPECT_EQ(db.FindTxIndex(txInDb, txindex), CTxDB::RecordState::READ_ERROR);
    std::vector<uint256> hashes;
    EXPECT_FALSE(db.ReadAddrIndex(addrId, hashes));
    ASSERT_TRUE(WriteFileContent(newest, table));

    // Repaired, the list is as it was: the failed read wrote nothing.
    ASSERT_TRUE(db.ReadAddrIndex(addrId, hashes));
    EXPECT_EQ(hashes, std::vector<uint256>{uint256(1)});
    EXPECT_TRUE(db.ContainsTx(txInDb));
}

TEST_F(IndexDatabase, UndecodableAddressListStartsAfresh)
{
    CTxDB db("cr+");
    const uint160 addrId(0x55);
    const std::pair<std::string, uint160> adrKey = std::make_pair(std::string("adr"), addrId);
    // A list claiming five hashes that holds two.
    std::string torn(1, '\x05');
    torn += std::string((const char*)uint256(1).begin(), 32);
    torn += std::string((const char*)uint256(2).begin(), 32);
    StoreRaw(adrKey, torn);

    ASSERT_TRUE(db.WriteAddrIndex(addrId, uint256(3)));
    std::vector<uint256> hashes;
    ASSERT_TRUE(db.ReadAddrIndex(addrId, hashes));
    // No zero hashes from the part of the list that was never there.
    EXPECT_EQ(hashes, std::vector<uint256>{uint256(3)});
}

// Misuse of the handle is a programming error: it stops the process through
// the stop path, which also leaves the line in debug.log.
using IndexDatabaseDeathTest = IndexDatabase;

TEST_F(IndexDatabaseDeathTest, MisuseStopsTheProcess)
{
    { CTxDB db("cr+"); } // the index exists from here on
    struct Case {
        const char* name;
        void (*misuse)();
        const char* message;
    };
    const Case cases[] = {
        {"batch opened twice", [] { CTxDB db("r+"); db.TxnBegin(); db.TxnBegin(); },
         "ERROR: CTxDB::TxnBegin\\(\\) : !activeBatch"},
        {"commit without a batch", [] { CTxDB db("r+"); db.TxnCommit(); }, "ERROR: CTxDB::TxnCommit\\(\\) : activeBatch"},
        {"write on a read-only handle", [] { CTxDB db("r"); db.WriteHashBestChain(uint256(1)); },
         "ERROR: Write called on database in read-only mode"},
        {"no mode", [] { CTxDB db(nullptr); }, "ERROR: CTxDB\\(\\) : pszMode"},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(c.misuse(), c.message) << c.name;
    }
    EXPECT_NE(DebugLog().find("ERROR: Write called on database in read-only mode\n"), std::string::npos);
}
