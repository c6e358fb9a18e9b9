// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ConsoleFixture.h"

#include <QGroupBox>
#include <QLabel>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ConsoleControlsLookup = ConsoleFixture;

struct NamedControl {
    const char* name;
    const QMetaObject* type;
    QObject* found;
};

TEST_F(ConsoleControlsLookup, EveryControlIsFoundOnceUnderItsNameAndOfItsType) {
    create();
    const std::vector<NamedControl> controls = {
#define NAMED_CONTROL(Type, name) {#name, &Type::staticMetaObject, ui.name},
        FRMMAIN_CONTROLS(NAMED_CONTROL)
#undef NAMED_CONTROL
    };
    for (const NamedControl& c : controls) {
        SCOPED_TRACE(c.name);
        const QList<QObject*> named = window->findChildren<QObject*>(QString::fromLatin1(c.name));
        ASSERT_EQ(named.size(), 1);
        EXPECT_EQ(named.front(), c.found);
        EXPECT_TRUE(named.front()->metaObject()->inherits(c.type))
            << named.front()->metaObject()->className();
    }
}

// A control added to the window without its row would be out of the tests' reach.
TEST_F(ConsoleControlsLookup, EveryButtonFieldListFrameAndLabelIsANamedControl) {
    create();
    std::set<QString> names;
#define CONTROL_NAME(Type, name) names.insert(QStringLiteral(#name));
    FRMMAIN_CONTROLS(CONTROL_NAME)
#undef CONTROL_NAME
    const QMetaObject* kinds[] = {
        &QPushButton::staticMetaObject, &QLineEdit::staticMetaObject,
        &QComboBox::staticMetaObject,   &QGroupBox::staticMetaObject,
        &QLabel::staticMetaObject,      &QPlainTextEdit::staticMetaObject};
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        for (const QMetaObject* kind : kinds) {
            if (child->metaObject()->inherits(kind)) {
                EXPECT_TRUE(names.count(child->objectName()) == 1)
                    << child->metaObject()->className() << " named \""
                    << child->objectName().toStdString() << "\" at " << child->x() << ","
                    << child->y();
            }
        }
    }
}

struct LookupFault {
    const char* name;
    std::function<void(QWidget&)> build;
    const char* said;
};

std::string FaultName(const ::testing::TestParamInfo<LookupFault>& info) {
    return info.param.name;
}

class ConsoleControlsFaults : public ::testing::TestWithParam<LookupFault> {};

// A window without the control, or with the wrong one, stops the test with
// the control's name instead of handing out a null pointer.
TEST_P(ConsoleControlsFaults, NameTheControl) {
    QWidget window;
    GetParam().build(window);
    try {
        ConsoleControls ui(window);
        ADD_FAILURE() << "no fault reported";
    } catch (const std::logic_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Label5"), std::string::npos) << what;
        EXPECT_NE(what.find(GetParam().said), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleControls, ConsoleControlsFaults,
    ::testing::Values(
        LookupFault{"Missing", [](QWidget&) {}, "0 objects"},
        LookupFault{"Twice",
                    [](QWidget& w) {
                        // One of them inside a frame: the lookup searches the whole window.
                        (new QLabel(&w))->setObjectName(QStringLiteral("Label5"));
                        (new QLabel(new QGroupBox(&w)))->setObjectName(QStringLiteral("Label5"));
                    },
                    "2 objects"},
        LookupFault{
            "OtherType",
            [](QWidget& w) { (new QPushButton(&w))->setObjectName(QStringLiteral("Label5")); },
            "QPushButton"}),
    FaultName);

} // namespace
