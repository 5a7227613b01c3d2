// trelvanto-hide: turns texts into the program's hidden strings, so that they are made with the
// program's own key and never typed by hand.

#include "support/hiddenstrings.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc < 2 ? stderr : stdout,
            "usage: trelvanto-hide TEXT...\n"
            "Prints the hidden string of each TEXT (its bytes as given), one a line.\n");
        return argc < 2 ? 2 : 0;
    }
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", trelvanto::support::EncipherHex(argv[i], trelvanto::support::kHiddenKey).c_str());
    return 0;
}
