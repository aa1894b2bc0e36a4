/*
 * Keeps the one study as a function-local static, built on the first call, and changes it in
 * place: resetting it, growing its arrays for a new unit count, and drawing colours for the units
 * those arrays already hold.
 */
#include "model/Study.h"

Study& TheStudy()
{
    static Study study;
    return study;
}

void ResetStudy()
{
    TheStudy() = Study{};
}

void DrawColors(Study& study)
{
    constexpr int Lightest = 200;
    constexpr int Spread = 55;  // components in 200..254
    for (int i = 1; i <= study.UnitCount; ++i) {
        // Blue is drawn before green; another order would give other colours from the same random
        // sequence.
        study.ColorR[i] = Lightest + study.Random.DrawBelow(Spread);
        study.ColorB[i] = Lightest + study.Random.DrawBelow(Spread);
        study.ColorG[i] = Lightest + study.Random.DrawBelow(Spread);
    }
    study.ColorsMade = true;
}

void SetUnitCount(Study& study, int count)
{
    assert(count >= 0 && count <= MaxUnits);
    // Elements that only grow stay as they were, whichever allocation fails.
    study.Codes.Grow(count);
    study.XCoord.Grow(count);
    study.YCoord.Grow(count);
    study.Mass.Grow(count);
    study.Dominant.Grow(count);
    study.Level.Grow(count);
    study.IsPole.Grow(count);
    study.ColorR.Grow(count);
    study.ColorG.Grow(count);
    study.ColorB.Grow(count);
    study.UnitCount = count;
}
