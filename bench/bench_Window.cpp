// The window's thread on a study of 50,000 clustered units, through the real
// main window offscreen, driven by its controls as a person drives them.
// BM_WindowStep times each step the dock takes: a move of the friction
// slider being dragged, its release (the threshold's scale follows), a move
// and release of the threshold slider (a new chart is asked for), a code
// searched; with the window alone (each step once the chart is shown) or
// while the chart is computed (a threshold's move starts a new one, so that
// one is always under way). BM_ChartOfManyUnits is the chart's 200 frictions
// from the threshold's move to the figures shown, the window idle.

#include "ClusteredStudy.h"

#include "driver/WindowDriver.h"
#include "main/HierarchyDock.h"
#include "platform/NumberText.h"

#include <QCoreApplication>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int ManyUnits = 50000;

using Clock = std::chrono::steady_clock;

/** The program started afresh, the clustered table loaded, its columns chosen and the model computed. */
class Session {
public:
    Session()
    {
        TheNumberFormat().DecimalSeparator = '.';
        const ClusteredStudy units = MakeClusteredStudy(ManyUnits, 50000);
        const std::string path =
            QFile::encodeName(folder.filePath(QStringLiteral("units.txt"))).toStdString();
        {
            std::ofstream table(path, std::ios::binary);
            table << "CODE\tX\tY\tP\n";
            for (int k = 0; k < ManyUnits; ++k)
                table << "U" << k + 1 << '\t' << FloatToStr(units.X[k]) << '\t'
                      << FloatToStr(units.Y[k]) << '\t' << FloatToStr(units.Mass[k]) << '\n';
        }
        driver.Load(path);
        driver.Confirm();
        for (const auto& [picker, column] : {std::pair{Panel::Selectcode, 0},
                                             {Panel::SelectX, 1},
                                             {Panel::SelectY, 2},
                                             {Panel::SelectP, 3}})
            driver.Pick(picker, column);
        driver.Click(Panel::ModifModele);
    }

    HierarchyDock& Dock() const
    {
        return dynamic_cast<HierarchyDock&>(driver.Find(Hierarchy::DockHierarchie));
    }

    /** Runs the window's events until the chart is shown; false after a minute without it. */
    bool WaitForChart() const
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
        while (!Dock().ChartReady() && Clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Dock().ChartReady();
    }

    QTemporaryDir folder;
    WindowDriver driver;
};

/** The dock's steps, in turn: what one of them does before the window's events run. */
std::vector<std::function<void()>> DockSteps(Session& session)
{
    QSlider& friction = session.driver.Find(Hierarchy::SliderFriction);
    QSlider& threshold = session.driver.Find(Hierarchy::SliderSeuil);
    QLineEdit& search = session.driver.Find(Hierarchy::EditRecherche);
    std::vector<std::function<void()>> steps;
    for (const int position : {150, 160, 170, 180, 190, 200, 210, 220})
        steps.push_back([&friction, position] {
            friction.setSliderDown(true);
            friction.setSliderPosition(position);
        });
    steps.push_back([&friction] { friction.setSliderDown(false); });
    for (const int position : {500, 520})
        steps.push_back([&threshold, position] {
            threshold.setSliderDown(true);
            threshold.setSliderPosition(position);
            threshold.setSliderDown(false);
        });
    for (const char* code : {"U4", "U4999", "U12345"})
        steps.push_back([&session, &search, code] {
            search.setText(QString::fromLatin1(code));
            session.Dock().FindCode(false);
        });
    return steps;
}

void BM_WindowStep(benchmark::State& state)
{
    const bool whileCharting = state.range(0) != 0;
    Session session;
    const std::vector<std::function<void()>> steps = DockSteps(session);
    double worst = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        if (!whileCharting && !session.WaitForChart()) {
            state.SkipWithError("the chart never came");
            break;
        }
        const Clock::time_point start = Clock::now();
        steps[next++ % steps.size()]();
        QCoreApplication::processEvents();  // the move's application, as the event loop runs it
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
    }
    state.counters["worst ms"] = worst * 1e3;
}
BENCHMARK(BM_WindowStep)
    ->ArgName("charting")  // 0 the window alone, 1 while the chart is computed
    ->Arg(0)
    ->Arg(1)
    ->Iterations(70)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_ChartOfManyUnits(benchmark::State& state)
{
    Session session;
    QSlider& threshold = session.driver.Find(Hierarchy::SliderSeuil);
    int move = 0;
    for (auto _ : state) {
        session.WaitForChart();
        const Clock::time_point start = Clock::now();
        threshold.setSliderDown(true);
        threshold.setSliderPosition(move++ % 2 == 0 ? 300 : 400);
        threshold.setSliderDown(false);
        if (!session.WaitForChart()) {
            state.SkipWithError("the chart never came");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_ChartOfManyUnits)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
