/*
 * Keeps a whole feed as compile-time text and hands it out as a map from file name to content. The
 * table is shared and constant, while each call to the function builds its own copy, so a caller
 * can replace or drop one file and leave the rest as they were.
 */
#pragma once
// A small feed that uses every file the reader knows, so that a fuzzed file meets real neighbours:
// a station with two platforms, two lines, a trip with a time left out, a frequency-based trip,
// calendar exceptions, a shape, a footpath.

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace trelvanto::fuzz {

// Both views point at string literals, which live as long as the program; text from a
// shorter-lived string would dangle.
struct FeedFile {
    std::string_view name;
    std::string_view text;
};

// Rows refer to each other by id, so renaming one means following it through: trip T1 needs route
// M2, service ALL, shape SH and stops S1, B and C. Several rows are odd on purpose. T1 has no
// times at B, between 08:00:30 and 08:06:00; T2 runs at 24:10:00, ten past midnight on the next
// day; T3 writes 8:01:00 with one hour digit. Stop B's quoted name holds a comma and doubled
// quotes, N has no position, and service EX appears only in calendar_dates.txt, with dashes in its
// date. The array size must match the number of files.
inline constexpr std::array<FeedFile, 11> kBaseFeed{{
    {"agency.txt",
        "agency_id,agency_name,agency_url,agency_timezone,agency_lang\n"
        "AG,Fuzz Közlekedési Zrt.,http://example.org,Europe/Budapest,hu\n"},
    {"stops.txt",
        "stop_id,stop_name,stop_lat,stop_lon,location_type,parent_station,stop_code\n"
        "S,Deák Ferenc tér M,47.4977,19.0541,1,,\n"
        "S1,Deák Ferenc tér M,47.4978,19.0542,0,S,1\n"
        "S2,Deák Ferenc tér M,47.4976,19.0540,0,S,2\n"
        "B,\"Astoria, \"\"M\"\"\",47.4935,19.0607,0,,\n"
        "C,Blaha Lujza tér,47.4966,19.0700,0,,\n"
        "N,Generic node,,,3,S,\n"},
    {"routes.txt",
        "route_id,agency_id,route_short_name,route_long_name,route_type,route_color,route_text_color\n"
        "M2,AG,M2,Déli pu. - Örs vezér tere,1,E41F18,FFFFFF\n"
        "7,AG,7,,3,#1E1E1E,\n"},
    {"trips.txt",
        "route_id,service_id,trip_id,trip_headsign,direction_id,shape_id\n"
        "M2,ALL,T1,Örs vezér tere,0,SH\n"
        "M2,WK,T2,Örs vezér tere,0,SH\n"
        "7,ALL,T3,Keleti,1,\n"},
    {"stop_times.txt",
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n"
        "T1,08:00:00,08:00:30,S1,1,0,0\n"
        "T1,,,B,2,,\n"
        "T1,08:06:00,08:06:00,C,3,0,1\n"
        "T2,24:10:00,24:10:00,S1,1,,\n"
        "T2,24:12:00,24:13:00,B,2,,\n"
        "T3,8:01:00,8:01:00,S2,1,1,0\n"
        "T3,08:09:00,08:09:00,C,2,0,0\n"},
    {"calendar.txt",
        "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
        "ALL,1,1,1,1,1,1,1,20260101,20261231\n"
        "WK,1,1,1,1,1,0,0,20260101,20261231\n"},
    {"calendar_dates.txt",
        "service_id,date,exception_type\n"
        "WK,20261225,2\n"
        "WK,20261226,1\n"
        "EX,2026-06-01,1\n"},
    {"shapes.txt",
        "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled\n"
        "SH,47.4977,19.0541,1,0\n"
        "SH,47.4950,19.0580,2,420.5\n"
        "SH,47.4966,19.0700,3,1000\n"},
    {"transfers.txt",
        "from_stop_id,to_stop_id,transfer_type,min_transfer_time\n"
        "S1,S2,2,120\n"
        "B,C,2,\n"
        ",,1,\n"},
    {"frequencies.txt",
        "trip_id,start_time,end_time,headway_secs,exact_times\n"
        "T3,08:00:00,09:00:00,600,1\n"},
    {"feed_info.txt",
        "feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date,feed_end_date,feed_version\n"
        "Fuzz,http://example.org,hu,20260101,20261231,1\n"},
}};

// The map sorts by name, so walking it gives agency.txt, calendar.txt, calendar_dates.txt and so
// on, not the order of the table.
inline std::map<std::string, std::string> baseFeedFiles()
{
    std::map<std::string, std::string> files;
    // emplace builds owning strings from the views, and would keep the first of two entries with
    // the same name.
    for (auto const& f : kBaseFeed)
        files.emplace(f.name, f.text);
    return files;
}

} // namespace trelvanto::fuzz
