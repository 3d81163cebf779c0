// The block explorer's queries and page: on the GUI node's funded chain,
// checked against the command table's getblockhash, getblock and
// getrawtransaction; on a made-up index for the difficulty, hash rate and
// debug text.

#include "gui/blockbrowser.h"

#include "test/lib/chain/testchain.h"
#include "test/lib/gui/guinode.h"
#include "test/lib/gui/guitest.h"
#include "test/lib/gui/textfit.h"

#include "base58.h"
#include "blockindex.h"
#include "chainstate.h"
#include "coincontrol.h"
#include "txmempool.h"
#include "rpcserver.h"
#include "sync.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

size_t IndexSize()
{
    LOCK(cs_main);
    return mapBlockIndex.size();
}

// The name must be the object name of a QLabel on the page. findChild gives null for anything
// else, and the result is dereferenced at once.
QString Text(const BlockBrowser& page, const char* name)
{
    return page.findChild<QLabel*>(name)->text();
}

// "address: value TVR\n" of each of a decoded transaction's outputs.
std::string OutputLines(const Array& vout)
{
    // Rebuilds the text expected of getOutputs from the decoded JSON, so the explorer's own
    // formatting is checked against an independent source. Order follows vout, and an output of
    // 12.5 gives "address: 12.5000 TVR" and a newline.
    std::string lines;
    for (const Value& out : vout) {
        const Object& script = find_value(out.get_obj(), "scriptPubKey").get_obj();
        // A script without a destination has no "addresses" entry, so the value found is not an
        // array. Testing the type first keeps get_array from being called on it.
        const Value& addresses = find_value(script, "addresses");
        const std::string address = addresses.type() == array_type ? addresses.get_array()[0].get_str() : "";
        // Without an address the line still gets a prefix: the text form of CNoDestination. The
        // empty marker output of a coin stake takes this path.
        lines += (address.empty() ? CtavrincoinAddress(CNoDestination()).ToString() : address) + ": " +
                 strprintf("%.4f", find_value(out.get_obj(), "value").get_real()) + " TVR\n";
    }
    return lines;
}

// The argument 1 asks for the verbose form, an object with "vout" and the rest; without it the
// command answers with a hex string. It serves mined transactions and ones still in the pool
// alike.
Object Decoded(const std::string& txid)
{
    return CallTable("getrawtransaction", Array{txid, 1}).get_obj();
}

} // namespace

