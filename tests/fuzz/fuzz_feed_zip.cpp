// A whole feed from a zip file: damaged archives, odd entries, and the feeds inside them.
#include "exercise_feed.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using namespace trelvanto;

namespace {

std::filesystem::path const& zipPath()
{
    // The process id in the name keeps fuzzers that run side by side from overwriting each other's
    // archive. Within one process the path stays the same, so each input replaces the last.
    static std::filesystem::path const path
        = std::filesystem::temp_directory_path() / ("trelvanto-fuzz-" + std::to_string(::getpid()) + ".zip");
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit()
    {
        std::error_code ec;
        std::filesystem::remove(zipPath(), ec);
    }
} removeAtExit;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    {
        // The stream must be closed before zipSource opens the path, hence the inner scope.
        std::ofstream out(zipPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    fuzz::exerciseFeed(*transit::gtfs::zipSource(zipPath()), transit::FootpathMode::Transfers);
    return 0;
}
