#include "test/screenshots/screenshots.h"

#include "gui/addeditvigorantnode.h"
#include "gui/blockbrowser.h"
#include "gui/fogweaveconfig.h"
#include "gui/masternodemanager.h"

#include "test/lib/chain/testchain.h"

#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodelist.h"
#include "txmempool.h"
#include "utiltime.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <ctime>
#include <string>

namespace {

std::string Address(int n)
{
    return "203.0.113." + std::to_string(n) + ":" + std::to_string(Params().DefaultPort());
}

// A collateral key of made-up bytes: only its address is shown.
CPubKey PictureKey(unsigned char n)
{
    std::vector<unsigned char> bytes(33, n);
    bytes[0] = 0x02;
    return CPubKey(bytes.begin(), bytes.end());
}

// The page after a rebuild of a list of a few masternodes, on tab nTab.
QWidget* MasternodePage(int nTab)
{
    // The page's first rebuild waits 30 s after the first one of the process.
    const int64_t nNow = (int64_t)time(nullptr) + 1000000;
    SetMockTime(nNow);
    const int64_t ages[] = {59, 3600, 86399, 200000};
    for (int i = 0; i < 4; ++i) {
        CMasternode mn;
        mn.addr = CService(Address(i + 1));
        mn.vin = CTxIn(COutPoint(uint256((uint64_t)(i + 1)), 0));
        mn.pubkey = PictureKey((unsigned char)(i + 1));
        mn.protocolVersion = 60020;
        mn.lastSeen = nNow - 20;
        mn.sigTime = mn.lastSeen - ages[i];
        mn.fReachable = i != 2;
        mn.fSkipCollateralCheck = true;
        mnodemanMain.Add(mn);
    }
    masternodeConfig.add("home", Address(1), "key", std::string(64, 'a'), "0", "", "");
    masternodeConfig.add("office", Address(9), "key", std::string(64, 'b'), "1", "", "");
    MasternodeManager* page = new MasternodeManager;
    page->resize(723, 457);
    page->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(nTab);
    SetMockTime(nNow + 60);
    page->updateNodeList();
    page->on_UpdateButton_clicked();
    mnodemanMain.Clear();
    page->show();
    return page;
}

// A picture of the box that pressing OK with the given alias opens.
QWidget* EntryBox(const QString& alias)
{
    AddEditVigorantNode dialog;
    dialog.findChild<QLineEdit*>("aliasLineEdit")->setText(alias);
    dialog.show();
    return GrabModal([&dialog]() { dialog.on_okButton_clicked(); });
}

// The browser with both groups filled: a made-up chain of 120 blocks, and a
// payment in the pool spending one of two outputs of another.
QWidget* BlockBrowserPage()
{
    TestChain chain;
    CBlockIndex* pindex = chain.Build(120, 1522095587, 60);
    {
        LOCK(cs_main);
        pindex->pprev->nNonce = 2718281828u;
        pindex->pprev->hashMerkleRoot = uint256(std::string("4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b"));
    }
    const CScript script = GetScriptForDestination(PictureKey(7).GetID());
    const CScript other = GetScriptForDestination(PictureKey(8).GetID());
    CTransaction prev;
    prev.vin.push_back(CTxIn(COutPoint(uint256((uint64_t)99), 0)));
    prev.vout.push_back(CTxOut(125 * COIN / 10, script));
    prev.vout.push_back(CTxOut(40 * COIN, other));
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(prev.GetHash(), 0)));
    tx.vin.push_back(CTxIn(COutPoint(prev.GetHash(), 1)));
    tx.vout.push_back(CTxOut(50 * COIN, other));
    tx.vout.push_back(CTxOut(249 * COIN / 100, script));
    mempool.addUnchecked(prev.GetHash(), prev);
    mempool.addUnchecked(tx.GetHash(), tx);

    BlockBrowser* page = new BlockBrowser;
    page->findChild<QSpinBox*>("heightBox")->setValue(119);
    page->blockClicked();
    page->findChild<QLineEdit*>("txBox")->setText(QString::fromStdString(tx.GetHash().ToString()));
    page->txClicked();
    mempool.remove(tx);
    mempool.remove(prev);
    page->show();
    return page;
}

} // namespace

void AddMasternodeScreenshots(std::vector<Screenshot>& shots)
{
    shots.push_back({"masternodes-network", [] { return MasternodePage(0); }});
    shots.push_back({"masternodes-mine", [] { return MasternodePage(1); }});
    shots.push_back({"masternode-entry", [] {
                         AddEditVigorantNode* dialog = new AddEditVigorantNode;
                         dialog->findChild<QLineEdit*>("aliasLineEdit")->setText("home");
                         dialog->findChild<QLineEdit*>("addressLineEdit")->setText(QString::fromStdString(Address(1)));
                         dialog->show();
                         return dialog;
                     }});
    shots.push_back({"masternode-entry-invalid", [] { return EntryBox("my node"); }});
    shots.push_back({"mixing-config", [] {
                         FogweaveConfig* dialog = new FogweaveConfig;
                         dialog->show();
                         return dialog;
                     }});
    shots.push_back({"block-browser", [] { return BlockBrowserPage(); }});
}
