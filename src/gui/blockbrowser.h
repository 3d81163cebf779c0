#ifndef TAVRIN_GUI_BLOCKBROWSER_H
#define TAVRIN_GUI_BLOCKBROWSER_H

#include "amount.h"

#include <QWidget>

#include <cstdint>
#include <string>

class CBlockIndex;
class CScript;
class CTransaction;
class WalletModel;

namespace Ui {
class BlockBrowser;
}

// The block explorer's questions to the local chain, each read afresh under
// cs_main (which a caller may already hold). A height names the best-chain
// block at it: 0 is the genesis block, and a height below 0 or above the best
// height names none. A transaction id is hex text as uint256::SetFromHex
// reads it; one that is not found gives "fail" or a cleared found flag.

// 64 hex digits; empty without a block.
std::string getBlockHash(int nHeight);
// Null without a block.
const CBlockIndex* getBlockIndex(int nHeight);
// The first 10 hex digits of the merkle root; empty without a block.
std::string getBlockMerkle(int nHeight);
// 0 without a block.
unsigned int getBlocknBits(int nHeight);
unsigned int getBlockNonce(int nHeight);
unsigned int getBlockTime(int nHeight);
// The difficulty of a compact target: 1.0 for 1D00FFFF; 0 for a zero
// mantissa, which names no target.
double getDifficultyFromBits(unsigned int nBits);
// The difficulty of the block; 0 without a block.
double getBlockHardness(int nHeight);
// Hashes per second the block's difficulty and the time per block since
// height 1 imply; 0 when either gives no finite positive figure.
int64_t getBlockHashrate(int nHeight);
// One line describing the index entry; empty without a block.
std::string getBlockDebug(int nHeight);
// Blocks from the tip down whose time is within the past hours.
int blocksInPastHours(int nHours);
double convertCoins(int64_t nAmount);
// The outputs' sum in TVR.
double getTxTotalValue(std::string txid, bool& fFound);
// The inputs' value less the outputs' in TVR; 0.0 when an input's previous
// output is not found.
double getTxFees(std::string txid, bool& fFound);
// "address: 12.5000 TVR\n" per output, or "fail".
std::string getOutputs(std::string txid);
// The same per input, from the output each spends; "fail" when one is not
// found.
std::string getInputs(std::string txid);
// The value of tx's first output paying script; 0 when none does.
int64_t getInputValue(const CTransaction& tx, const CScript& script);

// The block explorer page: a best-chain block by height, a transaction by id.
class BlockBrowser : public QWidget
{
    Q_OBJECT

public:
    explicit BlockBrowser(QWidget* parent = nullptr);
    ~BlockBrowser() override;

    void setModel(WalletModel* model);

public Q_SLOTS:
    void blockClicked();
    void txClicked();
    // The block fields when fBlock, else the transaction fields.
    void updateExplorer(bool fBlock);

private:
    Ui::BlockBrowser* ui;
    WalletModel* model = nullptr;
};

#endif // TAVRIN_GUI_BLOCKBROWSER_H
