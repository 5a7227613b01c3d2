#pragma once
// The column archive under timetable snapshots: a struct array is written as one flat array per
// field, so reading it back is a handful of read() calls into vectors. The same field list drives
// writing and reading (see snapshot.cpp), so the two can never disagree.

#include "transit/common/geo.h"
#include "transit/common/huge_pages.h"
#include "transit/common/types.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace trelvanto::transit::snapshot {

// A 64-bit checksum over a byte stream fed in pieces of any size (the zip's directory, the
// snapshot's content). Word at a time: a few GB/s, so checking a snapshot costs milliseconds.
class Checksum {
public:
    void add(void const* data, std::size_t size);
    [[nodiscard]] std::uint64_t value() const;

private:
    void word(std::uint64_t w) { h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull, h_ ^= h_ >> 29; }
    std::uint64_t h_ = 0x243F6A8885A308D3ull;
    std::uint64_t length_ = 0;
    unsigned char tail_[8] = {};
    std::size_t tailSize_ = 0;
};
std::uint64_t checksumOf(void const* data, std::size_t size);

// Thrown while reading when the bytes are not a sound snapshot; never leaves snapshot.cpp.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void put(void const* data, std::size_t size) = 0;
};

class Source {
public:
    virtual ~Source() = default;
    // Exactly size bytes, or throws Damaged.
    virtual void get(void* data, std::size_t size) = 0;
    [[nodiscard]] virtual std::uint64_t remaining() const = 0;
};

// Types stored as their bytes: every bit pattern is a valid value and there is no padding.
template <class T>
inline constexpr bool plain = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;
template <class Tag>
inline constexpr bool plain<Index<Tag>> = true;
template <>
inline constexpr bool plain<ServiceDate> = true;
template <>
inline constexpr bool plain<LatLng> = true;

// The largest valid value of each enumeration that a snapshot holds.
template <class E>
inline constexpr auto enumLimit = nullptr; // no limit given: not storable

template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};
template <class T>
struct IsVector : std::false_type {
};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
};

// What a field of type T is stored as, for the fields that are one number each.
template <class T>
auto encode(T const& v)
{
    if constexpr (std::is_same_v<T, bool>)
        return static_cast<std::uint8_t>(v);
    else if constexpr (std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(v);
    else
        return v;
}
template <class T>
T decode(decltype(encode(std::declval<T>())) v)
{
    if constexpr (std::is_same_v<T, bool>) {
        if (v > 1)
            throw Damaged("a flag out of range");
        return v != 0;
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(!std::is_same_v<decltype(enumLimit<T>), std::nullptr_t const>, "give this enum an enumLimit");
        if (v > static_cast<std::underlying_type_t<T>>(enumLimit<T>))
            throw Damaged("a kind out of range");
        return static_cast<T>(v);
    } else {
        return v;
    }
}

// The least a row of a struct array takes in the file, one field at a time.
template <class T>
constexpr std::size_t leastBytes()
{
    if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value)
        return sizeof(std::uint64_t);
    else if constexpr (IsOptional<T>::value)
        return 1 + sizeof(typename T::value_type);
    else
        return sizeof(decltype(encode(std::declval<T>())));
}
template <class S, class Field>
using FieldType = std::remove_cvref_t<std::invoke_result_t<Field, S&>>;

// Each array: {element size, kind, count}, the elements, zeros to the next multiple of 8.
enum class Kind : std::uint32_t { Plain = 1, Rows = 2 };

class Writer {
public:
    explicit Writer(Sink& sink) : sink_(sink) {}

    // A flat array of plain values.
    template <class T>
    requires plain<T>
    void operator()(std::vector<T> const& v) { array(std::span<T const>(v)); }
    // A struct array, one column per field; a field is a member pointer or a function giving a reference.
    template <class S, class... Fields>
    requires(sizeof...(Fields) > 0) void operator()(std::vector<S> const& rows, Fields... fields)
    {
        descriptor(0, Kind::Rows, rows.size());
        (column(rows, fields), ...);
    }
    // One value.
    template <class T>
    requires(!IsVector<T>::value) void operator()(T const& value)
    {
        std::vector<T> one{value};
        (*this)(one, [](T const& v) -> T const& { return v; });
    }
    template <class S, class... Fields>
    void optional(std::optional<S> const& value, Fields... fields)
    {
        std::vector<S> rows;
        if (value)
            rows.push_back(*value);
        (*this)(rows, fields...);
    }
    template <class T>
    requires plain<T>
    void array(std::span<T const> v)
    {
        descriptor(sizeof(T), Kind::Plain, v.size());
        bytes(v.data(), v.size_bytes());
    }

    void bytes(void const* data, std::size_t size)
    {
        if (size == 0) // an empty array's data() may be null
            return;
        sink_.put(data, size);
        static constexpr char zeros[8] = {};
        if (size % 8 != 0)
            sink_.put(zeros, 8 - size % 8);
    }

private:
    void descriptor(std::uint32_t elementSize, Kind kind, std::uint64_t count)
    {
        std::uint32_t const head[2] = {elementSize, static_cast<std::uint32_t>(kind)};
        sink_.put(head, sizeof head);
        sink_.put(&count, sizeof count);
    }

