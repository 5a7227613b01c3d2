/*
 * Turns a feed's numeric route type into a mode and a mode into the word shown to riders. Basic
 * types are settled by a switch; what falls through is looked up in a table of ranges. Both steps
 * are total: an unlisted number becomes Other, and Other still gets a usable word.
 */
#include "transit/timetable/mode.h"

#include <array>

namespace trelvanto::transit {

namespace {

// Extended route types come in hundreds, each hundred one kind of service; the first range that
// holds a type decides (a single type before its hundred).
struct TypeRange {
    // Both ends are inclusive, so a single type has first equal to last.
    int first, last;
    Mode mode;
};

// Order matters where ranges overlap: 109 must stand before 100-199, or it would come out as Rail.
constexpr std::array<TypeRange, 12> extendedTypes = {{
    {109, 109, Mode::SuburbanRail},
    {100, 199, Mode::Rail},
    {200, 299, Mode::Coach},
    {405, 405, Mode::Monorail},
    {400, 499, Mode::Metro},
    {700, 799, Mode::Bus},
    {800, 899, Mode::Trolleybus},
    {900, 999, Mode::Tram},
    {1000, 1099, Mode::Ferry}, // water transport
    {1200, 1299, Mode::Ferry},
    {1300, 1399, Mode::AerialLift},
    {1400, 1499, Mode::Funicular},
}};

} // namespace

Mode modeOf(int routeType)
{
    switch (routeType) {
    case 0:
        return Mode::Tram;
    case 1:
        return Mode::Metro;
    case 2:
        return Mode::Rail;
    case 3:
        return Mode::Bus;
    case 4:
        return Mode::Ferry;
    case 5:
        return Mode::CableTram;
    case 6:
        return Mode::AerialLift;
    case 7:
        return Mode::Funicular;
    case 11:
        return Mode::Trolleybus;
    case 12:
        return Mode::Monorail;
    default:
        break;
    }
    // 405 stops at its own entry and gives Monorail, while 401 passes it and gives Metro. 1100
    // lies in a gap and ends as Other.
    for (auto const& range : extendedTypes) {
        if (routeType >= range.first && routeType <= range.last)
            return range.mode;
    }
    return Mode::Other;
}

std::string_view modeName(Mode mode)
{
    switch (mode) {
    case Mode::Tram:
        return "tram";
    case Mode::Metro:
        return "metro";
    // Suburban rail shares the word, so the name can't be turned back into a mode.
    case Mode::Rail:
    case Mode::SuburbanRail:
        return "rail";
    case Mode::Coach:
        return "coach";
    case Mode::Bus:
        return "bus";
    case Mode::Trolleybus:
        return "trolleybus";
    case Mode::Ferry:
        return "ferry";
    case Mode::CableTram:
        return "cable tram";
    case Mode::AerialLift:
        return "aerial lift";
    case Mode::Funicular:
        return "funicular";
    case Mode::Monorail:
        return "monorail";
    case Mode::Other:
        break;
    }
    return "transit";
}

} // namespace trelvanto::transit
