/*
 * Generates two GTFS feeds from fixed place tables and seeded random numbers, so repeated runs
 * give the same rows. The rail and coach writers turn their tables into line specs; the feed
 * builder makes of each one a dense shape per direction, sets stops along it and times a day of
 * trips over them. Rows go straight to the writer, whose files must be opened first, in the order
 * of the index enum, and committed last. The draws within a feed form one sequence, so adding or
 * removing one changes the lines after it.
 */
#include "regionfeeds.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>
#include <numbers>
#include <vector>

namespace trelvanto::benchmap {

namespace {

struct Point {
    double lat, lon;
};

struct Place {
    char const* name;
    Point at;
};

// Metres, taken as the same at any latitude; a degree of longitude shrinks with the cosine, to
// about 75,200 m at 47.5 degrees.
constexpr double kMetersPerDegreeLat = 111'320.0;

double metersPerDegreeLon(double lat)
{
    return kMetersPerDegreeLat * std::cos(lat * std::numbers::pi / 180.0);
}

double distance(Point a, Point b)
{
    double const dy = (b.lat - a.lat) * kMetersPerDegreeLat;
    // Taking the mean latitude makes the distance the same from a to b as from b to a. Treating
    // the ground as flat is close enough over the lengths used here.
    double const dx = (b.lon - a.lon) * metersPerDegreeLon((a.lat + b.lat) / 2);
    return std::hypot(dx, dy);
}

// The terminals and the towns the trains run to, roughly where they are.
constexpr Place kNyugati{"Budapest-Nyugati", {47.5106, 19.0565}};
constexpr Place kKeleti{"Budapest-Keleti", {47.5003, 19.0838}};
constexpr Place kDeli{"Budapest-Déli", {47.5003, 19.0245}};
constexpr Place kKelenfold{"Kelenföld", {47.4646, 19.0206}};
constexpr Place kFerencvaros{"Ferencváros", {47.4693, 19.0888}};
constexpr Place kKobanya{"Kőbánya-Kispest", {47.4616, 19.1480}};

// Each inner list is one line in running order, and its position gives the line its number.
// Kecskemét ends two of the lines: the same spelling is what makes them share one stop.
std::vector<std::vector<Place>> railLines()
{
    return {
        {kNyugati, {"Vác", {47.7752, 19.1306}}, {"Nagymaros", {47.7890, 18.9560}}, {"Szob", {47.8193, 18.8706}}},
        {kNyugati, kKobanya, {"Monor", {47.3500, 19.4380}}, {"Cegléd", {47.1745, 19.8013}},
            {"Nagykőrös", {47.0339, 19.7782}}, {"Kecskemét", {46.9125, 19.6934}}},
        {kKeleti, {"Gödöllő", {47.5961, 19.3548}}, {"Aszód", {47.6510, 19.4850}}, {"Hatvan", {47.6660, 19.6720}}},
        {kDeli, kKelenfold, {"Érd alsó", {47.3910, 18.9133}}, {"Martonvásár", {47.3160, 18.7889}},
            {"Székesfehérvár", {47.1798, 18.4124}}},
        {kNyugati, {"Pilisvörösvár", {47.6178, 18.9100}}, {"Piliscsaba", {47.6340, 18.8285}},
            {"Esztergom", {47.7851, 18.7410}}},
        {kKeleti, kKelenfold, {"Bicske", {47.4880, 18.6370}}, {"Tatabánya", {47.5840, 18.3950}}},
        {kFerencvaros, {"Soroksár", {47.4000, 19.1170}}, {"Kunszentmiklós-Tass", {47.0300, 19.1220}}},
        {kNyugati, kKobanya, {"Ócsa", {47.2990, 19.2270}}, {"Lajosmizse", {47.0250, 19.5620}},
            {"Kecskemét", {46.9125, 19.6934}}},
        {kKeleti, kKobanya, {"Üllő", {47.3870, 19.3480}}, {"Újszász", {47.2990, 20.0830}},
            {"Szolnok", {47.1805, 20.1932}}},
        {kNyugati, {"Veresegyház", {47.6580, 19.2650}}, {"Vácrátót", {47.7070, 19.2350}}},
        {kDeli, kKelenfold, {"Érd", {47.3780, 18.9000}}, {"Pusztaszabolcs", {47.1370, 18.7600}}},
        {kNyugati, {"Szentendre", {47.6690, 19.0760}}, {"Leányfalu", {47.7180, 19.0850}}},
    };
}

// Where the coach lines start: the towns, and Budapest's coach stations.
constexpr Place kHubs[] = {
    {"Vác", {47.7752, 19.1306}},
    {"Gödöllő", {47.5961, 19.3548}},
    {"Cegléd", {47.1745, 19.8013}},
    {"Kecskemét", {46.9125, 19.6934}},
    {"Székesfehérvár", {47.1798, 18.4124}},
    {"Érd", {47.3780, 18.9000}},
    {"Monor", {47.3500, 19.4380}},
    {"Dabas", {47.1850, 19.3110}},
    {"Ráckeve", {47.1610, 18.9440}},
    {"Szentendre", {47.6690, 19.0760}},
    {"Budapest, Népliget", {47.4760, 19.0990}},
    {"Budapest, Újpest-Városkapu", {47.5600, 19.0890}},
    {"Budapest, Árpád híd", {47.5350, 19.0530}},
};

// Holds the files of one feed with a text stream over each. The first error is kept and later ones
// are dropped, so a caller may go on to commit and learn there what went wrong.
class Writer {
public:
    explicit Writer(QString const& folder) : folder_(folder) {}

