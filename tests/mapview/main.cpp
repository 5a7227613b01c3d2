#include "common/testmain.h"
#include "tests.h"

int main(int argc, char** argv)
{
    return runGuiTests<ProjectionTest, MapEventsTest, TilesTest, LookTest, JpegTest, FaultTest>(argc, argv);
}
