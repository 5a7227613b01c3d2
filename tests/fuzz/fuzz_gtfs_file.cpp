// Each loader of the feed reader: the first byte picks the file (and the footpath mode), the rest
// replaces that file in a small feed whose other files are sound.
#include "base_feed.h"
#include "exercise_feed.h"

#include <cstdint>
#include <string>

using namespace trelvanto;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto const& file = fuzz::kBaseFeed[data[0] % fuzz::kBaseFeed.size()];
    auto const mode = (data[0] & 0x80) ? transit::FootpathMode::Transfers : transit::FootpathMode::Walking;
    auto files = fuzz::baseFeedFiles();
    files[std::string(file.name)] = std::string(reinterpret_cast<char const*>(data) + 1, size - 1);
    fuzz::exerciseFeed(*transit::gtfs::memorySource(std::move(files)), mode);
    return 0;
}
