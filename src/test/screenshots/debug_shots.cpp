#include "test/screenshots/screenshots.h"

#include "gui/aboutdialog.h"
#include "gui/bantablemodel.h"
#include "gui/clientmodel.h"
#include "gui/peertablemodel.h"
#include "gui/rpcconsole.h"
#include "gui/trafficgraphwidget.h"
#include "gui/traffictotals.h"

#include "test/lib/net/testpeer.h"

#include "net.h"
#include "netbase.h"

#include <QApplication>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>

#include <memory>
#include <vector>

namespace {

// What a picture puts into the node's lists (two listed peers, a banned
// range) and the traffic totals the graph reads; all of it goes with the
// window.
class ShotState : public QObject, public TrafficTotals
{
public:
    explicit ShotState(QObject* parent) : QObject(parent) {}
    ~ShotState() override { CNode::ClearBanned(); }

    quint64 getTotalBytesRecv() const override { return nRecv; }
    quint64 getTotalBytesSent() const override { return nSent; }

    quint64 nRecv = 0;
    quint64 nSent = 0;
    std::vector<std::unique_ptr<TestPeer> > peers;
};

RPCConsole* DebugWindow(const char* tab, ShotState** stateOut = nullptr)
{
    RPCConsole* window = new RPCConsole;
    ShotState* state = new ShotState(window);
    if (stateOut)
        *stateOut = state;
    ClientModel* model = new ClientModel(nullptr, window);
    window->setClientModel(model);
    window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(window->findChild<QWidget*>(tab));
    return window;
}

} // namespace

void AddDebugScreenshots(std::vector<Screenshot>& shots)
{
    shots.push_back({"debug-information", [] {
                         RPCConsole* window = DebugWindow("tab_info");
                         window->show();
                         return window;
                     }});
    shots.push_back({"debug-console", [] {
                         RPCConsole* window = DebugWindow("tab_console");
                         window->message(RPCConsole::CMD_REQUEST, "getblockcount");
                         window->message(RPCConsole::CMD_REPLY, "1024");
                         window->message(RPCConsole::CMD_REQUEST, "getblockhash abc");
                         window->message(RPCConsole::CMD_ERROR, "Error: Error parsing JSON:abc");
                         window->show();
                         return window;
                     }});
    shots.push_back({"debug-traffic", [] {
                         ShotState* state = nullptr;
                         RPCConsole* window = DebugWindow("tab_nettraffic", &state);
                         window->show();
                         QApplication::processEvents();
                         TrafficGraphWidget* graph = window->findChild<TrafficGraphWidget*>("trafficGraph");
                         graph->setClientModel(state);
                         window->findChild<QSlider*>("sldGraphRange")->setValue(288);
                         // A day's range samples every 108 s: rates of a few kB/s.
                         for (int i = 0; i < 500; ++i) {
                             state->nRecv += (quint64)(108 * 1024 * (40 + 25 * ((i / 37) % 3) + (i % 11)));
                             state->nSent += (quint64)(108 * 1024 * (12 + 9 * ((i / 23) % 4) + (i % 5)));
                             graph->updateRates();
                         }
                         QMetaObject::invokeMethod(window, "updateTrafficStats", Q_ARG(quint64, state->nRecv),
                                                   Q_ARG(quint64, state->nSent));
                         return window;
                     }});
    shots.push_back({"debug-peers", [] {
                         ShotState* state = nullptr;
                         RPCConsole* window = DebugWindow("tab_peers", &state);
                         for (const char* address : {"203.0.113.7:31953", "198.51.100.23:31953"}) {
                             state->peers.emplace_back(new TestPeer(address, false));
                             state->peers.back()->List();
                             state->peers.back()->CompleteHandshake();
                         }
                         CNode::Ban(CSubNet("192.0.2.0/24"), BanByOperator, 86400);
                         ClientModel* model = window->findChild<ClientModel*>();
                         model->getBanTableModel()->refresh();
                         model->getPeerTableModel()->refresh();
                         window->resize(900, 520);
                         window->show();
                         window->findChild<QTableView*>("peerWidget")->selectRow(0);
                         return window;
                     }});
    shots.push_back({"about", [] {
                         AboutDialog* dialog = new AboutDialog;
                         dialog->setModel(new ClientModel(nullptr, dialog));
                         dialog->show();
                         return dialog;
                     }});
}
