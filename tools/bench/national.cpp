/*
 * Builds a made-up feed of Hungary in memory, sized by the asked number of stop times, and writes
 * it out as GTFS text files. Villages go first, on a lattice, because the railways walk over it
 * and stop in them; town grids follow, and coach routes come last to fill what the budget has
 * left. Each step appends to shared lists of stops and patterns, and patterns become trips only
 * while writing. Layout and trip times draw from one seeded generator, so adding, dropping or
 * moving a draw changes what is generated after it.
 */
#include "national.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace trelvanto::bench {

namespace {

// The feed's own random numbers, so that the same size gives the same feed with any library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // n must be above 0. The result is 0 to n - 1, so below(21) - 10 runs from -10 to 10.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // Keeps the upper 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd: at
    // least 0 and below 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t state_;
};

// A file written through a large buffer; the first failure is kept and reported at close.
class Output {
public:
    // error is shared by the files of a feed and held by reference, so it has to outlive the
    // Output. If the file does not open, file_ stays null: later text is dropped at each flush,
    // and the caller learns of it through error.
    Output(std::filesystem::path const& p, std::string& error) : path_(p), error_(error)
    {
        file_ = std::fopen(p.c_str(), "wb");
        if (!file_)
            error_ = p.string() + ": " + std::strerror(errno);
        buffer_.reserve(1 << 20);
    }
    Output(Output const&) = delete;
    Output& operator=(Output const&) = delete;
    ~Output() { close(); }
    Output& operator<<(std::string_view s)
    {
        buffer_.append(s);
        if (buffer_.size() >= (1 << 20))
            flush();
        return *this;
    }
    // Two digits for each part, so t has to be from 0 to 359999. Hours run past 24 for trips that
    // go on after midnight, as GTFS wants: 91845 is written as 25:30:45.
    Output& time(int t)
    {
        char b[9];
        int const h = t / 3600, m = t / 60 % 60, s = t % 60;
        b[0] = static_cast<char>('0' + h / 10), b[1] = static_cast<char>('0' + h % 10), b[2] = ':';
        b[3] = static_cast<char>('0' + m / 10), b[4] = static_cast<char>('0' + m % 10), b[5] = ':';
        b[6] = static_cast<char>('0' + s / 10), b[7] = static_cast<char>('0' + s % 10), b[8] = 0;
        return *this << std::string_view(b, 8);
    }
    // A second call, such as the destructor's after an explicit one, finds no file and only
    // returns false. fclose can still fail on the last data, so its result counts too.
    bool close()
    {
        if (!file_)
            return false;
        flush();
        if (std::fclose(file_) != 0 && error_.empty())
            error_ = path_.string() + ": " + std::strerror(errno);
        file_ = nullptr;
        return error_.empty();
    }

private:
    // The buffer is emptied whether the write worked or not, so that memory does not grow after a
    // failure.
    void flush()
    {
        if (file_ && !buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()
            && error_.empty())
            error_ = path_.string() + ": " + std::strerror(errno);
        buffer_.clear();
    }
    std::filesystem::path path_;
    std::string& error_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
};

constexpr double pi = 3.141592653589793;
constexpr double metersPerDegree = 111'195.0;
// Hungary's extent, and the ellipse inside it that stands for the country.
constexpr double south = 45.75, north = 48.55, west = 16.15, east = 22.85;
constexpr double villageSpacingMeters = 4'500.0;
constexpr double cityStopSpacingMeters = 400.0;
constexpr int periods = 4; // quarters of 2026, each a timetable of its own

struct Position {
    double lat = 0, lon = 0;
};

// A degree of longitude shrinks with the cosine of the latitude: 400 m north is 0.0036 degrees,
// while 400 m east at latitude 47.5 is 0.0053.
Position offset(Position p, double northMeters, double eastMeters)
{
    return {p.lat + northMeters / metersPerDegree, p.lon + eastMeters / (metersPerDegree * std::cos(p.lat * pi / 180))};
}

// The day types of a period and their share of its weekday trips.
struct DayType {
    char const* code;
    double share;
};
// The order has to match the weekday rows in write, which are read by the same index. With 20
// weekday departures these shares give 20, 12 and 9 trips.
constexpr std::array<DayType, 3> dayTypes{{{"WD", 1.0}, {"SA", 0.6}, {"SU", 0.45}}};

