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

// Where a feed's files come from. read() answers with the whole file's contents, nullopt when
// the file is not in the feed, or an error text when it exists but cannot be read.
class FeedSource {
public:
    struct File {
        std::optional<BigString> contents; // nullopt: no such file in the feed
        std::string error;                 // non-empty: the file could not be read
    };

    virtual ~FeedSource() = default;
    virtual File read(std::string_view name) const = 0;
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
