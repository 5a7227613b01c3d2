#include "transit/gtfs/source.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace trelvanto::transit::gtfs {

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
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return {std::nullopt, path.string() + ": " + std::strerror(errno)};
        BigString contents;
        in.seekg(0, std::ios::end);
        auto const size = in.tellg();
        if (size > 0) {
            contents.resize(static_cast<std::size_t>(size));
            in.seekg(0);
            in.read(contents.data(), size);
        }
        if (in.bad())
            return {std::nullopt, path.string() + ": read error"};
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
        if (zip_)
            zip_discard(zip_);
    }
    ZipSource(ZipSource const&) = delete;
    ZipSource& operator=(ZipSource const&) = delete;

    File read(std::string_view name) const override
    {
        if (!zip_)
            return {std::nullopt, error_};
        std::string const wanted(name);
        zip_int64_t index = zip_name_locate(zip_, wanted.c_str(), ZIP_FL_NOCASE | ZIP_FL_NODIR);
        if (index < 0)
            return {};
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
            return {std::nullopt, file_.string() + "/" + wanted + ": " + zip_strerror(zip_)};
        zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
        if (!f)
            return {std::nullopt, file_.string() + "/" + wanted + ": " + zip_strerror(zip_)};
        BigString contents;
        // A damaged directory may claim any size: grow as data arrives instead of trusting it.
        constexpr zip_uint64_t maxReserve = zip_uint64_t{1} << 31;
        if ((st.valid & ZIP_STAT_SIZE) && st.size < maxReserve)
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
            contents.append(buf, static_cast<std::size_t>(got));
        }
        zip_fclose(f);
        if (!error.empty())
            return {std::nullopt, error};
        return {std::move(contents), {}};
    }

    std::string describe() const override { return file_.string(); }
    std::string openError() const override { return error_; }

private:
    std::filesystem::path file_;
    zip_t* zip_ = nullptr;
    std::string error_;
};

class MemorySource final : public FeedSource {
public:
    explicit MemorySource(std::map<std::string, std::string> files) : files_(std::move(files)) {}

    File read(std::string_view name) const override
    {
        auto const it = files_.find(std::string(name));
        if (it == files_.end())
            return {};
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
    return zipSource(path);
}

} // namespace trelvanto::transit::gtfs
