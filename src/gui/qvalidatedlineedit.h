#ifndef TAVRIN_GUI_QVALIDATEDLINEEDIT_H
#define TAVRIN_GUI_QVALIDATEDLINEEDIT_H

#include <QLineEdit>

// A line edit that can show its text as invalid (a red background). It starts
// valid, and any edit, focus-in or clear() makes it valid again, so a field the
// user is correcting never stays red.
class QValidatedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QValidatedLineEdit(QWidget* parent);
    void clear();

protected:
    void focusInEvent(QFocusEvent* evt) override;

public Q_SLOTS:
    // Changes the look only when the state changes.
    void setValid(bool valid);

private Q_SLOTS:
    void markValid();

private:
    bool valid;
};

#endif // TAVRIN_GUI_QVALIDATEDLINEEDIT_H
