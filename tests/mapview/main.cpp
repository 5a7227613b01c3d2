#include "common/testhomes.h"
#include "tests.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv)
{
    TestHomes homes;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int failed = 0;
    ProjectionTest projection;
    failed += QTest::qExec(&projection, argc, argv);
    MapEventsTest events;
    failed += QTest::qExec(&events, argc, argv);
    TilesTest tiles;
    failed += QTest::qExec(&tiles, argc, argv);
    LookTest look;
    failed += QTest::qExec(&look, argc, argv);
    JpegTest jpeg;
    failed += QTest::qExec(&jpeg, argc, argv);
    FaultTest faults;
    failed += QTest::qExec(&faults, argc, argv);
    return failed == 0 ? 0 : 1;
}
