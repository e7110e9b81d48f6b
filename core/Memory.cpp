/*
 * Serves tagged heap blocks from malloc, with a header in front of each that records what freeing
 * and accounting need. allocateTagged validates the request, fills the header and raises the
 * counters of its type; freeTagged steps back to the header, lowers the same counters and frees
 * the raw block. The aligned pair and the global tagged operators lead into these two. Threads
 * share the atomic counters and a countdown that makes a chosen allocation fail.
 */
#include "core/Memory.h"
#include "core/internal/AllocationFailure.h"

#include "core/Exceptions.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace VLK {

namespace {

constexpr const char* kUnit = "core/Memory";
constexpr std::uint32_t kBlockMagic = 0x564C4B4Du; // "VLKM"

// Placed right in front of every block handed out, so that freeing needs no
// size from the caller and the accounting always matches the allocation.
struct BlockHeader {
    // The address malloc returned, which is not the address handed out; free accepts only this
    // one.
    void* pRaw;
    std::size_t nBytes;
    std::uint32_t eType;
    std::uint32_t nMagic;
};

struct Counters {
    std::atomic<std::size_t> nBlocks { 0 };
    std::atomic<std::size_t> nBytes { 0 };
};

Counters gCounters[kMemoryTypeCount];
std::atomic<std::size_t> gFailCountdown { 0 };
std::atomic<std::size_t> gAllocationsSinceMark { 0 };

int checkedType(MemoryType type)
{
    const int t = static_cast<int>(type);
    if (t < 0 || t >= kMemoryTypeCount)
        raise<InternalException>(kUnit, __LINE__, "Unknown memory type " + std::to_string(t));
    return t;
}

// Takes one step off the countdown per call and is true for the call that moves it from 1 to 0:
// with 3 set, two calls pass and the third fails. A failed exchange reloads due, so concurrent
// callers each consume a different step.
bool injectedFailureDue()
{
    std::size_t due = gFailCountdown.load(std::memory_order_relaxed);
    while (due != 0) {
        if (gFailCountdown.compare_exchange_weak(due, due - 1, std::memory_order_relaxed))
            return due == 1;
    }
    return false;
}

} // namespace

MemoryStatistics memoryStatistics(MemoryType type)
{
    const Counters& c = gCounters[checkedType(type)];
    return MemoryStatistics { c.nBlocks.load(), c.nBytes.load() };
}

namespace VLK_private {

void* allocateTagged(MemoryType type, std::size_t bytes, std::size_t alignment, const char* file, int line)
{
    const int t = checkedType(type);
    if (alignment < alignof(std::max_align_t))
        alignment = alignof(std::max_align_t);
    if ((alignment & (alignment - 1)) != 0)
        raise<InternalException>(
            kUnit, __LINE__, "allocateTagged: alignment " + std::to_string(alignment) + " is not a power of two");

    gAllocationsSinceMark.fetch_add(1, std::memory_order_relaxed);
    // Room for the header plus the largest shift to the boundary. The check below subtracts this
    // from the maximum because bytes + overhead could wrap to a small request.
    const std::size_t overhead = sizeof(BlockHeader) + alignment;
    if (injectedFailureDue() || bytes > std::numeric_limits<std::size_t>::max() - overhead)
        raise<MemoryException>(file, line, "Out of memory: " + std::to_string(bytes) + " bytes requested");

    void* raw = std::malloc(bytes + overhead);
    if (raw == nullptr)
        raise<MemoryException>(file, line, "Out of memory: " + std::to_string(bytes) + " bytes requested");

    // With a 24-byte header, alignment 16 and raw at 0x1000, first is 0x1018 and aligned 0x1020,
    // which puts the header at 0x1008. The mask is right only for powers of two, hence the check
    // above.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(raw) + sizeof(BlockHeader);
    const std::uintptr_t aligned = (first + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
    auto* header = reinterpret_cast<BlockHeader*>(aligned) - 1;
    header->pRaw = raw;
    header->nBytes = bytes;
    header->eType = static_cast<std::uint32_t>(t);
    header->nMagic = kBlockMagic;

    gCounters[t].nBlocks.fetch_add(1, std::memory_order_relaxed);
    gCounters[t].nBytes.fetch_add(bytes, std::memory_order_relaxed);
    return reinterpret_cast<void*>(aligned);
}

void freeTagged(void* block) noexcept
{
    if (block == nullptr)
        return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->nMagic != kBlockMagic || header->eType >= static_cast<std::uint32_t>(kMemoryTypeCount))
        std::abort(); // not a tagged block: freeing it would corrupt the heap
    // Type and size come from the header, so they match what allocateTagged added. They must be
    // read before the free below, which releases the header too.
    Counters& c = gCounters[header->eType];
    c.nBlocks.fetch_sub(1, std::memory_order_relaxed);
    c.nBytes.fetch_sub(header->nBytes, std::memory_order_relaxed);
    header->nMagic = 0;
    std::free(header->pRaw);
}

void* newAlignedMemory(MemoryType type, std::size_t bytes, int alignment)
{
    if (alignment <= 0)
        raise<InternalException>(
            kUnit, __LINE__, "newAlignedMemory: alignment " + std::to_string(alignment) + " is not positive");
    return allocateTagged(type, bytes, static_cast<std::size_t>(alignment), __FILE__, __LINE__);
}

// The type is only range-checked here; the counters to lower are chosen by the header.
void deleteAlignedMemory(MemoryType type, void* block)
{
    checkedType(type);
    freeTagged(block);
}

std::size_t injectAllocationFailure(std::size_t countdown)
{
    gFailCountdown.store(countdown, std::memory_order_relaxed);
    return gAllocationsSinceMark.exchange(0, std::memory_order_relaxed);
}

} // namespace VLK_private

} // namespace VLK

void* operator new(std::size_t bytes, VLK::MemoryType type, const char* file, int line)
{
    return VLK::VLK_private::allocateTagged(type, bytes, alignof(std::max_align_t), file, line);
}

void operator delete(void* block, VLK::MemoryType, const char*, int) noexcept
{
    VLK::VLK_private::freeTagged(block);
}
