/*
 * Keeps the text of each GTFS file in a string and appends rows to it through methods that can be
 * chained. files() turns the strings into a map from file name to text, and load() hands that map
 * to loadTimetable() through a memory source. Nothing is checked on the way, so a test can name
 * unknown ids or edit the strings itself and see what the loader makes of them. Rows stand in the
 * order of the calls, which decides the line numbers in reports.
 */
#pragma once
// Small inline feeds for the engine's tests.

#include "transit/gtfs/source.h"
#include "transit/timetable/timetable.h"

#include <map>
#include <sstream>
#include <string>

namespace trelvanto::transit::testing {

// A feed written as text, row by row. Trips are given as "A 08:00, B 08:10-08:11, C 08:20": a stop
// id, then its time (arrival-departure when they differ); "A^" cannot be boarded, "A_" not left.
struct MiniFeed {
    std::string agency
        = "agency_id,agency_name,agency_url,agency_timezone\nAG,Test Transit,http://example.org,Europe/Budapest\n";
    // The methods below write their values by position, so a change to a header's columns must be
    // made in its method too.
    std::string stops = "stop_id,stop_name,stop_lat,stop_lon,location_type,parent_station\n";
    std::string routes = "route_id,agency_id,route_short_name,route_long_name,route_type,route_color\n";
    std::string trips = "route_id,service_id,trip_id,trip_headsign,shape_id\n";
    std::string stopTimes = "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n";
    // Every day of 2026 (ALL), and weekdays only (WK).
    std::string calendar = "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                           "ALL,1,1,1,1,1,1,1,20260101,20261231\nWK,1,1,1,1,1,0,0,20260101,20261231\n";
    // Empty means that the feed has no such file. A test that fills one by hand must write the
    // header as well.
    std::string calendarDates;
    std::string transfers;
    std::string shapes;
    std::string frequencies;

    MiniFeed& stop(std::string const& id, double lat, double lon, std::string const& parent = "", int type = 0)
    {
        std::ostringstream s;
        // The default of 6 significant digits would round 47.123456 to 47.1235, moving the stop by
        // metres.
        s.precision(9);
        s << id << ",Stop " << id << "," << lat << "," << lon << "," << type << "," << parent << "\n";
        stops += s.str();
        return *this;
    }
    MiniFeed& route(std::string const& id, std::string const& shortName, int type = 3, std::string const& color = "")
    {
        routes += id + ",AG," + shortName + ",," + std::to_string(type) + "," + color + "\n";
        return *this;
    }
    MiniFeed& trip(std::string const& route, std::string const& service, std::string const& id,
        std::string const& times, std::string const& headsign = "", std::string const& shape = "")
    {
        trips += route + "," + service + "," + id + "," + headsign + "," + shape + "\n";
        std::istringstream in(times);
        std::string item;
        int seq = 1;
        while (std::getline(in, item, ',')) {
            std::istringstream parts(item);
            std::string stopId, time;
            parts >> stopId >> time;
            int pickup = 0, dropOff = 0;
            // Both marks may follow one id, in either order: "A_^" sets both columns to 1 and
            // leaves "A".
            while (!stopId.empty() && (stopId.back() == '^' || stopId.back() == '_')) {
                (stopId.back() == '^' ? pickup : dropOff) = 1;
                stopId.pop_back();
            }
            // "08:10-08:11" splits into 08:10:00 and 08:11:00. Without a dash, substr(0, npos)
            // takes the whole text and the departure equals the arrival.
            auto const dash = time.find('-');
            std::string const arr = time.substr(0, dash) + ":00";
            std::string const dep = dash == std::string::npos ? arr : time.substr(dash + 1) + ":00";
            stopTimes += id + "," + arr + "," + dep + "," + stopId + "," + std::to_string(seq++) + ","
                + std::to_string(pickup) + "," + std::to_string(dropOff) + "\n";
        }
        return *this;
    }
    MiniFeed& transfer(std::string const& from, std::string const& to, int seconds)
    {
        // The header comes with the first transfer, so a feed without transfers has no
        // transfers.txt.
        if (transfers.empty())
            transfers = "from_stop_id,to_stop_id,transfer_type,min_transfer_time\n";
        transfers += from + "," + to + ",2," + std::to_string(seconds) + "\n";
        return *this;
    }

    [[nodiscard]] std::map<std::string, std::string> files() const
    {
        std::map<std::string, std::string> f{{"agency.txt", agency}, {"stops.txt", stops}, {"routes.txt", routes},
            {"trips.txt", trips}, {"stop_times.txt", stopTimes}, {"calendar.txt", calendar}};
        // Leaves empty texts out, since an empty file is not the same to the loader as an absent
        // one.
        auto add = [&](char const* name, std::string const& text) {
            if (!text.empty())
                f[name] = text;
        };
        add("calendar_dates.txt", calendarDates);
        add("transfers.txt", transfers);
        add("shapes.txt", shapes);
        add("frequencies.txt", frequencies);
        return f;
    }

    [[nodiscard]] LoadResult load(FootpathMode mode = FootpathMode::Transfers) const
    {
        TimetableOptions o;
        o.footpaths = mode;
        return load(o);
    }
    [[nodiscard]] LoadResult load(TimetableOptions const& o) const
    {
        // Works on a copy of the texts, so a feed can be edited and loaded again.
        return loadTimetable(*gtfs::memorySource(files()), o);
    }
};

} // namespace trelvanto::transit::testing
