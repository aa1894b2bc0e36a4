/*
 * Serves a copied hierarchy to Qt's views as a tree, each index carrying its unit's number as
 * internal id, so that the unit behind a row is known even after the row has moved. TakeHierarchy
 * fills the copy, the codes and the tree together, and the other methods answer from these. Unit 0
 * stands for the invisible root: an invalid index maps to it, and the units attached to it are the
 * top rows. Sorting reorders units within their groups, and IndexOf then finds their new rows.
 */
#include "main/HierarchyTreeModel.h"

#include "platform/NumberText.h"
#include "platform/TextDecoding.h"

HierarchyTreeModel::HierarchyTreeModel(QObject* parent)
    : QAbstractItemModel(parent), codes(1)
{
}

void HierarchyTreeModel::TakeHierarchy(const Study& study)
{
    beginResetModel();
    const int count = study.UnitCount;
    copy.UnitCount = count;
    copy.XCoord = study.XCoord;
    copy.YCoord = study.YCoord;
    copy.Mass = study.Mass;
    copy.Dominant = study.Dominant;
    copy.Level = study.Level;
    copy.IsPole = study.IsPole;
    copy.MaxLevel = study.MaxLevel;
    copy.Friction = study.Friction;
    copy.Decay = study.Decay;
    copy.Span = study.Span;
    copy.Beta = study.Beta;
    copy.MinAttraction = study.MinAttraction;
    copy.ModelDone = study.ModelDone;
    copy.TableNumber = study.TableNumber;
    // Units count from 1, so three units need slots 0 to 3; slot 0 stays empty.
    codes.assign(count + 1, QString());
    for (int unit = 1; unit <= count; ++unit)
        codes[unit] = QString::fromStdString(DisplayText(UnitCode(study, unit)));  // not an older table's codes
    tree = HierarchyTree(study.Dominant, count);
    // Sorted last, since the keys read the copy, the codes and the new tree, and still inside the
    // reset, so that views meet the rows already in order.
    SortTree();
    endResetModel();
}

QModelIndex HierarchyTreeModel::IndexOf(int unit, int column) const
{
    // Unit 0 gives the invalid index, which is how parent() reports a top row.
    if (unit < 1 || unit > tree.UnitCount())
        return {};
    return createIndex(tree.Row(unit), column, quintptr(unit));
}

int HierarchyTreeModel::UnitOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<int>(index.internalId()) : 0;
}

QModelIndex HierarchyTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only the code column has children, a rule rowCount shares and parent() keeps by returning
    // indexes in that column.
    if (column < 0 || column >= ColumnCount || (parent.isValid() && parent.column() != CodeColumn))
        return {};
    const auto units = tree.Attached(UnitOf(parent));
    if (row < 0 || row >= static_cast<int>(units.size()))
        return {};
    return createIndex(row, column, quintptr(units[row]));
}

QModelIndex HierarchyTreeModel::parent(const QModelIndex& child) const
{
    return IndexOf(tree.Parent(UnitOf(child)));
}

int HierarchyTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != CodeColumn)
        return 0;
    return static_cast<int>(tree.Attached(UnitOf(parent)).size());
}

int HierarchyTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant HierarchyTreeModel::data(const QModelIndex& index, int role) const
{
    const int unit = UnitOf(index);
    if (unit == 0)
        return {};
    if (role == Qt::UserRole)
        return unit;
    if (role == Qt::TextAlignmentRole && index.column() != CodeColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case CodeColumn:
        return codes[unit];
    case MassColumn:
        return QString::fromStdString(FloatToStr(copy.Mass[unit]));
    case LevelColumn:
        return copy.Level[unit];
    case DirectColumn:
        return tree.LedDirectly(unit);
    case InAllColumn:
        return tree.LedInAll(unit);
    default:
        return {};
    }
}

QVariant HierarchyTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const titles[ColumnCount] = {"Code", "P", "Niv.", "Dir.", "Tout"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf8(titles[section]);
}

void HierarchyTreeModel::sort(int column, Qt::SortOrder order)
{
    // A change of layout, not a reset: the chosen unit and the open groups follow their units to their new rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    sortColumn = column;
    sortOrder = order;
    SortTree();
    // The old indexes have stale rows but still hold their units: if unit 7 moves from row 0 to
    // row 3, UnitOf still reads 7 and IndexOf gives row 3.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(IndexOf(UnitOf(index), index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void HierarchyTreeModel::SortTree()
{
    // With no column chosen the tree keeps the order it has, so going back to -1 after a sort
    // doesn't restore unit order until the next TakeHierarchy.
    if (sortColumn < 0 || sortColumn >= ColumnCount)
        return;
    // A key, then the unit's number: equal keys keep the units in order.
    const auto key = [this](int unit) -> double {
        switch (sortColumn) {
        case MassColumn:
            return copy.Mass[unit];
        case LevelColumn:
            return copy.Level[unit];
        case DirectColumn:
            return tree.LedDirectly(unit);
        // Only the in-all column gets here: the code column is compared as text below.
        default:
            return tree.LedInAll(unit);
        }
    };
    const bool ascending = sortOrder == Qt::AscendingOrder;
    if (sortColumn == CodeColumn) {
        tree.SortGroups([&](int a, int b) {
            const int order = QString::compare(codes[a], codes[b], Qt::CaseInsensitive);
            return ascending ? order < 0 : order > 0;
        });
    } else {
        // Descending swaps the comparison rather than negating it: two masses of 5 tie both ways,
        // whereas a negated "less than" would put each before the other.
        tree.SortGroups([&](int a, int b) { return ascending ? key(a) < key(b) : key(a) > key(b); });
    }
}
