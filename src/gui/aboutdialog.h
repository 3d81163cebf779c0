#ifndef TAVRIN_GUI_ABOUTDIALOG_H
#define TAVRIN_GUI_ABOUTDIALOG_H

#include <QDialog>

class ClientModel;

namespace Ui
{
class AboutDialog;
}

// The product's picture, version, copyright, licence and credits. The main
// window runs it modally.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Shows the model's full version; a null model changes nothing.
    void setModel(ClientModel* model);

private Q_SLOTS:
    void on_buttonBox_accepted();

private:
    Ui::AboutDialog* ui;
};

#endif // TAVRIN_GUI_ABOUTDIALOG_H
