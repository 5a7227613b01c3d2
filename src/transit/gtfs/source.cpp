/*
 * Hands out a feed's files by name from a folder, a zip or a map in memory. An answer from read()
 * holds contents, or an error text, or neither when the feed has no such file. Folder and zip
 * files pass entryTooLarge() before their contents are loaded, so an oversized one is refused
 * without taking the memory. A source that cannot be opened is still constructed, and openError()
 * tells why.
 */
#include "transit/gtfs/source.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace trelvanto::transit::gtfs {

// The ratio counts only above minRatioCheckedBytes, so a small file that packs very well passes.
// Example: 200 MB packed into 1 MB is 200 times and refused; 8 MB packed into 40 KB is about as
// dense but below 16 MB, so it is accepted.
std::string entryTooLarge(std::uint64_t size, std::uint64_t compressedSize)
{
    if (size > maxEntryBytes)
        return "unpacks to " + std::to_string(size >> 20) + " MB, more than the " + std::to_string(maxEntryBytes >> 20)
            + " MB a feed's file may have";
    // The packed size is raised to at least 1 so that an entry said to take 0 bytes does not
    // divide by zero.
    if (size > minRatioCheckedBytes && size / std::max<std::uint64_t>(compressedSize, 1) > maxEntryRatio)
        return "unpacks to " + std::to_string(size / std::max<std::uint64_t>(compressedSize, 1))
            + " times its packed size, more than the " + std::to_string(maxEntryRatio) + " of any text";
    return {};
}

namespace {

class FolderSource final : public FeedSource {
public:
    explicit FolderSource(std::filesystem::path folder) : folder_(std::move(folder)) {}

    File read(std::string_view name) const override
    {
        auto const path = folder_ / std::string(name);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            return {};
        // A pipe or a device under a feed's name would be read for ever.
        if (!std::filesystem::is_regular_file(path, ec))
            return {std::nullopt, path.string() + ": not a regular file"};
        // Nothing is packed in a folder, so the size stands for both arguments: the ratio is 1 and
        // only the byte limit can refuse.
        if (auto const size = std::filesystem::file_size(path, ec); !ec && size > maxEntryBytes)
            return {std::nullopt, path.string() + ": " + entryTooLarge(size, size)};
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return {std::nullopt, path.string() + ": " + std::strerror(errno)};
        BigString contents;
        in.seekg(0, std::ios::end);
        auto const size = in.tellg();
        // tellg() gives -1 on failure, which as a size_t would ask resize() for an enormous block.
        if (size > 0) {
            contents.resize(static_cast<std::size_t>(size));
            in.seekg(0);
            in.read(contents.data(), size);
        }
        if (in.bad())
            return {std::nullopt, path.string() + ": read error"};
        // An empty file gives an empty string here, which is not the same as the nullopt of a
        // missing file.
        return {std::move(contents), {}};
    }

    std::string describe() const override { return folder_.string(); }

    std::string openError() const override
    {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder_, ec))
            return folder_.string() + ": " + (ec ? ec.message() : std::string("not a folder"));
        return {};
    }

private:
    std::filesystem::path folder_;
};

class ZipSource final : public FeedSource {
public:
    explicit ZipSource(std::filesystem::path file) : file_(std::move(file))
    {
        // A pipe or a device would be read for ever.
        std::error_code ec;
        if (std::filesystem::exists(file_, ec) && !std::filesystem::is_regular_file(file_, ec)) {
            error_ = file_.string() + ": not a regular file";
            return;
        }
        // A failed zip_open() leaves no archive to ask for a message, only this code, so a
        // zip_error_t is built from it. Its text belongs to ze and must be copied into error_
        // before zip_error_fini().
        int err = 0;
        zip_ = zip_open(file_.string().c_str(), ZIP_RDONLY, &err);
        if (!zip_) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            error_ = file_.string() + ": " + zip_error_strerror(&ze);
            zip_error_fini(&ze);
        }
    }
    ~ZipSource() override
    {
        // Closes the archive without writing anything back.
        if (zip_)
            zip_discard(zip_);
    }
    // The object owns zip_; a copy would close the same archive twice.
    ZipSource(ZipSource const&) = delete;
    ZipSource& operator=(ZipSource const&) = delete;

    File read(std::string_view name) const override
    {
        if (!zip_)
            return {std::nullopt, error_};
        std::string const wanted(name);
        // Case and folders inside the zip are ignored, so "stops.txt" also finds "feed/Stops.txt".
        zip_int64_t index = zip_name_locate(zip_, wanted.c_str(), ZIP_FL_NOCASE | ZIP_FL_NODIR);
        if (index < 0)
            return {};
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
            return {std::nullopt, file_.string() + "/" + wanted + ": " + zip_strerror(zip_)};
        auto const where = file_.string() + "/" + wanted;
        // A zip bomb is refused by what its directory says, before the entry is opened; one whose
        // directory lies, by what it actually gives, which may never exceed what the directory said.
        if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
            return {std::nullopt, where + ": the zip does not tell its size"};
        if (auto const why = entryTooLarge(st.size, st.comp_size); !why.empty())
            return {std::nullopt, where + ": " + why};
        zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
        if (!f)
            return {std::nullopt, where + ": " + zip_strerror(zip_)};
        BigString contents;
        // The size checks above keep this reservation within maxEntryBytes.
        contents.reserve(static_cast<std::size_t>(st.size));
        char buf[1 << 16];
        std::string error;
        while (true) {
            zip_int64_t const got = zip_fread(f, buf, sizeof buf);
            if (got < 0) {
                error = file_.string() + "/" + wanted + ": " + zip_file_strerror(f);
                break;
            }
            if (got == 0)
                break;
            // Tested before the append, so contents never outgrow the promised size. With 100000
            // bytes promised and 65536 read, the next piece may bring at most 34464.
            if (contents.size() + static_cast<std::size_t>(got) > st.size) {
                error = where + ": holds more than its directory says (" + std::to_string(st.size) + " bytes)";
                break;
            }
            contents.append(buf, static_cast<std::size_t>(got));
        }
        // The loop ends by break, even on errors, so that the entry is closed here in each case.
        zip_fclose(f);
        if (!error.empty())
            return {std::nullopt, error};
        return {std::move(contents), {}};
    }

    std::string describe() const override { return file_.string(); }
    std::string openError() const override { return error_; }

private:
    std::filesystem::path file_;
    // Once constructed, either this is set or error_ says why not.
    zip_t* zip_ = nullptr;
    std::string error_;
};

class MemorySource final : public FeedSource {
public:
    explicit MemorySource(std::map<std::string, std::string> files) : files_(std::move(files)) {}

    File read(std::string_view name) const override
    {
        // The name must match exactly here, unlike in a zip.
        auto const it = files_.find(std::string(name));
        if (it == files_.end())
            return {};
        // Copied, so the map keeps its text and the same file can be read again.
        return {BigString(std::string_view(it->second)), {}};
    }
    std::string describe() const override { return "in-memory feed"; }

private:
    std::map<std::string, std::string> files_;
};

} // namespace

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
    if (std::filesystem::is_directory(path, ec))
        return folderSource(path);
    // A path that does not exist also comes here, and the zip source's openError() then reports
    // it.
    return zipSource(path);
}

} // namespace trelvanto::transit::gtfs
