#pragma once

#include "carto/MapSurface.h"

#include <QPoint>
#include <QRect>

#include <memory>
#include <optional>

/** The map frame: the extent, the scale, the map rectangle, the legend side and the symbol scale. */
struct MapFrame {
    double Xmin = 0, Ymin = 0, Xmax = 0, Ymax = 0;
    double RangeX = 0, RangeY = 0;
    double Scale = 0;
    double InvScale = 0;
    int MapLeft = 0, MapTop = 0, MapRight = 0, MapBottom = 0;
    int MapWidth = 0, MapHeight = 0;
    bool LegendRight = false;
    double Pmax = 0;   // size value of the largest symbol
    int Pmaxs = 0;     // diameter in pixels of the largest symbol
    bool LevelScale = false;  // Pmax and Pmaxs are the level symbols' (the level box's), not the masses'
    QRect ClipRgn;     // the clip most recently set on a map surface
};

constexpr int LegendWidth = 150;

/** Returns the program's one map frame. */
MapFrame& TheMapFrame();

/** The module's start-up: InitCarto on the frame, then Pmaxs := 30. Also resets it for tests. */
void InitCartoModule();

/** The defaults: extent 0..400 x 0..400 at scale 1, map 400 x 400, legend below. */
void InitCarto(MapFrame& frame);

/** Fits the frame to the extent; leaves it as it was when xmin >= xmax or ymin >= ymax. */
void FitMap(double xmin, double ymin, double xmax, double ymax, MapFrame& frame);

/** The pixel of a study point, or nothing when it falls outside the 32-bit range. */
std::optional<QPoint> WorldToPixel(const MapFrame& frame, double x, double y);

QRect MapRect(const MapFrame& frame);
QRect LegendStripRect(const MapFrame& frame);

// The clipping convention of the layers; each records the clip in ClipRgn.
void ClipToMap(MapSurface& surface);
void ClipToLegendStrip(MapSurface& surface);
void ClipToWholeSurface(MapSurface& surface);

/** A new surface for the current frame: tinted background from the random source, silver legend strip, "LEGENDE". */
void NewMap(std::unique_ptr<MapSurface>& surface);
