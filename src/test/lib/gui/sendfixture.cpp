/*
 * Builds the payment tests' state in layers: the base node, then mined coins, then peer 2 at the
 * local height. Each SetUp() runs its parent's first and stops if that skipped or failed fatally.
 * FeeAnswer stands apart and hooks the fee signal for its own lifetime.
 */
#include "test/lib/gui/sendfixture.h"

#include "test/lib/gui/txfixtures.h"

#include "gui/coincontroldialog.h"

#include "coincontrol.h"
#include "sync.h"
#include "ui_interface.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace json_spirit;

void FundedGuiNodeTest::SetUp()
{
    GuiNodeTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(node->MineToWallet(6));
}

void FundedGuiNodeTest::TearDown()
{
    CoinControlDialog::coinControl->Reset();
    CoinControlDialog::payAmounts.clear();
    GuiNodeTest::TearDown();
}

void PeerPaymentTest::SetUp()
{
    FundedGuiNodeTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(node->AddFullPeer(2));
    WaitForB();
}

Value PeerPaymentTest::B(const std::string& strMethod, const Array& params)
{
    try {
        return node->PeerRPC(2, strMethod, params);
    } catch (const std::runtime_error& e) {
        ADD_FAILURE() << strMethod << ": " << e.what();
    }
    return Value();
}

void PeerPaymentTest::WaitForB()
{
    // Read once, so a block added here during the wait does not move the target.
    const int nHeight = BestHeight();
    ASSERT_TRUE(WaitWithEvents([&] { return B("getblockcount").get_int() == nHeight; }, 120000));
}

void PeerPaymentTest::Confirm()
{
    const std::vector<CTransaction> vtx = WalletTxBuilder::Pool();
    ASSERT_FALSE(vtx.empty());
    ASSERT_TRUE(node->MineToWallet(1, vtx));
    WaitForB();
}

CAmount PeerPaymentTest::PaidFee(const uint256& hash)
{
    LOCK2(cs_main, pwalletMain->cs_wallet);
    const CWalletTx* wtx = pwalletMain->GetWalletTx(hash);
    // Debit less outputs: 1000 in and 990 out give a fee of 10. The debit counts the wallet's own
    // inputs, so the figure is the fee when all inputs are its own.
    return wtx ? wtx->GetDebit(MINE_ALL) - wtx->GetValueOut() : -1;
}

// The slot uses asked and answer, which are declared before connection and so exist before a
// signal can arrive.
FeeAnswer::FeeAnswer()
    : connection(uiInterface.AskFee.connect([this](CAmount nFee, const std::string&) {
          asked.push_back(nFee);
          return answer(nFee);
      }))
{
}

FeeAnswer::~FeeAnswer() { connection.disconnect(); }

// The product of a decimal fraction can fall just short of a whole number, where a bare cast would
// lose one unit.
CAmount Granets(const Value& amount) { return (CAmount)llround(amount.get_real() * COIN); }

size_t WalletTxCount()
{
    LOCK(pwalletMain->cs_wallet);
    return pwalletMain->mapWallet.size();
}