// Seeds a generator of its own from the node number, so a settlement keeps its name whatever the
// feed's generator has drawn before. Kis, Bal, a and falva give Kisbalafalva. The numbers given to
// below must match the array sizes. Two nodes may get the same name; stops are told apart by
// index.
std::string settlementName(int node)
{
    static constexpr std::array<char const*, 24> heads{"Bal", "Csor", "Dor", "Fel", "Gyir", "Hat", "Ják", "Kál", "Lő",
        "Mez", "Nyír", "Or", "Pál", "Rác", "Sár", "Sző", "Tisza", "Ud", "Vár", "Zal", "Bakony", "Ecs", "Ig", "Mány"};
    static constexpr std::array<char const*, 6> middles{"a", "e", "o", "ö", "i", "u"};
    static constexpr std::array<char const*, 14> tails{"falva", "háza", "telek", "szeg", "egyháza", "vár", "hely",
        "keresztúr", "laka", "d", "s", "ny", "bánya", "szállás"};
    static constexpr std::array<char const*, 4> prefixes{"", "Kis", "Nagy", "Alsó"};
    Random r(static_cast<std::uint64_t>(node) * 7919 + 17);
    std::string name = prefixes[static_cast<std::size_t>(r.below(4))];
    std::string head = heads[static_cast<std::size_t>(r.below(24))];
    if (!name.empty())
        head[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(head[0])));
    name += head;
    name += middles[static_cast<std::size_t>(r.below(6))];
    name += tails[static_cast<std::size_t>(r.below(14))];
    return name;
}

// A route's stops in order, their running times, and how often it runs on a weekday.
struct Pattern {
    std::string id, shortName;
    int type = 3;
    std::vector<int> stops;         // indices into the feed's stops
    std::vector<int> secondsToNext; // one fewer than stops
    // Seconds after midnight at the first stop of the outward way, in ascending order; writeTrips
    // thins them by position for the other day types.
    std::vector<int> weekdayDepartures;
};

class NationalFeed {
public:
    explicit NationalFeed(std::size_t stopTimes) : budget_(stopTimes) {}

    bool write(std::filesystem::path const& folder, std::string& error);

private:
    struct Node {
        Position centre;
        std::string name;
        std::vector<int> stops; // along its main street
        int station = -1;
    };
    struct Town {
        char const* name;
        Position centre;
        int grid; // stops along each side
    };

    // Returns the index that patterns store and that is written as the stop id, after the letter
    // n. Stops must therefore not be reordered or removed once added.
    int addStop(std::string name, Position p)
    {
        stops_.push_back({std::move(name), p});
        return static_cast<int>(stops_.size()) - 1;
    }
    // Gives -1 both off the lattice and for a cell outside the ellipse, so callers can step over
    // the edge without a check of their own.
    int node(int row, int col) const
    {
        return row < 0 || col < 0 || row >= rows_ || col >= cols_
            ? -1
            : lattice_[static_cast<std::size_t>(row * cols_ + col)];
    }
    void buildVillages();
    void buildRailways();
    void buildTowns();
    void buildRuralRoutes();
    std::size_t stopTimesOf(Pattern const& p) const;
    void writeTrips(Pattern const& p, Output& trips, Output& times);

    std::size_t budget_;
    Random random_{20260610};
    struct StopRow {
        std::string name;
        Position p;
    };
    std::vector<StopRow> stops_;
    std::vector<Node> nodes_;
    std::vector<int> lattice_; // node index or -1, row by row
    int rows_ = 0, cols_ = 0;
    std::vector<Pattern> patterns_;
};

