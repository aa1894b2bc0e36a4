#pragma once

#include <QStyleOptionHeader>
#include <QTableView>

/**
 * A grid whose row 0 and column 0 are its heading cells, kept in view as the
 * grid scrolls both ways: the view's own headers show them (the model's
 * headerData gives the texts of row 0 and column 0), the corner shows cell
 * (0, 0), and the cells themselves are hidden so that they do not show twice.
 * The headings are fixed cells: clicking them selects nothing.
 */
class HeadingGridView : public QTableView {
    Q_OBJECT
public:
    explicit HeadingGridView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HideHeadingCells();
    QStyleOptionHeader CornerOption() const;

    QWidget* corner = nullptr;
};
