#pragma once
// A broken property ends the fuzzer's run: libFuzzer keeps the input that caused the abort.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace trelvanto::fuzz {

[[noreturn]] inline void fail(char const* what, std::string const& detail = {})
{
    if (detail.empty())
        std::fprintf(stderr, "%s\n", what);
    else
        std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace trelvanto::fuzz
