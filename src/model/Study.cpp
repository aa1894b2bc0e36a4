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
        study.ColorR[i] = Lightest + study.Random.DrawBelow(Spread);
        study.ColorB[i] = Lightest + study.Random.DrawBelow(Spread);
        study.ColorG[i] = Lightest + study.Random.DrawBelow(Spread);
    }
    study.ColorsMade = true;
}
