#pragma once

#include "carto/MapSurface.h"
#include "model/Study.h"

#include <QPoint>

#include <memory>
#include <optional>

struct MapFrame;

/** The face of the code labels. */
inline constexpr const char* LabelFontFace = "Timesnewroman";

/** k = largestDiameter / sqrt(largest), the scale of circles and labels: a largest of 0 divides by zero, a negative one is invalid. */
double SymbolFactor(int largestDiameter, double largest);
/** The radius of the circle of a value: its area grows with the value; a negative value is invalid. */
int SymbolRadius(double value, double factor);
/** The cell height of a unit's label, from its value against the largest. */
int LabelFontHeight(double size, double sizeMax);
/** Where a unit's label starts, beside its circle, or nothing when that leaves the pixel range. */
std::optional<QPoint> LabelOrigin(const MapFrame& frame, double x, double y, int radius, int fontHeight);

/** Proportional circles, Pmax drawn Pmaxs pixels across, with a legend of three sample circles. */
void DrawMasses(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                const UnitArray<double>& Mass, std::unique_ptr<MapSurface>& Surface);

/** Each unit's code beside its symbol, sized by its value against SizeMax. */
void DrawCodes(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
               const UnitArray<double>& Sizes, double SizeMax, const UnitArray<std::string>& Codes,
               std::unique_ptr<MapSurface>& Surface);
