#ifndef TAVRIN_GUI_TRADINGDIALOG_H
#define TAVRIN_GUI_TRADINGDIALOG_H

#include <QWidget>

class WalletModel;
class QLabel;

// The exchange trading page.
class tradingDialog : public QWidget
{
    Q_OBJECT

public:
    explicit tradingDialog(QWidget* parent = nullptr);

    void setModel(WalletModel* model);

public Q_SLOTS:
    // Fills the market view and starts its refresh.
    void InitTrading();
};

#endif // TAVRIN_GUI_TRADINGDIALOG_H
