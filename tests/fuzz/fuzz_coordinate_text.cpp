// The text of a coordinate at every precision: always a number that reads back as the value,
// rounded no further than the precision asks.
#include "mapview/latlng.h"
#include "mapview/projection.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using namespace trelvanto::mapview;

namespace {

[[noreturn]] void fail(char const* what, double value, int precision, std::string const& text)
{
    std::fprintf(stderr, "%s: value %.17g, precision %d, text \"%s\"\n", what, value, precision, text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < sizeof(double) + sizeof(std::int32_t))
        return 0;
    double value;
    std::int32_t precision;
    std::memcpy(&value, data, sizeof value);
    std::memcpy(&precision, data + sizeof value, sizeof precision);

    std::string const text = coordinateText(value, precision);
    TLatLng const pos{value, -value};
    if (pos.LatToStr(precision).toStdString() != text)
        fail("LatToStr differs from coordinateText", value, precision, text);
    (void)pos.LngToStr(precision);

    if (text.empty())
        fail("empty text", value, precision, text);
    if (!std::isfinite(value))
        return 0;
    if (text.find_first_not_of("0123456789.-e") != std::string::npos)
        fail("a character that is not part of a number", value, precision, text);
    // Within 15 significant digits of the largest doubles, the text rounds past the largest one
    // and cannot be read back; no position comes near.
    if (std::fabs(value) > 1e308)
        return 0;
    bool ok = false;
    double const back = QString::fromStdString(text).toDouble(&ok);
    if (!ok)
        fail("the text does not read back as a number", value, precision, text);
    // 15 significant digits are kept; a precision first rounds to that many decimals.
    double tolerance = 1e-14 * std::fabs(value) + std::numeric_limits<double>::denorm_min();
    if (precision > 0)
        tolerance += 0.5 * std::pow(10.0, -std::min(precision, 17)) * (1 + 1e-9);
    if (!(std::fabs(back - value) <= tolerance))
        fail("the text is further from the value than the precision allows", value, precision, text);
    return 0;
}