// First checks the bits-to-difficulty conversion alone, then builds a chain of heights 0 to 100
// and changes some of its entries in place. The order matters: the hash rate checks need the tip's
// original nBits, which are overwritten later.
TEST(BlockExplorer, DifficultyHashRateAndDebugText)
{
    const struct {
        unsigned int nBits;
        double dDifficulty;
    } cases[] = {
        {0x1d00ffff, 1.0}, {0x1c00ffff, 256.0}, {0x1e0fffff, 0.000244137}, {0x1d000000, 0.0}, {0x2000ffff, 1.0 / 256 / 256 / 256},
    };
    // Difficulty is 0xffff over the mantissa, times 256 for each exponent step below 0x1d or
    // divided by 256 for each step above. For 0x1e0fffff that is 65535 / 1048575 / 256 =
    // 0.000244137. The tolerance of 1e-9 is still well under the smallest non-zero case, about
    // 6e-8.
    for (const auto& c : cases)
        EXPECT_NEAR(getDifficultyFromBits(c.nBits), c.dDifficulty, 1e-9) << std::hex << c.nBits;

    TestChain chain;
    CBlockIndex* pindex = chain.Add(nullptr, false, 1000000, 0x1d00ffff);
    // Block 1 shares the first entry's time and later blocks are 60 s apart, which puts block 99
    // at +5880. Block 100 gets 60 s extra and lands on +6000 instead of +5940, so the span from
    // block 1 divided by the height 100 is exactly 60.
    for (int h = 1; h <= 100; ++h)
        pindex = chain.Add(pindex, h % 2 == 0, 1000000 + (h == 1 ? 0 : 60 * (h - 1)) + (h == 100 ? 60 : 0), 0x1d00ffff);
    chain.SetBest(pindex);
    // Block 1 at t, block 100 at t + 6000: 60 s a block.
    EXPECT_EQ(getBlockTime(100) - getBlockTime(1), 6000u);
    // Difficulty 1 stands for 2^32 hashes a block: 4294967296 / 60 = 71582788.27, cut to a whole
    // number.
    EXPECT_EQ(getBlockHashrate(100), 71582788);
    // Block 1 is the start of the measured span, so no time has passed and the result must be 0,
    // not a division by zero.
    EXPECT_EQ(getBlockHashrate(1), 0) << "no time per block";
    EXPECT_EQ(getBlockHashrate(0), 0);
    EXPECT_EQ(getBlockHashrate(101), 0);
    EXPECT_DOUBLE_EQ(getBlockHardness(100), 1.0);
    EXPECT_EQ(getBlockHardness(101), 0.0);
    {
        LOCK(cs_main);
        // Only the tip's bits change. Its mantissa is now zero, which would be a zero divisor in
        // the difficulty formula; both the hardness and the hash rate must come out as 0.
        pindex->nBits = 0x1d000000;
    }
    EXPECT_EQ(getBlockHardness(100), 0.0);
    EXPECT_EQ(getBlockHashrate(100), 0) << "a zero mantissa";

    CBlockIndex* p50 = pindex;
    {
        LOCK(cs_main);
        // Walks back from the tip along pprev to the entry at height 50, which has neighbours on
        // both sides, so both pointers in the debug text are non-null.
        while (p50->nHeight > 50)
            p50 = p50->pprev;
        p50->nFile = 3;
        p50->nBlockPos = 81;
        p50->nMint = 125 * COIN / 10;
        p50->nMoneySupply = 1000 * COIN;
        // A plain assignment, so flags set when the entry was added are dropped and the text can
        // show just these two, as (MOD) and (PoS).
        p50->nFlags = CBlockIndex::BLOCK_PROOF_OF_STAKE | CBlockIndex::BLOCK_STAKE_MODIFIER;
        p50->nStakeModifier = 0xabc;
        p50->nStakeTime = 1234;
        p50->prevoutStake = COutPoint(uint256(7), 1);
    }
    // The layout is compared character by character, including the run of spaces before nHeight.
    // Amounts have two decimals, the stake modifier is padded to 16 hex digits (0xabc gives
    // 0000000000000abc), and the outpoint's hash is cut to 10 digits. The proof and merkle hashes
    // were not set here and print as zeros.
    const std::string expected = strprintf(
        "CBlockIndex(nprev=%p, pnext=%p, nFile=3, nBlockPos=81     nHeight=50, nMint=12.50, nMoneySupply=1000.00, "
        "nFlags=(MOD)(0)(PoS), nStakeModifier=0000000000000abc, hashProof=%s, prevoutStake=(COutPoint(%s, 1)), "
        "nStakeTime=1234 merkle=%s, hashBlock=%s)",
        (const void*)p50->pprev, (const void*)p50->pnext, uint256().ToHexString().c_str(),
        uint256(7).ToHexString().substr(0, 10).c_str(), uint256().ToHexString().c_str(), getBlockHash(50).c_str());
    EXPECT_EQ(getBlockDebug(50), expected);
    EXPECT_EQ(getBlockDebug(101), "");
    EXPECT_EQ(getBlockDebug(-1), "");
}

// Adds nothing to the fixture; it gives these tests a suite name of their own while the node comes
// from the base class.
class BlockBrowserOnNode : public GuiNodeTest
{
};

