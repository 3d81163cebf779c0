#ifndef TAVRIN_GUI_MASTERNODEMANAGER_H
#define TAVRIN_GUI_MASTERNODEMANAGER_H

#include <QWidget>

class QLabel;

// The masternode page.
class MasternodeManager : public QWidget
{
    Q_OBJECT

public:
    explicit MasternodeManager(QWidget* parent = nullptr);
};

#endif // TAVRIN_GUI_MASTERNODEMANAGER_H
