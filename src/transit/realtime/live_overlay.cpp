/*
 * Ties a realtime feed to the timetable and answers lookups on the result. Building it drops or
 * counts what matches no trip, running date or stop, then lays the predicted times and marks of
 * the other runs end to end in two parallel arrays, where a run holds the offset of its first
 * stop. Runs and the vehicle index are sorted afterwards, since the lookups find them by
 * bisection. Alerts are kept whole and matched to a journey on request. Feed moments are POSIX
 * seconds, while trip times count from the origin of their service date, which the caller supplies
 * as a function.
 */
#include "transit/realtime/live_overlay.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>

namespace trelvanto::transit {
namespace {

using StopRelationship = LiveStopUpdate::Relationship;

// The stop is the one of that id, or a platform of the station of that id.
bool goesBy(Timetable const& tt, StopIdx s, std::string_view id)
{
    // A station's id matches each of its platforms, but a platform's id matches neither its
    // station nor its neighbours. The parent is looked up only when valid, as a stop may have
    // none.
    auto const& stop = tt.stop(s);
    return stop.id == id || (stop.parent.valid() && tt.stop(stop.parent).id == id);
}

// The position of a stop update on the trip's way, searched from `from` on: by its stop_sequence
// where it has one (which a stop id beside it must agree with), else by the stop itself or a
// platform of the station named, the first from `from` (a trip may pass a stop twice).
std::optional<std::uint32_t> positionOf(Timetable const& tt, std::span<StopIdx const> stops,
    std::span<std::uint32_t const> sequences, std::uint32_t from, LiveStopUpdate const& update)
{
    // The bisection needs ascending sequences. With 10, 20, 30 and from = 1, an update for 20
    // gives position 1, while 10 (already passed) and 25 (not there) give nothing. There is no
    // falling back to the stop id then.
    if (update.stopSequence) {
        auto const it = std::lower_bound(sequences.begin() + from, sequences.end(), *update.stopSequence);
        if (it == sequences.end() || *it != *update.stopSequence)
            return std::nullopt;
        // Counted from the start of the trip, not from `from`.
        auto const p = static_cast<std::uint32_t>(it - sequences.begin());
        if (!update.stopId.empty() && !goesBy(tt, stops[p], update.stopId))
            return std::nullopt;
        return p;
    }
    if (update.stopId.empty())
        return std::nullopt;
    for (auto p = from; p < stops.size(); ++p)
        if (goesBy(tt, stops[p], update.stopId))
            return p;
    return std::nullopt;
}

// The service date a trip update means: its start date, or where it leaves it out, the date of a
// run of the trip nearest the feed's moment.
std::optional<ServiceDate> runDate(Timetable const& tt, TripIdx trip, LiveTripDescriptor const& d,
    std::optional<PosixSeconds> feedTime, DayOrigin const& origin)
{
    if (!d.startDate.empty())
        return ServiceDate::parse(d.startDate);
    if (!feedTime)
        return std::nullopt;
    // The neighbouring days are tried as well, because a trip can run past midnight. With UTC
    // origins and a feed made at 00:20, a trip leaving at 24:30 is 10 minutes away on yesterday's
    // date and over 24 hours away on today's.
    ServiceDate const around{static_cast<std::int32_t>(*feedTime / secondsPerDay)};
    auto const firstDeparture = tt.tripTimes(trip).front().departure;
    std::optional<ServiceDate> best;
    PosixSeconds bestGap = 0;
    for (int k = -1; k <= 1; ++k) {
        auto const date = around + k;
        if (!tt.runs(trip, date))
            continue;
        auto const gap = std::abs(origin(date) + firstDeparture - *feedTime);
        // On equal gaps the earlier date stays.
        if (!best || gap < bestGap)
            best = date, bestGap = gap;
    }
    return best;
}

// Writes the predicted times of one run after another for a single build. It keeps references to
// the timetable, the origin function and the counts, which must outlive it, and the origin of the
// date in hand, which predict sets before delayOf reads it.
class RunBuilder {
public:
    RunBuilder(Timetable const& tt, DayOrigin const& origin, LiveCounts& counts)
        : tt_(tt), origin_(origin), counts_(counts)
    {
    }

