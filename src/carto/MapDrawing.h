#pragma once

#include "carto/MapSurface.h"
#include "model/Study.h"

#include <memory>
#include <string>

/** The layers a map shows: the state of the panel's layer boxes. */
struct MapLayers {
    bool ReillyAreas = false;
    bool HuffAreas = false;
    bool Links = false;
    bool Masses = false;
    bool Levels = false;
    bool Codes = false;
    bool Base = false;  // the study's base map, when one is chosen
};

/**
 * Draws the study as it stands: a new surface from NewMap, then the chosen
 * layers in their fixed order. Returns nothing when X and Y are not both
 * chosen. Reads the study and the frame only; the map command writes the
 * default masses and codes before it calls this.
 */
std::unique_ptr<MapSurface> DrawMap(const MapLayers& layers);

struct MapFrame;

/** Per unit, the value its code label is sized by on a map of these layers: its level or its mass. */
UnitArray<double> LabelSizes(const Study& study, const MapLayers& layers);
/** The largest of those values: MaxLevel or Pmax. */
double LabelSizeMax(const Study& study, const MapFrame& frame, const MapLayers& layers);

/** The caption of a map window: the model's friction and minimum attraction. */
std::string MapCaption(double friction, double minAttraction);
/** The same under any interaction function: the power law's is the one above, the others name their span and beta. */
std::string MapCaption(const Interaction& interaction, double minAttraction);
