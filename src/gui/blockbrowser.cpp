#include "gui/blockbrowser.h"

#include "ui_blockbrowser.h"

#include "base58.h"
#include "blockindex.h"
#include "chainstate.h"
#include "destination.h"
#include "main.h"
#include "merkletx.h"
#include "rpcblockchain.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <cinttypes>
#include <cmath>
#include <limits>

namespace {

// The best-chain entry at nHeight, walking down from the tip.
const CBlockIndex* WalkToHeight(int nHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const CBlockIndex* pindex = pindexBest;
    if (!pindex || nHeight < 0 || nHeight > pindex->nHeight)
        return nullptr;
    while (pindex && pindex->nHeight > nHeight)
        pindex = pindex->pprev;
    return pindex;
}

// The entry the hash text of getBlockHash names, found without adding one.
const CBlockIndex* LookUp(int nHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    uint256 hash;
    hash.SetFromHex(getBlockHash(nHeight));
    const BlockMap::const_iterator it = mapBlockIndex.find(hash);
    return it == mapBlockIndex.end() ? nullptr : it->second;
}

std::string AddressText(const CScript& script)
{
    CTxDestination dest = CNoDestination();
    ExtractDestination(script, dest);
    return CtavrincoinAddress(dest).ToString();
}

std::string OutputLine(const CTxOut& out)
{
    return AddressText(out.scriptPubKey) + ": " + strprintf("%.4f", convertCoins(out.nValue)) + " TVR\n";
}

bool FindTransaction(const std::string& txid, CTransaction& tx)
{
    uint256 hash;
    hash.SetFromHex(txid);
    uint256 hashBlock;
    return GetTransaction(hash, tx, hashBlock);
}

// The output txin spends; false when its transaction or index is not found.
bool SpentOutput(const CTxIn& txin, CTxOut& outRet)
{
    CTransaction prev;
    uint256 hashBlock;
    if (!GetTransaction(txin.prevout.hash, prev, hashBlock) || txin.prevout.n >= prev.vout.size())
        return false;
    outRet = prev.vout[txin.prevout.n];
    return true;
}

double SumOutputs(const CTransaction& tx)
{
    double dTotal = 0;
    for (const CTxOut& out : tx.vout)
        dTotal += convertCoins(out.nValue);
    return dTotal;
}

} // namespace

std::string getBlockHash(int nHeight)
{
    LOCK(cs_main);
    const CBlockIndex* pindex = WalkToHeight(nHeight);
    return pindex ? pindex->GetBlockHash().ToHexString() : std::string();
}

const CBlockIndex* getBlockIndex(int nHeight)
{
    LOCK(cs_main);
    return LookUp(nHeight);
}

std::string getBlockMerkle(int nHeight)
{
    LOCK(cs_main);
    const CBlockIndex* pindex = LookUp(nHeight);
    return pindex ? pindex->hashMerkleRoot.ToHexString().substr(0, 10) : std::string();
}

unsigned int getBlocknBits(int nHeight)
{
    LOCK(cs_main);
    const CBlockIndex* pindex = LookUp(nHeight);
    return pindex ? pindex->nBits : 0;
}

unsigned int getBlockNonce(int nHeight)
{
    LOCK(cs_main);
    const CBlockIndex* pindex = LookUp(nHeight);
    return pindex ? pindex->nNonce : 0;
}

unsigned int getBlockTime(int nHeight)
{
    LOCK(cs_main);
    const CBlockIndex* pindex = LookUp(nHeight);
    return pindex ? pindex->nTime : 0;
}

double getDifficultyFromBits(unsigned int nBits)
{
    return GetDifficultyFromBits(nBits);
}

double getBlockHardness(int nHeight)
{
    LOCK(cs_main);
    const CBlockIndex* pindex = getBlockIndex(nHeight);
    return pindex ? getDifficultyFromBits(pindex->nBits) : 0.0;
}

int64_t getBlockHashrate(int nHeight)
{
    LOCK(cs_main);
    if (nHeight <= 0 || !getBlockIndex(nHeight))
        return 0;
    const int32_t nSpan = (int32_t)((int64_t)getBlockTime(nHeight) - (int64_t)getBlockTime(1));
    const double dPerBlock = (double)nSpan / (double)nHeight;
    if (!(dPerBlock > 0))
        return 0;
    const double dRate = getBlockHardness(nHeight) * 4294967296.0 / dPerBlock;
    // Only a finite figure inside the range converts to an integer.
    if (!std::isfinite(dRate) || dRate <= 0 || dRate >= 9223372036854775807.0)
        return 0;
    return (int64_t)dRate;
}

std::string getBlockDebug(int nHeight)
{
    LOCK(cs_main);
    const CBlockIndex* pindex = LookUp(nHeight);
    if (!pindex)
        return std::string();
    return strprintf("CBlockIndex(nprev=%p, pnext=%p, nFile=%u, nBlockPos=%-6u nHeight=%d, nMint=%s, "
                     "nMoneySupply=%s, nFlags=(%s)(%d)(%s), nStakeModifier=%016" PRIx64
                     ", hashProof=%s, prevoutStake=(%s), nStakeTime=%u merkle=%s, hashBlock=%s)",
                     (const void*)pindex->pprev, (const void*)pindex->pnext, pindex->nFile, pindex->nBlockPos,
                     pindex->nHeight, FormatMoney(pindex->nMint).c_str(), FormatMoney(pindex->nMoneySupply).c_str(),
                     (pindex->nFlags & CBlockIndex::BLOCK_STAKE_MODIFIER) ? "MOD" : "-",
                     (pindex->nFlags & CBlockIndex::BLOCK_STAKE_ENTROPY) ? 1 : 0,
                     (pindex->nFlags & CBlockIndex::BLOCK_PROOF_OF_STAKE) ? "PoS" : "PoW", pindex->nStakeModifier,
                     pindex->hashProof.ToHexString().c_str(), pindex->prevoutStake.ToString().c_str(),
                     pindex->nStakeTime, pindex->hashMerkleRoot.ToHexString().c_str(),
                     pindex->GetBlockHash().ToHexString().c_str());
}

