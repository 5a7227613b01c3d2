#include "common/testmain.h"
#include "tests.h"

// TRELVANTO_TEST_CLASSES is the CLASSES list of this program in CMakeLists.txt, which gives each
// class its own ctest entry.
int main(int argc, char** argv)
{
    return runGuiTests<TRELVANTO_TEST_CLASSES>(argc, argv);
}
