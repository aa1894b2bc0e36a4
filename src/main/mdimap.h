#pragma once

#include "carto/MapDrawing.h"
#include "carto/MapRecording.h"
#include "platform/RandomSource.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class MapMarks;

/**
 * The map window: a still picture of one map, shown at its own size in the
 * label "Image". Its frame is fixed and it is freed with its picture when
 * closed. Its context menu saves or copies the picture. Once drawn by the
 * map command it remembers its layers, so that it can be drawn again in
 * place, tells which unit a click points at, and shows in a tooltip what
 * lies under the cursor. Marks of a chosen unit lie over the picture, never
 * in it.
 */
class Tmap : public QWidget {
    Q_OBJECT
public:
    /** An empty window captioned "map" with a client area of 536 x 348. */
    explicit Tmap(QWidget* parent = nullptr);
    ~Tmap() override;

    /** Shows a copy of the picture and sets the client area to its size; the recording draws it on other devices. */
    void SetPicture(const QImage& picture, std::shared_ptr<const MapRecording> recording = nullptr);

    /** The picture shown, null until one is set. */
    const QImage& Picture() const { return picture; }
    /** What drew the picture, nothing until a map's picture is set. */
    const MapRecording* Recording() const { return recording.get(); }

    /**
     * Remembers how the picture was drawn: what it was drawn with, and the
     * random source as it stood before the map's background took its tint.
     */
    void SetDrawn(const DrawnMap& drawn, const RandomSource& randomBefore);
    /** What the picture was drawn with (for its clicks, tooltips, marks and GIS exports); nothing until then. */
    const std::optional<DrawnMap>& Drawn() const { return drawn; }

    /**
     * Draws the map again with its own layers, the study and the frame as
     * they stand and its own background tint, leaving the study's random
     * source as it was; its caption follows the model's parameters.
     */
    void Redraw();

    /** Marks the unit: a ring around its symbol and its links up to its pole. 0 takes the marks away. */
    void MarkUnit(int unit);
    int MarkedUnit() const;

    /** "Enregistrer l'image...": asks where to save the map (PNG, SVG or PDF, and a scale), proposing the caption as its name. */
    void EnregistrerImageClick();
    /** "Copier l'image": puts the picture on the clipboard. */
    void CopierImageClick();

signals:
    /** A click on the symbol or the label of a unit. */
    void UnitClicked(int unit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /** A fixed client area, the picture filling it. */
    void SetClientSize(QSize size);
    /** What the tooltip at the pixel says: the unit under it, or the cell of the areas. */
    QString TipAt(QPoint pixel) const;

    QImage picture;
    std::optional<DrawnMap> drawn;
    RandomSource randomBefore;
    std::shared_ptr<const MapRecording> recording;
    QLabel* Image = nullptr;
    MapMarks* marks = nullptr;
    QAction* EnregistrerImage = nullptr;  // the context menu, enabled once a picture is shown
    QAction* CopierImage = nullptr;
};
