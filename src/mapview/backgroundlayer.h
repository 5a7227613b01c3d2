#pragma once
// The offline background (the river, the transit lines and stops) as a picture of its own. A
// whole city's lines take the painter far longer than a frame to stroke, so the canvas keeps the
// last picture and draws from it; a picture that is slow to make is made on a worker thread while
// the last one, moved and scaled to the new view, stands in for it.

#include "mapview/projection.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPolygonF>
#include <QRect>
#include <QThreadPool>

#include <memory>
#include <vector>

class QPainter;

namespace trelvanto::mapview {

// What the background shows, in world coordinates; never changed once made, so that a worker may
// draw it while the canvas gets the next one.
struct BackgroundScene {
    struct Line {
        QColor color;
        std::vector<WorldPoint> points;
        double width = 2.0;
        int fromZoom = 0;             // not drawn at lower zoom levels
        QRectF bounds{};              // of the points (worldBounds); a null one is not known
        std::vector<QRectF> pieces{}; // pieceBounds of the points; empty when not known
    };
    std::vector<Line> river; // widths in metres on the ground
    std::vector<Line> lines;
    std::vector<WorldPoint> stops;
    QColor stopColor;
};

// Points in the world as pixels of a view whose top-left corner is origin (pixels at zoom); the
// thinned form drops points within a fraction of a pixel of the last one kept, so that a long line
// seen from afar draws the same with far fewer vertices.
QPolygonF screenPolygon(std::vector<WorldPoint> const& points, PixelPoint origin, int zoom);
QPolygonF thinnedScreenPolygon(std::vector<WorldPoint> const& points, PixelPoint origin, int zoom);
// The smallest rectangle that holds the points, in world coordinates.
QRectF worldBounds(std::vector<WorldPoint> const& points);
// The bounds of the line's stretches of kPiecePoints segments, in world coordinates: the k-th holds
// points k * kPiecePoints to (k + 1) * kPiecePoints, the last of them shared with the next.
constexpr std::size_t kPiecePoints = 32;
std::vector<QRectF> pieceBounds(std::vector<WorldPoint> const& points);
// The runs of a line that pass through view, each a polyline of its own, simplified to within a
// third of a pixel. With the line's pieceBounds, the stretches that lie outside the view are passed
// over whole.
void visibleRuns(std::vector<WorldPoint> const& points, PixelPoint origin, int zoom, QRectF const& view,
    std::vector<QPolygonF>& runs, std::vector<QRectF> const& pieces = {});

// Draws the scene's view over a background of fill, with its top-left corner at origin (pixels at
// zoom). Faded: the lines step back to a pale grey, as they do while a route is shown.
void paintScene(
    QPainter& p, BackgroundScene const& scene, QSize size, PixelPoint origin, int zoom, bool faded, QColor fill);
// The transit lines alone, as drawn over under; an invalid under (tiles) fades them by transparency.
void paintSceneLines(
    QPainter& p, BackgroundScene const& scene, PixelPoint origin, int zoom, bool faded, QColor under = {});

class BackgroundLayer : public QObject {
    Q_OBJECT
public:
    explicit BackgroundLayer(QObject* parent = nullptr);
    ~BackgroundLayer() override;

    // Draws the view (size at origin, pixels at zoom) of the scene over a background of fill. A
    // picture that shows it is drawn from; one that is quick to make is made at once; else the
    // last picture stands in and updated() follows when the right one is ready.
    void paint(QPainter& p, std::shared_ptr<BackgroundScene const> const& scene, QSize size, PixelPoint origin,
        int zoom, bool faded, QColor fill);

    // A picture that took at most this long the last time is made at once, in the paint that needs
    // it; the default leaves a frame's time for the rest of the map.
    void setAtOnceBudget(double ms) { atOnceMs_ = ms; }
    // Room drawn around the view, so that a short pan needs no new picture.
    static constexpr int kMargin = 160;

signals:
    void updated();

private:
    struct Key {
        BackgroundScene const* scene = nullptr;
        int zoom = -1;
        bool faded = false;
        QColor fill;
        bool operator==(Key const&) const = default;
    };
    struct Picture {
        Key key;
        QRect world; // the pixels at key.zoom that the image shows
        QImage image;
    };
    // Draws into buffer when it has the size, so that each new picture does not take fresh memory.
    static Picture render(BackgroundScene const& scene, Key key, QRect world, QImage buffer);
    QImage takeBuffer();
    void drawStandIn(QPainter& p, QSize size, PixelPoint origin, int zoom) const;

    Picture picture_;
    QImage spare_;                                        // the picture before the last one, to draw the next one into
    std::shared_ptr<BackgroundScene const> pictureScene_; // keeps picture_.key.scene alive
    double costMs_ = 0;
    double atOnceMs_ = 6.0;
    // The picture asked of the worker last; an older one that arrives is dropped.
    unsigned generation_ = 0;
    Key pendingKey_;
    QRect pendingWorld_;
    bool pending_ = false;
    QThreadPool pool_;
};

} // namespace trelvanto::mapview