// Heights, fields and transactions as the command table reports them.
TEST_F(BlockBrowserOnNode, QueriesAndPage)
{
    // The wallet needs coins before it can create the pair below. The transactions are then mined
    // one after the other, so the spend refers to an output already in a block.
    ASSERT_TRUE(node->MineToWallet(17));
    // Two outputs of different value to one key; the second is spent.
    CPubKey key;
    // The key comes from the wallet's own pool, so the wallet can sign for both outputs and spend
    // one of them later.
    ASSERT_TRUE(pwalletMain->GetKeyFromPool(key));
    const CScript script = GetScriptForDestination(key.GetID());
    const std::string address = CtavrincoinAddress(key.GetID()).ToString();
    CWalletTx wtxPair;
    {
        CReserveKey reserve(pwalletMain);
        CAmount nFee = 0;
        int32_t nChangePos = -1;
        std::string strFail;
        ASSERT_TRUE(pwalletMain->CreateTransaction({{script, 125 * COIN / 10}, {script, 7 * COIN}}, wtxPair, reserve,
                                                   nFee, &nChangePos, strFail))
            << strFail;
        ASSERT_TRUE(pwalletMain->CommitTransaction(wtxPair, reserve));
    }
    ASSERT_TRUE(node->MineToWallet(1, {wtxPair}));
    // The outputs' order is the wallet's: the 7 TVR one is found, and it
    // must come after the 12.5 TVR one to show the lookup by index.
    uint32_t nFirst = 0, nSecond = 0;
    // The wallet may add a change output and choose the order, so both positions are found by
    // value instead of assumed.
    for (uint32_t i = 0; i < wtxPair.vout.size(); ++i) {
        if (wtxPair.vout[i].nValue == 7 * COIN)
            nSecond = i;
        if (wtxPair.vout[i].nValue == 125 * COIN / 10)
            nFirst = i;
    }
    // Both indexes start at 0, so this also stops the test when neither amount was found.
    ASSERT_NE(nFirst, nSecond);
    CWalletTx wtxSpend;
    {
        CCoinControl control;
        // Pins the spend to the 7 TVR output. The exact input line and the fee checked later, 7
        // minus the outputs, depend on this being the sole input.
        control.SelectOutpoint(COutPoint(wtxPair.GetHash(), nSecond));
        CReserveKey reserve(pwalletMain);
        CAmount nFee = 0;
        int32_t nChangePos = -1;
        std::string strFail;
        // A fresh key that the wallet does not hold, so the 5 TVR really leave it; what remains of
        // the 7 is change and fee.
        CKey other;
        ASSERT_TRUE(other.MakeNewKey(true));
        ASSERT_TRUE(pwalletMain->CreateTransaction({{GetScriptForDestination(other.GetPubKey().GetID()), 5 * COIN}},
                                                   wtxSpend, reserve, nFee, &nChangePos, strFail, &control))
            << strFail;
        ASSERT_TRUE(pwalletMain->CommitTransaction(wtxSpend, reserve));
    }
    ASSERT_TRUE(node->MineToWallet(1, {wtxSpend}));

    // A coin stake's shape, found in the pool: an empty marker output first,
    // then more than the input it spends.
    CTransaction stakeTx;
    stakeTx.vin.push_back(CTxIn(COutPoint(wtxPair.GetHash(), nFirst)));
    stakeTx.vout.push_back(CTxOut(0, CScript()));
    stakeTx.vout.push_back(CTxOut(125 * COIN / 10 + 3 * COIN, script));
    // Put into the pool without validation: the transaction is unsigned and pays out 15.5 for an
    // input of 12.5, so it could not pass the normal checks. Lookups by id can still find it
    // there.
    ASSERT_TRUE(mempool.addUnchecked(stakeTx.GetHash(), stakeTx));
    int nTip;
    {
        LOCK(cs_main);
        nTip = pindexBest->nHeight;
    }

    // Taken before the lookups and compared after them, because indexing a map with an unknown
    // hash would silently insert an entry.
    const size_t nIndex = IndexSize();
    // The two ends and the middle of the chain, so that a search starting from either end is
    // exercised.
    for (int h : {0, nTip / 2, nTip}) {
        const std::string hash = CallTable("getblockhash", Array{h}).get_str();
        EXPECT_EQ(getBlockHash(h), hash) << h;
        const Object block = CallTable("getblock", Array{hash}).get_obj();
        EXPECT_EQ(getBlockMerkle(h), find_value(block, "merkleroot").get_str().substr(0, 10));
        EXPECT_EQ(getBlockMerkle(h).size(), 10u);
        EXPECT_EQ(getBlockTime(h), (unsigned int)find_value(block, "time").get_int64());
        EXPECT_EQ(getBlockNonce(h), (unsigned int)find_value(block, "nonce").get_int64());
        // The command reports the bits as eight hex digits, while the query returns the number.
        EXPECT_EQ(strprintf("%08x", getBlocknBits(h)), find_value(block, "bits").get_str());
        ASSERT_TRUE(getBlockIndex(h));
        EXPECT_EQ(getBlockIndex(h)->nHeight, h);
    }
    // One past the tip, a negative height and a far too large one: each query must answer with its
    // empty value, and getBlockIndex with null.
    for (int h : {nTip + 1, -1, 99999999}) {
        EXPECT_EQ(getBlockHash(h), "") << h;
        EXPECT_EQ(getBlockMerkle(h), "");
        EXPECT_EQ(getBlocknBits(h), 0u);
        EXPECT_EQ(getBlockNonce(h), 0u);
        EXPECT_EQ(getBlockTime(h), 0u);
        EXPECT_EQ(getBlockIndex(h), nullptr);
        EXPECT_EQ(getBlockDebug(h), "");
    }
    EXPECT_EQ(IndexSize(), nIndex) << "no lookup adds an entry";
    EXPECT_EQ(blocksInPastHours(0), 0);
    // A million hours is 3.6e9 seconds, over a century and more than a signed 32-bit integer
    // holds. It reaches back past the first block, and heights 0 to nTip make nTip + 1 blocks.
    EXPECT_EQ(blocksInPastHours(1000000), nTip + 1);

    // The pair, the spend, a coinbase and the coin stake.
    const std::string pairId = wtxPair.GetHash().ToString(), spendId = wtxSpend.GetHash().ToString();
    const Object pair = Decoded(pairId);
    EXPECT_EQ(getOutputs(pairId), OutputLines(find_value(pair, "vout").get_array()));
    EXPECT_NE(getOutputs(pairId).find(address + ": 12.5000 TVR\n"), std::string::npos) << getOutputs(pairId);
    EXPECT_EQ(getInputs(spendId), address + ": 7.0000 TVR\n");
    bool fFound = false;
    const double dSpendOut = getTxTotalValue(spendId, fFound);
    EXPECT_TRUE(fFound);
    // The fee is inputs minus outputs: the single 7 TVR input less the total just read.
    EXPECT_NEAR(getTxFees(spendId, fFound), 7.0 - dSpendOut, 1e-9);
    EXPECT_TRUE(fFound);
    EXPECT_GT(getTxFees(spendId, fFound), 0);

    const Object tip = CallTable("getblock", Array{getBlockHash(nTip)}).get_obj();
    const std::string coinbaseId = find_value(tip, "tx").get_array()[0].get_str();
    const std::string stakeId = stakeTx.GetHash().ToString();
    // A coinbase has no previous output to look up, so the inputs read "fail". Its fee is 0 with
    // the flag still true, which tells it apart from an unknown id.
    EXPECT_EQ(getInputs(coinbaseId), "fail");
    EXPECT_EQ(getTxFees(coinbaseId, fFound), 0.0);
    EXPECT_TRUE(fFound);
    const std::string emptyAddress = CtavrincoinAddress(CNoDestination()).ToString();
    // With no version or data bytes, Base58Check encodes just the four checksum bytes, giving six
    // characters.
    EXPECT_EQ(emptyAddress.size(), 6u);
    const std::string stakeOutputs = getOutputs(stakeId);
    EXPECT_EQ(stakeOutputs, OutputLines(find_value(Decoded(stakeId), "vout").get_array()));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the marker output must come first.
    EXPECT_EQ(stakeOutputs.rfind(emptyAddress + ": 0.0000 TVR\n", 0), 0u) << stakeOutputs;
    // 12.5 in, 0 + 15.5 out: the fee of a coin stake is negative by the amount it gains.
    EXPECT_NEAR(getTxFees(stakeId, fFound), -3.0, 1e-9);
    double dTotal = 0;
    // Held in a named object because the loop below iterates over an array inside it; a temporary
    // would be destroyed before the first pass.
    const Object stakeDecoded = Decoded(stakeId);
    for (const Value& out : find_value(stakeDecoded, "vout").get_array())
        dTotal += find_value(out.get_obj(), "value").get_real();
    EXPECT_NEAR(getTxTotalValue(stakeId, fFound), dTotal, 1e-6);

    // Id forms: leading blanks and 0x find it; no digits finds nothing.
    for (const std::string& id : {"  " + pairId, "0x" + pairId, " \t0X" + pairId})
        EXPECT_EQ(getOutputs(id), getOutputs(pairId)) << id;
    for (const std::string& id : {std::string(), std::string("zz"), std::string(64, '0')}) {
        EXPECT_EQ(getOutputs(id), "fail") << id;
        EXPECT_EQ(getInputs(id), "fail");
        // The returned amount is ignored, since a number alone cannot say whether the transaction
        // exists; the flag carries that answer.
        getTxTotalValue(id, fFound);
        EXPECT_FALSE(fFound);
        getTxFees(id, fFound);
        EXPECT_FALSE(fFound);
    }

    // The page.
    BlockBrowser page;
    EXPECT_EQ(page.minimumSize(), QSize(400, 420));
    QSpinBox* height = page.findChild<QSpinBox*>("heightBox");
    QLineEdit* txBox = page.findChild<QLineEdit*>("txBox");
    height->setValue(99999999);
    // Calling the signal emits it directly, with no mouse event and no clicked signal, so the page
    // has to be connected to pressed for anything to happen.
    page.findChild<QPushButton*>("blockButton")->pressed();
    EXPECT_EQ(height->value(), nTip) << "clamped to the tip";
    EXPECT_EQ(Text(page, "heightLabel"), QString::number(nTip));
    EXPECT_EQ(Text(page, "hashBox").toStdString(), getBlockHash(nTip));
    EXPECT_EQ(Text(page, "merkleBox").toStdString(), getBlockMerkle(nTip));
    EXPECT_EQ(Text(page, "bitsBox"), QString::number(getBlocknBits(nTip)));
    EXPECT_EQ(Text(page, "timeBox"), QString::number(getBlockTime(nTip)));
    EXPECT_EQ(Text(page, "hardBox"), QString::number(getBlockHardness(nTip), 'f', 6));
    EXPECT_EQ(Text(page, "txID"), "000") << "the transaction group is left alone";

    txBox->setText(QString::fromStdString(stakeId));
    page.findChild<QPushButton*>("txButton")->pressed();
    EXPECT_EQ(Text(page, "txID").toStdString(), stakeId);
    EXPECT_EQ(Text(page, "outputBox").toStdString(), stakeOutputs);
    // The stake's fee of -3 must keep its sign on the page.
    EXPECT_TRUE(Text(page, "feesBox").startsWith("-"));
    EXPECT_TRUE(Text(page, "feesBox").endsWith(" TVR"));
    EXPECT_EQ(Text(page, "valueBox"), QString::number(getTxTotalValue(stakeId, fFound), 'f', 6) + " TVR");
    EXPECT_EQ(Text(page, "hashBox").toStdString(), getBlockHash(nTip)) << "the block group is left alone";

    // At the least size the page asks for (the window's pages scroll to give
    // it), every value is whole: the hashes and the id among them.
    page.show();
    // Takes the larger of the two minimums in each dimension. The pending layout events must then
    // be processed, or the labels would be measured at their old sizes.
    page.resize(page.minimumSizeHint().expandedTo(page.minimumSize()));
    QApplication::processEvents();
    for (const char* name : {"heightLabel", "hashBox", "merkleBox", "nonceBox", "bitsBox", "timeBox", "hardBox",
                             "txID", "valueBox", "feesBox", "outputBox", "inputBox"})
        EXPECT_TRUE(LabelFits(*page.findChild<QLabel*>(name))) << name << " " << Text(page, name).toStdString();
    page.hide();

    txBox->setText(QString::fromStdString(coinbaseId));
    // The argument picks the group to refresh: false for the transaction, true for the block.
    // Calling it directly leaves the buttons out of this part.
    page.updateExplorer(false);
    EXPECT_EQ(Text(page, "inputBox"), "fail");
    EXPECT_EQ(Text(page, "feesBox"), "0.000000 TVR");

    txBox->clear();
    page.updateExplorer(false);
    // An empty id is not found, so even the two amounts show "fail" instead of a zero that could
    // pass for a real value.
    for (const char* name : {"valueBox", "feesBox", "outputBox", "inputBox"})
        EXPECT_EQ(Text(page, name), "fail") << name;
    EXPECT_EQ(Text(page, "txID"), "");

    // Height 0 is a valid block, not a missing value, and must replace the tip shown until now.
    height->setValue(0);
    page.updateExplorer(true);
    EXPECT_EQ(Text(page, "hashBox").toStdString(), CallTable("getblockhash", Array{0}).get_str());
    EXPECT_EQ(Text(page, "heightLabel"), "0");
}

// Made-up entries: a nonce of 2^31 and more unsigned, nBits in decimal and
// its difficulty with six decimals.
TEST(BlockBrowserPage, UnsignedFields)
{
    GuiTestHome home;
    TestChain chain;
    CBlockIndex* pindex = chain.Add(nullptr, false, 1000000, 0x1d00ffff);
    pindex = chain.Add(pindex, false, 1000090, 0x1d00ffff);
    {
        LOCK(cs_main);
        // Both values are above 2^31 - 1 and would print as negative if they passed through a
        // signed int on the way to the label. 0xfffffff0 must read 4294967280.
        pindex->nNonce = 0x80000001u;
        pindex->nTime = 0xfffffff0u;
    }
    chain.SetBest(pindex);
    BlockBrowser page;
    page.findChild<QSpinBox*>("heightBox")->setValue(1);
    page.blockClicked();
    EXPECT_EQ(Text(page, "nonceBox"), "2147483649");
    // 0x1d00ffff is 29 * 2^24 + 65535 = 486604799.
    EXPECT_EQ(Text(page, "bitsBox"), "486604799");
    EXPECT_EQ(Text(page, "hardBox"), "1.000000");
    EXPECT_EQ(Text(page, "timeBox"), "4294967280");
}
