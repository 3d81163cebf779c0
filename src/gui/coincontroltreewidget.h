#ifndef TAVRIN_GUI_COINCONTROLTREEWIDGET_H
#define TAVRIN_GUI_COINCONTROLTREEWIDGET_H

#include <QTreeWidget>

class QKeyEvent;
class QWidget;

// The coin control dialog's tree: Space flips the current row's check box
// (nothing without a current row), Escape closes the dialog it sits in as
// accepted; other keys as in any tree.
class CoinControlTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CoinControlTreeWidget(QWidget* parent = nullptr);
    ~CoinControlTreeWidget() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

#endif // TAVRIN_GUI_COINCONTROLTREEWIDGET_H
