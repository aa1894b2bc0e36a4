#pragma once

// The benchmarks' studies: the fixture of 2000 units with positive masses
// over the default 400 x 400 frame, and clustered studies of the same seed,
// loaded into the study with their hierarchy computed.

#include "ClusteredStudy.h"

#include "carto/util_carto.h"
#include "model/Study.h"
#include "model/util_vorla.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

inline constexpr int FixtureUnits = 2000;
inline constexpr int FixtureAreaPixels = 2;

/**
 * Resets the study and the frame to these units (element k is unit k + 1),
 * their hierarchy computed at this friction.
 */
inline void LoadStudy(const std::vector<double>& x, const std::vector<double>& y,
               const std::vector<double>& mass, double friction)
{
    ResetStudy();
    InitCartoModule();
    Study& study = TheStudy();
    const int count = static_cast<int>(x.size());
    SetUnitCount(study, count);
    for (int i = 1; i <= count; ++i) {
        study.XCoord[i] = x[i - 1];
        study.YCoord[i] = y[i - 1];
        study.Mass[i] = mass[i - 1];
        study.Codes[i] = "U" + std::to_string(i);
    }
    study.CodesChosen = study.XChosen = study.YChosen = study.MassChosen = true;
    DrawColors(study);
    study.Friction = friction;
    study.MinAttraction = 0.0;
    study.AreaPixels = FixtureAreaPixels;
    TheMapFrame().Pmax = *std::max_element(mass.begin(), mass.end());
    BuildHierarchy(study.XCoord, study.YCoord, study.Mass, study.Friction, study.MinAttraction,
                   study.Dominant, study.Level, study.IsPole, study.MaxLevel);
    study.ModelDone = true;
}

/** Resets the study and the frame to the fixture, its hierarchy computed at this friction. */
inline void SetUpStudy(double friction)
{
    std::mt19937_64 random(2000);
    std::uniform_real_distribution<double> place(0.0, 400.0), logMass(std::log(100.0), std::log(1e6));
    std::vector<double> x, y, mass;
    for (int i = 1; i <= FixtureUnits; ++i) {
        x.push_back(place(random));
        y.push_back(place(random));
        mass.push_back(std::round(std::exp(logMass(random))));
    }
    LoadStudy(x, y, mass, friction);
}

/** Resets the study and the frame to a clustered study of the benchmarks' seed. */
inline void SetUpClusteredStudy(int unitCount, double friction)
{
    const ClusteredStudy study = MakeClusteredStudy(unitCount, 50000);
    LoadStudy(study.X, study.Y, study.Mass, friction);
}
