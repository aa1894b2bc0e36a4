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
    // The row numbers' header is at least as wide as the corner's heading, with a margin each side.
    const QStyleOptionHeader option = CornerOption();
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &option, verticalHeader());
    verticalHeader()->setMinimumWidth(
        style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), verticalHeader()).width()
        + 2 * margin);
    if (corner)
        corner->update();
}

QStyleOptionHeader HeadingGridView::CornerOption() const
{
    // Drawn as a section of the row numbers' header, in its face.
    QStyleOptionHeader option;
    option.initFrom(verticalHeader());
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.textAlignment = Qt::AlignCenter;
    if (model() && model()->rowCount() > 0 && model()->columnCount() > 0)
        option.text = model()->index(0, 0).data().toString();
    return option;
}

bool HeadingGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != corner || event->type() != QEvent::Paint)
        return QTableView::eventFilter(watched, event);
    QStyleOptionHeader option = CornerOption();
    option.rect = corner->rect();
    QStylePainter painter(corner);
    painter.drawControl(QStyle::CE_Header, option);
    return true;
}