    bool open(char const* name, char const* header)
    {
        auto file = std::make_unique<QSaveFile>(folder_ + QLatin1Char('/') + QLatin1String(name));
        if (!file->open(QIODevice::WriteOnly))
            return fail(*file);
        files_.push_back(std::move(file));
        streams_.push_back(std::make_unique<QTextStream>(files_.back().get()));
        *streams_.back() << header << '\n';
        return true;
    }
    // Not checked: valid only once openFeed has succeeded, since a failed open leaves the later
    // indices without a stream.
    QTextStream& operator[](std::size_t i) { return *streams_[i]; }
    bool commit(QString& error)
    {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            // The stream buffers text of its own, so it has to be emptied into the file before the
            // commit; rows still in the buffer would otherwise miss the finished file.
            streams_[i]->flush();
            // QSaveFile writes to a temporary file and replaces the target only here. A failure
            // does not stop the loop: the remaining files are still committed.
            if (!files_[i]->commit())
                fail(*files_[i]);
        }
        error = error_;
        return error_.isEmpty();
    }
    QString const& error() const { return error_; }

private:
    // Returns false so that open can record the error and leave in one statement.
    bool fail(QSaveFile const& file)
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    QString folder_;
    std::vector<std::unique_ptr<QSaveFile>> files_;
    // Declared after the files so that it is destroyed before them: a stream flushes when it goes,
    // and needs its device alive.
    std::vector<std::unique_ptr<QTextStream>> streams_;
    QString error_;
};

// Indices into the writer's streams, so the order must match the open calls in openFeed; swapping
// two would send rows to the wrong file.
enum File : std::size_t { Agency, Calendar, Routes, Stops, Shapes, Trips, StopTimes };

// A course through the places, a point every `step` metres, bending gently between them as track
// and road do; shifted sideways by `side` metres, so that the two directions do not lie as one.
std::vector<Point> course(std::vector<Point> const& via, double step, double side, QRandomGenerator& rng)
{
    std::vector<Point> out;
    for (std::size_t i = 0; i + 1 < via.size(); ++i) {
        Point const a = via[i], b = via[i + 1];
        double const length = distance(a, b);
        // Rounding down makes the spacing at least the step: 1,000 m at a step of 35 gives 28
        // pieces of 35.7 m. The minimum of 1 keeps a short leg from dividing by zero below.
        int const n = std::max(1, int(length / step));
        // At most 4% of the leg to either side, so up to 400 m at the middle of a 10 km leg.
        double const bend = (rng.generateDouble() - 0.5) * 0.08 * length;
        double const wiggle = 10 + rng.generateDouble() * 20;
        // With the next line, the sideways direction, pointing right of travel. Reversing the
        // places turns it round, so the same positive side shifts the two directions apart.
        // Successive places must differ, as the length is the divisor.
        double const ny = -(b.lon - a.lon) * metersPerDegreeLon(a.lat) / length;
        double const nx = (b.lat - a.lat) * kMetersPerDegreeLat / length;
        // Later legs skip their first point, because the leg before has already ended at that
        // place.
        for (int k = i == 0 ? 0 : 1; k <= n; ++k) {
            double const t = double(k) / n;
            // In metres. The bend is zero at both ends of a leg but the wiggle is not, so a leg
            // may end about 36 m from its place: 6 of side and up to 30 of wiggle. stopsAlong
            // allows for this.
            double const off = side + bend * std::sin(t * std::numbers::pi) + wiggle * std::sin(t * length / 700.0);
            out.push_back({a.lat + (b.lat - a.lat) * t + ny * off / kMetersPerDegreeLat,
                a.lon + (b.lon - a.lon) * t + nx * off / metersPerDegreeLon(a.lat)});
        }
    }
    return out;
}

// One line in both directions. The places and their names run in parallel and must be equally
// long, with at least two entries; an empty name marks a place without one. Steps and stop spacing
// are in metres.
struct LineSpec {
    QString id, name;
    int routeType;
    std::vector<Point> via;
    std::vector<QString> viaNames;
    double shapeStep, stopEvery;
    int tripsPerDay;
    double speed; // m/s
};

class FeedBuilder {
public:
    FeedBuilder(Writer& w, QString agency) : w_(w), agency_(std::move(agency)) {}

