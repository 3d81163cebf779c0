#ifndef TAVRIN_TEST_LIB_GUI_SENDFIXTURE_H
#define TAVRIN_TEST_LIB_GUI_SENDFIXTURE_H

// The payment tests' fixtures on the GUI node: a funded wallet, and a whole
// node B to pay, read back over its RPC port.

#include "test/lib/gui/guinode.h"

#include "amount.h"
#include "jsonvalue.h"
#include "uint256.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <string>
#include <vector>

// The GUI node with six blocks mined to its wallet. Coin control's selection
// and the amounts handed to its figures are cleared after each test, which
// the send page's statics would otherwise carry into the next.
class FundedGuiNodeTest : public GuiNodeTest
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// The same with B (a whole node on 127.0.0.2) connected and at our height.
class PeerPaymentTest : public FundedGuiNodeTest
{
protected:
    void SetUp() override;

    // A call to B; an error fails the test with its text (and gives null).
    json_spirit::Value B(const std::string& strMethod, const json_spirit::Array& params = json_spirit::Array());
    // Waits until B's height is ours.
    void WaitForB();
    // Mines the pool's transactions into a block here and waits for B.
    void Confirm();
    // The fee this wallet paid in its transaction (-1 when it has none such).
    static CAmount PaidFee(const uint256& hash);
};

// The fee question answered by a test while it lives: the last slot's
// answer counts, so this one decides while it is connected. Yes unless the
// test sets another answer; every fee asked is kept.
class FeeAnswer
{
public:
    std::vector<CAmount> asked;
    std::function<bool(CAmount)> answer = [](CAmount) { return true; };

    FeeAnswer();
    ~FeeAnswer();

private:
    boost::signals2::connection connection;
};

// An amount of a JSON reply, in granets.
CAmount Granets(const json_spirit::Value& amount);
// The number of transactions pwalletMain holds.
size_t WalletTxCount();

#endif // TAVRIN_TEST_LIB_GUI_SENDFIXTURE_H
