#pragma once
// The main() of a GUI test program: offscreen unless QT_QPA_PLATFORM says otherwise, the XDG
// folders pointed at a temporary one before anything else, one application, then each test class
// in turn (common/testclasses.h, which also tells how one class is picked).

#include "common/testclasses.h"
#include "common/testhomes.h"

#include <QApplication>

template <class... Tests>
int runGuiTests(int argc, char** argv, QString const& applicationName = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestHomes homes;
    return runTestClasses<QApplication, Tests...>(argc, argv, applicationName);
}