void NationalFeed::buildVillages()
{
    double const dLat = villageSpacingMeters / metersPerDegree;
    // Longitude steps are widened for latitude 47.2, near the middle of the extent, so that cells
    // are about square. The result is 70 rows and 113 columns. buildRailways works out the same
    // steps to find cells by position, so both have to change together.
    double const dLon = dLat / std::cos(47.2 * pi / 180);
    rows_ = static_cast<int>((north - south) / dLat) + 1;
    cols_ = static_cast<int>((east - west) / dLon) + 1;
    lattice_.assign(static_cast<std::size_t>(rows_ * cols_), -1);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < cols_; ++c) {
            // The middle of the cell, scaled to -1 to 1 on both axes. Cells outside the unit
            // circle, which is the ellipse on the map, get no village and stay -1.
            double const y = (r + 0.5) / rows_ * 2 - 1, x = (c + 0.5) / cols_ * 2 - 1;
            if (x * x + y * y > 1)
                continue;
            Position const centre{south + r * dLat + (random_.unit() - 0.5) * dLat * 0.4,
                west + c * dLon + (random_.unit() - 0.5) * dLon * 0.4};
            Node n{centre, settlementName(r * cols_ + c), {}, -1};
            static constexpr std::array<char const*, 5> streets{"fő tér", "iskola", "posta", "templom", "temető"};
            int const count = 2 + random_.below(3);
            for (int k = 0; k < count; ++k)
                n.stops.push_back(
                    addStop(n.name + ", " + streets[static_cast<std::size_t>(k)], offset(centre, 0, (k - 1) * 350.0)));
            lattice_[static_cast<std::size_t>(r * cols_ + c)] = static_cast<int>(nodes_.size());
            nodes_.push_back(std::move(n));
        }
}

// Lines from Budapest to the larger towns and a few across the country, stopping at every village
// they pass; trains as often as the stop-time budget allows.
void NationalFeed::buildRailways()
{
    // Rounds the position to a cell, then widens a square around it until a village turns up, at
    // most nine cells out. Without one it returns the rounded cell itself.
    auto const nodeNear = [&](Position p) {
        double const dLat = villageSpacingMeters / metersPerDegree;
        double const dLon = dLat / std::cos(47.2 * pi / 180);
        int r = static_cast<int>(std::lround((p.lat - south) / dLat)),
            c = static_cast<int>(std::lround((p.lon - west) / dLon));
        for (int ring = 0; ring < 10; ++ring)
            for (int dr = -ring; dr <= ring; ++dr)
                for (int dc = -ring; dc <= ring; ++dc)
                    if (int const n = node(r + dr, c + dc); n >= 0)
                        return std::pair{r + dr, c + dc};
        return std::pair{r, c};
    };
    static constexpr std::array<std::array<Position, 2>, 14> ends{{
        {{{47.4979, 19.0402}, {47.5316, 21.6273}}},
        {{{47.4979, 19.0402}, {46.2530, 20.1414}}},
        {{{47.4979, 19.0402}, {48.1035, 20.7784}}},
        {{{47.4979, 19.0402}, {46.0727, 18.2323}}},
        {{{47.4979, 19.0402}, {47.6875, 17.6504}}},
        {{{47.4979, 19.0402}, {47.2307, 16.6218}}},
        {{{47.4979, 19.0402}, {46.8964, 19.6897}}},
        {{{47.4979, 19.0402}, {47.9495, 21.7244}}},
        {{{47.4979, 19.0402}, {46.4590, 16.9897}}},
        {{{47.4979, 19.0402}, {48.2500, 19.0500}}},
        {{{46.2530, 20.1414}, {47.5316, 21.6273}}},
        {{{46.0727, 18.2323}, {46.2530, 20.1414}}},
        {{{47.6875, 17.6504}, {46.4590, 16.9897}}},
        {{{48.1035, 20.7784}, {47.9495, 21.7244}}},
    }};
    std::vector<Pattern> lines;
    std::size_t stations = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        auto [r, c] = nodeNear(ends[i][0]);
        auto const [tr, tc] = nodeNear(ends[i][1]);
        Pattern p{std::string("rail").append(std::to_string(i)), std::to_string(100 + 2 * i), 2, {}, {}, {}};
        // The walk ends because each step brings r, c or both one cell nearer to the target and
        // none goes past it. Cells without a village are crossed without a stop.
        while (true) {
            if (int const n = node(r, c); n >= 0) {
                auto& village = nodes_[static_cast<std::size_t>(n)];
                // The first line through a village makes its station, 250 m south of the centre;
                // later lines share it, so that lines meet at a common stop.
                if (village.station < 0)
                    village.station = addStop(village.name + ", vasútállomás", offset(village.centre, -250, 0));
                if (p.stops.empty() || p.stops.back() != village.station) {
                    if (!p.stops.empty())
                        p.secondsToNext.push_back(240 + random_.below(120));
                    p.stops.push_back(village.station);
                }
            }
            if (r == tr && c == tc)
                break;
            // Towards the far end, now and then a step aside as railways bend.
            int const dr = (tr > r) - (tr < r), dc = (tc > c) - (tc < c);
            if (random_.below(4) == 0 && dr != 0 && dc != 0)
                random_.below(2) ? r += dr : c += dc;
            else
                r += dr, c += dc;
        }
        stations += p.stops.size();
        lines.push_back(std::move(p));
    }
    // A tenth of the budget; both ways, every period, the day types' shares.
    double const perTrain = static_cast<double>(stations) * 2 * periods * (1.0 + 0.6 + 0.45);
    // perTrain is the stop times that one more departure on every line costs. With 1000 station
    // calls it is 16400, so a budget of 5 million gives 500000 / 16400, or 30 trains a day each
    // way. The clamp keeps at least 4, so a very small budget is exceeded.
    int const trains = std::clamp(static_cast<int>(static_cast<double>(budget_) * 0.10 / perTrain), 4, 60);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int const first = 4 * 3600 + 30 * 60 + static_cast<int>(i) * 97 % 1800;
        for (int k = 0; k < trains; ++k)
            lines[i].weekdayDepartures.push_back(first + k * (18 * 3600 / trains));
        patterns_.push_back(std::move(lines[i]));
    }
}

