#ifndef TAVRIN_GUI_COLUMNRESIZINGFIXER_H
#define TAVRIN_GUI_COLUMNRESIZINGFIXER_H

#include <QHeaderView>
#include <QObject>

class QTableView;

namespace GUIUtil
{
// Keeps a table's columns exactly as wide as the view while the user may
// still resize the last two: the last column never gets narrower than its
// minimum, nor than its title and the cells in sight need, and a column
// dragged wider than the room left snaps back to it.
// It has no parent; its creator keeps it as long as the table.
class TableViewLastColumnResizingFixer : public QObject
{
    Q_OBJECT

public:
    TableViewLastColumnResizingFixer(QTableView* table, int lastColMinimumWidth, int allColsMinimumWidth);
    // Widens or narrows column to the room the other columns leave (at least
    // the last column's minimum). The first call starts following the header.
    void stretchColumnWidth(int column);

private:
    QTableView* tableView;
    int lastColumnMinimumWidth;
    int allColumnsMinimumWidth;
    int lastColumnIndex;
    int columnCount;
    int secondToLastColumnIndex;

    // The last column's least width: its minimum, its title, its cells in sight.
    int lastColumnNeeded() const;
    // Widens the last column to what it needs, never narrows it.
    void keepLastColumnWhole();
    void adjustTableColumnsWidth();
    int getAvailableWidthForColumn(int column);
    int getColumnsWidth();
    void connectViewHeadersSignals();
    void disconnectViewHeadersSignals();
    void setViewHeaderResizeMode(int logicalIndex, QHeaderView::ResizeMode resizeMode);
    void resizeColumn(int nColumnIndex, int width);

private Q_SLOTS:
    void on_sectionResized(int logicalIndex, int oldSize, int newSize);
    void on_geometriesChanged();
};
} // namespace GUIUtil

#endif // TAVRIN_GUI_COLUMNRESIZINGFIXER_H
