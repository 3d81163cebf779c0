#include "test/screenshots/screenshots.h"

#include "gui/messagemodel.h"
#include "gui/messagepage.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/messagefixtures.h"

#include "jsonvalue.h"
#include "wallet.h"

#include <QApplication>
#include <QTableView>

#include <string>

namespace {

std::string NewAddress(const std::string& label)
{
    const json_spirit::Value address = CallTable("getnewaddress", json_spirit::Array{label});
    return address.type() == json_spirit::str_type ? address.get_str() : std::string();
}

} // namespace

void GrabMessagePages(QPixmap& list, QPixmap& conversation)
{
    const std::string me = NewAddress("Savings"), alice = NewAddress("Alice"), bob = NewAddress("Bob");
    const int64_t nNow = 1798444800; // 2026-12-28 08:00 UTC
    const SecMsgStored records[] = {
        MessageRecord(alice, me, "Are we still on for Thursday?", nNow),
        MessageRecord(me, me, "Yes, <b>seven o'clock</b> at the corner shop.", nNow + 600, alice),
        MessageRecord(alice, me, "<i>Great</i>, see you there!", nNow + 900),
        MessageRecord(bob, me, "The invoice is paid, thank you.", nNow + 3600),
        MessageRecord("anon", me, "A message without a sender.", nNow + 7200),
    };
    for (const SecMsgStored& r : records)
        FileRecord(r.strAddrOutbox.empty() ? "im" : "sm", r);
    WalletModel walletModel(pwalletMain, nullptr);
    MessageModel model(pwalletMain, &walletModel);
    WaitForLoad(model);
    MessagePage page;
    page.setModel(&model);
    page.resize(960, 594);
    page.show();
    QApplication::processEvents();
    list = page.grab();
    QTableView* table = page.findChild<QTableView*>("tableView");
    for (int r = 0; r < table->model()->rowCount(); ++r)
        if (table->model()->index(r, 0).data(MessageModel::ContactKeyRole).toString().toStdString() == alice + me)
            table->selectRow(r);
    QApplication::processEvents();
    conversation = page.grab();
}
