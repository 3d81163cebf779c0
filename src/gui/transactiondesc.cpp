/*
 * Builds the HTML details page of a wallet transaction from top to bottom: status, date, origin,
 * recipient, amounts, net sum, notes and id, then a debug part when fDebug is set. toHTML() takes
 * both locks first and holds them throughout, since FormatTxStatus() and the label lookups rely on
 * them. How the amounts are laid out depends on the net sum and on who owns the inputs and
 * outputs. Labels and notes from the wallet go through HtmlEscape before they join the page.
 */
#include "gui/transactiondesc.h"

#include "gui/brevaltunits.h"
#include "gui/guiutil.h"
#include "gui/transactionrecord.h"

#include "base58.h"
#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "timedata.h"
#include "txcheck.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "wallet.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>

namespace {

// The number of votes that completes an instant lock, as the status says.
const int LOCK_SIGNATURES_TOTAL = 15;

// An absent key and an empty value both give null, so callers need one test. The pointer refers
// into the map and is good only while the entry stays.
const std::string* ValueOf(const mapValue_t& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() || it->second.empty() ? nullptr : &it->second;
}

// The book's label of dest, or null when it has none or an empty one.
const std::string* UsableLabel(const CWallet* wallet, const CTxDestination& dest) NO_THREAD_SAFETY_ANALYSIS
{
    const auto it = wallet->mapAddressBook.find(dest);
    return it == wallet->mapAddressBook.end() || it->second.empty() ? nullptr : &it->second;
}

// value joins the page as HTML, unescaped, so a caller with plain text must pass it through
// HtmlEscape first.
QString Line(const QString& label, const QString& value)
{
    return "<b>" + label + ":</b> " + value + "<br>";
}

} // namespace

QString TransactionDesc::FormatTxStatus(const CWalletTx& wtx)
{
    AssertLockHeld(cs_main);
    // Tested against the next block, the earliest that could take the transaction. A lock not yet
    // reached decides the status alone, before votes or depth are looked at.
    if (!IsFinalTx(wtx, nBestHeight + 1)) {
        // Below the threshold nLockTime is a block height, otherwise a time in seconds. With a
        // lock at 1005 and a best height of 1000 the text says 5 more blocks.
        if (wtx.nLockTime < LOCKTIME_THRESHOLD)
            return tr("Open for %n more block(s)", "", (int)(wtx.nLockTime - nBestHeight));
        return tr("Open until %1").arg(GUIUtil::dateTimeStr(wtx.nLockTime));
    }

    enum Family { Plain, Verified, Failed, InProgress };
    const int nSignatures = wtx.GetTransactionLockSignatures();
    Family family = Plain;
    // Ten votes are enough to count as verified, though the text gives the total as 15. From 0 to
    // 9 the timeout decides between failed and in progress, and a negative count leaves the lock
    // out of the status.
    if (nSignatures >= 10)
        family = Verified;
    else if (nSignatures >= 0)
        family = wtx.IsTransactionLockTimedOut() ? Failed : InProgress;

    const int nDepth = wtx.GetDepthInMainChain(true);
    if (nDepth < 0)
        return tr("conflicted");
    const bool fOffline =
        GetAdjustedTime() - (int64_t)wtx.nTimeReceived > TransactionRecord::SilenceSeconds && wtx.GetRequestCount() == 0;
    QString text;
    switch (family) {
    case Plain:
        text = fOffline ? tr("%1/offline") : nDepth < 10 ? tr("%1/unconfirmed") : tr("%1 confirmations");
        break;
    case Verified:
        text = fOffline        ? tr("%1/offline (verified via rapidseal)")
               : nDepth < 10 ? tr("%1/confirmed (verified via rapidseal)")
                             : tr("%1 confirmations (verified via rapidseal)");
        break;
    // From 10 confirmations on, unless offline, a failed lock is no longer mentioned and the text
    // is the same as for a plain transaction.
    case Failed:
        text = fOffline        ? tr("%1/offline (Rapidseal verification failed)")
               : nDepth < 10 ? tr("%1/confirmed (Rapidseal verification failed)")
                             : tr("%1 confirmations");
        break;
    case InProgress:
        text = fOffline ? tr("%1/offline (Rapidseal verification in progress - %2 of %3 signatures)")
               : nDepth < 10
                   ? tr("%1/confirmed (Rapidseal verification in progress - %2 of %3 signatures )")
                   : tr("%1 confirmations (Rapidseal verification in progress - %2 of %3 signatures)");
        break;
    }
    // arg() fills the lowest numbered marker left, so the depth must go in first, then the votes
    // and the total. Depth 3 with 4 votes starts with 3/confirmed and ends with 4 of 15
    // signatures. The other families have only %1.
    text = text.arg(nDepth);
    if (family == InProgress)
        text = text.arg(nSignatures).arg(LOCK_SIGNATURES_TOTAL);
    return text;
}

