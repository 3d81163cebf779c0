#ifndef TAVRIN_GUI_QVALUECOMBOBOX_H
#define TAVRIN_GUI_QVALUECOMBOBOX_H

#include <QComboBox>
#include <QVariant>

// A combo box whose value is the chosen item's data for one role (Qt::UserRole
// unless changed). The value is the widget's user property, so a data-widget
// mapper reads and writes the box through it.
class QValueComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit QValueComboBox(QWidget* parent = nullptr);

    // The current item's data, or an invalid variant when nothing is selected.
    QVariant value() const;
    // Selects the first item carrying exactly this value; a value no item
    // carries leaves the box without a current item.
    void setValue(const QVariant& value);
    void setRole(int role);

Q_SIGNALS:
    // On every change of the current index.
    void valueChanged();

private Q_SLOTS:
    void handleSelectionChanged(int idx);

private:
    int role;
};

#endif // TAVRIN_GUI_QVALUECOMBOBOX_H
