/*
 * Turns the problems of a load into text for people. skip() gathers bad rows by file and reason,
 * so that many rows with the same trouble take one entry in badRows, which badRowCount() adds up
 * and summary() prints as one line each, with the notes after them.
 */
#include "transit/gtfs/feed.h"

#include <algorithm>

namespace trelvanto::transit::gtfs {

std::string FeedError::text() const
{
    std::string s = file;
    if (line > 0)
        s.append(":").append(std::to_string(line));
    s.append(": ").append(message);
    return s;
}

std::size_t LoadReport::badRowCount() const
{
    std::size_t n = 0;
    for (auto const& b : badRows)
        n += b.count;
    return n;
}

void LoadReport::skip(std::string const& file, std::size_t line, std::string const& reason)
{
    constexpr std::size_t linesKept = 5;
    auto it = std::find_if(
        badRows.begin(), badRows.end(), [&](BadRows const& b) { return b.file == file && b.reason == reason; });
    if (it == badRows.end()) {
        badRows.push_back({file, reason, 0, {}});
        // Taken afresh, as push_back may have moved the elements.
        it = badRows.end() - 1;
    }
    ++it->count;
    if (it->firstLines.size() < linesKept)
        it->firstLines.push_back(line);
}

std::string LoadReport::summary() const
{
    std::string s;
    for (auto const& b : badRows) {
        s += b.file + ": " + std::to_string(b.count) + (b.count == 1 ? " row skipped" : " rows skipped") + " ("
            + b.reason + "), line";
        s += b.firstLines.size() == 1 ? " " : "s ";
        for (std::size_t i = 0; i < b.firstLines.size(); ++i) {
            if (i)
                s += ", ";
            s += std::to_string(b.firstLines[i]);
        }
        // Seven rows show five line numbers, then ", ...".
        if (b.count > b.firstLines.size())
            s += ", ...";
        s += "\n";
    }
    for (auto const& n : notes)
        s += n + "\n";
    return s;
}

} // namespace trelvanto::transit::gtfs
