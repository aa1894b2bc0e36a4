/*
 * Turns the current study into a finished map surface, a record of what it was drawn with, and a
 * window caption. WriteMapDefaults has to run before DrawMap, which reads masses and codes whether
 * or not columns were chosen for them. CurrentDrawnMap then captures the same study and global
 * frame, so it belongs right after the drawing, before either changes.
 */
#include "carto/MapDrawing.h"

#include "carto/BaseMapLayer.h"
#include "carto/CentreSymbols.h"
#include "carto/HierarchyLayers.h"
#include "carto/InfluenceAreas.h"
#include "carto/PotentialLayer.h"
#include "carto/util_carto.h"
#include "model/Study.h"
#include "platform/NumberText.h"

std::unique_ptr<MapSurface> DrawMap(const MapLayers& layers, std::shared_ptr<const AreaCells>* painted)
{
    const Study& study = TheStudy();
    std::unique_ptr<MapSurface> surface;
    NewMap(surface);
    // This return comes before painted is written, so the caller's pointer keeps its earlier
    // value.
    if (!study.XChosen || !study.YChosen)
        return nullptr;

    AreaCells cells;
    // The area layers come first because they replace the surface: run later, they would discard
    // the symbols already drawn. With both Reilly and Huff on, Huff's surface remains, yet cells
    // keeps both results.
    if (layers.ReillyAreas)
        cells.Reilly = DrawReillyAreas(study.XCoord, study.YCoord, study.Mass, study.Codes, study.ColorR,
                                       study.ColorG, study.ColorB, InteractionOf(study), study.MinAttraction,
                                       study.AreaPixels, surface);
    if (layers.HuffAreas)
        cells.Huff = DrawHuffAreas(study.XCoord, study.YCoord, study.Mass, InteractionOf(study),
                                   study.MinAttraction, study.AreaPixels, surface);
    if (layers.Potential)
        cells.Potential = DrawPotential(study.XCoord, study.YCoord, study.Mass, InteractionOf(study),
                                        layers.Classes, study.AreaPixels, surface);
    if (painted)
        *painted = layers.ReillyAreas || layers.HuffAreas || layers.Potential
                       ? std::make_shared<const AreaCells>(std::move(cells))
                       : nullptr;
    if (layers.Base && study.Base.Chosen())
        DrawBaseMap(study.Base, *surface);
    if (layers.Links)
        DrawLinks(study.XCoord, study.YCoord, study.Dominant, study.Level, surface);
    if (layers.Masses)
        DrawMasses(study.XCoord, study.YCoord, study.Mass, surface);
    if (layers.Levels)
        DrawLevels(study.XCoord, study.YCoord, study.Level, study.IsPole, surface);
    if (layers.Codes) {
        // The labels grow with the values the symbols show: levels or masses.
        UnitArray<double> sizes(study.UnitCount);
        // Units count from 1, so the loop includes UnitCount. A unit of level 3 and mass 250 gets
        // size 3 when levels are shown, otherwise 250.
        for (int unit = 1; unit <= study.UnitCount; ++unit)
            sizes[unit] = LabelSize(layers, study.Mass[unit], study.Level[unit]);
        DrawCodes(study.XCoord, study.YCoord, sizes, LabelSizeMax(study.MaxLevel, TheMapFrame(), layers),
                  study.Codes, surface);
    }
    return surface;
}

DrawnMap CurrentDrawnMap(const Study& study, const MapLayers& layers, std::shared_ptr<const AreaCells> painted)
{
    auto hierarchy = std::make_shared<const DrawnHierarchy>(HierarchyOf(study));
    return {layers,           TheMapFrame(),      InteractionOf(study), study.MinAttraction,
            study.AreaPixels, std::move(painted), std::move(hierarchy), SharedUnitsOf(study)};
}

void WriteMapDefaults(Study& study, MapFrame& frame)
{
    // As the flag stays false, each later call numbers the units afresh.
    if (!study.CodesChosen)
        ReplaceCodes(study, [](int unit) { return IntToStr(unit); });
    if (!study.MassChosen) {
        for (int unit = 1; unit <= study.UnitCount; ++unit)
            study.Mass[unit] = 1.0;
        // Pmax must match the masses just written, since LabelSizeMax returns it as the largest
        // label value when levels are off.
        frame.Pmax = 1.0;
    }
}

std::string MapCaption(double friction, double minAttraction)
{
    return "MODELE DE REILLY : frein dist=" + FloatToStr(friction) + "/ att. mini.= " +
           FloatToStr(minAttraction);
}

std::string MapCaption(const Interaction& interaction, double minAttraction)
{
    if (interaction.IsPower())
        return MapCaption(interaction.Friction, minAttraction);
    // Any kind that is neither power nor exponential is captioned as Pareto, so a new DecayKind
    // needs its own case here.
    const char* name = interaction.Kind == DecayKind::Exponential ? "exponentielle" : "Pareto";
    return std::string("MODELE DE REILLY : fonction ") + name + " portée=" +
           FloatToStr(interaction.Span) + " bêta=" + FloatToStr(interaction.Beta) +
           "/ att. mini.= " + FloatToStr(minAttraction);
}
