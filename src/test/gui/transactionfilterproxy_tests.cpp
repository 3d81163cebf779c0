// The transaction filter over rows that carry the table model's roles: date
// bounds, search text, kinds, watch-only, minimum amount, inactive statuses
// and the row limit, as one table of cases; the proxy passes the model
// tester.

#include "gui/transactionfilterproxy.h"
#include "gui/transactionrecord.h"
#include "gui/transactiontablemodel.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const qint64 TVR = 100000000;

struct Row {
    int kind;
    qint64 time;
    bool watch;
    QString address, label;
    qint64 net;
    int status;
};

void Fill(QStandardItemModel& model, const std::vector<Row>& rows)
{
    model.clear();
    for (const Row& r : rows) {
        QStandardItem* item = new QStandardItem;
        item->setData(r.kind, TransactionTableModel::KindRole);
        item->setData(QDateTime::fromSecsSinceEpoch(r.time, Qt::UTC), TransactionTableModel::DateRole);
        item->setData(r.watch, TransactionTableModel::WatchOnlyRole);
        item->setData(r.address, TransactionTableModel::AddressRole);
        item->setData(r.label, TransactionTableModel::AddressLabelRole);
        item->setData(r.net, TransactionTableModel::NetAmountRole);
        item->setData(r.status, TransactionTableModel::StatusCodeRole);
        model.appendRow(item);
    }
}

// The shown rows' positions in the source, in source order.
std::vector<int> Shown(const TransactionFilterProxy& proxy)
{
    std::vector<int> rows;
    for (int r = 0; r < proxy.rowCount(); ++r)
        rows.push_back(proxy.mapToSource(proxy.index(r, 0)).row());
    return rows;
}

} // namespace

TEST(TransactionFilterProxy, Filters)
{
    const qint64 t0 = 1500000000;
    const std::vector<Row> rows = {
        {TransactionRecord::ReceivedWithAddress, t0, false, "TAaa", "xxABxx", 5 * TVR, TransactionRecord::Confirmed},
        {TransactionRecord::SentToAddress, t0 + 10, false, "TqaBq", "", -5 * TVR, TransactionRecord::Confirming},
        {TransactionRecord::SentToAddress, t0 + 20, true, "Tzz", "", -(5 * TVR - 1), TransactionRecord::Unconfirmed},
        {TransactionRecord::Fogwoven, t0 + 30, false, "Tyy", "", -TVR, TransactionRecord::Conflicted},
        {TransactionRecord::FogweaveDenominate, t0 + 40, false, "", "", 0, TransactionRecord::Confirmed},
        {TransactionRecord::FogweaveCollateralPayment, t0 + 50, false, "", "", -TVR, TransactionRecord::Confirmed},
        {TransactionRecord::Generated, t0 + 60, true, "Tgen", "", 3 * TVR, TransactionRecord::NotAccepted},
        {TransactionRecord::Generated, t0 + 70, false, "Tgen2", "", 3 * TVR, TransactionRecord::MaturesNotAccepted},
        {TransactionRecord::ReceivedViaFogweave, t0 + 80, false, "", "", TVR, TransactionRecord::Confirmed},
        {TransactionRecord::Other, t0 + 90, false, "", "", -TVR, TransactionRecord::Offline},
    };
    QStandardItemModel source;
    Fill(source, rows);
    const QDateTime from = QDateTime::fromSecsSinceEpoch(t0 + 10, Qt::UTC);
    const QDateTime to = QDateTime::fromSecsSinceEpoch(t0 + 30, Qt::UTC);

    struct Case {
        const char* name;
        std::function<void(TransactionFilterProxy&)> set;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {"defaults hide kinds 7 to 11", [](TransactionFilterProxy&) {}, {0, 1, 2, 3, 6, 7, 9}},
        {"date bounds inclusive", [&](TransactionFilterProxy& p) { p.setDateRange(from, to); }, {1, 2, 3}},
        {"whole range", [&](TransactionFilterProxy& p) {
             p.setDateRange(TransactionFilterProxy::MIN_DATE, TransactionFilterProxy::MAX_DATE);
         }, {0, 1, 2, 3, 6, 7, 9}},
        {"text in label or address, any case", [](TransactionFilterProxy& p) { p.setAddressPrefix("ab"); }, {0, 1}},
        {"all kinds", [](TransactionFilterProxy& p) { p.setTypeFilter(0xFFFFFFFF); }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"mask 0", [](TransactionFilterProxy& p) { p.setTypeFilter(0); }, {}},
        {"sent only", [](TransactionFilterProxy& p) { p.setTypeFilter(12); }, {1, 2}},
        {"minimum: |net| equal shown, a granet less hidden",
         [](TransactionFilterProxy& p) { p.setMinAmount(5 * TVR); }, {0, 1}},
        {"inactive hidden, 8 stays", [](TransactionFilterProxy& p) { p.setShowInactive(false); }, {0, 1, 2, 7, 9}},
        {"watch-only only", [](TransactionFilterProxy& p) {
             p.setWatchOnlyFilter(TransactionFilterProxy::WatchOnlyFilter_Yes);
         }, {2, 6}},
        {"without watch-only", [](TransactionFilterProxy& p) {
             p.setWatchOnlyFilter(TransactionFilterProxy::WatchOnlyFilter_No);
         }, {0, 1, 3, 7, 9}},
        {"limit 6 over 7", [](TransactionFilterProxy& p) {
             p.setLimit(6);
             p.setShowInactive(true);
         }, {0, 1, 2, 3, 6, 7}},
        {"limit 6 over 4", [](TransactionFilterProxy& p) {
             p.setLimit(6);
             p.setTypeFilter(TransactionFilterProxy::TYPE(TransactionRecord::SentToAddress) |
                             TransactionFilterProxy::TYPE(TransactionRecord::Generated));
         }, {1, 2, 6, 7}},
        {"limit 0", [](TransactionFilterProxy& p) {
             p.setLimit(0);
             p.setShowInactive(true);
         }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionFilterProxy proxy;
        proxy.setSourceModel(&source);
        c.set(proxy);
        EXPECT_EQ(Shown(proxy), c.shown);
    }

    // The limit keeps the first rows of the sort order.
    TransactionFilterProxy recent;
    recent.setSourceModel(&source);
    recent.setSortRole(TransactionTableModel::DateRole);
    recent.setLimit(2);
    recent.setShowInactive(false);
    recent.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(Shown(recent), (std::vector<int>{9, 7}));
}

TEST(TransactionFilterProxy, ModelTester)
{
    QStandardItemModel source;
    Fill(source, {{TransactionRecord::Generated, 1, false, "a", "", TVR, 0},
                  {TransactionRecord::SentToAddress, 2, false, "b", "", -TVR, 0}});
    TransactionFilterProxy proxy;
    proxy.setSourceModel(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setAddressPrefix("a");
    proxy.setAddressPrefix("");
    source.removeRow(0);
    EXPECT_EQ(proxy.rowCount(), 1);
}
