#ifndef TAVRIN_TEST_LIB_GUI_TEXTFIT_H
#define TAVRIN_TEST_LIB_GUI_TEXTFIT_H

// Whether a text a user must read is shown whole where the widget draws it,
// measured with the widget's own font: no elision, no clipped line.

#include <QString>

class QAbstractItemView;
class QHeaderView;
class QLabel;
class QLineEdit;
class QModelIndex;

// All of the label's text within its height (a wrapped label) or its width.
bool LabelFits(const QLabel& label);
// text (by default the field's text, else its placeholder) within the part
// of the field that draws text.
bool LineEditFits(const QLineEdit& edit, const QString& text = QString());
// The section's title within the section, beside the sort arrow's room.
bool HeaderFits(const QHeaderView& header, int section);
// The cell's display text within the cell, beside its icon.
bool CellFits(const QAbstractItemView& view, const QModelIndex& index);

#endif // TAVRIN_TEST_LIB_GUI_TEXTFIT_H
