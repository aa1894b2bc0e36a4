// One main for every test executable: Qt starts on the offscreen platform,
// so drawing and widget tests run without a display, and the error reporter
// collects messages instead of opening a message box.

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
