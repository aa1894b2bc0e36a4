#pragma once

#include "gis/Gdal.h"

#include <sqlite3.h>

#include <string>
#include <vector>

/**
 * A GeoPackage layer's spatial index, packed once from its features' boxes.
 * GDAL makes the index as SQLite's R-tree and fills it one entry at a time,
 * about 10 us an entry: three quarters of an export of a million units. Here
 * GDAL makes the index empty, with its tables, triggers and extension, its
 * insert trigger is held back while the features are written, and the tree
 * is then written whole, its boxes those SQLite gives the same entries.
 */
class GeoPackageIndex {
public:
    /** The index of the layer, just made without one, before its features; false on GDAL's failure. */
    bool Create(GDALDataset& dataset, const std::string& layer, const std::string& geometryColumn);

    /** A feature's box, by its id. */
    void Add(GIntBig id, const OGREnvelope& box);

    /** Writes the tree and gives the insert trigger back; false on SQLite's failure. */
    bool Finish();

private:
    struct Entry {
        GIntBig Id;
        float Box[4];  // min x, max x, min y, max y
    };

    bool Execute(const std::string& sql);

    sqlite3* database = nullptr;
    std::string table;          // the R-tree's
    std::string insertTrigger;  // its text, to make it again
    std::vector<Entry> entries;
};
