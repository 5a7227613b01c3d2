/*
 * Turns comma-separated river rows into polylines, one per part number. parseRiverLines cuts the
 * text into lines and fields, parseField turns each field into a number, and a map gathers the
 * points by part before they are sorted by sequence number. danubeLines does this once for the
 * built-in text and keeps the result.
 */
#include "mapview/danube.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace trelvanto::mapview {

extern std::string_view const kDanubeCsv; // generated from danube.csv at configure time

namespace {

template <typename T>
bool parseField(std::string_view text, T& out)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.remove_suffix(1);
    auto const res = std::from_chars(text.data(), text.data() + text.size(), out);
    // The number must fill the whole trimmed field, so both "12x" and an empty field fail.
    return res.ec == std::errc() && res.ptr == text.data() + text.size() && !text.empty();
}

} // namespace

std::vector<RiverLine> parseRiverLines(std::string_view csv)
{
    std::map<int, std::vector<std::pair<int, TLatLng>>> parts;
    while (!csv.empty()) {
        auto const eol = csv.find('\n');
        auto line = csv.substr(0, eol);
        csv = eol == std::string_view::npos ? std::string_view() : csv.substr(eol + 1);

        std::string_view fields[4];
        int n = 0;
        for (; n < 4 && !line.empty(); ++n) {
            auto const comma = line.find(',');
            fields[n] = line.substr(0, comma);
            line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
        }
        int part = 0;
        int seq = 0;
        TLatLng pos;
        // The line must be used up after four fields, so "1,2,3,4,5" is dropped; a header of words
        // fails in parseField.
        if (n == 4 && line.empty() && parseField(fields[0], part) && parseField(fields[1], seq)
            && parseField(fields[2], pos.Lat) && parseField(fields[3], pos.Lng))
            parts[part].emplace_back(seq, pos);
    }
    std::vector<RiverLine> lines;
    for (auto& [part, points] : parts) {
        // The sort is stable so that points with equal sequence numbers keep their row order.
        std::stable_sort(points.begin(), points.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        RiverLine& out = lines.emplace_back();
        for (auto const& p : points)
            out.push_back(p.second);
    }
    return lines;
}

std::vector<RiverLine> const& danubeLines()
{
    static std::vector<RiverLine> const lines = parseRiverLines(kDanubeCsv);
    return lines;
}

} // namespace trelvanto::mapview
