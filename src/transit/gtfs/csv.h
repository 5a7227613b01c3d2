#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvanto::transit::gtfs {

class FileStream;

// Reads RFC 4180 records: quoted fields, doubled quotes, CRLF or LF, a UTF-8 byte-order mark,
// blank lines skipped. The text is held elsewhere, or read from a stream in pieces of which only
// the current one is held. Unquoted fields are views into the text; quoted fields with doubled
// quotes are unescaped into storage; both live until the next record.
class CsvReader {
public:
    explicit CsvReader(std::string_view text);
    // pieceBytes: how much of the stream is read at once; a record longer than that makes the
    // piece grow.
    explicit CsvReader(FileStream& stream, std::size_t pieceBytes = std::size_t{1} << 20);

    enum class Status { Record, End, Error };
    // Reads the next record into fields(). On Error, error() says why and the reader is at End.
    Status next();

    [[nodiscard]] std::vector<std::string_view> const& fields() const { return fields_; }
    // 1-based line on which the last record (or the error) starts.
    [[nodiscard]] std::size_t line() const { return recordLine_; }
    [[nodiscard]] std::string const& error() const { return error_; }
    // True when the error is the stream's: the file could not be read on, and its records are not
    // at fault.
    [[nodiscard]] bool streamFailed() const { return streamFailed_; }
    // How far the reader has come, 0..1 of the text.
    [[nodiscard]] double progress() const
    {
        auto const size = totalSize();
        return size == 0 ? 1.0 : static_cast<double>(dropped_ + pos_) / static_cast<double>(size);
    }
    // About how many records are still to come, by the lines of the text at hand.
    [[nodiscard]] std::size_t expectedRecords() const;

private:
    enum class Step { Record, End, Error, NeedMore };
    Step parse();
    // Drops the text before pos_ and reads on; false at the end of the stream or on its error.
    bool readMore();
    [[nodiscard]] std::size_t totalSize() const;

    FileStream* stream_ = nullptr; // null when the whole text is given
    std::size_t pieceBytes_ = 0;
    std::string buffer_;      // the piece of the stream at hand
    std::size_t dropped_ = 0; // bytes of the stream before buffer_
    bool atEnd_ = true;       // text_ runs to the end of the file
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t lineNo_ = 1;
    std::size_t recordLine_ = 0;
    std::vector<std::string_view> fields_;
    std::deque<std::string> unescaped_;
    std::string error_;
    bool streamFailed_ = false;
};

// A CSV file with a header row: columns looked up by name in any order, missing optional
// columns read as empty.
class CsvTable {
public:
    static constexpr std::size_t missing = static_cast<std::size_t>(-1);

    explicit CsvTable(std::string_view text) : reader_(text) {}
    explicit CsvTable(FileStream& stream) : reader_(stream) {}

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
    [[nodiscard]] bool streamFailed() const { return reader_.streamFailed(); }
    [[nodiscard]] double progress() const { return reader_.progress(); }
    [[nodiscard]] std::size_t expectedRecords() const { return reader_.expectedRecords(); }

private:
    CsvReader reader_;
    std::vector<std::string> header_;
};

} // namespace trelvanto::transit::gtfs
