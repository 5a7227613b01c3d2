#include "print.h"

#include "directions/servicedays.h"

#include <cstdio>

namespace trelvanto::plan {

using namespace transit;

namespace {

std::string jsonString(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

std::string point(LatLng p)
{
    return std::string("[").append(number(p.lat)).append(",").append(number(p.lon)).append("]");
}

std::string place(Timetable const& tt, StopIdx s, LatLng p)
{
    std::string out = "{";
    if (s.valid())
        out += "\"stop_id\":" + jsonString(tt.stop(s).id) + ",\"name\":" + jsonString(tt.stop(s).name) + ",";
    return out + "\"position\":" + point(p) + "}";
}

std::string color(std::optional<std::uint32_t> c)
{
    if (!c)
        return "null";
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"#%06X\"", *c);
    return buf;
}

std::string stopName(Timetable const& tt, StopIdx s, LatLng p)
{
    if (s.valid())
        return tt.stop(s).name.empty() ? tt.stop(s).id : tt.stop(s).name + " [" + tt.stop(s).id + "]";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f, %.6f", p.lat, p.lon);
    return buf;
}

} // namespace

std::string Clock::text(Seconds t, bool withSeconds) const
{
    auto const at = directions::serviceMoment(date, t, zone).toTimeZone(zone);
    auto out = at.toString(withSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm")).toStdString();
    if (auto const days = day.daysTo(at.date()); days != 0)
        out += (days > 0 ? " (+" : " (") + std::to_string(days) + ")";
    return out;
}

qint64 Clock::posix(Seconds t) const
{
    return directions::serviceMoment(date, t, zone).toSecsSinceEpoch();
}

std::string journeysAsText(
    Timetable const& tt, std::vector<Journey> const& journeys, Clock const& clock, char const* title)
{
    std::string out;
    for (std::size_t i = 0; i < journeys.size(); ++i) {
        auto const& j = journeys[i];
        out += title ? title : i == 0 ? "Journey " : "Alternative ";
        out += std::to_string(i + 1) + ": " + clock.text(j.departure) + " -> " + clock.text(j.arrival) + ", "
            + std::to_string(j.transfers) + " transfer(s)\n";
        for (auto const& l : j.legs) {
            out += "  " + clock.text(l.departure) + " - " + clock.text(l.arrival) + "  ";
            if (l.kind == LegKind::Walk)
                out += "walk";
            else
                out += std::string(modeName(l.mode)) + " " + l.lineName
                    + (l.headsign.empty() ? "" : " to " + l.headsign);
            out += ": " + stopName(tt, l.fromStop, l.from) + " -> " + stopName(tt, l.toStop, l.to) + "\n";
        }
    }
    return out;
}

namespace {

std::string journeyListAsJson(Timetable const& tt, std::vector<Journey> const& journeys, Clock const& clock)
{
    std::string out = "[";
    for (std::size_t i = 0; i < journeys.size(); ++i) {
        auto const& j = journeys[i];
        out += i ? "," : "";
        out += "{\"departure\":" + jsonString(clock.text(j.departure, true))
            + ",\"arrival\":" + jsonString(clock.text(j.arrival, true))
            + ",\"departure_secs\":" + std::to_string(j.departure) + ",\"arrival_secs\":" + std::to_string(j.arrival)
            + ",\"departure_unix\":" + std::to_string(clock.posix(j.departure)) + ",\"arrival_unix\":"
            + std::to_string(clock.posix(j.arrival)) + ",\"transfers\":" + std::to_string(j.transfers) + ",\"legs\":[";
        for (std::size_t k = 0; k < j.legs.size(); ++k) {
            auto const& l = j.legs[k];
            out += k ? "," : "";
            out += "{\"kind\":" + jsonString(l.kind == LegKind::Walk ? "walk" : "transit");
            if (l.kind == LegKind::Transit)
                out += ",\"mode\":" + jsonString(modeName(l.mode)) + ",\"line\":" + jsonString(l.lineName)
                    + ",\"color\":" + color(l.color) + ",\"text_color\":" + color(l.textColor)
                    + ",\"headsign\":" + jsonString(l.headsign) + ",\"trip_id\":" + jsonString(tt.trip(l.trip).id);
            out += ",\"from\":" + place(tt, l.fromStop, l.from) + ",\"to\":" + place(tt, l.toStop, l.to)
                + ",\"departure\":" + jsonString(clock.text(l.departure, true))
                + ",\"arrival\":" + jsonString(clock.text(l.arrival, true))
                + ",\"departure_unix\":" + std::to_string(clock.posix(l.departure))
                + ",\"arrival_unix\":" + std::to_string(clock.posix(l.arrival)) + ",\"geometry\":[";
            for (std::size_t g = 0; g < l.geometry.size(); ++g)
                out.append(g ? "," : "").append(point(l.geometry[g]));
            out += "]}";
        }
        out += "]";
        if (!j.bounds.empty())
            out += ",\"bounds\":{\"south_west\":" + point(j.bounds.southWest)
                + ",\"north_east\":" + point(j.bounds.northEast) + "}";
        out += ",\"overview_path\":[";
        for (std::size_t g = 0; g < j.overviewPath.size(); ++g)
            out.append(g ? "," : "").append(point(j.overviewPath[g]));
        out += "]}";
    }
    return out + "]";
}

} // namespace

std::string journeysAsJson(
    Timetable const& tt, std::vector<Journey> const& journeys, Clock const& clock, std::vector<Journey> const* later)
{
    std::string out = "{\"journeys\":" + journeyListAsJson(tt, journeys, clock);
    if (later)
        out += ",\"later\":" + journeyListAsJson(tt, *later, clock);
    return out + "}\n";
}

} // namespace trelvanto::plan
