// The conversation view of the message page over messages a stranger may
// send, beside plain ones of the same length.
//
// MessagePageConversation50: a page over 50 messages of 4 KB of "<a " from
// one sender and 50 of 4 KB of plain words from another. Opening each
// conversation and drawing it (the filter switched, every row sized, the
// rows in sight drawn: "hostile_open_ms", "plain_open_ms", "open_ratio"),
// then drawing it again ("hostile_repaint_ms", "plain_repaint_ms",
// "repaint_ratio").

#include "gui/messagemodel.h"
#include "gui/messagepage.h"
#include "gui/walletmodel.h"

#include "guibench.h"
#include "messagebench.h"
#include "smsgbench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTableView>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace smsgbench;

const int CONVERSATION_MESSAGES = 50;

std::string Repeated(const std::string& s, size_t nBytes)
{
    std::string out;
    while (out.size() + s.size() <= nBytes)
        out += s;
    return out;
}

// Opens the conversation with that contact key and draws it: the time
// taken, and that of drawing it again.
void OpenAndDraw(MessagePage& page, const QString& contactKey, Clock::duration& open, Clock::duration& repaint)
{
    QTableView* table = page.findChild<QTableView*>("tableView");
    QListView* list = page.findChild<QListView*>("listConversation");
    int nRow = -1;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        if (table->model()->index(r, 0).data(MessageModel::ContactKeyRole).toString() == contactKey)
            nRow = r;
    if (nRow < 0)
        abort();
    Clock::time_point tStart = Clock::now();
    table->selectRow(nRow);
    benchmark::DoNotOptimize(list->grab());
    open += Clock::now() - tStart;
    if (list->model()->rowCount() != CONVERSATION_MESSAGES)
        abort();
    tStart = Clock::now();
    benchmark::DoNotOptimize(list->grab());
    repaint += Clock::now() - tStart;
    page.findChild<QPushButton*>("backButton")->click();
}

} // namespace

static void MessagePageConversation50(benchmark::State& state)
{
    NeedApplication();
    MessagingScope scope;
    const std::string strHostile = Repeated("<a ", 4096), strPlain = Text(strHostile.size());
    std::vector<SecMsgStored> records;
    for (int i = 0; i < CONVERSATION_MESSAGES; i++) {
        records.push_back(messagebench::Record(scope.strFrom, scope.strTo, strHostile, 1700000000 + i));
        records.push_back(messagebench::Record(scope.strOther, scope.strTo, strPlain, 1700000000 + i));
    }
    messagebench::FileInbox(records);
    WalletModel walletModel(&scope.wallet, nullptr);
    const QString hostileKey = QString::fromStdString(scope.strFrom + scope.strTo),
                  plainKey = QString::fromStdString(scope.strOther + scope.strTo);

    Clock::duration hostileOpen{}, hostileRepaint{}, plainOpen{}, plainRepaint{};
    for (auto _ : state) {
        MessageModel model(&scope.wallet, &walletModel);
        messagebench::WaitForLoad(model);
        MessagePage page;
        page.setModel(&model);
        page.resize(960, 600);
        page.show();
        QApplication::processEvents();
        OpenAndDraw(page, hostileKey, hostileOpen, hostileRepaint);
        OpenAndDraw(page, plainKey, plainOpen, plainRepaint);
    }
    const double nRuns = (double)state.iterations();
    state.counters["hostile_open_ms"] = Micros(hostileOpen, nRuns) / 1000;
    state.counters["plain_open_ms"] = Micros(plainOpen, nRuns) / 1000;
    state.counters["open_ratio"] = (double)hostileOpen.count() / (double)plainOpen.count();
    state.counters["hostile_repaint_ms"] = Micros(hostileRepaint, nRuns) / 1000;
    state.counters["plain_repaint_ms"] = Micros(plainRepaint, nRuns) / 1000;
    state.counters["repaint_ratio"] = (double)hostileRepaint.count() / (double)plainRepaint.count();
}
BENCHMARK(MessagePageConversation50)->Unit(benchmark::kMillisecond)->Iterations(5);
