#pragma once

// GIS fixtures written with GDAL by the tests themselves, and GDAL reading
// back what the program writes.

#include "gis/Gdal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

/** One feature: its geometry as WKT ("" for none) and its attributes' texts. */
struct FixtureFeature {
    std::string wkt;
    std::vector<std::string> values;
};

/** One layer: its name, its system ("" for none), string attributes and features. */
struct FixtureLayer {
    std::string name;
    std::string crs;
    std::vector<std::string> fields;
    std::vector<FixtureFeature> features;
    OGRwkbGeometryType type = wkbUnknown;
};

/** Writes the layers into a new file with the GDAL driver; fails the test when GDAL cannot. */
inline void WriteFixture(const std::filesystem::path& path, const char* driverName,
                         const std::vector<FixtureLayer>& layers)
{
    StartGdal();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    ASSERT_NE(driver, nullptr) << driverName;
    DatasetHandle dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(dataset) << path << ": " << GdalMessage();
    for (const FixtureLayer& fixture : layers) {
        OGRSpatialReference reference;
        reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (!fixture.crs.empty()) {
            ASSERT_EQ(reference.SetFromUserInput(fixture.crs.c_str()), OGRERR_NONE) << fixture.crs;
        }
        // FlatGeobuf's index would sort the features along a curve.
        const char* const options[] = {"SPATIAL_INDEX=NO", nullptr};
        OGRLayer* layer = dataset->CreateLayer(fixture.name.c_str(), fixture.crs.empty() ? nullptr : &reference,
                                               fixture.type,
                                               std::string(driverName) == "FlatGeobuf" ? const_cast<char**>(options) : nullptr);
        ASSERT_NE(layer, nullptr) << GdalMessage();
        for (const std::string& name : fixture.fields) {
            OGRFieldDefn field(name.c_str(), OFTString);
            ASSERT_EQ(layer->CreateField(&field), OGRERR_NONE);
        }
        for (const FixtureFeature& featureSpec : fixture.features) {
            OGRFeature feature(layer->GetLayerDefn());
            for (std::size_t f = 0; f < featureSpec.values.size(); ++f)
                feature.SetField(static_cast<int>(f), featureSpec.values[f].c_str());
            if (!featureSpec.wkt.empty()) {
                OGRGeometry* geometry = nullptr;
                ASSERT_EQ(OGRGeometryFactory::createFromWkt(featureSpec.wkt.c_str(), nullptr, &geometry),
                          OGRERR_NONE)
                    << featureSpec.wkt;
                feature.SetGeometryDirectly(geometry);
            }
            ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE) << GdalMessage();
        }
    }
}

/** Opens a file the program wrote, with GDAL; null when GDAL cannot. */
inline DatasetHandle OpenWritten(const std::filesystem::path& path, unsigned flags = GDAL_OF_VECTOR)
{
    StartGdal();
    return DatasetHandle(GDALDataset::Open(path.c_str(), flags | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
}

/** The system GDAL knows by this text, axes x then y. */
inline std::unique_ptr<OGRSpatialReference> ReferenceOfText(const char* text)
{
    StartGdal();
    auto reference = std::make_unique<OGRSpatialReference>();
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    reference->SetFromUserInput(text);
    return reference;
}

/** A fresh folder for one test's files, removed afterwards. */
class ScratchFolder {
public:
    ScratchFolder()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        std::ranges::replace(name, '/', '_');  // parameterised tests
        path = std::filesystem::temp_directory_path()
               / ("gravicarte-gis-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};

}  // namespace
