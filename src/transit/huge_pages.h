#pragma once
// Storage for blocks of many megabytes that are filled at once: a feed file's text, its stop
// times, a date's view of the trips. Where the system offers it, such a block is backed by 2 MB
// pages, so that filling it takes a few dozen page faults instead of tens of thousands: on a
// virtual machine each 4 KB fault costs microseconds, and a hundred megabytes of them took longer
// than the work done in them.

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace trelvanto::transit {

// Bytes from operator new, or for a large block whole 2 MB pages that the kernel is asked to back
// with huge pages; freeBlock takes the same size back.
void* allocateBlock(std::size_t bytes);
void freeBlock(void* block, std::size_t bytes) noexcept;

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
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocateBlock(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { freeBlock(p, n * sizeof(T)); }
    friend bool operator==(HugePageAllocator, HugePageAllocator) { return true; }
};

template <typename T>
using BigVector = std::vector<T, HugePageAllocator<T>>;
using BigString = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;

} // namespace trelvanto::transit
