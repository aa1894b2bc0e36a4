#pragma once

#include "explore/HierarchyTree.h"
#include "model/Study.h"

#include <QAbstractItemModel>
#include <QString>

#include <vector>

/**
 * The hierarchy as the model button last computed it, shown as a tree: the
 * poles at the top, under each unit the units attached to it. Rows are made
 * on demand from a copy of the study, so that 50,000 units cost no more
 * than the rows shown. Columns: code (the unit's number under
 * Qt::UserRole), mass, level, units led directly ("Dir.") and in all ("Tout").
 */
class HierarchyTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { CodeColumn, MassColumn, LevelColumn, DirectColumn, InAllColumn, ColumnCount };

    explicit HierarchyTreeModel(QObject* parent = nullptr);

    /** Takes the hierarchy of the study as it stands; the tree is built anew, in the current sort. */
    void TakeHierarchy(const Study& study);

    int UnitCount() const { return tree.UnitCount(); }
    const HierarchyTree& Tree() const { return tree; }
    const QString& Code(int unit) const { return codes[unit]; }
    /** The copy of the study taken with the hierarchy. */
    const Study& Copy() const { return copy; }

    /** The index of the unit's row in the given column. */
    QModelIndex IndexOf(int unit, int column = CodeColumn) const;
    /** The unit of a row, 0 for none. */
    static int UnitOf(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void SortTree();

    Study copy;  // the units' places, masses and hierarchy
    HierarchyTree tree;
    std::vector<QString> codes;  // decoded once, index = unit
    int sortColumn = -1;         // unit order until a column is chosen
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
};
