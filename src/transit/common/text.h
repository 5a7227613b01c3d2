#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// Small text helpers shared by the feed reader, the place finder and the tools.
namespace trelvanto::transit {

// Without the spaces, tabs and line ends at either end.
constexpr std::string_view trim(std::string_view s)
{
    constexpr std::string_view space = " \t\r\n";
    auto const first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// For maps keyed by std::string that are searched with a string_view, without a string per lookup.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

} // namespace trelvanto::transit
