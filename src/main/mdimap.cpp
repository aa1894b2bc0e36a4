#include "main/mdimap.h"

#include "main/MapPicture.h"
#include "platform/RuleGuard.h"

#include <QAction>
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

    EnregistrerImage = addAction(QStringLiteral("Enregistrer l'image..."));
    EnregistrerImage->setObjectName(QStringLiteral("EnregistrerImage"));
    CopierImage = addAction(QStringLiteral("Copier l'image"));
    CopierImage->setObjectName(QStringLiteral("CopierImage"));
    for (QAction* action : {EnregistrerImage, CopierImage})
        action->setEnabled(false);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(EnregistrerImage, &QAction::triggered, this, [this] { RunRule([this] { EnregistrerImageClick(); }); });
    connect(CopierImage, &QAction::triggered, this, [this] { RunRule([this] { CopierImageClick(); }); });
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
    for (QAction* action : {EnregistrerImage, CopierImage})
        action->setEnabled(true);
}

void Tmap::EnregistrerImageClick()
{
    SavePictureAs(picture, windowTitle());
}

void Tmap::CopierImageClick()
{
    CopyPicture(picture);
}
