#pragma once

#include <span>
#include <string_view>

namespace trelvanto::transit::builtin {

// A GTFS text file of the built-in network, compiled into the program.
struct EmbeddedFile {
    std::string_view name; // "stops.txt"
    std::string_view contents;
};

std::span<EmbeddedFile const> embeddedFiles();

} // namespace trelvanto::transit::builtin
