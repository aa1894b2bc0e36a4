#pragma once

#include "carto/MapSurface.h"
#include "carto/util_carto.h"
#include "model/AreaCells.h"
#include "model/DrawnHierarchy.h"
#include "model/DrawnUnits.h"
#include "model/Potential.h"
#include "model/Study.h"

#include <memory>
#include <string>

/** The layers a map shows: the state of the panel's layer boxes, and the potential's classes. */
struct MapLayers {
    bool ReillyAreas = false;
    bool HuffAreas = false;
    bool Links = false;
    bool Masses = false;
    bool Levels = false;
    bool Codes = false;
    bool Base = false;  // the study's base map, when one is chosen
    bool Potential = false;
    ClassChoice Classes = {};  // of the potential
};

/**
 * Draws the study as it stands: a new surface from NewMap, then the chosen
 * layers in their fixed order. Returns nothing when X and Y are not both
 * chosen. Reads the study and the frame only; the map command writes the
 * default masses and codes before it calls this. When asked, gives the cells
 * its influence layer painted (nothing without one).
 */
std::unique_ptr<MapSurface> DrawMap(const MapLayers& layers, std::shared_ptr<const AreaCells>* painted = nullptr);

/**
 * What a map was drawn with: its layers, the map frame, the units, the
 * hierarchy, and the interaction function, minimum attraction and cell size
 * of its influence areas, and the cells they painted. What lies under a
 * pixel of its picture, its marks and its GIS exports are read from it,
 * whatever the study's table and model have become since.
 */
struct DrawnMap {
    MapLayers Layers;
    MapFrame Frame;
    Interaction Model;
    double MinAttraction = 0.0;
    int AreaPixels = 0;
    std::shared_ptr<const AreaCells> Areas;  // shared by the window's copies of the record
    std::shared_ptr<const DrawnHierarchy> Hierarchy;  // likewise
    std::shared_ptr<const DrawnUnits> Units;  // shared by every map drawn from the same units
};

/**
 * The map command's defaults where no column was chosen: every mass 1 and
 * the units numbered from 1. They stay after the map, the flags unchanged.
 */
void WriteMapDefaults(Study& study, MapFrame& frame);

/** The map that DrawMap draws now with these layers, from the study and the map frame, with the cells it painted. */
DrawnMap CurrentDrawnMap(const Study& study, const MapLayers& layers, std::shared_ptr<const AreaCells> painted = {});

/** The value a unit's code label is sized by on a map of these layers: its level or its mass. */
inline double LabelSize(const MapLayers& layers, double mass, int level)
{
    return layers.Levels ? level : mass;
}
/** The largest of those values: the highest level or Pmax. */
inline double LabelSizeMax(int maxLevel, const MapFrame& frame, const MapLayers& layers)
{
    return layers.Levels ? maxLevel : frame.Pmax;
}

/** The caption of a map window: the model's friction and minimum attraction. */
std::string MapCaption(double friction, double minAttraction);
/** The same under any interaction function: the power law's is the one above, the others name their span and beta. */
std::string MapCaption(const Interaction& interaction, double minAttraction);
