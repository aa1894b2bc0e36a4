#include "import/HeadingGridView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QStyleOptionHeader>
#include <QStylePainter>

HeadingGridView::HeadingGridView(QWidget* parent) : QTableView(parent)
{
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()})
        header->setSectionsClickable(false);
    setCornerButtonEnabled(false);
    // The corner is the view's only button; it paints cell (0, 0) as a heading.
    corner = findChild<QAbstractButton*>();
    if (corner)
        corner->installEventFilter(this);
}

void HeadingGridView::setModel(QAbstractItemModel* newModel)
{
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QTableView::setModel(newModel);
    // A reset gives the view new sections, all shown.
    if (newModel)
        connect(newModel, &QAbstractItemModel::modelReset, this, &HeadingGridView::HideHeadingCells);
    HideHeadingCells();
}

void HeadingGridView::HideHeadingCells()
{
    if (!model())
        return;
    if (model()->rowCount() > 0)
        setRowHidden(0, true);
    if (model()->columnCount() > 0)
        setColumnHidden(0, true);
    if (corner)
        corner->update();
}

bool HeadingGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != corner || event->type() != QEvent::Paint)
        return QTableView::eventFilter(watched, event);
    QStyleOptionHeader option;
    option.initFrom(corner);
    option.rect = corner->rect();
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.textAlignment = Qt::AlignCenter;
    if (model() && model()->rowCount() > 0 && model()->columnCount() > 0)
        option.text = model()->index(0, 0).data().toString();
    QStylePainter painter(corner);
    painter.drawControl(QStyle::CE_Header, option);
    return true;
}
