#pragma once
// The main() of a QtTest program of several test classes: one application of type App, then each
// class in turn. 0 when every one passed.
//
// A first argument that is not an option names one test class, and only that one runs
// ("mainwindow_tests CommandsTest helpText"): ctest gives each class an entry of its own this way
// (trelvanto_qt_test in tests/CMakeLists.txt), so that one class's failure or hang names it, and
// a function name given to one class never reaches another's qExec.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTest>

#include <cstdio>

template <class App, class... Tests>
int runTestClasses(int argc, char** argv, QString const& applicationName = {})
{
    QByteArray only;
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        argv[--argc] = nullptr;
    }
    App app(argc, argv);
    if (!applicationName.isEmpty())
        QCoreApplication::setApplicationName(applicationName);
    int failed = 0;
    int ran = 0;
    auto const run = [&]<class Test>() {
        if (!only.isEmpty() && only != Test::staticMetaObject.className())
            return;
        ++ran;
        Test test;
        failed += QTest::qExec(&test, argc, argv);
    };
    (run.template operator()<Tests>(), ...);
    if (ran == 0) {
        std::fprintf(stderr, "no test class named %s; the classes are:", only.constData());
        ((std::fprintf(stderr, " %s", Tests::staticMetaObject.className())), ...);
        std::fprintf(stderr, "\n");
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