    void line(LineSpec const& spec, QRandomGenerator& rng)
    {
        w_[Routes] << spec.id << ',' << agency_ << ',' << spec.name << ",," << spec.routeType << '\n';
        for (int dir = 0; dir < 2; ++dir) {
            std::vector<Point> via = spec.via;
            std::vector<QString> names = spec.viaNames;
            if (dir == 1) {
                std::reverse(via.begin(), via.end());
                std::reverse(names.begin(), names.end());
            }
            // Called anew for each direction, so the way back gets its own bends, not the mirror
            // of the way out.
            auto const points = course(via, spec.shapeStep, 6.0, rng);
            QString const shape = spec.id + QLatin1Char('_') + QString::number(dir);
            for (std::size_t i = 0; i < points.size(); ++i)
                w_[Shapes] << shape << ',' << QString::number(points[i].lat, 'f', 6) << ','
                           << QString::number(points[i].lon, 'f', 6) << ',' << i << '\n';
            // Worked out once per direction and shared by its trips, so the stops are written
            // once, not once per trip.
            auto const stops = stopsAlong(points, via, names, spec.stopEvery, shape);
            int const first = 5 * 3600, span = 18 * 3600;
            for (int t = 0; t < spec.tripsPerDay; ++t) {
                QString const trip = shape + QLatin1Char('_') + QString::number(t);
                w_[Trips] << spec.id << ",daily," << trip << ',' << names.back() << ',' << dir << ',' << shape << '\n';
                // Departures spread evenly over 18 hours from 05:00, the way back ten minutes
                // later: with 30 trips a day they are 36 minutes apart. The arithmetic is in
                // double, so counts that do not divide the span leave no drift.
                double clock = first + double(span) * t / spec.tripsPerDay + dir * 600;
                for (std::size_t s = 0; s < stops.size(); ++s) {
                    // Running time plus 30 seconds for the halt: 3,500 m at 22 m/s is 159 s, so
                    // 189 s in all. Arrival and departure are then written as the same moment.
                    if (s > 0)
                        clock += stops[s].fromLast / spec.speed + 30;
                    QString const hms = time(int(clock));
                    w_[StopTimes] << trip << ',' << hms << ',' << hms << ',' << stops[s].id << ',' << s + 1 << '\n';
                }
            }
        }
    }

private:
    struct StopOnCourse {
        QString id;
        // Metres along the shape since the stop before, not in a straight line; 0 for the first.
        double fromLast;
    };

