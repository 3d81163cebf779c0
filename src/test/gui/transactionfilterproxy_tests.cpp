// The transaction filter over rows that carry the table model's roles: date
// bounds, search text, kinds, watch-only, minimum amount, inactive statuses
// and the row limit, as one table of cases; the proxy passes the model
// tester.

#include "gui/transactionfilterproxy.h"
#include "gui/transactionrecord.h"
#include "gui/transactiontablemodel.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QTest>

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

namespace {

// Counts the reads of the filter's roles.
class CountingModel : public QStandardItemModel
{
public:
    mutable int nReads = 0;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role >= TransactionTableModel::KindRole)
            ++nReads;
        return QStandardItemModel::data(index, role);
    }
};

std::vector<Row> ManyRows(int nRows)
{
    std::vector<Row> rows;
    for (int i = 0; i < nRows; ++i)
        rows.push_back({TransactionRecord::ReceivedWithAddress, 1500000000 + i, false,
                        QString("T%1").arg(i % 2 ? "odd" : "even"), "", TVR, TransactionRecord::Confirmed});
    return rows;
}

} // namespace

// A re-filter tests the values kept per row; the model is asked again only
// for rows it reports changed, and a status change alone is read only while
// inactive rows are hidden.
TEST(TransactionFilterProxy, RowsReadOnceUntilChanged)
{
    CountingModel source;
    Fill(source, ManyRows(10));
    TransactionFilterProxy proxy;
    proxy.setSourceModel(&source);
    EXPECT_EQ(proxy.rowCount(), 10);
    source.nReads = 0;
    proxy.setAddressPrefix("odd");
    proxy.setAddressPrefix("EVEN");
    EXPECT_EQ(proxy.rowCount(), 5);
    EXPECT_EQ(source.nReads, 0);

    // A new label is read, and the row is shown by it.
    source.item(1)->setData("even now", TransactionTableModel::AddressLabelRole);
    EXPECT_EQ(Shown(proxy), (std::vector<int>{0, 1, 2, 4, 6, 8}));

    // A status change (all of the status column, as for a new block).
    source.item(2)->setData(TransactionRecord::Conflicted, TransactionTableModel::StatusCodeRole);
    source.nReads = 0;
    Q_EMIT source.dataChanged(source.index(0, 0), source.index(9, 0));
    proxy.setAddressPrefix("");
    EXPECT_EQ(source.nReads, 0) << "the status read while inactive rows are shown";
    proxy.setShowInactive(false);
    EXPECT_EQ(source.nReads, 10);
    EXPECT_EQ(proxy.rowCount(), 9);

    // Rows inserted and removed keep the others' values in place.
    source.removeRow(0);
    source.insertRow(3, new QStandardItem);
    source.item(3)->setData(TransactionRecord::Generated, TransactionTableModel::KindRole);
    source.item(3)->setData(QDateTime::fromSecsSinceEpoch(1500000100, Qt::UTC), TransactionTableModel::DateRole);
    source.item(3)->setData("Tnow", TransactionTableModel::AddressRole);
    proxy.setAddressPrefix("now");
    EXPECT_EQ(Shown(proxy), (std::vector<int>{0, 3})); // "even now" and "Tnow"
}

// Over a large source a setter hides the refused rows at once and adds the
// accepted ones over several turns of the event loop.
TEST(TransactionFilterProxy, LargeSourceAddsRowsInSlices)
{
    const int nRows = 3 * TransactionFilterProxy::ROWS_ADDED_PER_TURN + 10;
    QStandardItemModel source;
    Fill(source, ManyRows(nRows));
    TransactionFilterProxy proxy;
    proxy.setSourceModel(&source);
    EXPECT_EQ(proxy.rowCount(), nRows);

    proxy.setAddressPrefix("odd");
    EXPECT_EQ(proxy.rowCount(), nRows / 2);
    proxy.setAddressPrefix("nothing");
    EXPECT_EQ(proxy.rowCount(), 0);
    proxy.setAddressPrefix("");
    EXPECT_TRUE(proxy.isFiltering());
    EXPECT_LT(proxy.rowCount(), nRows);
    int nTurns = 0;
    // Each turn adds a slice; a few seconds cover even a loaded machine.
    EXPECT_TRUE(QTest::qWaitFor([&]() {
        ++nTurns;
        return !proxy.isFiltering();
    }, 30000));
    EXPECT_EQ(proxy.rowCount(), nRows);
    EXPECT_GE(nTurns, 3);

    // A setter during the slices starts over from the new filter.
    proxy.setAddressPrefix("nothing");
    proxy.setAddressPrefix("");
    proxy.setAddressPrefix("even");
    EXPECT_TRUE(QTest::qWaitFor([&]() { return !proxy.isFiltering(); }, 30000));
    EXPECT_EQ(proxy.rowCount(), nRows / 2);
    for (int r = 0; r < proxy.rowCount(); ++r)
        ASSERT_EQ(proxy.mapToSource(proxy.index(r, 0)).row() % 2, 0) << r;
}
