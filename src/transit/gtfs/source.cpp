/*
 * Gives the files of a feed as streams, whether they lie in a folder, a zip or memory. A source's
 * open() answers in one of three ways: a stream, an error text, or neither when the feed has no
 * such file. The size limits are checked before a stream is made, and the file and zip streams
 * then hold to the size found at that time. FeedSource::read() drains such a stream into one
 * string, and openSource() picks the folder or the zip source for a path.
 */
#include "transit/gtfs/source.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace trelvanto::transit::gtfs {

// The size limit is tested first, then the ratio, which small entries are spared. 50 MB packed
// into 400 KB is 128 times and refused, while 10 MB passes at any ratio, being under
// minRatioCheckedBytes. The division drops the fraction, so 100.9 times still passes; the max()
// keeps a packed size of 0 from dividing by zero.
std::string entryTooLarge(std::uint64_t size, std::uint64_t compressedSize)
{
    if (size > maxEntryBytes)
        return "unpacks to " + std::to_string(size >> 20) + " MB, more than the " + std::to_string(maxEntryBytes >> 20)
            + " MB a feed's file may have";
    if (size > minRatioCheckedBytes && size / std::max<std::uint64_t>(compressedSize, 1) > maxEntryRatio)
        return "unpacks to " + std::to_string(size / std::max<std::uint64_t>(compressedSize, 1))
            + " times its packed size, more than the " + std::to_string(maxEntryRatio) + " of any text";
    return {};
}

namespace {

// Holds only a view, so the text must stay in place as long as the stream is read. Reading cannot
// fail, and error_ stays empty.
class TextStream final : public FileStream {
public:
    explicit TextStream(std::string_view text) : text_(text) {}

    std::int64_t read(char* buffer, std::size_t size) override
    {
        // At the end of the text n is 0, which is also the answer that tells the caller so.
        auto const n = std::min(size, text_.size() - pos_);
        std::memcpy(buffer, text_.data() + pos_, n);
        pos_ += n;
        return static_cast<std::int64_t>(n);
    }
    std::string const& error() const override { return error_; }
    std::uint64_t size() const override { return text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Owns the open FILE and closes it, hence no copies: two of them would close the same handle.
class PlainFileStream final : public FileStream {
public:
    PlainFileStream(std::FILE* file, std::string where, std::uint64_t size)
        : file_(file), where_(std::move(where)), size_(size)
    {
    }
    ~PlainFileStream() override { std::fclose(file_); }
    PlainFileStream(PlainFileStream const&) = delete;
    PlainFileStream& operator=(PlainFileStream const&) = delete;

    std::int64_t read(char* buffer, std::size_t size) override
    {
        // No more than the file had when opened: one written to meanwhile is read as it was.
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - done_));
        auto const got = std::fread(buffer, 1, size, file_);
        // A short read alone is no error: a file cut shorter since it was opened just ends early.
        // Once done_ reaches size_, the size asked for is 0 and so is the result. A file of 100
        // bytes read by 64 gives 64, 36, then 0.
        if (got < size && std::ferror(file_)) {
            error_ = where_ + ": " + std::strerror(errno);
            return -1;
        }
        done_ += got;
        return static_cast<std::int64_t>(got);
    }
    std::string const& error() const override { return error_; }
    std::uint64_t size() const override { return size_; }

private:
    std::FILE* file_;
    std::string where_;
    std::uint64_t size_;
    std::uint64_t done_ = 0;
    std::string error_;
};

class FolderSource final : public FeedSource {
public:
    explicit FolderSource(std::filesystem::path folder) : folder_(std::move(folder)) {}