    // Fills times and marks of a run on date with what update says.
    void predict(LiveTripUpdate const& update, TripIdx trip, ServiceDate date, std::vector<StopTimes>& times,
        std::vector<std::uint8_t>& marks)
    {
        auto const scheduled = tt_.tripTimes(trip);
        auto const stops = tt_.routeStops(tt_.trip(trip).route);
        auto const sequences = tt_.routeSequences(tt_.trip(trip).route);
        // The run is appended, so offsets of earlier runs stay good. Times and marks grow by the
        // same number, which lets one offset serve both.
        auto const base = times.size();
        times.insert(times.end(), scheduled.begin(), scheduled.end());
        marks.resize(base + scheduled.size(), 0);
        // Taken after both arrays have grown, since growing may move their storage.
        StopTimes* t = times.data() + base;
        std::uint8_t* m = marks.data() + base;
        dayOrigin_ = origin_(date);

        // The delay carried on to the stops no update names; none known yet without a trip's delay.
        bool known = false;
        Seconds carried = 0;
        // The trip's own delay applies from the first stop on, until an update replaces or ends
        // it. A refused one leaves the timetable's times in place.
        if (update.delay && accepted(*update.delay, scheduled.front().arrival))
            known = true, carried = *update.delay;
        std::uint32_t next = 0; // the first position no update has reached
        // Adds the carried delay to the stops before `end` and moves next there, so a stop gets it
        // once at most.
        auto const carryTo = [&](std::uint32_t end) {
            for (; next < end; ++next) {
                if (known) {
                    t[next].arrival += carried;
                    t[next].departure += carried;
                    m[next] |= livePredicted;
                }
            }
        };
        for (auto const& su : update.stops) {
            // Searching from next takes the updates in the trip's order. One that points back to a
            // stop already passed is not found and counts as unknown.
            auto const p = positionOf(tt_, stops, sequences, next, su);
            if (!p) {
                ++counts_.unknownStops;
                continue;
            }
            carryTo(*p);
            ++counts_.stopUpdates;
            if (su.relationship == StopRelationship::NoData) {
                known = false; // the timetable's times until an update says more
                next = *p + 1;
                continue;
            }
            // A skipped stop stays in the run and still gets times, so positions keep matching the
            // timetable; only boarding and alighting are barred.
            if (su.relationship == StopRelationship::Skipped)
                m[*p] |= noPickup | noDropOff;
            auto const arrival = delayOf(su.arrival, scheduled[*p].arrival);
            auto const departure = delayOf(su.departure, scheduled[*p].departure);
            // The departure's delay is the one carried on when both are given, as it is what the
            // vehicle leaves with.
            if (arrival || departure)
                known = true, carried = departure ? *departure : *arrival;
            if (known) {
                // One delay serves for both times when the other is missing: an arrival 120 late
                // at a stop scheduled 600/660 gives 720/780. With neither given, the delay carried
                // so far applies.
                t[*p].arrival = scheduled[*p].arrival + (arrival ? *arrival : carried);
                t[*p].departure = scheduled[*p].departure + carried;
                m[*p] |= livePredicted;
            }
            next = *p + 1;
        }
        carryTo(static_cast<std::uint32_t>(scheduled.size()));
        // A vehicle leaves a stop after it arrives there and arrives after it left the one before,
        // whatever the predictions say: the searches rely on a trip's times never going back.
        for (std::size_t p = 0; p < scheduled.size(); ++p) {
            // A single forward pass is enough, as a raised time lifts the ones after it where
            // needed. If a stop is left at 1300 and the next arrival is 1100 by the timetable,
            // after a NoData update say, that arrival becomes 1300.
            if (p > 0)
                t[p].arrival = std::max(t[p].arrival, t[p - 1].departure);
            t[p].departure = std::max(t[p].departure, t[p].arrival);
        }
    }

private:
    // The delay an event gives against the scheduled time, unless it is refused.
    std::optional<Seconds> delayOf(std::optional<LiveStopEvent> const& e, Seconds scheduled)
    {
        if (!e)
            return std::nullopt;
        std::int64_t delay = 0;
        // A moment wins over a delay when both are given. It is turned into one by taking off the
        // day's origin and the scheduled time: origin + 36120 against 36000 is 120 late. The sum
        // is done in 64 bits and narrowed only after the range check.
        if (e->time) {
            if (*e->time < 0) {
                ++counts_.refusedTimes;
                return std::nullopt;
            }
            delay = *e->time - dayOrigin_ - scheduled;
        } else {
            delay = *e->delay;
        }
        if (!accepted(delay, scheduled))
            return std::nullopt;
        return static_cast<Seconds>(delay);
    }

