// What the loading window says about a layer it read: on the programs' side,
// for the window, with no GDAL.

#include "gis/CoordinateSystem.h"
#include "gis/LayerReading.h"
#include "platform/NumberText.h"

std::string LayerTable::Notes() const
{
    std::string notes;
    if (CrsWkt.empty())
        notes += "La couche n'a pas de système de coordonnées : X et Y sont pris comme des coordonnées "
                 "planes.\n";
    else
        notes += "Système de coordonnées de la couche : " + CrsName(CrsWkt) + ".\n";
    if (SurfacePoints > 0)
        notes += IntToStr(SurfacePoints)
                 + " lignes, polygones ou groupes de points placés en un point de leur surface.\n";
    if (WithoutGeometry > 0)
        notes += IntToStr(WithoutGeometry) + " entités sans géométrie laissées de côté.\n";
    if (XName != "X")
        notes += "Les colonnes X et Y de la couche gardent leur nom : la géométrie donne " + XName + " et "
                 + YName + ".\n";
    return notes;
}
