#include "main/mdimap.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

Tmap::Tmap(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("map"));
    setWindowTitle(QStringLiteral("map"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);  // 8 points at 96 dpi
    setFont(font);

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setScaledContents(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image);
    setFixedSize(536, 348);
}

void Tmap::SetPicture(const QImage& shown)
{
    picture = shown.copy();
    Image->setPixmap(QPixmap::fromImage(picture));
    setFixedSize(picture.size());
}
