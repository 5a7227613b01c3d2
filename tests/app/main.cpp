#include "common/testhomes.h"
#include "tests.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestHomes homes;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvanto"));
    int failed = 0;
    MainWindowTest window;
    failed += QTest::qExec(&window, argc, argv);
    MapEventsTest events;
    failed += QTest::qExec(&events, argc, argv);
    CommandsTest commands;
    failed += QTest::qExec(&commands, argc, argv);
    return failed == 0 ? 0 : 1;
}
