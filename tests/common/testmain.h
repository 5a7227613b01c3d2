#pragma once
// The main() of a GUI test program: offscreen unless QT_QPA_PLATFORM says otherwise, the XDG
// folders pointed at a temporary one before anything else, one application, then each test object
// in turn. 0 when every one passed.

#include "common/testhomes.h"

#include <QApplication>
#include <QString>
#include <QTest>

template <class... Tests>
int runGuiTests(int argc, char** argv, QString const& applicationName = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestHomes homes;
    QApplication app(argc, argv);
    if (!applicationName.isEmpty())
        QApplication::setApplicationName(applicationName);
    int failed = 0;
    auto const run = [&](auto&& test) { failed += QTest::qExec(&test, argc, argv); };
    (run(Tests{}), ...);
    return failed == 0 ? 0 : 1;
}
