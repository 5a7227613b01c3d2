/*
 * Splits CSV text into records, either from one complete view or from a stream held one piece at a
 * time. next() skips blank lines and has parse() cut one record into fields. When the piece ends
 * inside a record, next() goes back to its start, calls readMore() and parses again. Fields are
 * views into the current piece or into unescaped_, so they must be used or copied before the
 * following next(). CsvTable sits on top: readHeader() must run first, as column() searches the
 * names it stored.
 */
#include "transit/gtfs/csv.h"

#include "transit/gtfs/source.h"

#include <algorithm>
#include <cstring>

namespace trelvanto::transit::gtfs {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

} // namespace

// atEnd_ keeps its default of true here, so readMore() returns before it would touch the null
// stream_.
CsvReader::CsvReader(std::string_view text) : text_(text)
{
    if (text_.starts_with(byteOrderMark))
        pos_ = byteOrderMark.size();
}

CsvReader::CsvReader(FileStream& stream, std::size_t pieceBytes)
    : stream_(&stream), pieceBytes_(std::max<std::size_t>(pieceBytes, 1)), atEnd_(false)
{
    // Short reads or a tiny pieceBytes may bring fewer than three bytes, so this reads on until
    // the mark can be compared whole. Left in place, the mark would become part of the first
    // column name.
    while (text_.size() < byteOrderMark.size() && readMore()) {}
    if (text_.starts_with(byteOrderMark))
        pos_ = byteOrderMark.size();
}

std::size_t CsvReader::totalSize() const
{
    return stream_ ? static_cast<std::size_t>(stream_->size()) : text_.size();
}

