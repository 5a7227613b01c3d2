#include "mapview/backgroundlayer.h"

#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace trelvanto::mapview {

namespace {

constexpr double kBudapestLatitude = 47.5;
// Below a street's view a whole city's stops are a carpet of rings that hides the lines.
constexpr int kStopsFromZoom = 15;
constexpr int kFadedLineAlpha = 140;
// How far a line drawn from its simplified points may stray: never a visible difference.
constexpr double kTolerance = 0.3;

} // namespace

QPolygonF screenPolygon(std::vector<WorldPoint> const& points, PixelPoint origin, int zoom)
{
    double const s = zoomScale(zoom);
    QPolygonF poly;
    poly.reserve(qsizetype(points.size()));
    for (auto const& w : points)
        poly << QPointF(w.x * s - origin.x, w.y * s - origin.y);
    return poly;
}

QPolygonF thinnedScreenPolygon(std::vector<WorldPoint> const& points, PixelPoint origin, int zoom)
{
    constexpr double kMinStep = 0.75;
    double const s = zoomScale(zoom);
    QPolygonF poly;
    poly.reserve(qsizetype(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        QPointF const pt(points[i].x * s - origin.x, points[i].y * s - origin.y);
        if (!poly.isEmpty() && i + 1 < points.size() && std::abs(pt.x() - poly.back().x()) < kMinStep
            && std::abs(pt.y() - poly.back().y()) < kMinStep)
            continue;
        poly << pt;
    }
    return poly;
}

namespace {

// Over tiles (under unknown) a faded line is half transparent; over the plain fill it is drawn
// opaque in the colour it would have there, as a translucent stroke costs the painter several times
// an opaque one.
QColor lineColor(QColor color, bool faded, QColor under)
{
    if (!faded)
        return color;
    // A route drawn over a line of its own colour (a red route along metro M2) would vanish into
    // it: while a route is shown, the lines step back to a pale grey.
    int const grey = (qGray(color.rgb()) + 2 * 255) / 3;
    if (!under.isValid())
        return QColor(grey, grey, grey, kFadedLineAlpha);
    auto const mix
        = [](int over, int below) { return (over * kFadedLineAlpha + below * (255 - kFadedLineAlpha)) / 255; };
    return QColor(mix(grey, under.red()), mix(grey, under.green()), mix(grey, under.blue()));
}

// Douglas-Peucker: the fewest points that keep the course within tolerance pixels of where it was.
void simplify(QPolygonF& run, double tolerance)
{
    if (run.size() < 3)
        return;
    std::vector<char> keep(std::size_t(run.size()), 0);
    keep.front() = keep.back() = 1;
    std::vector<std::pair<qsizetype, qsizetype>> stack{{0, run.size() - 1}};
    double const tol2 = tolerance * tolerance;
    while (!stack.empty()) {
        auto const [a, b] = stack.back();
        stack.pop_back();
        QPointF const pa = run[a], d = run[b] - pa;
        double const len2 = d.x() * d.x() + d.y() * d.y();
        double worst = -1;
        qsizetype at = -1;
        for (qsizetype i = a + 1; i < b; ++i) {
            QPointF const v = run[i] - pa;
            double dist2;
            if (len2 == 0)
                dist2 = v.x() * v.x() + v.y() * v.y();
            else {
                double const cross = v.x() * d.y() - v.y() * d.x();
                dist2 = cross * cross / len2;
            }
            if (dist2 > worst) {
                worst = dist2;
                at = i;
            }
        }
        if (at >= 0 && worst > tol2) {
            keep[std::size_t(at)] = 1;
            stack.push_back({a, at});
            stack.push_back({at, b});
        }
    }
    qsizetype n = 0;
    for (qsizetype i = 0; i < run.size(); ++i)
        if (keep[std::size_t(i)])
            run[n++] = run[i];
    run.resize(n);
}

} // namespace

QRectF worldBounds(std::vector<WorldPoint> const& points)
{
    if (points.empty())
        return {};
    double x0 = points.front().x, x1 = x0, y0 = points.front().y, y1 = y0;
    for (auto const& w : points) {
        x0 = std::min(x0, w.x);
        x1 = std::max(x1, w.x);
        y0 = std::min(y0, w.y);
        y1 = std::max(y1, w.y);
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

std::vector<QRectF> pieceBounds(std::vector<WorldPoint> const& points)
{
    std::vector<QRectF> pieces;
    for (std::size_t first = 0; first + 1 < points.size(); first += kPiecePoints) {
        std::size_t const end = std::min(first + kPiecePoints, points.size() - 1);
        double x0 = points[first].x, x1 = x0, y0 = points[first].y, y1 = y0;
        for (std::size_t i = first + 1; i <= end; ++i) {
            x0 = std::min(x0, points[i].x);
            x1 = std::max(x1, points[i].x);
            y0 = std::min(y0, points[i].y);
            y1 = std::max(y1, points[i].y);
        }
        pieces.emplace_back(QPointF(x0, y0), QPointF(x1, y1));
    }
    return pieces;
}

void visibleRuns(std::vector<WorldPoint> const& points, PixelPoint origin, int zoom, QRectF const& view,
    std::vector<QPolygonF>& runs, std::vector<QRectF> const& pieces)
{
    constexpr double kMinStep = 0.75;
    double const s = zoomScale(zoom);
    runs.clear();
    bool open = false; // the last segment was seen: runs.back() goes on
    QPointF last;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // A stretch that begins at the last point and lies wholly outside the view adds nothing.
        if (std::size_t const piece = (i - 1) / kPiecePoints;
            i > 0 && (i - 1) % kPiecePoints == 0 && piece < pieces.size()) {
            QRectF const& b = pieces[piece];
            if (b.right() * s - origin.x < view.left() || b.left() * s - origin.x > view.right()
                || b.bottom() * s - origin.y < view.top() || b.top() * s - origin.y > view.bottom()) {
                i = std::min(i - 1 + kPiecePoints, points.size() - 1);
                last = QPointF(points[i].x * s - origin.x, points[i].y * s - origin.y);
                open = false;
                continue;
            }
        }
        QPointF const pt(points[i].x * s - origin.x, points[i].y * s - origin.y);
        if (i > 0) {
            bool const seen = std::max(last.x(), pt.x()) >= view.left() && std::min(last.x(), pt.x()) <= view.right()
                && std::max(last.y(), pt.y()) >= view.top() && std::min(last.y(), pt.y()) <= view.bottom();
            if (!seen)
                open = false;
            else if (!open) {
                runs.emplace_back() << last << pt;
                open = true;
            } else if (i + 1 == points.size() || std::abs(pt.x() - runs.back().back().x()) >= kMinStep
                || std::abs(pt.y() - runs.back().back().y()) >= kMinStep)
                runs.back() << pt;
            else
                continue; // within a fraction of a pixel of the last point kept: last stays that one
        }
        last = pt;
    }
    // A line seen from afar bends far less than its points do: its strokes' joins, not its pixels,
    // take the painter's time.
    for (auto& r : runs)
        simplify(r, kTolerance);
}

void paintSceneLines(QPainter& p, BackgroundScene const& scene, PixelPoint origin, int zoom, bool faded, QColor under)
{
    // The parts of a city's lines far from the view cost the painter dearly to clip away: only the
    // runs of a line within the view are handed to it.
    QRectF const view = QRectF(p.window()).adjusted(-4, -4, 4, 4);
    std::vector<QPolygonF> runs;
    for (auto const& line : scene.lines) {
        if (zoom < line.fromZoom)
            continue;
        // Most of a region's lines lie wholly outside a city's view: not a point of theirs is looked at.
        if (!line.bounds.isNull()) {
            double const s = zoomScale(zoom);
            QRectF const seen(line.bounds.x() * s - origin.x - line.width, line.bounds.y() * s - origin.y - line.width,
                line.bounds.width() * s + 2 * line.width, line.bounds.height() * s + 2 * line.width);
            if (!seen.intersects(view))
                continue;
        }
        visibleRuns(line.points, origin, zoom, view, runs, line.pieces);
        if (runs.empty())
            continue;
        // Where stops are drawn the lines grow to meet them; a hairline stays one, as the painter
        // draws it several times faster than any wider line.
        double const width = line.width > 1 && zoom >= kStopsFromZoom ? line.width + 1 : line.width;
        p.setPen(QPen(lineColor(line.color, faded, under), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (auto const& run : runs)
            p.drawPolyline(run);
    }
}

void paintScene(
    QPainter& p, BackgroundScene const& scene, QSize size, PixelPoint origin, int zoom, bool faded, QColor fill)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    double const mpp = metersPerPixel(kBudapestLatitude, zoom);
    for (auto const& water : scene.river) {
        double const width = std::clamp(water.width / mpp, 2.0, 2.0 * std::max(size.width(), size.height()));
        p.setPen(QPen(water.color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(screenPolygon(water.points, origin, zoom));
    }
    paintSceneLines(p, scene, origin, zoom, faded, fill);
    if (zoom >= kStopsFromZoom && !scene.stops.empty()) {
        p.setPen(QPen(scene.stopColor, 1));
        p.setBrush(Qt::white);
        QRectF const view(0, 0, size.width(), size.height());
        for (QPointF const& pt : screenPolygon(scene.stops, origin, zoom))
            if (view.contains(pt))
                p.drawEllipse(pt, 3, 3);
    }
    p.restore();
}

BackgroundLayer::BackgroundLayer(QObject* parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
}

BackgroundLayer::~BackgroundLayer()
{
    // A picture under way finishes first; it reports to nothing once this is gone.
    pool_.clear();
    pool_.waitForDone();
}

BackgroundLayer::Picture BackgroundLayer::render(BackgroundScene const& scene, Key key, QRect world, QImage buffer)
{
    if (buffer.size() != world.size())
        buffer = QImage(world.size(), QImage::Format_ARGB32_Premultiplied);
    Picture out{key, world, std::move(buffer)};
    out.image.fill(key.fill);
    QPainter p(&out.image);
    paintScene(p, scene, world.size(), PixelPoint{double(world.x()), double(world.y())}, key.zoom, key.faded, key.fill);
    return out;
}

void BackgroundLayer::paint(QPainter& p, std::shared_ptr<BackgroundScene const> const& scene, QSize size,
    PixelPoint origin, int zoom, bool faded, QColor fill)
{
    if (!scene || size.isEmpty())
        return;
    Key const key{scene.get(), zoom, faded, fill};
    // The view's pixels at zoom; the canvas places its view on whole pixels.
    QRect const view(int(std::floor(origin.x)), int(std::floor(origin.y)), size.width(), size.height());
    auto const draw
        = [&] { p.drawImage(QPointF(picture_.world.x() - origin.x, picture_.world.y() - origin.y), picture_.image); };
    if (picture_.key == key && picture_.world.contains(view)) {
        draw();
        return;
    }
    QRect const wanted = view.adjusted(-kMargin, -kMargin, kMargin, kMargin);
    if (picture_.image.isNull() || costMs_ <= atOnceMs_) {
        QElapsedTimer clock;
        clock.start();
        auto picture = render(*scene, key, wanted, takeBuffer());
        spare_ = std::exchange(picture_.image, {});
        picture_ = std::move(picture);
        pictureScene_ = scene;
        costMs_ = double(clock.nsecsElapsed()) / 1e6;
        draw();
        return;
    }
    drawStandIn(p, size, origin, zoom);
    if (pending_ && pendingKey_ == key && pendingWorld_.contains(view))
        return;
    pending_ = true;
    pendingKey_ = key;
    pendingWorld_ = wanted;
    unsigned const generation = ++generation_;
    pool_.clear(); // a picture asked for and not yet begun is no longer wanted
    // The layer outlives the work (its destructor waits for it); a reply still queued when it goes
    // is dropped with it.
    pool_.start([this, scene, key, wanted, generation, buffer = takeBuffer()]() mutable {
        QElapsedTimer clock;
        clock.start();
        auto picture = std::make_shared<Picture>(render(*scene, key, wanted, std::move(buffer)));
        double const cost = double(clock.nsecsElapsed()) / 1e6;
        QMetaObject::invokeMethod(
            this,
            [this, scene, picture, cost, generation] {
                if (generation != generation_)
                    return;
                pending_ = false;
                spare_ = std::exchange(picture_.image, {});
                picture_ = std::move(*picture);
                pictureScene_ = scene;
                costMs_ = cost;
                emit updated();
            },
            Qt::QueuedConnection);
    });
}

QImage BackgroundLayer::takeBuffer()
{
    return std::exchange(spare_, {});
}

// The last picture, moved and scaled to the view, until the right one is ready.
void BackgroundLayer::drawStandIn(QPainter& p, QSize size, PixelPoint origin, int zoom) const
{
    double const scale = zoomScale(zoom - picture_.key.zoom);
    QRectF const target(picture_.world.x() * scale - origin.x, picture_.world.y() * scale - origin.y,
        picture_.world.width() * scale, picture_.world.height() * scale);
    if (!target.intersects(QRectF(0, 0, size.width(), size.height())))
        return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, picture_.image);
    p.restore();
}

} // namespace trelvanto::mapview
