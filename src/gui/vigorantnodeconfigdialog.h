#ifndef TAVRIN_GUI_VIGORANTNODECONFIGDIALOG_H
#define TAVRIN_GUI_VIGORANTNODECONFIGDIALOG_H

#include <QDialog>
#include <QString>

namespace Ui {
class VigorantNodeConfigDialog;
}

// A tavrin.conf template for running a masternode at an address with a key.
class VigorantNodeConfigDialog : public QDialog
{
    Q_OBJECT

public:
    VigorantNodeConfigDialog(QWidget* parent, QString nodeAddress, QString privkey);
    ~VigorantNodeConfigDialog() override;

private:
    Ui::VigorantNodeConfigDialog* ui;
};

#endif // TAVRIN_GUI_VIGORANTNODECONFIGDIALOG_H
