#pragma once

#include "core/CoreExport.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace VLK {

// Every heap block of the framework is tagged with what it holds. Live blocks
// and bytes are counted per tag, so tests can prove that nothing leaks.
enum MemoryType : int {
    MEMORY_TYPE_OBJECT = 0, // objects and container storage
    MEMORY_TYPE_PIXEL = 1, // bulk pixel memory
};

constexpr int kMemoryTypeCount = 2;

struct MemoryStatistics {
    std::size_t liveBlocks = 0;
    std::size_t liveBytes = 0;
};

// Thread-safe snapshot of the live blocks and bytes of one memory type.
VLK_CORE_API MemoryStatistics memoryStatistics(MemoryType type);

namespace VLK_private {

// Returns a block of `bytes` bytes whose address is a multiple of `alignment`
// (a power of two; 16 or 64 in this framework). Throws MemoryException when the
// memory cannot be had. Blocks of 0 bytes are valid and distinct.
VLK_CORE_API void* newAlignedMemory(MemoryType type, std::size_t bytes, int alignment);

// Frees a block of newAlignedMemory; null is ignored. The type must be the one
// the block was allocated with.
VLK_CORE_API void deleteAlignedMemory(MemoryType type, void* block);

// The same pair with a source location, used by the tagged operator new.
VLK_CORE_API void* allocateTagged(
    MemoryType type, std::size_t bytes, std::size_t alignment, const char* file, int line);
VLK_CORE_API void freeTagged(void* block) noexcept;

} // namespace VLK_private

// Destroys an object made by the tagged operator new and frees its memory.
template <class T> void deleteTagged(T* object) noexcept
{
    if (object == nullptr)
        return;
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(object);
    else
        block = object;
    object->~T();
    VLK_private::freeTagged(block);
}

// Deleter for std::unique_ptr and std::shared_ptr over tagged objects.
template <class T> struct VLKDeleter {
    VLKDeleter() = default;
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    VLKDeleter(const VLKDeleter<U>&) noexcept
    {
    }

    void operator()(T* object) const noexcept { deleteTagged(object); }
};

// The one owner of a tagged heap object, wherever the framework holds one.
template <class T> using TaggedPtr = std::unique_ptr<T, VLKDeleter<T>>;

template <class T, class... Args> TaggedPtr<T> makeTagged(Args&&... args);

// Standard allocator over tagged memory of type 0, for every container.
template <class T> class VLKAllocator {
public:
    using value_type = T;

    VLKAllocator() noexcept = default;
    template <class U> VLKAllocator(const VLKAllocator<U>&) noexcept { }

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(
            VLK_private::allocateTagged(MEMORY_TYPE_OBJECT, n * sizeof(T), alignof(T), __FILE__, __LINE__));
    }
    void deallocate(T* p, std::size_t) noexcept { VLK_private::freeTagged(p); }

    template <class U> bool operator==(const VLKAllocator<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const VLKAllocator<U>&) const noexcept { return false; }
};

} // namespace VLK

// Tagged object allocation: new (VLK::MEMORY_TYPE_OBJECT, __FILE__, __LINE__) T(...),
// released with VLK::deleteTagged. The matching delete runs only when T's
// constructor throws.
VLK_CORE_API void* operator new(std::size_t bytes, VLK::MemoryType type, const char* file, int line);
VLK_CORE_API void operator delete(void* block, VLK::MemoryType type, const char* file, int line) noexcept;

namespace VLK {

// Makes a T with the global tagged operator new (memory type 0) and hands it to
// its owner. The global form is named on purpose: whatever allocation functions
// a class declares for itself, the block is then always one that VLKDeleter
// frees correctly.
template <class T, class... Args> TaggedPtr<T> makeTagged(Args&&... args)
{
    return TaggedPtr<T>(::new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) T(std::forward<Args>(args)...));
}

} // namespace VLK
