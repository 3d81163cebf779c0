#ifndef TAVRIN_GUI_BLOCKBROWSER_H
#define TAVRIN_GUI_BLOCKBROWSER_H

#include <QWidget>

class WalletModel;
class QLabel;

// The block browser page.
class BlockBrowser : public QWidget
{
    Q_OBJECT

public:
    explicit BlockBrowser(QWidget* parent = nullptr);

    void setModel(WalletModel* model);
};

#endif // TAVRIN_GUI_BLOCKBROWSER_H
