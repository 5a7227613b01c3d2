#pragma once

#include "transit/common/huge_pages.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trelvanto::transit::gtfs {

// One file of a feed, read from its start in pieces, so that the largest is never held whole.
class FileStream {
public:
    virtual ~FileStream() = default;
    // Reads up to size bytes into buffer: how many were read, 0 at the end of the file, or -1 when
    // the file cannot be read on (error() then says why, with the file's name).
    virtual std::int64_t read(char* buffer, std::size_t size) = 0;
    [[nodiscard]] virtual std::string const& error() const = 0;
    // The file's size as its source tells it, for progress and estimates.
    [[nodiscard]] virtual std::uint64_t size() const = 0;
};

// A stream over text that outlives it.
std::unique_ptr<FileStream> textStream(std::string_view text);

// Where a feed's files come from. open() answers with a stream of the file, no stream when the
// file is not in the feed, or an error text when it exists but cannot be read.
class FeedSource {
public:
    struct Opened {
        std::unique_ptr<FileStream> stream; // nullptr: no such file in the feed, or the error
        std::string error;                  // non-empty: the file could not be opened
    };
    struct File {
        std::optional<BigString> contents; // nullopt: no such file in the feed
        std::string error;                 // non-empty: the file could not be read
    };

    virtual ~FeedSource() = default;
    virtual Opened open(std::string_view name) const = 0;
    // The whole file at once, for the small ones.
    [[nodiscard]] File read(std::string_view name) const;
    // Where the feed lives, for messages ("feed.zip", "in-memory feed").
    [[nodiscard]] virtual std::string describe() const = 0;

    // An error text when the source itself cannot be opened (missing folder, not a zip).
    [[nodiscard]] virtual std::string openError() const { return {}; }
};

// A feed's file unpacked from a zip may have at most this many bytes (the largest of Budapest's
// is a few hundred MB) and, from minRatioCheckedBytes on, unpack to at most maxEntryRatio times its
// packed size (text packs 5 to 20 times; a zip bomb a thousand).
inline constexpr std::uint64_t maxEntryBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t maxEntryRatio = 100;
inline constexpr std::uint64_t minRatioCheckedBytes = std::uint64_t{16} << 20;
// Why a zip entry of these sizes is refused; empty when it is not.
std::string entryTooLarge(std::uint64_t size, std::uint64_t compressedSize);

std::unique_ptr<FeedSource> folderSource(std::filesystem::path folder);
std::unique_ptr<FeedSource> zipSource(std::filesystem::path zipFile);
std::unique_ptr<FeedSource> memorySource(std::map<std::string, std::string> files);
// A folder or a .zip file, decided by what the path is.
std::unique_ptr<FeedSource> openSource(std::filesystem::path const& path);

} // namespace trelvanto::transit::gtfs