// Grid networks as in a city: a line along every row and every column of stops 400 m apart.
void NationalFeed::buildTowns()
{
    static constexpr std::array<Town, 10> towns{
        {{"Budapest", {47.4979, 19.0402}, 40}, {"Debrecen", {47.5316, 21.6273}, 20}, {"Szeged", {46.2530, 20.1414}, 18},
            {"Miskolc", {48.1035, 20.7784}, 18}, {"Pécs", {46.0727, 18.2323}, 16}, {"Győr", {47.6875, 17.6504}, 14},
            {"Kecskemét", {46.8964, 19.6897}, 12}, {"Nyíregyháza", {47.9495, 21.7244}, 12},
            {"Székesfehérvár", {47.1860, 18.4221}, 12}, {"Szombathely", {47.2307, 16.6218}, 10}}};
    // In a town of side g, 2g lines of g stops in both directions make 4g² calls for one trip
    // each, 14528 over these towns. With a budget of 10 million, 3 million / 119130 gives 25 trips
    // per line.
    double cells = 0;
    for (auto const& t : towns)
        cells += 4.0 * t.grid * t.grid;
    double const perTrip = cells * periods * (1.0 + 0.6 + 0.45);
    int const trips = std::clamp(static_cast<int>(static_cast<double>(budget_) * 0.30 / perTrip), 2, 150);
    for (std::size_t t = 0; t < towns.size(); ++t) {
        auto const& town = towns[t];
        int const g = town.grid;
        // The south-west corner. Every stop is measured from it, and its latitude alone sets the
        // east-west scale, so each column keeps one longitude.
        Position const corner = offset(town.centre, -g * cityStopSpacingMeters / 2, -g * cityStopSpacingMeters / 2);
        auto const first = static_cast<int>(stops_.size());
        for (int y = 0; y < g; ++y)
            for (int x = 0; x < g; ++x)
                addStop(std::string(town.name) + ", " + std::to_string(y + 1) + ". utca / " + std::to_string(x + 1)
                        + ". sor",
                    offset(corner, y * cityStopSpacingMeters, x * cityStopSpacingMeters));
        for (int line = 0; line < 2 * g; ++line) {
            bool const row = line < g;
            int const index = line % g;
            Pattern p{std::string("t").append(std::to_string(t)).append("_").append(std::to_string(line)),
                std::to_string(line + 1), row ? 3 : 0, {}, {}, {}};
            for (int k = 0; k < g; ++k)
                p.stops.push_back(first + (row ? index * g + k : k * g + index));
            p.secondsToNext.assign(static_cast<std::size_t>(g - 1), 90);
            int const shift = line * 37 % 300;
            for (int k = 0; k < trips; ++k)
                p.weekdayDepartures.push_back(5 * 3600 + shift + 19 * 3600 * k / trips);
            patterns_.push_back(std::move(p));
        }
    }
}