    Opened open(std::string_view name) const override
    {
        auto const path = folder_ / std::string(name);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            return {};
        // A pipe or a device under a feed's name would be read for ever.
        if (!std::filesystem::is_regular_file(path, ec))
            return {nullptr, path.string() + ": not a regular file"};
        auto const size = std::filesystem::file_size(path, ec);
        if (ec)
            return {nullptr, path.string() + ": " + ec.message()};
        // An unpacked file has no packed size, so its own size is passed for both; the ratio is
        // then 1 and the text is that of the size limit.
        if (size > maxEntryBytes)
            return {nullptr, path.string() + ": " + entryTooLarge(size, size)};
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return {nullptr, path.string() + ": " + std::strerror(errno)};
        // From here the stream owns the file, and the size measured above is the most it will
        // give.
        return {std::make_unique<PlainFileStream>(file, path.string(), size), {}};
    }

    std::string describe() const override { return folder_.string(); }

    std::string openError() const override
    {
        std::error_code ec;
        // With ec set, the system's own reason is told; without it, the path was looked up and is
        // something else than a folder.
        if (!std::filesystem::is_directory(folder_, ec))
            return folder_.string() + ": " + (ec ? ec.message() : std::string("not a folder"));
        return {};
    }

private:
    std::filesystem::path folder_;
};

// Reads through the archive that its ZipSource holds open, so the source must live as long as the
// stream is read. It owns the entry's handle and closes it.
class ZipEntryStream final : public FileStream {
public:
    ZipEntryStream(zip_file_t* file, std::string where, std::uint64_t size)
        : file_(file), where_(std::move(where)), size_(size)
    {
    }
    ~ZipEntryStream() override { zip_fclose(file_); }
    ZipEntryStream(ZipEntryStream const&) = delete;
    ZipEntryStream& operator=(ZipEntryStream const&) = delete;

    std::int64_t read(char* buffer, std::size_t size) override
    {
        // A failure is final. done_ does not count the bytes of a refused read, so without this
        // test a caller that went on reading would be given more of the entry.
        if (!error_.empty())
            return -1;
        // One byte beyond what the directory says is asked for, to tell an entry that holds more.
        auto const want = std::min<std::uint64_t>(size, size_ - done_ + 1);
        // For an entry of 100 bytes with all 100 read, want is 1: an honest entry gives 0 bytes,
        // the normal end, and one that holds more gives a 101st, which the check below refuses.
        zip_int64_t const got = zip_fread(file_, buffer, want);
        if (got < 0) {
            error_ = where_ + ": " + zip_file_strerror(file_);
            return -1;
        }
        // A zip bomb whose directory lies is refused by what it actually gives.
        if (done_ + static_cast<std::uint64_t>(got) > size_) {
            error_ = where_ + ": holds more than its directory says (" + std::to_string(size_) + " bytes)";
            return -1;
        }
        done_ += static_cast<std::uint64_t>(got);
        return got;
    }
    std::string const& error() const override { return error_; }
    std::uint64_t size() const override { return size_; }

private:
    zip_file_t* file_;
    std::string where_;
    std::uint64_t size_;
    // Never above size_, because read() refuses a result that would pass it before adding; size_ -
    // done_ therefore cannot wrap around.
    std::uint64_t done_ = 0;
    std::string error_;
};

// Opens the archive once, in the constructor, and keeps it for all entries. The constructor
// reports a failure through error_ instead of throwing, and both openError() and open() then
// answer with that text.
class ZipSource final : public FeedSource {
public:
    explicit ZipSource(std::filesystem::path file) : file_(std::move(file))
    {
        // A pipe or a device would be read for ever.
        std::error_code ec;
        // A path that does not exist passes this test, so that zip_open below gives the reason.
        if (std::filesystem::exists(file_, ec) && !std::filesystem::is_regular_file(file_, ec)) {
            error_ = file_.string() + ": not a regular file";
            return;
        }
        int err = 0;
        zip_ = zip_open(file_.string().c_str(), ZIP_RDONLY, &err);
        if (!zip_) {
            // zip_open leaves only a number, and libzip needs an error object to make text of it.
            // The text belongs to that object, so it is copied into error_ before zip_error_fini.
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            error_ = file_.string() + ": " + zip_error_strerror(&ze);
            zip_error_fini(&ze);
        }
    }
    ~ZipSource() override
    {
        // Nothing is ever changed in the archive, so it is discarded and not closed with
        // zip_close, which is the call that writes changes.
        if (zip_)
            zip_discard(zip_);
    }
    ZipSource(ZipSource const&) = delete;
    ZipSource& operator=(ZipSource const&) = delete;