    // Hours are not wrapped at midnight, as GTFS wants for a trip that runs into the next day:
    // 90,000 s gives 25:00:00.
    static QString time(int s)
    {
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600, 2, 10, QLatin1Char('0'))
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }

    QString stopAt(Point p, QString const& name)
    {
        // A named place is one stop for every line through it, as a station is.
        auto const found = named_.constFind(name);
        if (!name.isEmpty() && found != named_.constEnd())
            return *found;
        // Unique within this feed only; the other feed counts from s1 too. The first line to reach
        // a named place fixes its coordinates, and an unnamed place gets a new stop at each call.
        QString const id = QStringLiteral("s%1").arg(nextStop_++);
        w_[Stops] << id << ',' << (name.isEmpty() ? id : name) << ',' << QString::number(p.lat, 'f', 6) << ','
                  << QString::number(p.lon, 'f', 6) << '\n';
        if (!name.isEmpty())
            named_.insert(name, id);
        return id;
    }

    std::vector<StopOnCourse> stopsAlong(std::vector<Point> const& points, std::vector<Point> const& via,
        std::vector<QString> const& names, double every, QString const& shape)
    {
        std::vector<StopOnCourse> out;
        double run = 0, sinceStop = 0;
        // The place to be met next; places are matched strictly in order, and the first one is
        // already the opening stop.
        std::size_t nextVia = 1;
        out.push_back({stopAt(points.front(), names.front()), 0});
        for (std::size_t i = 1; i < points.size(); ++i) {
            double const d = distance(points[i - 1], points[i]);
            run += d;
            sinceStop += d;
            // The 80 m must stay above the distance by which course may miss a place. A place that
            // was missed would hold nextVia back, and the later ones would not be matched either.
            bool const atVia = nextVia < via.size() && distance(points[i], via[nextVia]) < 80;
            if (atVia || i + 1 == points.size()) {
                // Once the last place has been matched nextVia lies past the end, and the clamp
                // keeps the index on the last name.
                out.push_back({stopAt(points[i], names[std::min(nextVia, names.size() - 1)]), sinceStop});
                ++nextVia;
                sinceStop = 0;
            } else if (sinceStop >= every) {
                // The shape id and running count make the name unique, so these stops are not
                // merged with another line's or the other direction's.
                out.push_back({stopAt(points[i], QStringLiteral("%1 %2").arg(shape).arg(out.size())), sinceStop});
                sinceStop = 0;
            }
        }
        return out;
    }

    Writer& w_;
    QString agency_;
    QHash<QString, QString> named_;
    int nextStop_ = 1;
};

bool openFeed(Writer& w, QString const& agency, QString const& name)
{
    bool const ok = w.open("agency.txt", "agency_id,agency_name,agency_url,agency_timezone")
        && w.open("calendar.txt",
            "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_"
            "date,end_date")
        && w.open("routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type")
        && w.open("stops.txt", "stop_id,stop_name,stop_lat,stop_lon")
        && w.open("shapes.txt", "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence")
        && w.open("trips.txt", "route_id,service_id,trip_id,trip_headsign,direction_id,shape_id")
        && w.open("stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence");
    if (!ok)
        return false;
    // This id must equal the one given to the FeedBuilder, which writes it into the routes;
    // likewise "daily" below is the service its trips name.
    w[Agency] << agency << ',' << name << ",https://example.invalid,Europe/Budapest\n";
    w[Calendar] << "daily,1,1,1,1,1,1,1,20200101,20301231\n";
    return true;
}

