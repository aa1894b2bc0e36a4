#pragma once

#include "platform/TextTable.h"

#include <QAbstractTableModel>

/**
 * The loading window's grid as a table model over byte strings. Row 0 and
 * column 0 are heading cells ("NUM", the names, the row numbers) that cannot
 * be edited; the other cells can, and an edit is stored as UTF-8 bytes.
 */
class LoadingGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LoadingGridModel(QObject* parent = nullptr);

    /** The grid's texts, addressed (column, row). */
    const TextTable& Table() const { return table; }

    /** Replaces the whole grid at once: views see one reset. */
    void SetTable(TextTable newTable);
    /** Hands the grid's texts over, leaving the grid empty. */
    TextTable TakeTable();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /** Row 0 heads the columns and column 0 the rows, in the view's own headers. */
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    static bool IsHeading(const QModelIndex& index);

    TextTable table;
};