// Coaches from district towns out through the villages: a walk over the lattice that keeps its
// heading, stopping at one or two stops of each village, a few times a day.
void NationalFeed::buildRuralRoutes()
{
    std::vector<std::pair<int, int>> hubs;
    for (int r = 2; r < rows_; r += 5)
        for (int c = 2; c < cols_; c += 5)
            if (node(r, c) >= 0)
                hubs.emplace_back(r, c);
    // Railways and towns are already in patterns_, so coaches get only the rest of the budget. The
    // last route added may go beyond it.
    std::size_t used = 0;
    for (auto const& p : patterns_)
        used += stopTimesOf(p);
    int number = 0;
    while (used < budget_ && !hubs.empty()) {
        auto [r, c] = hubs[static_cast<std::size_t>(random_.below(static_cast<int>(hubs.size())))];
        Pattern p{std::string("b").append(std::to_string(number)), std::to_string(1000 + number), 3, {}, {}, {}};
        ++number;
        int dr = random_.below(3) - 1, dc = random_.below(3) - 1;
        if (dr == 0 && dc == 0)
            dc = 1;
        std::vector<int> visited;
        int const villages = 6 + random_.below(14);
        for (int v = 0; v < villages; ++v) {
            int const n = node(r, c);
            // A route ends at the edge of the country or where it would come back to a village it
            // has served.
            if (n < 0 || std::find(visited.begin(), visited.end(), n) != visited.end())
                break;
            visited.push_back(n);
            auto const& village = nodes_[static_cast<std::size_t>(n)];
            int const take = std::min<int>(1 + random_.below(2), static_cast<int>(village.stops.size()));
            int const from = random_.below(static_cast<int>(village.stops.size()) - take + 1);
            for (int k = 0; k < take; ++k) {
                if (!p.stops.empty())
                    p.secondsToNext.push_back(k == 0 ? 300 + random_.below(300) : 60);
                p.stops.push_back(village.stops[static_cast<std::size_t>(from + k)]);
            }
            // In an assignment the right side is evaluated first, so the new value is drawn before
            // the choice between dr and dc. Drawing them the other way round would change the
            // feed.
            if (random_.below(3) == 0)
                (random_.below(2) ? dr : dc) = random_.below(3) - 1;
            if (dr == 0 && dc == 0)
                dr = 1;
            r += dr, c += dc;
        }
        // Walks of fewer than 4 stops are dropped and do not count as used, but their number is
        // spent: ids can have gaps and do not repeat.
        if (p.stops.size() < 4)
            continue;
        int const trips = 2 + random_.below(9);
        for (int k = 0; k < trips; ++k)
            p.weekdayDepartures.push_back(5 * 3600 + random_.below(16 * 3600) / 60 * 60);
        // Sorted because writeTrips picks the departures of the other day types in even steps
        // through the list.
        std::sort(p.weekdayDepartures.begin(), p.weekdayDepartures.end());
        used += stopTimesOf(p);
        patterns_.push_back(std::move(p));
    }
}

// Has to count what writeTrips writes, or the coach routes would stop short of the budget or
// overrun it. With 20 departures and 10 stops, 20 + 12 + 9 = 41 trips each way and period, times
// 2, 4 and 10, make 3280.
std::size_t NationalFeed::stopTimesOf(Pattern const& p) const
{
    std::size_t perDirection = 0;
    for (auto const& d : dayTypes)
        perDirection += static_cast<std::size_t>(std::max(1.0, std::round(p.weekdayDepartures.size() * d.share)));
    return perDirection * 2 * periods * p.stops.size();
}

