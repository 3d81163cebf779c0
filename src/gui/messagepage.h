#ifndef TAVRIN_GUI_MESSAGEPAGE_H
#define TAVRIN_GUI_MESSAGEPAGE_H

#include <QWidget>

class MessageModel;
class QLabel;

// The secure messages page.
class MessagePage : public QWidget
{
    Q_OBJECT

public:
    explicit MessagePage(QWidget* parent = nullptr);

    void setModel(MessageModel* model);
    // How often exportClicked ran.
    int exportCount() const { return nExports; }

public Q_SLOTS:
    void exportClicked();

private:
    int nExports = 0;
};

#endif // TAVRIN_GUI_MESSAGEPAGE_H
