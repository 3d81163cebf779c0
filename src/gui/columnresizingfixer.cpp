#include "gui/columnresizingfixer.h"

#include <QTableView>

#include <algorithm>

namespace GUIUtil
{
TableViewLastColumnResizingFixer::TableViewLastColumnResizingFixer(QTableView* table, int lastColMinimumWidth,
                                                                   int allColsMinimumWidth)
    : tableView(table), lastColumnMinimumWidth(lastColMinimumWidth), allColumnsMinimumWidth(allColsMinimumWidth)
{
    columnCount = tableView->horizontalHeader()->count();
    lastColumnIndex = columnCount - 1;
    secondToLastColumnIndex = columnCount - 2;
    tableView->horizontalHeader()->setMinimumSectionSize(allColumnsMinimumWidth);
    setViewHeaderResizeMode(secondToLastColumnIndex, QHeaderView::Interactive);
    setViewHeaderResizeMode(lastColumnIndex, QHeaderView::Interactive);
}

void TableViewLastColumnResizingFixer::connectViewHeadersSignals()
{
    connect(tableView->horizontalHeader(), &QHeaderView::sectionResized, this,
            &TableViewLastColumnResizingFixer::on_sectionResized, Qt::UniqueConnection);
    connect(tableView->horizontalHeader(), &QHeaderView::geometriesChanged, this,
            &TableViewLastColumnResizingFixer::on_geometriesChanged, Qt::UniqueConnection);
}

void TableViewLastColumnResizingFixer::disconnectViewHeadersSignals()
{
    disconnect(tableView->horizontalHeader(), &QHeaderView::sectionResized, this,
               &TableViewLastColumnResizingFixer::on_sectionResized);
    disconnect(tableView->horizontalHeader(), &QHeaderView::geometriesChanged, this,
               &TableViewLastColumnResizingFixer::on_geometriesChanged);
}

void TableViewLastColumnResizingFixer::setViewHeaderResizeMode(int logicalIndex, QHeaderView::ResizeMode resizeMode)
{
    if (logicalIndex >= 0)
        tableView->horizontalHeader()->setSectionResizeMode(logicalIndex, resizeMode);
}

void TableViewLastColumnResizingFixer::resizeColumn(int nColumnIndex, int width)
{
    tableView->setColumnWidth(nColumnIndex, width);
    tableView->horizontalHeader()->resizeSection(nColumnIndex, width);
}

int TableViewLastColumnResizingFixer::getColumnsWidth()
{
    int nColumnsWidthSum = 0;
    for (int i = 0; i < columnCount; i++)
        nColumnsWidthSum += tableView->horizontalHeader()->sectionSize(i);
    return nColumnsWidthSum;
}

int TableViewLastColumnResizingFixer::lastColumnNeeded() const
{
    // Its cells in sight and its title whole: a large amount is never elided.
    const QAbstractItemView* view = tableView;
    return std::max({lastColumnMinimumWidth, view->sizeHintForColumn(lastColumnIndex),
                     tableView->horizontalHeader()->sectionSizeHint(lastColumnIndex)});
}

int TableViewLastColumnResizingFixer::getAvailableWidthForColumn(int column)
{
    int nResult = lastColumnNeeded();
    const int nTableWidth = tableView->horizontalHeader()->width();
    if (nTableWidth > 0) {
        const int nOtherColsWidth = getColumnsWidth() - tableView->horizontalHeader()->sectionSize(column);
        nResult = std::max(nResult, nTableWidth - nOtherColsWidth);
    }
    return nResult;
}

void TableViewLastColumnResizingFixer::adjustTableColumnsWidth()
{
    disconnectViewHeadersSignals();
    resizeColumn(lastColumnIndex, getAvailableWidthForColumn(lastColumnIndex));
    connectViewHeadersSignals();

    const int nTableWidth = tableView->horizontalHeader()->width();
    const int nColsWidth = getColumnsWidth();
    if (nColsWidth > nTableWidth)
        resizeColumn(secondToLastColumnIndex, getAvailableWidthForColumn(secondToLastColumnIndex));
}

void TableViewLastColumnResizingFixer::keepLastColumnWhole()
{
    const int nNeeded = lastColumnNeeded();
    if (tableView->horizontalHeader()->sectionSize(lastColumnIndex) < nNeeded)
        resizeColumn(lastColumnIndex, nNeeded);
}

void TableViewLastColumnResizingFixer::stretchColumnWidth(int column)
{
    disconnectViewHeadersSignals();
    // Another column takes only the room the amounts leave.
    if (column != lastColumnIndex)
        keepLastColumnWhole();
    resizeColumn(column, getAvailableWidthForColumn(column));
    connectViewHeadersSignals();
}

void TableViewLastColumnResizingFixer::on_sectionResized(int logicalIndex, int, int newSize)
{
    adjustTableColumnsWidth();
    const int remainingWidth = getAvailableWidthForColumn(logicalIndex);
    if (newSize > remainingWidth)
        resizeColumn(logicalIndex, remainingWidth);
}

void TableViewLastColumnResizingFixer::on_geometriesChanged()
{
    if ((getColumnsWidth() - tableView->horizontalHeader()->width()) != 0) {
        disconnectViewHeadersSignals();
        keepLastColumnWhole();
        resizeColumn(secondToLastColumnIndex, getAvailableWidthForColumn(secondToLastColumnIndex));
        connectViewHeadersSignals();
    }
}
} // namespace GUIUtil