// Both ways, every period and day type. A trip keeps its time from the period before three
// times in four, and otherwise moves by up to ten minutes.
void NationalFeed::writeTrips(Pattern const& p, Output& trips, Output& times)
{
    for (int way = 0; way < 2; ++way) {
        // Stops and gaps are turned round together, so that gaps[s] still leads from stops[s] to
        // stops[s + 1].
        std::vector<int> stops = p.stops, gaps = p.secondsToNext;
        if (way == 1)
            std::reverse(stops.begin(), stops.end()), std::reverse(gaps.begin(), gaps.end());
        for (auto const& day : dayTypes) {
            auto const count = static_cast<std::size_t>(
                std::max(1.0, std::round(static_cast<double>(p.weekdayDepartures.size()) * day.share)));
            std::vector<int> departures;
            // Even steps through the weekday list: 9 of 20 take the indices 0, 2, 4, 6, 8, 11, 13,
            // 15 and 17. The way back starts half an hour later.
            for (std::size_t k = 0; k < count; ++k)
                departures.push_back(p.weekdayDepartures[k * p.weekdayDepartures.size() / count] + way * 1800);
            // departures lives outside this loop, so a shift made in one period carries over to
            // the next. A shifted trip leaves at 04:00 at the earliest.
            for (int period = 1; period <= periods; ++period) {
                if (period > 1)
                    for (auto& d : departures)
                        if (random_.below(4) == 0)
                            d = std::max(4 * 3600, d + (random_.below(21) - 10) * 60);
                std::string const service = std::string("P").append(std::to_string(period)).append(day.code);
                for (std::size_t k = 0; k < departures.size(); ++k) {
                    std::string const trip = p.id + (way ? "b" : "a") + service + "_" + std::to_string(k);
                    // Quoted because stop names contain commas. stops is already turned round for
                    // the way back, so its last entry is the right destination.
                    trips << p.id << "," << service << "," << trip << ","
                          << "\"" << stops_[static_cast<std::size_t>(stops.back())].name << "\"\n";
                    int clock = departures[k];
                    for (std::size_t s = 0; s < stops.size(); ++s) {
                        times << trip << ",";
                        times.time(clock) << ",";
                        // Trains stand 60 s at stops between the ends: arriving at 10:00:00 with a
                        // gap of 300 s, a train leaves at 10:01:00 and reaches the next stop at
                        // 10:06:00.
                        int const dwell = p.type == 2 && s > 0 && s + 1 < stops.size() ? 60 : 0;
                        times.time(clock + dwell)
                            << ","
                            << "n" << std::to_string(stops[s]) << "," << std::to_string(s) << "\n";
                        if (s < gaps.size())
                            clock += dwell + gaps[s];
                    }
                }
            }
        }
    }
}

bool NationalFeed::write(std::filesystem::path const& folder, std::string& error)
{
    buildVillages();
    buildRailways();
    buildTowns();
    buildRuralRoutes();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return false;
    }
    {
        // The Outputs live in a block of their own so that their destructors write the last
        // buffers before error is tested; a failure there would otherwise be missed.
        Output agency(folder / "agency.txt", error);
        agency << "agency_id,agency_name,agency_url,agency_timezone\n"
               << "A,Synthetic national,http://example.org,Europe/Budapest\n";
        Output calendar(folder / "calendar.txt", error);
        calendar << "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n";
        // The periods meet without a gap or an overlap, so a day of 2026 falls into one of them.
        // The service ids below must be put together as in writeTrips.
        static constexpr std::array<std::array<char const*, 2>, periods> bounds{
            {{"20260101", "20260331"}, {"20260401", "20260630"}, {"20260701", "20260930"}, {"20261001", "20261231"}}};
        static constexpr std::array<char const*, 3> weekdays{"1,1,1,1,1,0,0", "0,0,0,0,0,1,0", "0,0,0,0,0,0,1"};
        for (int period = 1; period <= periods; ++period)
            for (std::size_t d = 0; d < dayTypes.size(); ++d)
                calendar << "P" << std::to_string(period) << dayTypes[d].code << "," << weekdays[d] << ","
                         << bounds[static_cast<std::size_t>(period - 1)][0] << ","
                         << bounds[static_cast<std::size_t>(period - 1)][1] << "\n";
        Output stops(folder / "stops.txt", error);
        stops << "stop_id,stop_name,stop_lat,stop_lon\n";
        for (std::size_t s = 0; s < stops_.size(); ++s) {
            char buf[64];
            std::snprintf(buf, sizeof buf, ",%.6f,%.6f\n", stops_[s].p.lat, stops_[s].p.lon);
            stops << "n" << std::to_string(s) << ",\"" << stops_[s].name << "\"" << buf;
        }
        Output routes(folder / "routes.txt", error);
        routes << "route_id,agency_id,route_short_name,route_type\n";
        for (auto const& p : patterns_)
            routes << p.id << ",A," << p.shortName << "," << std::to_string(p.type) << "\n";
        Output trips(folder / "trips.txt", error);
        trips << "route_id,service_id,trip_id,trip_headsign\n";
        Output times(folder / "stop_times.txt", error);
        times << "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
        for (auto const& p : patterns_)
            writeTrips(p, trips, times);
    }
    return error.empty();
}

} // namespace

// A fresh NationalFeed for each call, as building appends to its lists and its generator has to
// begin at the same seed.
bool writeNationalFeed(std::size_t stopTimes, std::filesystem::path const& folder, std::string& error)
{
    return NationalFeed(stopTimes).write(folder, error);
}

} // namespace trelvanto::bench
