#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvanto::transit::gtfs {

// Reads RFC 4180 records from text held elsewhere: quoted fields, doubled quotes, CRLF or LF,
// a UTF-8 byte-order mark, blank lines skipped. Unquoted fields are views into the text; quoted
// fields with doubled quotes are unescaped into storage that lives until the next record.
class CsvReader {
public:
    explicit CsvReader(std::string_view text);

    enum class Status { Record, End, Error };
    // Reads the next record into fields(). On Error, error() says why and the reader is at End.
    Status next();

    [[nodiscard]] std::vector<std::string_view> const& fields() const { return fields_; }
    // 1-based line on which the last record (or the error) starts.
    [[nodiscard]] std::size_t line() const { return recordLine_; }
    [[nodiscard]] std::string const& error() const { return error_; }
    // How far the reader has come, 0..1 of the text.
    [[nodiscard]] double progress() const
    {
        return text_.empty() ? 1.0 : static_cast<double>(pos_) / static_cast<double>(text_.size());
    }
    // The bytes of the text before the next record: no field of a record to come lies in them.
    [[nodiscard]] std::size_t consumed() const { return pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t lineNo_ = 1;
    std::size_t recordLine_ = 0;
    std::vector<std::string_view> fields_;
    std::deque<std::string> unescaped_;
    std::string error_;
};

// A CSV file with a header row: columns looked up by name in any order, missing optional
// columns read as empty.
class CsvTable {
public:
    static constexpr std::size_t missing = static_cast<std::size_t>(-1);

    explicit CsvTable(std::string_view text) : reader_(text) {}

    // Reads the header; false when the file has no header (empty) or it is malformed.
    bool readHeader();
    [[nodiscard]] std::size_t column(std::string_view name) const;

    CsvReader::Status next() { return reader_.next(); }
    [[nodiscard]] std::string_view get(std::size_t column) const
    {
        auto const& f = reader_.fields();
        return column < f.size() ? f[column] : std::string_view{};
    }
    [[nodiscard]] std::size_t line() const { return reader_.line(); }
    [[nodiscard]] std::string const& error() const { return reader_.error(); }
    [[nodiscard]] double progress() const { return reader_.progress(); }
    [[nodiscard]] std::size_t consumed() const { return reader_.consumed(); }

private:
    CsvReader reader_;
    std::vector<std::string> header_;
};

} // namespace trelvanto::transit::gtfs
