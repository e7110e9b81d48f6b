/*
 * Tests the tagged allocator, which counts live blocks and bytes per memory type, and the
 * operators, deleters, containers and smart pointer built on it. Nearly every test reads the
 * counters first, allocates and frees, and then expects the counters back at their start, so a
 * leak or a wrong tag shows up as a difference. The counters are shared by the whole process, and
 * so is the injected failure, which a test has to switch off again.
 */
#include "core/Memory.h"
#include "core/Exceptions.h"
#include "core/internal/AllocationFailure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace VLK {
namespace {

// The member initialisers read the counters, so declaring a Snapshot is what takes the reading.
// Its place among the statements therefore matters.
struct Snapshot {
    MemoryStatistics objects = memoryStatistics(MEMORY_TYPE_OBJECT);
    MemoryStatistics pixels = memoryStatistics(MEMORY_TYPE_PIXEL);
};

void expectBackTo(const Snapshot& before)
{
    const Snapshot now;
    EXPECT_EQ(now.objects.liveBlocks, before.objects.liveBlocks);
    EXPECT_EQ(now.objects.liveBytes, before.objects.liveBytes);
    EXPECT_EQ(now.pixels.liveBlocks, before.pixels.liveBlocks);
    EXPECT_EQ(now.pixels.liveBytes, before.pixels.liveBytes);
}

TEST(TaggedMemory, AlignedBlocksAreAlignedAndCountedPerType)
{
    const Snapshot before;
    void* a = VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, 1000, 64);
    // A request for zero bytes still yields a block of its own, counted as one block with no
    // bytes.
    void* b = VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, 0, 16);
    void* c = VLK_private::newAlignedMemory(MEMORY_TYPE_OBJECT, 24, 16);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
    EXPECT_NE(a, b);

    const Snapshot during;
    EXPECT_EQ(during.pixels.liveBlocks, before.pixels.liveBlocks + 2);
    // 1000 + 0 bytes: the counter holds the requested sizes, without padding for alignment.
    EXPECT_EQ(during.pixels.liveBytes, before.pixels.liveBytes + 1000);
    EXPECT_EQ(during.objects.liveBlocks, before.objects.liveBlocks + 1);
    EXPECT_EQ(during.objects.liveBytes, before.objects.liveBytes + 24);

    VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, a);
    VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, b);
    VLK_private::deleteAlignedMemory(MEMORY_TYPE_OBJECT, c);
    // Deleting null must leave the counters alone, which the final comparison confirms.
    VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, nullptr);
    expectBackTo(before);
}

TEST(TaggedMemory, ImpossibleSizeThrowsTheCoreException)
{
    const Snapshot before;
    // So close to the top of the range that rounding the size up to a multiple of 64 would wrap
    // round to 0.
    EXPECT_THROW(VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, SIZE_MAX - 8, 64), MemoryException);
    expectBackTo(before);
}

struct Base {
    virtual ~Base() = default;
    int nBase = 1;
};
struct Other {
    virtual ~Other() = default;
    double dOther = 2.0;
};
// With two polymorphic bases, the Other part does not start where the whole object does.
struct Derived : Base, Other {
    explicit Derived(int* pDestroyed)
        : pDestroyed_(pDestroyed)
    {
    }
    ~Derived() override { ++*pDestroyed_; }
    int* pDestroyed_;
};
struct Throwing {
    Throwing() { throw InternalException("test", 1, "constructor failed"); }
};

TEST(TaggedMemory, ObjectsAreDestroyedThroughAnyBaseAndFreed)
{
    const Snapshot before;
    int destroyed = 0;
    Derived* object = new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) Derived(&destroyed);
    // This pointer holds a different address from object, so deleteTagged() has to find the start
    // of the block before freeing it.
    Other* viaSecondBase = object;
    deleteTagged(viaSecondBase);
    EXPECT_EQ(destroyed, 1);

    {
        std::unique_ptr<Base, VLKDeleter<Base>> owned(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) Derived(&destroyed));
        // The allocator argument puts the control block of the shared pointer in tagged memory
        // too.
        std::shared_ptr<Derived> shared(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) Derived(&destroyed),
            VLKDeleter<Derived>(), VLKAllocator<Derived>());
    }
    // One from deleteTagged() and one from each of the two smart pointers.
    EXPECT_EQ(destroyed, 3);

    // When the constructor throws, the language calls the operator delete that matches this form
    // of new; the counters below show that the block was freed.
    EXPECT_THROW((void)new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) Throwing(), InternalException);
    expectBackTo(before);
}

TEST(TaggedMemory, ContainersUseTaggedObjectMemory)
{
    const Snapshot before;
    {
        std::vector<int, VLKAllocator<int>> values(1000, 7);
        std::list<double, VLKAllocator<double>> list(3, 1.5);
        // 1000 ints of 4 bytes make 4000; the bound is a minimum because the list nodes add to it.
        EXPECT_GE(memoryStatistics(MEMORY_TYPE_OBJECT).liveBytes, before.objects.liveBytes + 4000);
        EXPECT_EQ(values[999], 7);
        EXPECT_EQ(list.back(), 1.5);
    }
    expectBackTo(before);
}

TEST(TaggedMemory, InjectedFailureHitsExactlyTheNthAllocation)
{
    const Snapshot before;
    // Zero arms no failure and starts the count afresh.
    VLK_private::injectAllocationFailure(0);
    void* first = VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, 8, 16);
    void* second = VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, 8, 16);
    // Returns 2, the allocations made since the previous call, and arms the third one from here:
    // third and fourth succeed, the next throws, and the one after that succeeds again.
    EXPECT_EQ(VLK_private::injectAllocationFailure(3), 2u);

    void* third = VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, 8, 16);
    void* fourth = VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, 8, 16);
    EXPECT_THROW(VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, 8, 16), MemoryException);
    void* afterwards = VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, 8, 16);
    VLK_private::injectAllocationFailure(0);

    for (void* block : { first, second, third, fourth, afterwards })
        VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, block);
    expectBackTo(before);
}

TEST(TaggedMemory, RefusedAlignmentsNameTheFunctionAndTheValue)
{
    // The messages show two separate checks: newAlignedMemory refuses values that are not
    // positive, and allocateTagged refuses 48, which is positive but lies between 32 and 64.
    const struct {
        int alignment;
        const char* message;
    } kCases[] = {
        { 0, "newAlignedMemory: alignment 0 is not positive" },
        { -16, "newAlignedMemory: alignment -16 is not positive" },
        { 48, "allocateTagged: alignment 48 is not a power of two" },
    };
    const Snapshot before;
    for (const auto& c : kCases) {
        try {
            VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, 64, c.alignment);
            ADD_FAILURE() << "alignment " << c.alignment << " was accepted";
        } catch (const InternalException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.file(), "core/Memory");
        }
    }
    expectBackTo(before);
}

TEST(TaggedPtr, OwnsATaggedObjectAndFreesItOnce)
{
    struct Counted {
        explicit Counted(int* destroyed)
            : pDestroyed_(destroyed)
        {
        }
        ~Counted() { ++*pDestroyed_; }
        int* pDestroyed_;
    };
    const MemoryStatistics before = memoryStatistics(MEMORY_TYPE_OBJECT);
    int destroyed = 0;
    {
        TaggedPtr<Counted> first = makeTagged<Counted>(&destroyed);
        EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, before.liveBlocks + 1);
        TaggedPtr<Counted> second = std::move(first);
        // Moving leaves the source null, so the object is destroyed once although both pointers go
        // out of scope.
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, before.liveBlocks);
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBytes, before.liveBytes);
}

} // namespace
} // namespace VLK
