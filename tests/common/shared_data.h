#pragma once

// The real feeds beside the project (../shared/data, the build's TRELVANTO_DATA_DIR) for the tests
// that need them. A test whose file is missing skips, naming the path; where the data must be there
// (TRELVANTO_REQUIRE_DATA=1, as continuous integration sets it) it fails instead, so that a missing
// folder never passes unnoticed. A GoogleTest that reads them goes in a suite named Data*, and a
// QtTest program is declared DATA in CMake: both carry the ctest label "data".

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace trelvanto::testdata {

inline std::filesystem::path path(std::string_view relative)
{
    return std::filesystem::path(TRELVANTO_DATA_DIR) / relative;
}

inline bool required()
{
    char const* value = std::getenv("TRELVANTO_REQUIRE_DATA");
    return value && *value && std::string_view(value) != "0";
}

inline std::string missing(std::filesystem::path const& p)
{
    return "shared test data missing: " + p.string();
}

} // namespace trelvanto::testdata

// In a GoogleTest test: declares `var` as the path of `relative`, or ends the test.
#define TRELVANTO_SHARED_DATA(var, relative)                                                                           \
    auto const var = ::trelvanto::testdata::path(relative);                                                            \
    if (!std::filesystem::exists(var)) {                                                                               \
        if (::trelvanto::testdata::required())                                                                         \
            FAIL() << ::trelvanto::testdata::missing(var);                                                             \
        GTEST_SKIP() << ::trelvanto::testdata::missing(var);                                                           \
    }

// In a Qt Test function: declares `var` as the path of `relative` (a QString), or ends the test.
#define TRELVANTO_QT_SHARED_DATA(var, relative)                                                                        \
    auto const var = QString::fromStdString(::trelvanto::testdata::path(relative).string());                           \
    if (!QFileInfo::exists(var)) {                                                                                     \
        if (::trelvanto::testdata::required())                                                                         \
            QFAIL(::trelvanto::testdata::missing(var.toStdString()).c_str());                                          \
        QSKIP(::trelvanto::testdata::missing(var.toStdString()).c_str());                                              \
    }
