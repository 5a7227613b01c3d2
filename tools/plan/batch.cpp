/*
 * Runs a CSV file of queries through the journey search and writes one result row per data row,
 * timing each search. The whole input is read first, the rows are answered in order into one
 * string, and that string is written only after the last row, so a bad row leaves the output file
 * as it was. Counts and times gather in the caller's BatchStats, which may be partly filled after
 * a failure.
 */
#include "batch.h"

#include "transit/gtfs/csv.h"
#include "transit/routing/search.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace trelvanto::plan {

namespace {

bool readAll(std::filesystem::path const& p, std::string& out, std::string& error)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        error = p.string() + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = std::move(s).str();
    return true;
}

// Writes beside the target and renames, so a failed write never leaves half a file.
bool writeAtomically(std::filesystem::path const& p, std::string const& text, std::string& error)
{
    auto tmp = p;
    // Being in the target's folder keeps the rename within one file system.
    tmp += ".part";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        if (!o) {
            error = tmp.string() + ": " + std::strerror(errno);
            return false;
        }
        o.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Buffered data can fail as late as the flush, so the stream is tested after it; the end
        // of the block then closes the file before the rename.
        o.flush();
        if (!o) {
            error = tmp.string() + ": " + std::strerror(errno);
            o.close();
            std::filesystem::remove(tmp);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, p, ec);
    if (ec) {
        // The message is taken before remove overwrites ec.
        error = p.string() + ": " + ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace

bool runBatch(transit::Timetable const& tt, transit::ServiceDate date, std::filesystem::path const& in,
    std::filesystem::path const& out, BatchStats& stats, std::string& error)
{
    std::string text;
    if (!readAll(in, text, error))
        return false;
    transit::gtfs::CsvTable table(text);
    if (!table.readHeader()) {
        error = in.string() + ": empty file";
        return false;
    }
    auto const cO = table.column("origin"), cD = table.column("destination"), cT = table.column("departure_secs");
    if (cO == table.missing || cD == table.missing || cT == table.missing) {
        error = in.string() + ":1: the columns origin, destination and departure_secs are required";
        return false;
    }
    std::string result = "origin,destination,departure_secs,arrival_secs\n";
    transit::SearchMemory memory;
    std::vector<double> times;
    while (true) {
        auto const st = table.next();
        if (st == transit::gtfs::CsvReader::Status::End)
            break;
        if (st == transit::gtfs::CsvReader::Status::Error) {
            error = in.string() + ":" + std::to_string(table.line()) + ": " + table.error();
            return false;
        }
        auto const o = table.get(cO), d = table.get(cD), t = table.get(cT);
        transit::Seconds dep = 0;
        auto const [p, ec] = std::from_chars(t.data(), t.data() + t.size(), dep);
        // The number must fill the whole field: "28800" passes, while "08:00" stops at the colon,
        // and an empty or overflowing value sets ec.
        if (ec != std::errc{} || p != t.data() + t.size()) {
            error
                = in.string() + ":" + std::to_string(table.line()) + ": bad departure_secs \"" + std::string(t) + "\"";
            return false;
        }
        ++stats.queries;
        result.append(o).append(",").append(d).append(",").append(t).append(",");
        auto const os = tt.findStop(o), ds = tt.findStop(d);
        if (!os || !ds) {
            // An unknown stop still gives a row, with arrival_secs empty, and counts as a query,
            // but adds no time to the statistics.
            ++stats.unknownStops;
            result += "\n";
            continue;
        }
        transit::Query q;
        q.origin = transit::QueryPoint::atStops({*os});
        q.destination = transit::QueryPoint::atStops({*ds});
        q.date = date;
        q.departure = dep;
        // Only the arrival time is written out, so the path shapes are not asked for.
        q.withGeometry = false;
        auto const start = std::chrono::steady_clock::now();
        auto const r = transit::search(tt, q, memory);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (r.found()) {
            ++stats.answered;
            result += std::to_string(r.earliestArrival());
        }
        result += "\n";
    }
    if (!times.empty()) {
        double sum = 0;
        for (double x : times)
            sum += x;
        stats.meanMs = sum / static_cast<double>(times.size());
        std::sort(times.begin(), times.end());
        // With an even count this is the upper of the two middle values: of 4 times, index 2.
        stats.medianMs = times[times.size() / 2];
        // For 150 times the index is 148, for 10 it is 9; min keeps it within the vector.
        stats.p99Ms
            = times[std::min(times.size() - 1, static_cast<std::size_t>(static_cast<double>(times.size()) * 0.99))];
    }
    return writeAtomically(out, result, error);
}

} // namespace trelvanto::plan
