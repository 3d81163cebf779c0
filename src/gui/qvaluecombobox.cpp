/*
 * Presents the current item's data under one role as the box's value and reports each index change
 * as a value change.
 */
#include "gui/qvaluecombobox.h"

#include <QStyledItemDelegate>

QValueComboBox::QValueComboBox(QWidget* parent) : QComboBox(parent), role(Qt::UserRole)
{
    setItemDelegate(new QStyledItemDelegate(this));
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QValueComboBox::handleSelectionChanged);
}

QVariant QValueComboBox::value() const
{
    return itemData(currentIndex(), role);
}

void QValueComboBox::setValue(const QVariant& value)
{
    // findData() answers -1 for no match, which setCurrentIndex() takes as no selection.
    setCurrentIndex(findData(value, role));
}

void QValueComboBox::setRole(int newRole)
{
    role = newRole;
}

void QValueComboBox::handleSelectionChanged(int)
{
    Q_EMIT valueChanged();
}
