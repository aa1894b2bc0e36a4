#include "main/mdimap.h"

#include <QLabel>
#include <QPixmap>

Tmap::Tmap(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("map"));
    setWindowTitle(QStringLiteral("map"));
    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setScaledContents(true);
    SetClientSize(QSize(536, 348));
}

void Tmap::SetClientSize(QSize size)
{
    setFixedSize(size);
    Image->setGeometry(rect());
}

void Tmap::SetPicture(const QImage& shown)
{
    picture = shown.copy();
    Image->setPixmap(QPixmap::fromImage(picture));
    SetClientSize(picture.size());
}