bool writeRail(QString const& folder, QString& error)
{
    Writer w(folder);
    // After a failed open the error is already recorded, so commit returns false and hands it
    // over.
    if (!openFeed(w, QStringLiteral("rail"), QStringLiteral("Vasút")))
        return w.commit(error);
    FeedBuilder feed(w, QStringLiteral("rail"));
    QRandomGenerator rng(7);
    int n = 0;
    for (auto const& places : railLines()) {
        // Braced values are evaluated left to right, so n is raised before the later ones use it:
        // the first line is R1, S10, type 109, with 30 trips a day. Trips cycle through 30, 36, 42
        // and 24.
        LineSpec spec{QStringLiteral("R%1").arg(++n), QStringLiteral("S%1").arg(n * 10), n % 3 == 0 ? 2 : 109, {}, {},
            35, 3500, 24 + 6 * (n % 4), 22};
        for (auto const& p : places) {
            spec.via.push_back(p.at);
            spec.viaNames.push_back(QString::fromUtf8(p.name));
        }
        feed.line(spec, rng);
    }
    return w.commit(error);
}

bool writeCoach(QString const& folder, QString& error)
{
    Writer w(folder);
    if (!openFeed(w, QStringLiteral("coach"), QStringLiteral("Távolsági busz")))
        return w.commit(error);
    FeedBuilder feed(w, QStringLiteral("coach"));
    QRandomGenerator rng(11);
    int n = 0;
    for (auto const& hub : kHubs) {
        // 13 hubs with 24 lines each make 312 lines, C1 to C312.
        for (int k = 0; k < 24; ++k) {
            // Out to a village 8-55 km away, by way of two or three others.
            double const heading = rng.generateDouble() * 2 * std::numbers::pi;
            double const reach = 8000 + rng.generateDouble() * 47000;
            // Two or three legs, the last village included, so one or two places lie on the way.
            int const legs = 2 + int(rng.bounded(2));
            // The 0 trips a day is filled in below, before the line is written.
            LineSpec spec{QStringLiteral("C%1").arg(++n), QString::number(1000 + n), 3, {hub.at},
                {QString::fromUtf8(hub.name)}, 25, 1200, 0, 14};
            for (int l = 1; l <= legs; ++l) {
                // Each place strays up to 0.3 radians from the heading, while its distance grows
                // evenly: a reach of 30 km in three legs gives 10, 20 and 30 km.
                double const h = heading + (rng.generateDouble() - 0.5) * 0.6;
                double const r = reach * l / legs;
                spec.via.push_back({hub.at.lat + r * std::cos(h) / kMetersPerDegreeLat,
                    hub.at.lon + r * std::sin(h) / metersPerDegreeLon(hub.at.lat)});
                // Left empty, so stopAt uses the stop's id as its name.
                spec.viaNames.push_back(QString());
            }
            // Most lines run a few times a day; one in eight is a busy one.
            spec.tripsPerDay = k % 8 == 0 ? 30 + int(rng.bounded(30)) : 2 + int(rng.bounded(9));
            feed.line(spec, rng);
        }
    }
    return w.commit(error);
}

} // namespace

bool writeRegionFeeds(QString const& folder, QString& error)
{
    // Both folders are made before either feed is written; mkpath also succeeds when they exist.
    for (auto const* sub : {"rail", "coach"})
        if (!QDir(folder).mkpath(QLatin1String(sub))) {
            error = QStringLiteral("%1/%2: cannot be made").arg(folder, QLatin1String(sub));
            return false;
        }
    // The coach feed is written only if the rail feed succeeded, so the error is that of the first
    // to fail.
    return writeRail(folder + QStringLiteral("/rail"), error) && writeCoach(folder + QStringLiteral("/coach"), error);
}

} // namespace trelvanto::benchmap