    Opened open(std::string_view name) const override
    {
        if (!zip_)
            return {nullptr, error_};
        std::string const wanted(name);
        // The flags ignore case and the folders inside the archive, so "stops.txt" also finds
        // "feed/Stops.TXT". A folder source is stricter: it looks only directly in its folder.
        zip_int64_t index = zip_name_locate(zip_, wanted.c_str(), ZIP_FL_NOCASE | ZIP_FL_NODIR);
        if (index < 0)
            return {};
        auto const where = file_.string() + "/" + wanted;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
            return {nullptr, where + ": " + zip_strerror(zip_)};
        // A zip bomb is refused by what its directory says, before the entry is opened; one whose
        // directory lies, by what it actually gives, which may never exceed what the directory said.
        if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
            return {nullptr, where + ": the zip does not tell its size"};
        if (auto const why = entryTooLarge(st.size, st.comp_size); !why.empty())
            return {nullptr, where + ": " + why};
        zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
        if (!f)
            return {nullptr, where + ": " + zip_strerror(zip_)};
        // The directory's size goes along as the limit that the stream holds the entry to.
        return {std::make_unique<ZipEntryStream>(f, where, st.size), {}};
    }

    std::string describe() const override { return file_.string(); }
    std::string openError() const override { return error_; }

private:
    std::filesystem::path file_;
    zip_t* zip_ = nullptr;
    std::string error_;
};

// Names must match exactly, case included. The streams it gives are views into files_, so the
// source must outlive them.
class MemorySource final : public FeedSource {
public:
    explicit MemorySource(std::map<std::string, std::string> files) : files_(std::move(files)) {}

    Opened open(std::string_view name) const override
    {
        auto const it = files_.find(std::string(name));
        if (it == files_.end())
            return {};
        return {textStream(it->second), {}};
    }
    std::string describe() const override { return "in-memory feed"; }

private:
    std::map<std::string, std::string> files_;
};

} // namespace

std::unique_ptr<FileStream> textStream(std::string_view text)
{
    return std::make_unique<TextStream>(text);
}

// An absent file gives no contents and no error, a failed one no contents and an error, and an
// empty file contents of length 0, so callers can tell the three apart.
FeedSource::File FeedSource::read(std::string_view name) const
{
    auto opened = open(name);
    if (!opened.stream)
        return {std::nullopt, std::move(opened.error)};
    BigString contents;
    // The size is only what the source tells, so it serves as a first guess, capped at
    // maxEntryBytes; append() grows the string if more comes.
    contents.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(opened.stream->size(), maxEntryBytes)));
    char buf[1 << 16];
    while (true) {
        auto const got = opened.stream->read(buf, sizeof buf);
        // What was read before the failure is dropped, so a cut-off file is never taken for a
        // whole one.
        if (got < 0)
            return {std::nullopt, opened.stream->error()};
        if (got == 0)
            return {std::move(contents), {}};
        contents.append(buf, static_cast<std::size_t>(got));
    }
}

std::unique_ptr<FeedSource> folderSource(std::filesystem::path folder)
{
    return std::make_unique<FolderSource>(std::move(folder));
}

std::unique_ptr<FeedSource> zipSource(std::filesystem::path zipFile)
{
    return std::make_unique<ZipSource>(std::move(zipFile));
}

std::unique_ptr<FeedSource> memorySource(std::map<std::string, std::string> files)
{
    return std::make_unique<MemorySource>(std::move(files));
}

std::unique_ptr<FeedSource> openSource(std::filesystem::path const& path)
{
    std::error_code ec;
    // The overload with ec does not throw. Whatever is not a folder, a missing path included, goes
    // to the zip source, whose openError() then tells what is wrong.
    if (std::filesystem::is_directory(path, ec))
        return folderSource(path);
    return zipSource(path);
}

} // namespace trelvanto::transit::gtfs
