/*
 * Passes three GUI test classes to runGuiTests, whose result becomes the exit code.
 */
#include "common/testmain.h"
#include "tests.h"

int main(int argc, char** argv)
{
    return runGuiTests<MainWindowTest, MapEventsTest, CommandsTest>(argc, argv, QStringLiteral("Trelvanto"));
}
