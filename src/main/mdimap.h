#pragma once

#include "main/GisCommands.h"

#include <QImage>
#include <QWidget>

class QAction;
class QLabel;

/**
 * The map window: a still picture of one map, shown at its own size in the
 * label "Image". Its frame is fixed and it is freed with its picture when
 * closed. Its context menu saves or copies the picture.
 */
class Tmap : public QWidget {
    Q_OBJECT
public:
    /** An empty window captioned "map" with a client area of 536 x 348. */
    explicit Tmap(QWidget* parent = nullptr);

    /** Shows a copy of the picture and sets the client area to its size. */
    void SetPicture(const QImage& picture);

    /** The picture shown, null until one is set. */
    const QImage& Picture() const { return picture; }

    /** What the map was drawn with, for its GIS exports. */
    void SetRecord(const MapRecord& drawn) { record = drawn; }
    const MapRecord& Record() const { return record; }

    /** "Enregistrer l'image...": asks where to save the picture as PNG, proposing the caption as its name. */
    void EnregistrerImageClick();
    /** "Copier l'image": puts the picture on the clipboard. */
    void CopierImageClick();

private:
    /** A fixed client area, the picture filling it. */
    void SetClientSize(QSize size);

    QImage picture;
    MapRecord record;
    QLabel* Image = nullptr;
    QAction* EnregistrerImage = nullptr;  // the context menu, enabled once a picture is shown
    QAction* CopierImage = nullptr;
};
