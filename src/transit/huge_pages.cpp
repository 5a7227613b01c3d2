#include "transit/huge_pages.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace trelvanto::transit {

namespace {
constexpr std::size_t hugePage = std::size_t{2} << 20;

// Below a page and a half the rounding would waste more than it saves.
bool large(std::size_t bytes)
{
    return bytes >= hugePage + hugePage / 2;
}

std::size_t roundedUp(std::size_t bytes)
{
    return (bytes + hugePage - 1) / hugePage * hugePage;
}
} // namespace

void* allocateBlock(std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (large(bytes)) {
        if (bytes > static_cast<std::size_t>(-1) - hugePage)
            throw std::bad_alloc();
        void* block = std::aligned_alloc(hugePage, roundedUp(bytes));
        if (!block)
            throw std::bad_alloc();
        // Only advice: where huge pages are off or scarce the block still works with small ones.
        madvise(block, roundedUp(bytes), MADV_HUGEPAGE);
        return block;
    }
#endif
    return ::operator new(bytes);
}

void freeBlock(void* block, std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (large(bytes)) {
        std::free(block);
        return;
    }
#endif
    ::operator delete(block);
}

} // namespace trelvanto::transit
