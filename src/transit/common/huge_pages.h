#pragma once
// Storage for blocks of many megabytes that are filled at once: a feed file's text, its stop
// times, a timetable read from a snapshot, a date's view of the trips. Where the system offers it,
// such a block is backed by 2 MB pages, so that filling it takes a few dozen page faults instead of
// tens of thousands: on a virtual machine each 4 KB fault costs microseconds, and a hundred
// megabytes of them took longer than the work done in them.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace trelvanto::transit {

// Asks that the whole 2 MB pages within [data, data + size) be backed by huge pages. To be called
// before the block is first written; only advice, so the block works the same without it.
void preferHugePages(void* data, std::size_t size);
// Gives the memory of the whole pages within [data, data + size) back to the system: a block whose
// start is read and never needed again. Those pages read as zeros afterwards; only advice, so
// without it the block keeps its memory until it is freed.
void releasePages(void* data, std::size_t size);

// std::allocator, with the advice above for every block large enough to hold a huge page.
template <typename T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(HugePageAllocator<U> const&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        T* block = std::allocator<T>().allocate(n);
        if (n >= minimumBytes / sizeof(T))
            preferHugePages(block, n * sizeof(T));
        return block;
    }
    void deallocate(T* block, std::size_t n) noexcept { std::allocator<T>().deallocate(block, n); }
    friend bool operator==(HugePageAllocator, HugePageAllocator) { return true; }

    static constexpr std::size_t minimumBytes = std::size_t{4} << 20;
};

template <typename T>
using BigVector = std::vector<T, HugePageAllocator<T>>;

// Frees a container's storage. `v = {}` would not: it assigns an empty list and keeps the capacity.
template <typename Container>
void freeStorage(Container& v) noexcept
{
    Container().swap(v);
}
using BigString = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;

} // namespace trelvanto::transit
