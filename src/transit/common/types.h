#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace trelvanto::transit {

// A distinct index type per kind of thing, so a stop index can never be used where a trip index
// belongs. Indices are positions in the timetable's flat arrays.
template <class Tag>
class Index {
public:
    using value_type = std::uint32_t;
    static constexpr value_type invalidValue = std::numeric_limits<value_type>::max();

    constexpr Index() = default;
    constexpr explicit Index(value_type v) : v_(v) {}
    template <class Integer>
    static constexpr Index from(Integer v)
    {
        return Index(static_cast<value_type>(v));
    }

    [[nodiscard]] constexpr value_type value() const { return v_; }
    [[nodiscard]] constexpr bool valid() const { return v_ != invalidValue; }
    constexpr explicit operator bool() const { return valid(); }

    friend constexpr auto operator<=>(Index, Index) = default;

private:
    value_type v_ = invalidValue;
};

using StopIdx = Index<struct StopTag>;   // a stop, platform or station
using RouteIdx = Index<struct RouteTag>; // trips with one stop sequence (not a GTFS route)
using TripIdx = Index<struct TripTag>;   // a vehicle journey (frequencies expanded)
using LineIdx = Index<struct LineTag>;   // a GTFS route: what the rider calls a line
using ShapeIdx = Index<struct ShapeTag>; // a shape polyline
using ServiceIdx = Index<struct ServiceTag>;

// Seconds after midnight of a service date; may pass 86,400 (trips after midnight, next day).
using Seconds = std::int32_t;
inline constexpr Seconds secondsPerDay = 86'400;
inline constexpr Seconds unreachable = std::numeric_limits<Seconds>::max();

// A calendar date, counted in days since 1970-01-01 (the proleptic Gregorian calendar).
struct ServiceDate {
    std::int32_t days = 0;

    // "YYYYMMDD" (GTFS) or "YYYY-MM-DD"; nullopt when malformed or not a real date.
    static std::optional<ServiceDate> parse(std::string_view text);
    static ServiceDate fromYmd(int year, int month, int day);
    void toYmd(int& year, int& month, int& day) const;
    // 0 = Monday ... 6 = Sunday
    [[nodiscard]] int weekday() const;
    [[nodiscard]] std::string iso() const; // "YYYY-MM-DD"

    friend constexpr auto operator<=>(ServiceDate, ServiceDate) = default;
    friend constexpr ServiceDate operator+(ServiceDate d, int n) { return ServiceDate{d.days + n}; }
};

// Today in the calendar of the computer's clock (UTC).
ServiceDate today();

// "H:MM:SS" or "HH:MM:SS" with hours past 24 allowed; nullopt when malformed.
std::optional<Seconds> parseGtfsTime(std::string_view text);
// "HH:MM:SS"; hours past 24 are kept ("25:10:00").
std::string formatTime(Seconds t);

} // namespace trelvanto::transit

template <class Tag>
struct std::hash<trelvanto::transit::Index<Tag>> {
    std::size_t operator()(trelvanto::transit::Index<Tag> i) const noexcept { return i.value(); }
};