int blocksInPastHours(int nHours)
{
    LOCK(cs_main);
    const int64_t nCutoff = GetTime() - (int64_t)nHours * 3600;
    int nCount = 0;
    for (const CBlockIndex* pindex = pindexBest; pindex && pindex->nHeight >= 0; pindex = pindex->pprev) {
        if ((int64_t)pindex->nTime < nCutoff)
            break;
        ++nCount;
    }
    return nCount;
}

double convertCoins(int64_t nAmount)
{
    return (double)nAmount / 100000000.0;
}

double getTxTotalValue(std::string txid, bool& fFound)
{
    CTransaction tx;
    fFound = FindTransaction(txid, tx);
    return fFound ? SumOutputs(tx) : 0.0;
}

double getTxFees(std::string txid, bool& fFound)
{
    CTransaction tx;
    fFound = FindTransaction(txid, tx);
    if (!fFound)
        return 0.0;
    const double dOutputs = SumOutputs(tx);
    double dInputs = 0;
    for (const CTxIn& txin : tx.vin) {
        CTxOut spent;
        if (!SpentOutput(txin, spent))
            return 0.0;
        dInputs += convertCoins(spent.nValue);
    }
    return dInputs - dOutputs;
}

std::string getOutputs(std::string txid)
{
    CTransaction tx;
    if (!FindTransaction(txid, tx))
        return "fail";
    std::string strLines;
    for (const CTxOut& out : tx.vout)
        strLines += OutputLine(out);
    return strLines;
}

std::string getInputs(std::string txid)
{
    CTransaction tx;
    if (!FindTransaction(txid, tx))
        return "fail";
    std::string strLines;
    for (const CTxIn& txin : tx.vin) {
        CTxOut spent;
        if (!SpentOutput(txin, spent))
            return "fail";
        strLines += OutputLine(spent);
    }
    return strLines;
}

int64_t getInputValue(const CTransaction& tx, const CScript& script)
{
    for (const CTxOut& out : tx.vout) {
        if (out.scriptPubKey == script)
            return out.nValue;
    }
    return 0;
}

BlockBrowser::BlockBrowser(QWidget* parent) : QWidget(parent), ui(new Ui::BlockBrowser)
{
    ui->setupUi(this);
    // 400 by 420 at least, not at most: a block's hash, its merkle root and a
    // transaction's id take more width than that, and are read whole.
    setMinimumSize(400, 420);
    connect(ui->blockButton, &QPushButton::pressed, this, &BlockBrowser::blockClicked);
    connect(ui->txButton, &QPushButton::pressed, this, &BlockBrowser::txClicked);
}

BlockBrowser::~BlockBrowser()
{
    delete ui;
}

void BlockBrowser::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

void BlockBrowser::blockClicked()
{
    updateExplorer(true);
}

void BlockBrowser::txClicked()
{
    updateExplorer(false);
}

void BlockBrowser::updateExplorer(bool fBlock)
{
    if (fBlock) {
        // One best chain for the clamp and every field.
        LOCK(cs_main);
        int nHeight = ui->heightBox->value();
        if (pindexBest && nHeight > pindexBest->nHeight) {
            nHeight = pindexBest->nHeight;
            ui->heightBox->setValue(nHeight);
        }
        const std::string strHash = getBlockHash(nHeight);
        const std::string strMerkle = getBlockMerkle(nHeight);
        const unsigned int nBits = getBlocknBits(nHeight);
        const unsigned int nNonce = getBlockNonce(nHeight);
        const unsigned int nTime = getBlockTime(nHeight);
        const CBlockIndex* pindex = getBlockIndex(nHeight);
        const double dHardness = pindex ? getDifficultyFromBits(pindex->nBits) : 0.0;

        ui->heightLabel->setText(QString::number(nHeight));
        ui->hashBox->setText(QString::fromStdString(strHash));
        ui->merkleBox->setText(QString::fromStdString(strMerkle));
        ui->bitsBox->setText(QString::number(nBits));
        ui->nonceBox->setText(QString::number(nNonce));
        ui->timeBox->setText(QString::number(nTime));
        ui->hardBox->setText(QString::number(dHardness, 'f', 6));
        return;
    }

    const std::string txid = ui->txBox->text().toUtf8().constData();
    bool fValueFound = false;
    bool fFeesFound = false;
    const double dValue = getTxTotalValue(txid, fValueFound);
    const double dFees = getTxFees(txid, fFeesFound);
    const std::string strOutputs = getOutputs(txid);
    const std::string strInputs = getInputs(txid);

    ui->valueBox->setText(fValueFound ? QString::number(dValue, 'f', 6) + " TVR" : QString("fail"));
    ui->txID->setText(QString::fromUtf8(txid.c_str()));
    ui->outputBox->setText(QString::fromUtf8(strOutputs.c_str()));
    ui->inputBox->setText(QString::fromUtf8(strInputs.c_str()));
    ui->feesBox->setText(fFeesFound ? QString::number(dFees, 'f', 6) + " TVR" : QString("fail"));
}
