/*
 * Shows a text table in Qt views and lets the cells outside row 0 and column 0 be edited in place.
 * The table holds byte strings: reading passes them through DisplayText, and an edit puts UTF-8
 * back. Whole-table changes go through SetTable and TakeTable, which wrap the swap in a model
 * reset, while setData changes one cell and signals just that cell.
 */
#include "import/LoadingGridModel.h"

#include "platform/TextDecoding.h"

#include <QGuiApplication>
#include <QPalette>

#include <utility>

LoadingGridModel::LoadingGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void LoadingGridModel::SetTable(TextTable newTable)
{
    beginResetModel();
    table = std::move(newTable);
    endResetModel();
}

// The exchange runs inside the reset, so attached views drop their indexes and then see zero rows
// and columns.
TextTable LoadingGridModel::TakeTable()
{
    beginResetModel();
    TextTable taken = std::exchange(table, TextTable{});
    endResetModel();
    return taken;
}

int LoadingGridModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: cells have no children, so a valid parent counts none.
    return parent.isValid() ? 0 : table.RowCount();
}

int LoadingGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table.ColCount();
}

bool LoadingGridModel::IsHeading(const QModelIndex& index)
{
    return index.row() == 0 || index.column() == 0;
}

QVariant LoadingGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString::fromStdString(DisplayText(table.Cell(index.column(), index.row())));
    case Qt::BackgroundRole:
        // Heading cells look like the fixed cells of a grid.
        if (IsHeading(index))
            return QGuiApplication::palette().button();
        return {};
    default:
        return {};
    }
}

QVariant LoadingGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Cell (section, 0) or (0, section) needs a non-empty table; until there is one, the base
    // class supplies the header. With 3 columns, section 3 is past the end and gets an empty
    // QVariant.
    if (role != Qt::DisplayRole || section < 0 || table.RowCount() == 0 || table.ColCount() == 0)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal)
        return section < table.ColCount() ? QString::fromStdString(DisplayText(table.Cell(section, 0))) : QVariant();
    return section < table.RowCount() ? QString::fromStdString(DisplayText(table.Cell(0, section))) : QVariant();
}

Qt::ItemFlags LoadingGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (IsHeading(index))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool LoadingGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || IsHeading(index))
        return false;
    std::string edited = value.toString().toStdString();
    // An editor closed without a change keeps the file's own bytes, which
    // need not be UTF-8.
    if (edited == DisplayText(table.Cell(index.column(), index.row())))
        return true;
    table.SetCell(index.column(), index.row(), std::move(edited));
    // Headings refuse edits, so no header text can change here and the cell's own signal is
    // enough.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}
