#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

// Widgets need an application; without a display the tests (and their listing
// at discovery) run on the offscreen platform.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Number texts are the user's locale's; the tests fix it and switch it where they mean to.
    QLocale::setDefault(QLocale::c());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