bool CsvReader::readMore()
{
    if (atEnd_ || streamFailed_)
        return false;
    // The unread tail moves to the front of the buffer, which invalidates every view into the old
    // piece. dropped_ + pos_ stays the same position in the file.
    auto const kept = text_.size() - pos_;
    std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
    dropped_ += pos_;
    pos_ = 0;
    if (buffer_.size() < pieceBytes_) {
        buffer_.resize(pieceBytes_);
    } else if (kept == buffer_.size()) {
        // One record fills the piece: twice the room, though no more than the rest of the file.
        auto const rest = totalSize() > dropped_ ? totalSize() - dropped_ : 0;
        // The spare byte past the rest lets the same call see the end of the file. With 8 bytes
        // kept in a full buffer of 8 and a 10-byte file, the size becomes min(16, 11) = 11: two
        // bytes arrive, then a read of 0 sets atEnd_. kept + 1 guarantees progress even if the
        // file is longer than its reported size.
        buffer_.resize(std::max(kept + 1, std::min(2 * buffer_.size(), rest + 1)));
    }
    auto filled = kept;
    while (filled < buffer_.size()) {
        auto const got = stream_->read(buffer_.data() + filled, buffer_.size() - filled);
        if (got < 0) {
            // The unread tail is given up too, so a record cut short by the failure is never
            // handed out as a whole one.
            streamFailed_ = true;
            text_ = {};
            return false;
        }
        if (got == 0) {
            atEnd_ = true;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    text_ = std::string_view(buffer_.data(), filled);
    return true;
}

// Scales the lines at hand up to the bytes still to come. With 9 line ends in 1000 unread bytes
// and 10000 bytes left, it gives 1.25 * 10 * 10000 / 1000 + 1 = 126. Line breaks inside quotes and
// blank lines count too, so this is a hint for reserving and not a record count.
std::size_t CsvReader::expectedRecords() const
{
    auto const rest = text_.substr(pos_);
    auto const lines = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1;
    // An empty rest must leave here, as it is the divisor below.
    if (atEnd_ || rest.empty())
        return lines;
    auto const left = totalSize() > dropped_ + pos_ ? totalSize() - dropped_ - pos_ : rest.size();
    // A quarter more than the lines at hand promise: room too much is never touched, while too
    // little would have the rows copied as they grow.
    return static_cast<std::size_t>(
               1.25 * static_cast<double>(lines) * static_cast<double>(left) / static_cast<double>(rest.size()))
        + 1;
}

CsvReader::Status CsvReader::next()
{
    while (true) {
        // Checked on every pass, so a failure inside readMore() surfaces here, and every later
        // call reports it again.
        if (streamFailed_) {
            fields_.clear();
            error_ = stream_->error();
            return Status::Error;
        }
        // Blank lines are not records.
        while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) {
            if (text_[pos_] == '\n')
                ++lineNo_;
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            if (atEnd_) {
                fields_.clear();
                unescaped_.clear();
                error_.clear();
                return Status::End;
            }
            readMore();
            continue;
        }
        // parse() moves pos_ and lineNo_ before it knows whether the record is complete, so both
        // are saved for another try.
        auto const start = pos_;
        auto const startLine = lineNo_;
        switch (parse()) {
        case Step::Record:
            return Status::Record;
        case Step::Error:
            return Status::Error;
        case Step::End:
            return Status::End;
        case Step::NeedMore:
            // The record runs on past the piece at hand: read again from its start.
            pos_ = start;
            // Both must be restored before readMore(), which discards all text before pos_ and
            // would otherwise lose the start of the record.
            lineNo_ = startLine;
            readMore();
            break;
        }
    }
}

CsvReader::Step CsvReader::parse()
{
    fields_.clear();
    unescaped_.clear();
    error_.clear();
    recordLine_ = lineNo_;
    std::size_t const n = text_.size();
    while (true) {
        // A quote opens a quoted field only as its first character; later in an unquoted field it
        // is kept as ordinary text.
        if (pos_ < n && text_[pos_] == '"') {
            std::size_t const openLine = lineNo_;
            ++pos_;
            std::size_t const start = pos_;
            bool doubled = false;
            while (true) {
                auto const q = text_.find('"', pos_);
                if (q == std::string_view::npos) {
                    if (!atEnd_)
                        return Step::NeedMore;
                    // The rest of the text is used up, so the following next() returns End. The
                    // error names the line of the opening quote, which can lie below the start of
                    // the record.
                    lineNo_ += static_cast<std::size_t>(
                        std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_), text_.end(), '\n'));
                    pos_ = n;
                    recordLine_ = openLine;
                    error_ = "unterminated quoted field";
                    fields_.clear();
                    return Step::Error;
                }
                // A quote last in the piece may be the first of a pair.
                if (q + 1 >= n && !atEnd_)
                    return Step::NeedMore;
                // Line breaks inside quotes belong to the field but still count as lines, or later
                // line numbers would be too low.
                lineNo_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                    text_.begin() + static_cast<std::ptrdiff_t>(q), '\n'));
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
                    // A deque leaves its elements in place when it grows at the end, so views into
                    // earlier strings stay valid. In a vector, reallocation could move short
                    // strings and leave those views dangling.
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

        // Without a separator the field may go on in the next piece; only at the end of the file
        // does the text's end close the record.
        if (pos_ >= n)
            return atEnd_ ? Step::Record : Step::NeedMore;
        char const c = text_[pos_];
        // Going round again after a comma gives "a,b," a third, empty field.
        if (c == ',') {
            ++pos_;
            continue;
        }
        // End of record: CRLF, LF or a lone CR.
        if (c == '\r') {
            // An LF may open the next piece. Taken as a lone CR, the record would end here and
            // that LF would count as another line.
            if (pos_ + 1 >= n && !atEnd_)
                return Step::NeedMore;
            ++pos_;
        }
        if (pos_ < n && text_[pos_] == '\n')
            ++pos_;
        ++lineNo_;
        return Step::Record;
    }
}

bool CsvTable::readHeader()
{
    if (reader_.next() != CsvReader::Status::Record)
        return false;
    for (auto f : reader_.fields()) {
        while (!f.empty() && f.front() == ' ')
            f.remove_prefix(1);
        while (!f.empty() && f.back() == ' ')
            f.remove_suffix(1);
        // Copied, because the field views die with the next record.
        header_.emplace_back(f);
    }
    return true;
}

// With a repeated name the first column wins. The value missing is larger than any field index, so
// CsvTable::get() answers it with an empty text.
std::size_t CsvTable::column(std::string_view name) const
{
    auto const it = std::find(header_.begin(), header_.end(), name);
    return it == header_.end() ? missing : static_cast<std::size_t>(it - header_.begin());
}

} // namespace trelvanto::transit::gtfs
