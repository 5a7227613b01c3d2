/*
 * Reads one end of a journey from free text by trying coordinates first, then a stop id, then a
 * search by name, and gives the first reading that fits or a PlaceError.
 */
#include "place_text.h"

#include "transit/places.h"

#include <charconv>
#include <cmath>

namespace trelvanto::plan {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool number(std::string_view s, double& out)
{
    s = trim(s);
    // from_chars takes a minus sign but no plus, so the plus is dropped first.
    if (s.starts_with('+'))
        s.remove_prefix(1);
    auto const [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be one number; isfinite turns away "inf" and "nan", which from_chars
    // accepts.
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size() && std::isfinite(out);
}

} // namespace

std::variant<transit::QueryPoint, PlaceError> placeFromText(transit::Timetable const& tt, std::string_view text)
{
    text = trim(text);
    // "47.5, 19.04" is a position; a name with a comma in it fails number and goes on to the
    // lookups below.
    if (auto const comma = text.find(','); comma != std::string_view::npos) {
        double lat = 0, lon = 0;
        if (number(text.substr(0, comma), lat) && number(text.substr(comma + 1), lon)) {
            // Two numbers out of range, such as "95, 19", are an error at once and are not tried
            // as a name.
            if (std::abs(lat) > 90 || std::abs(lon) > 180)
                return PlaceError{std::string(1, '"').append(text).append("\" is not a position on the earth")};
            return transit::QueryPoint::at({lat, lon});
        }
    }
    if (auto const s = tt.findStop(text)) {
        auto const platforms = tt.platforms(*s);
        if (!platforms.empty())
            return transit::QueryPoint::atStops({platforms.begin(), platforms.end()});
        return transit::QueryPoint::atStops({*s});
    }
    auto const found = transit::PlaceFinder(tt).lookup(text);
    if (!found.found())
        return PlaceError{found.error};
    return transit::queryPoint(tt, *found.place);
}

} // namespace trelvanto::plan
