#ifndef TAVRIN_GUI_SENDCOINSDIALOG_H
#define TAVRIN_GUI_SENDCOINSDIALOG_H

#include "amount.h"
#include "gui/sendcoinsrecipient.h"
#include "gui/walletmodel.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class ClientModel;
class QCheckBox;
class SendCoinsEntry;

namespace Ui
{
class SendCoinsDialog;
}

// The send page: a stack of recipient rows, the spendable balance, the
// mixed-coins and instant-lock options, the coin-control panel, and a payment
// from the send button to its result: rows checked, wallet unlocked, the
// transaction prepared, confirmed by the user and sent. Takes the payment URIs
// the window hands over. It always holds at least one row and never closes
// itself (Escape clears it). GUI thread only.
class SendCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SendCoinsDialog(QWidget* parent = nullptr);
    ~SendCoinsDialog() override;

    void setClientModel(ClientModel* clientModel);
    void setModel(WalletModel* model);

    // The tab order from prev through every row and the buttons; returns the
    // last widget.
    QWidget* setupTabChain(QWidget* prev);

    // Into the only row when it is clear, else into a new row.
    void setAddress(const QString& address);
    // The same for a whole recipient. During a payment (unlock dialog or
    // confirmation open) it is held and pasted when the payment has ended.
    void pasteEntry(const SendCoinsRecipient& rv);
    // A payment URI with a base58 address: true when it parses and its
    // address is valid; the recipient goes to pasteEntry.
    bool handleURI(const QString& uri);

public Q_SLOTS:
    // One empty row in place of all rows.
    void clear();
    void reject() override;
    void accept() override;
    SendCoinsEntry* addEntry();
    void updateTabsAndLabels();
    // Only balance and anonymizedBalance are used.
    void setBalance(const CAmount& balance, const CAmount& stake, const CAmount& unconfirmedBalance,
                    const CAmount& immatureBalance, const CAmount& anonymizedBalance, const CAmount& watchOnlyBalance,
                    const CAmount& watchOnlyStake, const CAmount& watchUnconfBalance,
                    const CAmount& watchImmatureBalance);

Q_SIGNALS:
    void message(const QString& title, const QString& message, bool modal, unsigned int style);

private Q_SLOTS:
    void on_sendButton_clicked();
    void removeEntry(SendCoinsEntry* entry);
    void updateDisplayUnit();
    void updateRapidseal();

    void coinControlFeatureChanged(bool checked);
    void coinControlButtonClicked();
    void coinControlChangeChecked(int state);
    void coinControlChangeEdited(const QString& text);
    void coinControlUpdateLabels();
    void coinControlClipboardQuantity();
    void coinControlClipboardAmount();
    void coinControlClipboardFee();
    void coinControlClipboardAfterFee();
    void coinControlClipboardBytes();
    void coinControlClipboardPriority();
    void coinControlClipboardLowOutput();
    void coinControlClipboardChange();

private:
    friend struct SendCoinsDialogInspector; // tests

    // The recipient rows, top to bottom.
    QList<SendCoinsEntry*> rows() const;
    bool shown(const QCheckBox* box) const;
    // An option box counts only while the user can see it.
    bool chosen(const QCheckBox* box) const;
    int displayUnit() const;

    void send(QList<SendCoinsRecipient> recipients, const QString& strFee, const QStringList& formatted);
    // The payment has ended: pasting is allowed again, and the recipients
    // that arrived meanwhile are pasted.
    void endPayment();
    void processSendCoinsReturn(const WalletModel::SendCoinsReturn& sendCoinsReturn,
                                const QString& msgArg = QString());

    Ui::SendCoinsDialog* ui;
    ClientModel* clientModel = nullptr;
    WalletModel* model = nullptr;
    // False from the confirmation's preparation to the payment's end.
    bool fPasteAllowed = true;
    QList<SendCoinsRecipient> heldRecipients;
};

#endif // TAVRIN_GUI_SENDCOINSDIALOG_H
