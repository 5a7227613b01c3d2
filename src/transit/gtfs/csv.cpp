/*
 * Splits CSV text into records in one forward pass and finds columns by header name. Each next()
 * drops the previous record's fields and unescaped strings, so a caller must copy what it wants to
 * keep. readHeader() has to run once before the data rows, because it simply consumes the first
 * record as the header.
 */
#include "transit/gtfs/csv.h"

#include <algorithm>

namespace trelvanto::transit::gtfs {

CsvReader::CsvReader(std::string_view text) : text_(text)
{
    // Left in place, the mark would become part of the first column's name and that column would
    // not be found.
    if (text_.starts_with("\xEF\xBB\xBF"))
        pos_ = 3;
}

CsvReader::Status CsvReader::next()
{
    fields_.clear();
    unescaped_.clear();
    error_.clear();

    // Blank lines are not records.
    while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) {
        if (text_[pos_] == '\n')
            ++lineNo_;
        ++pos_;
    }
    if (pos_ >= text_.size())
        return Status::End;

    recordLine_ = lineNo_;
    std::size_t const n = text_.size();
    while (true) {
        if (pos_ < n && text_[pos_] == '"') {
            std::size_t const openLine = lineNo_;
            ++pos_;
            std::size_t const start = pos_;
            bool doubled = false;
            while (true) {
                auto const q = text_.find('"', pos_);
                // Without a closing quote the record's end is unknown. The position moves to the
                // end of the text, so the following call returns End, and the error carries the
                // line of the opening quote.
                if (q == std::string_view::npos) {
                    lineNo_ += static_cast<std::size_t>(
                        std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_), text_.end(), '\n'));
                    pos_ = n;
                    recordLine_ = openLine;
                    error_ = "unterminated quoted field";
                    fields_.clear();
                    return Status::Error;
                }
                // Line breaks inside quotes belong to the field but still count, which keeps later
                // line numbers right.
                lineNo_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                    text_.begin() + static_cast<std::ptrdiff_t>(q), '\n'));
                // A doubled quote is data, so the search goes on behind the pair while start stays
                // put.
                if (q + 1 < n && text_[q + 1] == '"') {
                    doubled = true;
                    pos_ = q + 2;
                    continue;
                }
                std::string_view const raw = text_.substr(start, q - start);
                if (doubled) {
                    std::string s;
                    s.reserve(raw.size());
                    for (std::size_t i = 0; i < raw.size(); ++i) {
                        s.push_back(raw[i]);
                        if (raw[i] == '"')
                            ++i; // skip the second quote of a pair
                    }
                    // A deque does not move its elements on push_back, so views of strings
                    // unescaped earlier in this record stay valid.
                    unescaped_.push_back(std::move(s));
                    fields_.emplace_back(unescaped_.back());
                } else {
                    fields_.push_back(raw);
                }
                pos_ = q + 1;
                break;
            }
            // Tolerate stray characters after the closing quote up to the separator, as many
            // producers write them (e.g. trailing spaces).
            while (pos_ < n && text_[pos_] != ',' && text_[pos_] != '\n' && text_[pos_] != '\r')
                ++pos_;
        } else {
            std::size_t end = pos_;
            while (end < n && text_[end] != ',' && text_[end] != '\n' && text_[end] != '\r')
                ++end;
            fields_.push_back(text_.substr(pos_, end - pos_));
            pos_ = end;
        }

        // The last record needs no line break. After a trailing comma the loop runs once more and
        // adds an empty field, so "a," has two fields.
        if (pos_ >= n)
            return Status::Record;
        char const c = text_[pos_];
        if (c == ',') {
            ++pos_;
            continue;
        }
        // End of record: CRLF, LF or a lone CR.
        if (c == '\r')
            ++pos_;
        if (pos_ < n && text_[pos_] == '\n')
            ++pos_;
        ++lineNo_;
        return Status::Record;
    }
}

bool CsvTable::readHeader()
{
    // End and Error both give false; error() is empty only for End.
    if (reader_.next() != CsvReader::Status::Record)
        return false;
    for (auto f : reader_.fields()) {
        while (!f.empty() && f.front() == ' ')
            f.remove_prefix(1);
        while (!f.empty() && f.back() == ' ')
            f.remove_suffix(1);
        header_.emplace_back(f);
    }
    return true;
}

std::size_t CsvTable::column(std::string_view name) const
{
    // Of repeated names the first wins. The missing value lies beyond any record's size, so get()
    // answers it with an empty view.
    auto const it = std::find(header_.begin(), header_.end(), name);
    return it == header_.end() ? missing : static_cast<std::size_t>(it - header_.begin());
}

} // namespace trelvanto::transit::gtfs