    template <class S, class Field>
    void column(std::vector<S> const& rows, Field field)
    {
        using T = std::remove_cvref_t<decltype(std::invoke(field, rows.front()))>;
        auto const at = [&](std::size_t i) -> T const& { return std::invoke(field, rows[i]); };
        if constexpr (std::is_same_v<T, std::string>) {
            std::vector<std::uint64_t> ends(rows.size());
            std::string blob;
            for (std::size_t i = 0; i < rows.size(); ++i)
                ends[i] = blob.append(at(i)).size();
            array(std::span<std::uint64_t const>(ends));
            array(std::span<char const>(blob));
        } else if constexpr (IsVector<T>::value) {
            std::vector<std::uint64_t> ends(rows.size());
            T flat;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                flat.insert(flat.end(), at(i).begin(), at(i).end());
                ends[i] = flat.size();
            }
            array(std::span<std::uint64_t const>(ends));
            (*this)(flat);
        } else if constexpr (IsOptional<T>::value) {
            using V = typename T::value_type;
            std::vector<std::uint8_t> has(rows.size());
            std::vector<V> values(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i)
                has[i] = at(i).has_value(), values[i] = at(i).value_or(V{});
            array(std::span<std::uint8_t const>(has));
            array(std::span<V const>(values));
        } else {
            using E = decltype(encode(std::declval<T>()));
            static_assert(plain<E>, "a field type the snapshot cannot store");
            std::vector<E> values(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i)
                values[i] = encode(at(i));
            array(std::span<E const>(values));
        }
    }

    Sink& sink_;
};

class Reader {
public:
    explicit Reader(Source& source) : source_(source) {}

    template <class T>
    requires plain<T>
    void operator()(std::vector<T>& v) { v = array<T>(); }
    template <class S, class... Fields>
    requires(sizeof...(Fields) > 0) void operator()(std::vector<S>& rows, Fields... fields)
    {
        auto const n = descriptor(0, Kind::Rows);
        // Rows are made before their columns are read: a count that the rest of the file cannot
        // hold is damage, so a damaged count never asks for more than a few times the file's size.
        constexpr std::size_t rowBytes = (leastBytes<FieldType<S, Fields>>() + ...);
        if (n > source_.remaining() / rowBytes)
            throw Damaged("more rows than bytes");
        rows.clear();
        rows.reserve(static_cast<std::size_t>(n));
        preferHugePages(rows.data(), rows.capacity() * sizeof(S));
        rows.resize(static_cast<std::size_t>(n));
        (column(rows, fields), ...);
    }
    template <class T>
    requires(!IsVector<T>::value) void operator()(T& value)
    {
        std::vector<T> one;
        (*this)(one, [](T& v) -> T& { return v; });
        if (one.size() != 1)
            throw Damaged("a single value expected");
        value = std::move(one.front());
    }
    template <class S, class... Fields>
    void optional(std::optional<S>& value, Fields... fields)
    {
        std::vector<S> rows;
        (*this)(rows, fields...);
        if (rows.size() > 1)
            throw Damaged("at most one value expected");
        value.reset();
        if (!rows.empty())
            value = std::move(rows.front());
    }
    template <class T>
    requires plain<T> std::vector<T> array()
    {
        auto const n = descriptor(sizeof(T), Kind::Plain);
        if (n > source_.remaining() / sizeof(T))
            throw Damaged("an array longer than the file");
        std::vector<T> v;
        v.reserve(static_cast<std::size_t>(n));
        preferHugePages(v.data(), v.capacity() * sizeof(T));
        v.resize(static_cast<std::size_t>(n));
        bytes(v.data(), v.size() * sizeof(T));
        return v;
    }

    void bytes(void* data, std::size_t size)
    {
        source_.get(data, size);
        char pad[8];
        if (size % 8 != 0)
            source_.get(pad, 8 - size % 8);
    }

private:
    std::uint64_t descriptor(std::uint32_t elementSize, Kind kind)
    {
        std::uint32_t head[2];
        std::uint64_t count = 0;
        source_.get(head, sizeof head);
        source_.get(&count, sizeof count);
        if (head[0] != elementSize || head[1] != static_cast<std::uint32_t>(kind))
            throw Damaged("an array of another layout");
        return count;
    }

    // Ends of each row's piece of a flat array: nondecreasing, the last one its length.
    std::vector<std::uint64_t> ends(std::size_t rows)
    {
        auto e = sized<std::uint64_t>(rows);
        for (std::size_t i = 1; i < e.size(); ++i)
            if (e[i] < e[i - 1])
                throw Damaged("pieces out of order");
        return e;
    }

    template <class S, class Field>
    void column(std::vector<S>& rows, Field field)
    {
        using T = std::remove_cvref_t<decltype(std::invoke(field, rows.front()))>;
        auto const at = [&](std::size_t i) -> T& { return std::invoke(field, rows[i]); };
        if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value) {
            auto const e = ends(rows.size());
            using V = std::conditional_t<std::is_same_v<T, std::string>, char, typename T::value_type>;
            std::vector<V> flat;
            if constexpr (std::is_same_v<T, std::string>)
                flat = array<char>();
            else
                (*this)(flat);
            if ((e.empty() ? 0 : e.back()) != flat.size())
                throw Damaged("pieces that do not fill their array");
            std::uint64_t begin = 0;
            for (std::size_t i = 0; i < rows.size(); begin = e[i++])
                at(i).assign(flat.begin() + static_cast<std::ptrdiff_t>(begin),
                    flat.begin() + static_cast<std::ptrdiff_t>(e[i]));
        } else if constexpr (IsOptional<T>::value) {
            using V = typename T::value_type;
            auto const has = sized<std::uint8_t>(rows.size());
            auto const values = sized<V>(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (has[i] > 1)
                    throw Damaged("a flag out of range");
                at(i) = has[i] ? std::optional<V>(values[i]) : std::nullopt;
            }
        } else {
            using E = decltype(encode(std::declval<T>()));
            auto const values = sized<E>(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i)
                at(i) = decode<T>(values[i]);
        }
    }

    template <class T>
    std::vector<T> sized(std::size_t n)
    {
        auto v = array<T>();
        if (v.size() != n)
            throw Damaged("a column of another length");
        return v;
    }

    Source& source_;
};

} // namespace trelvanto::transit::snapshot
