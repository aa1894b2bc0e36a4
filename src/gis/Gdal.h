#pragma once

// The one place the program meets GDAL: its drivers registered once, its
// messages kept for ours instead of printed, and owning handles.

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <string>

/** Registers GDAL's drivers, once; GDAL's own messages are kept, never printed. */
void StartGdal();

/** GDAL's message for the last failure, or the empty text; cleared by ClearGdalMessage. */
std::string GdalMessage();

/** Forgets GDAL's last failure, before an operation whose failure we report. */
void ClearGdalMessage();

/** The system as one-line WKT2 text. */
std::string WktOf(const OGRSpatialReference& reference);

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using DatasetHandle = std::unique_ptr<GDALDataset, DatasetCloser>;

struct TransformationDeleter {
    void operator()(OGRCoordinateTransformation* transformation) const
    {
        OGRCoordinateTransformation::DestroyCT(transformation);
    }
};
using TransformationHandle = std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter>;