    // Refuses a delay that is too large either way or would put the event before the day's origin.
    // It also counts the refusal, so a stop whose arrival and departure are both refused counts
    // twice.
    bool accepted(std::int64_t delay, Seconds scheduled)
    {
        if (std::abs(delay) > maxLiveDelay || scheduled + delay < 0) {
            ++counts_.refusedTimes;
            return false;
        }
        return true;
    }

    Timetable const& tt_;
    DayOrigin const& origin_;
    LiveCounts& counts_;
    PosixSeconds dayOrigin_ = 0;
};

} // namespace

// The origin for timetables whose times count from midnight UTC. The day is widened before
// multiplying, because from day 24856 on the seconds no longer fit a signed 32-bit number.
PosixSeconds utcDayOrigin(ServiceDate d)
{
    return static_cast<PosixSeconds>(d.days) * secondsPerDay;
}

LiveOverlay LiveOverlay::build(Timetable const& tt, LiveFeed const& feed, DayOrigin const& origin)
{
    LiveOverlay o;
    // Shared by all builds in the process and atomic, so overlays built at the same time on
    // different threads still get different ids. The first is 1.
    static std::atomic<std::uint64_t> builds{0};
    o.id_ = ++builds;
    // The trip indexes kept here have a meaning only in this timetable, so its serial goes with
    // them.
    o.serial_ = tt.serial();
    o.timestamp_ = feed.timestamp;
    o.alerts_ = feed.alerts;
    for (auto const& v : feed.vehicles) {
        auto const trip = v.position ? tt.findTrip(v.trip.tripId) : std::nullopt;
        if (!trip)
            continue;
        // The size before the push is the index the vehicle is about to get.
        o.vehicleOfTrip_.emplace_back(*trip, static_cast<std::uint32_t>(o.vehicles_.size()));
        o.vehicles_.push_back(v);
    }
    // Of two vehicles on one trip (runs of two days), the one placed last.
    std::sort(o.vehicleOfTrip_.begin(), o.vehicleOfTrip_.end(), [&](auto const& a, auto const& b) {
        // A vehicle without a timestamp counts as 0 and so sorts behind a dated one on the same
        // trip.
        auto const when = [&](auto const& x) { return o.vehicles_[x.second].timestamp.value_or(0); };
        return a.first != b.first ? a.first < b.first : when(a) > when(b);
    });
    RunBuilder builder(tt, origin, o.counts_);
    using TripRelationship = LiveTripDescriptor::Relationship;
    for (auto const& u : feed.tripUpdates) {
        auto const relation = u.trip.relationship;
        if (relation != TripRelationship::Scheduled && relation != TripRelationship::Canceled) {
            ++o.counts_.unsupportedTrips;
            continue;
        }
        auto const trip = tt.findTrip(u.trip.tripId);
        if (!trip) {
            ++o.counts_.unknownTrips;
            continue;
        }
        auto const date = runDate(tt, *trip, u.trip, feed.timestamp, origin);
        // A start date taken from the feed has not been checked against the calendar yet, so that
        // happens here.
        if (!date || !tt.runs(*trip, *date)) {
            ++o.counts_.tripsNotRunning;
            continue;
        }
        // A canceled run adds no times, and its offset of 0 points at nothing of its own. Test
        // canceled before using the offset.
        Run run{*trip, *date, relation == TripRelationship::Canceled, 0};
        if (run.canceled) {
            ++o.counts_.tripsCanceled;
        } else {
            // Has to be read before predict appends the run's stops.
            run.first = static_cast<std::uint32_t>(o.times_.size());
            builder.predict(u, *trip, *date, o.times_, o.marks_);
            ++o.counts_.tripsPredicted;
        }
        o.runs_.push_back(run);
    }
    // A run updated twice keeps its first update.
    auto const key = [](Run const& r) { return std::pair(r.date.days, r.trip.value()); };
    // The stable sort keeps updates of one run in feed order, and unique then keeps the first. The
    // times of a dropped one stay in the arrays with no run pointing at them, and the counts still
    // include it.
    std::stable_sort(o.runs_.begin(), o.runs_.end(), [&](Run const& a, Run const& b) { return key(a) < key(b); });
    o.runs_.erase(
        std::unique(o.runs_.begin(), o.runs_.end(), [&](Run const& a, Run const& b) { return key(a) == key(b); }),
        o.runs_.end());
    // Runs that are canceled or have a stop where nobody can board, in the same order as runs_.
    // The canceled test comes first because those runs have no marks to read.
    std::copy_if(o.runs_.begin(), o.runs_.end(), std::back_inserter(o.disrupted_), [&](Run const& r) {
        if (r.canceled)
            return true;
        auto const marks = o.marks(r, tt.tripTimes(r.trip).size());
        return std::any_of(marks.begin(), marks.end(), [](std::uint8_t m) { return m & noPickup; });
    });
    return o;
}

// Compares by date and then trip, the order build sorts by; the two must change together. A
// canceled run is found too, and null means no usable update named this run. The pointer lasts as
// long as the overlay's runs.
LiveOverlay::Run const* LiveOverlay::find(TripIdx trip, ServiceDate date) const
{
    auto const key = std::pair(date.days, trip.value());
    auto const it
        = std::lower_bound(runs_.begin(), runs_.end(), key, [](Run const& r, std::pair<std::int32_t, std::uint32_t> k) {
              return std::pair(r.date.days, r.trip.value()) < k;
          });
    return it != runs_.end() && it->date == date && it->trip == trip ? &*it : nullptr;
}

// Gives alerts in feed order, each once, when a period touches from..to and an informed entry
// names something on a transit leg. The pointers lead into the overlay and must not outlive it.
std::vector<LiveAlert const*> LiveOverlay::alertsFor(
    Timetable const& tt, Journey const& j, PosixSeconds from, PosixSeconds to) const
{
    std::vector<LiveAlert const*> out;
    auto const names = [&](LiveAlert::Informed const& e) {
        for (auto const& leg : j.legs) {
            if (leg.kind != LegKind::Transit)
                continue;
            // An empty id is a field the feed left out, so it is ruled out before comparing.
            if (!e.routeId.empty() && e.routeId == tt.line(leg.line).id)
                return true;
            if (!e.tripId.empty() && e.tripId == tt.trip(leg.trip).id)
                return true;
            if (e.stopId.empty())
                continue;
            if (std::any_of(leg.stops.begin(), leg.stops.end(), [&](StopIdx s) { return goesBy(tt, s, e.stopId); }))
                return true;
        }
        return false;
    };
    for (auto const& a : alerts_) {
        bool const active = a.active.empty() || std::any_of(a.active.begin(), a.active.end(), [&](auto const& p) {
            // Both ends are inclusive: a period that ends at 1000 still counts for a journey
            // starting at 1000.
            return (!p.start || *p.start <= to) && (!p.end || *p.end >= from);
        });
        if (active && std::any_of(a.informed.begin(), a.informed.end(), names))
            out.push_back(&a);
    }
    return out;
}

// Bisection lands on the first entry of the trip, which the sort in build made the latest one.
LiveVehicle const* LiveOverlay::vehicleOf(TripIdx trip) const
{
    auto const it = std::lower_bound(
        vehicleOfTrip_.begin(), vehicleOfTrip_.end(), trip, [](auto const& x, TripIdx t) { return x.first < t; });
    return it != vehicleOfTrip_.end() && it->first == trip ? &vehicles_[it->second] : nullptr;
}

// Tries the exact language, then a translation that names none, then the first one; with no
// translations the text is empty.
std::string textIn(LiveText const& text, std::string_view language)
{
    auto const& t = text.translations;
    auto const in = [&](std::string_view l) {
        return std::find_if(t.begin(), t.end(), [&](auto const& x) { return x.language == l; });
    };
    auto it = in(language);
    if (it == t.end())
        it = in("");
    if (it == t.end())
        it = t.begin();
    return it == t.end() ? std::string() : it->text;
}

LiveFreshness LiveOverlay::freshness(PosixSeconds now) const
{
    if (!timestamp_)
        return LiveFreshness::Undated;
    // The same allowance applies ahead of now and behind it, and a feed exactly that far off is
    // still fresh.
    if (*timestamp_ > now + liveDataLifetime)
        return LiveFreshness::FromFuture;
    if (now - *timestamp_ > liveDataLifetime)
        return LiveFreshness::Stale;
    return LiveFreshness::Fresh;
}

// Entries of one trip lie side by side with the latest first, so skipping repeats visits the same
// vehicle that vehicleOf returns.
void LiveOverlay::forEachVehicle(std::function<void(TripIdx, LiveVehicle const&)> const& visit) const
{
    for (std::size_t i = 0; i < vehicleOfTrip_.size(); ++i)
        if (i == 0 || vehicleOfTrip_[i - 1].first != vehicleOfTrip_[i].first)
            visit(vehicleOfTrip_[i].first, vehicles_[vehicleOfTrip_[i].second]);
}

} // namespace trelvanto::transit
