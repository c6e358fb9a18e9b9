#include <QApplication>

#include <gtest/gtest.h>

// GoogleTest's main with a Qt application around it: widgets, timers, socket
// notifiers and serial ports all need one. Without a display, offscreen.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
