/*
 * Converts positions to and from a 256-unit Mercator square, scales that square to pixels and
 * tiles, fits views to points and writes coordinates as text. toWorld and fromWorld hold the
 * projection itself; the pixel functions add only a factor of 2^zoom, and the tile functions
 * divide pixels by the tile size. Nothing is kept between calls.
 */
#include "mapview/projection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace trelvanto::mapview {

namespace {

constexpr double kWorldSize = kTileSize;
constexpr double kEarthCircumference = 40075016.685578488; // metres at the equator

// Writes |value| (finite, non-zero) rounded to 15 significant digits, without sign.
std::string magnitudeText(double value)
{
    char buf[64];
    // Fourteen decimals after the leading digit make 15 significant digits. 47.5 becomes
    // "4.75000000000000e+01", from which the steps below take the digits "475" and the exponent 1.
    auto const res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    std::string_view const sci(buf, static_cast<std::size_t>(res.ptr - buf));
    auto const ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c != '.')
            digits += c;
    int exponent = 0;
    auto expText = sci.substr(ePos + 1);
    // std::from_chars accepts a minus but no leading plus.
    if (!expText.empty() && expText.front() == '+')
        expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    if (std::fabs(value) < 0.0001) {
        std::string out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        return out + 'e' + std::to_string(exponent);
    }
    // For 0.05 the digits are "5" and the exponent is -2, so one zero goes between the point and
    // the digits.
    if (exponent < 0)
        return "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // With exponent 1 two digits stand before the point, so "475" becomes "47.5"; 100 has the
    // single digit "1" and is filled up with zeros.
    auto const intLen = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intLen)
        return digits + std::string(intLen - digits.size(), '0');
    return digits.substr(0, intLen) + '.' + digits.substr(intLen);
}

} // namespace

int clampZoom(int zoom)
{
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

double zoomScale(int zoom)
{
    return std::ldexp(1.0, zoom);
}

WorldPoint toWorld(TLatLng pos)
{
    // Without the clamp a pole would make siny 1 or -1 and the logarithm infinite. Longitude is
    // not wrapped: 190 gives an x of about 263, beyond the square's edge.
    double const lat = std::clamp(pos.Lat, -kMaxLatitude, kMaxLatitude);
    double const siny = std::sin(lat * std::numbers::pi / 180.0);
    return {kWorldSize * (0.5 + pos.Lng / 360.0),
        kWorldSize * (0.5 - std::log((1 + siny) / (1 - siny)) / (4 * std::numbers::pi))};
}

TLatLng fromWorld(WorldPoint p)
{
    double const lng = (p.x / kWorldSize - 0.5) * 360.0;
    double const n = std::numbers::pi * (1 - 2 * p.y / kWorldSize);
    double const lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return {lat, lng};
}

PixelPoint toPixel(TLatLng pos, int zoom)
{
    auto const w = toWorld(pos);
    double const s = zoomScale(zoom);
    return {w.x * s, w.y * s};
}

TLatLng fromPixel(PixelPoint p, int zoom)
{
    double const s = zoomScale(zoom);
    return fromWorld({p.x / s, p.y / s});
}

int wrapTileX(int x, int zoom)
{
    int const n = 1 << zoom;
    // In C++ the remainder of a negative number is not positive, hence the second step: at zoom 2,
    // column -1 gives -1, then 3. The shift needs a zoom from 0 to 30.
    return ((x % n) + n) % n;
}

TileXY tileAt(TLatLng pos, int zoom)
{
    auto const p = toPixel(pos, zoom);
    int const n = 1 << zoom;
    int const x = static_cast<int>(std::floor(p.x / kTileSize));
    // At the southern latitude limit the division can reach n, one row past the last, so the row
    // is clamped while the column wraps.
    int const y = std::clamp(static_cast<int>(std::floor(p.y / kTileSize)), 0, n - 1);
    return {wrapTileX(x, zoom), y, zoom};
}

TLatLng tileOrigin(TileXY tile)
{
    return fromPixel({double(tile.x) * kTileSize, double(tile.y) * kTileSize}, tile.zoom);
}

double metersPerPixel(double latitude, int zoom)
{
    // Mercator stretches the ground by 1 / cos(latitude), so a pixel covers less of it away from
    // the equator. At the equator and zoom 0 it covers about 156543 metres.
    return kEarthCircumference * std::cos(latitude * std::numbers::pi / 180.0) / (kTileSize * zoomScale(zoom));
}

std::optional<FitResult> fitBounds(
    std::span<TLatLng const> points, int viewWidth, int viewHeight, int padding, int maxZoom)
{
    double const roomX = viewWidth - 2.0 * padding;
    double const roomY = viewHeight - 2.0 * padding;
    if (points.empty() || roomX <= 0 || roomY <= 0)
        return std::nullopt;

    WorldPoint lo = toWorld(points.front());
    WorldPoint hi = lo;
    for (auto const& pos : points) {
        auto const w = toWorld(pos);
        lo = {std::min(lo.x, w.x), std::min(lo.y, w.y)};
        hi = {std::max(hi.x, w.x), std::max(hi.y, w.y)};
    }
    FitResult fit;
    // The middle is taken in world units, not degrees, so that the box is centred on screen
    // despite the stretching of latitudes.
    fit.center = fromWorld({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2});
    fit.zoom = kMinZoom;
    // The centre sits on a pixel boundary only approximately: keep one pixel of slack.
    for (int z = clampZoom(maxZoom); z > kMinZoom; --z) {
        // A box 10 units wide in 600 pixels of room needs 640 at zoom 6 and 320 at zoom 5, so 5 is
        // chosen. If no level fits, kMinZoom stands.
        double const s = zoomScale(z);
        if ((hi.x - lo.x) * s <= roomX - 1 && (hi.y - lo.y) * s <= roomY - 1) {
            fit.zoom = z;
            break;
        }
    }
    return fit;
}

namespace {

// One axis of panToContain: the shift of the view's start that brings [lo, hi] inside it.
double shiftToContain(double lo, double hi, double extent, double margin, bool keepHigh)
{
    // With extent 400 and margin 10, a box from 0 to 500 doesn't fit: keepHigh gives 500 - 390 =
    // 110, otherwise the result is -10.
    if (hi - lo > extent - 2 * margin)
        return keepHigh ? hi - (extent - margin) : lo - margin;
    if (lo < margin)
        return lo - margin;
    if (hi > extent - margin)
        return hi - (extent - margin);
    return 0.0;
}

} // namespace

QPointF panToContain(QRectF const& box, QSizeF const& view, double margin)
{
    return {shiftToContain(box.left(), box.right(), view.width(), margin, true),
        shiftToContain(box.top(), box.bottom(), view.height(), margin, false)};
}

std::string coordinateText(double value, int precision)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (precision > 0) {
        // Round through the decimal text so that 0.125 at two decimals is not lost to binary noise.
        char buf[512];
        auto const res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::min(precision, 17));
        if (res.ec == std::errc())
            std::from_chars(buf, res.ptr, value);
    }
    // Tested after rounding: a small value may have become zero, which magnitudeText can't take,
    // and negative zero loses its sign here.
    if (value == 0.0)
        return "0";
    std::string text = magnitudeText(value);
    return value < 0 ? '-' + text : text;
}

QString TLatLng::LatToStr(int precision) const
{
    return QString::fromStdString(coordinateText(Lat, precision));
}

QString TLatLng::LngToStr(int precision) const
{
    return QString::fromStdString(coordinateText(Lng, precision));
}

} // namespace trelvanto::mapview