QString TransactionDesc::toHTML(CWallet* wallet, CWalletTx& wtx, TransactionRecord* rec, int unit)
    NO_THREAD_SAFETY_ANALYSIS
{
    LOCK2(cs_main, wallet->cs_wallet);
    QString strHTML;
    strHTML.reserve(4000);
    strHTML += "<html><font face='verdana, arial, helvetica, sans-serif'>";

    const auto fmt = [unit](CAmount amount) {
        return BrevaltUnits::formatHtmlWithUnit(unit, amount, false, BrevaltUnits::separatorStandard);
    };
    const int64_t nTime = wtx.GetTxTime();
    const CAmount nCredit = wtx.GetCredit(MINE_ALL);
    const CAmount nDebit = wtx.GetDebit(MINE_ALL);
    const CAmount nNet = nCredit - nDebit;
    const bool fGenerated = wtx.IsCoinBase() || wtx.IsCoinStake();
    const std::string* pTo = ValueOf(wtx.mapValue, "to");

    strHTML += "<b>" + tr("Status") + ":</b> " + FormatTxStatus(wtx);
    // Zero and negative counts differ: zero reads as not yet broadcast, a negative one adds
    // nothing.
    const int nRequests = wtx.GetRequestCount();
    if (nRequests == 0)
        strHTML += tr(", has not been successfully broadcast yet");
    else if (nRequests > 0)
        strHTML += tr(", broadcast through %n node(s)", "", nRequests);
    strHTML += "<br>";

    strHTML += Line(tr("Date"), nTime ? GUIUtil::dateTimeStr(nTime) : QString());

    // Origin.
    if (fGenerated) {
        strHTML += Line(tr("Source"), tr("Generated"));
    } else if (const std::string* pFrom = ValueOf(wtx.mapValue, "from")) {
        strHTML += Line(tr("From"), GUIUtil::HtmlEscape(*pFrom));
    } else if (nNet > 0) {
        // The row's own address is shown only if it is valid and has an entry in the address book.
        // An entry with an empty label still counts; the brackets then hold just the ownership.
        const CtavrincoinAddress address(rec->address);
        if (address.IsValid()) {
            const CTxDestination dest = address.Get();
            if (wallet->mapAddressBook.count(dest)) {
                strHTML += Line(tr("From"), tr("unknown"));
                strHTML += "<b>" + tr("To") + ":</b> " + GUIUtil::HtmlEscape(rec->address);
                const QString own = IsMine(*wallet, dest) == MINE_SPENDABLE ? tr("own address") : tr("watch-only");
                if (const std::string* pLabel = UsableLabel(wallet, dest))
                    strHTML += " (" + own + ", " + tr("label") + ": " + GUIUtil::HtmlEscape(*pLabel) + ")";
                else
                    strHTML += " (" + own + ")";
                strHTML += "<br>";
            }
        }
    }

    // Recipient named by the payment.
    if (pTo) {
        // When the recipient is named here, the loop over the outputs below leaves out its To
        // lines.
        strHTML += "<b>" + tr("To") + ":</b> ";
        const CTxDestination dest = CtavrincoinAddress(*pTo).Get();
        if (const std::string* pLabel = UsableLabel(wallet, dest))
            strHTML += GUIUtil::HtmlEscape(*pLabel) + " ";
        strHTML += GUIUtil::HtmlEscape(*pTo) + "<br>";
    }

    // Amounts.
    if (wtx.IsCoinBase() && nCredit == 0) {
        // The transaction's own credit is 0 here, so the amount is summed from the outputs one by
        // one. It is shown only at a depth above zero, with the blocks left to maturity; otherwise
        // the line says not accepted, without an amount.
        CAmount nUnmatured = 0;
        for (const CTxOut& txout : wtx.vout)
            nUnmatured += wallet->GetCredit(txout, MINE_ALL);
        strHTML += "<b>" + tr("Credit") + ":</b> ";
        CBlockIndex* pindex = nullptr;
        if (wtx.GetDepthInMainChainINTERNAL(pindex) > 0)
            strHTML += fmt(nUnmatured) + " (" +
                       tr("matures in %n more block(s)", "", wtx.GetBlocksToMaturity()) + ")";
        else
            strHTML += "(" + tr("not accepted") + ")";
        strHTML += "<br>";
    } else if (nNet > 0) {
        strHTML += Line(tr("Credit"), fmt(nNet));
    } else {
        // Finds the weakest ownership among the inputs, then among the outputs: a single foreign
        // one gives MINE_NO. The minimum relies on MINE_NO being the smallest of these values and
        // MINE_SPENDABLE the largest.
        int fAllFromMe = MINE_SPENDABLE;
        for (const CTxIn& txin : wtx.vin)
            fAllFromMe = std::min<int>(fAllFromMe, wallet->IsMine(txin));
        int fAllToMe = MINE_SPENDABLE;
        for (const CTxOut& txout : wtx.vout)
            fAllToMe = std::min<int>(fAllToMe, IsMine(*wallet, txout.scriptPubKey));

        // All inputs are the wallet's, at least to watch. Spendable inputs of 10 with 7 to a
        // stranger and 2.9 of change give a debit of -7 and a fee of 10 - 9.9 = 0.1; the net
        // amount is 2.9 - 10 = -7.1.
        if (fAllFromMe != MINE_NO) {
            if (fAllFromMe == MINE_WATCH_ONLY)
                strHTML += Line(tr("From"), tr("watch-only"));
            for (const CTxOut& txout : wtx.vout) {
                const int mine = IsMine(*wallet, txout.scriptPubKey);
                if (mine == MINE_SPENDABLE && fAllFromMe == MINE_SPENDABLE)
                    continue; // the wallet's own coins, change included
                CTxDestination dest;
                if (!pTo && ExtractDestination(txout.scriptPubKey, dest)) {
                    strHTML += "<b>" + tr("To") + ":</b> ";
                    if (const std::string* pLabel = UsableLabel(wallet, dest))
                        strHTML += GUIUtil::HtmlEscape(*pLabel) + " ";
                    strHTML += GUIUtil::HtmlEscape(CtavrincoinAddress(dest).ToString());
                    if (mine == MINE_SPENDABLE)
                        strHTML += " (own address)";
                    else if (mine == MINE_WATCH_ONLY)
                        strHTML += " (watch-only)";
                    strHTML += "<br>";
                }
                strHTML += Line(tr("Debit"), fmt(-txout.nValue));
                // An output of the wallet gets this far only when it or some input is watch-only.
                // The same amount then appears as both leaving and arriving.
                if (mine != MINE_NO)
                    strHTML += Line(tr("Credit"), fmt(txout.nValue));
            }
            if (fAllToMe != MINE_NO) {
                // Every output is the wallet's too. With spendable coins alone the loop above
                // printed nothing, so these totals stand in for it, one sum shown as both debit
                // and credit with the change taken off.
                const CAmount nValue = nCredit - wtx.GetChange();
                strHTML += Line(tr("Total debit"), fmt(-nValue));
                strHTML += Line(tr("Total credit"), fmt(nValue));
            }
            // The fee is what the inputs hold beyond the outputs. It can be worked out only in
            // this branch, where nDebit covers all the inputs; no line appears when the outputs
            // are worth as much or more.
            const CAmount nTxFee = nDebit - wtx.GetValueOut();
            if (nTxFee > 0)
                strHTML += Line(tr("Transaction fee"), fmt(-nTxFee));
        } else {
            // Some input belongs to others, so the wallet's own inputs and outputs are listed one
            // by one. There is no fee line, because nDebit lacks the value of the foreign inputs.
            for (const CTxIn& txin : wtx.vin)
                if (wallet->IsMine(txin) != MINE_NO)
                    strHTML += Line(tr("Debit"), fmt(-wallet->GetDebit(txin, MINE_ALL)));
            for (const CTxOut& txout : wtx.vout)
                if (IsMine(*wallet, txout.scriptPubKey) != MINE_NO)
                    strHTML += Line(tr("Credit"), fmt(wallet->GetCredit(txout, MINE_ALL)));
        }
    }

    strHTML += Line(tr("Net amount"),
                    BrevaltUnits::formatHtmlWithUnit(unit, nNet, true, BrevaltUnits::separatorStandard));

    if (const std::string* pMessage = ValueOf(wtx.mapValue, "message"))
        strHTML += "<br><b>" + tr("Message") + ":</b><br>" + GUIUtil::HtmlEscape(*pMessage, true) + "<br>";
    if (const std::string* pComment = ValueOf(wtx.mapValue, "comment"))
        strHTML += "<br><b>" + tr("Comment") + ":</b><br>" + GUIUtil::HtmlEscape(*pComment, true) + "<br>";

    strHTML += Line(tr("Transaction ID"), TransactionRecord::formatSubTxId(wtx.GetHash(), rec->subIndex));

    if (fGenerated)
        strHTML += "<br>" +
                   tr("Generated coins must mature %1 blocks before they can be spent. When you generated this "
                      "block, it was broadcast to the network to be added to the block chain. If it fails to get "
                      "into the chain, its state will change to \"not accepted\" and it won't be spendable. This may "
                      "occasionally happen if another node generates a block within a few seconds of yours.")
                       .arg(Params().CoinbaseMaturity()) +
                   "<br>";

    if (fDebug) {
        strHTML += "<hr><br>" + tr("Debug information") + "<br><br>";
        for (const CTxIn& txin : wtx.vin)
            if (wallet->IsMine(txin) != MINE_NO)
                strHTML += Line(tr("Debit"), fmt(-wallet->GetDebit(txin, MINE_ALL)));
        for (const CTxOut& txout : wtx.vout)
            if (IsMine(*wallet, txout.scriptPubKey) != MINE_NO)
                strHTML += Line(tr("Credit"), fmt(wallet->GetCredit(txout, MINE_ALL)));

        strHTML += "<br><b>" + tr("Transaction") + ":</b><br>";
        strHTML += GUIUtil::HtmlEscape(wtx.ToString(), true);

        strHTML += "<br><b>" + tr("Inputs") + ":</b>";
        strHTML += "<ul>";
        try {
            CTxDB txdb("r");
            for (const CTxIn& txin : wtx.vin) {
                CTransaction prev;
                // An input is left out when its earlier transaction cannot be read or has no
                // output of that number. The size test has to come before vout is indexed.
                if (!txdb.ReadDiskTx(txin.prevout.hash, prev) || txin.prevout.n >= prev.vout.size())
                    continue;
                const CTxOut& prevout = prev.vout[txin.prevout.n];
                strHTML += "<li>";
                CTxDestination dest;
                if (ExtractDestination(prevout.scriptPubKey, dest)) {
                    if (const std::string* pLabel = UsableLabel(wallet, dest))
                        strHTML += GUIUtil::HtmlEscape(*pLabel) + " ";
                    strHTML += QString::fromStdString(CtavrincoinAddress(dest).ToString());
                }
                const int mine = IsMine(*wallet, prevout.scriptPubKey);
                strHTML += " " + tr("Amount") + "=" +
                           BrevaltUnits::formatWithUnit(unit, prevout.nValue, false, BrevaltUnits::separatorStandard);
                strHTML += " IsMine=" + ((mine & MINE_SPENDABLE) ? tr("true") : tr("false"));
                strHTML += " IsWatchOnly=" + ((mine & MINE_WATCH_ONLY) ? tr("true") : tr("false")) + "</li>";
            }
        } catch (const std::exception& e) {
            // The list stays empty when the index cannot be opened.
            LogPrintf("TransactionDesc: block index not readable: %s\n", e.what());
        }
        // This stands outside the try block, so the list is closed even after reading has failed.
        strHTML += "</ul>";
    }

    strHTML += "</font></html>";
    return strHTML;
}
