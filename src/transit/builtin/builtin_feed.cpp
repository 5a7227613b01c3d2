#include "transit/builtin/builtin_feed.h"

#include "transit/builtin/builtin_data.h"

namespace trelvanto::transit {

namespace {

class BuiltinSource final : public gtfs::FeedSource {
public:
    File read(std::string_view name) const override
    {
        for (auto const& f : builtin::embeddedFiles())
            if (f.name == name)
                return File{std::string(f.contents), {}};
        return File{std::nullopt, {}};
    }
    [[nodiscard]] std::string describe() const override { return "built-in Budapest network"; }
};

} // namespace

std::unique_ptr<gtfs::FeedSource> builtinBudapestFeed()
{
    return std::make_unique<BuiltinSource>();
}

} // namespace trelvanto::transit
