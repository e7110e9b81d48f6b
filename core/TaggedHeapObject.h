#pragma once

#include "core/CoreExport.h"
#include "core/Memory.h"

#include <cstddef>
#include <new>

namespace VLK {

// Base of the classes whose objects the framework hands out by pointer for the
// caller to own (images, textures). Every form of new and delete of a derived
// class goes through the tagged allocation, memory type 0 unless the tagged
// `new (type, __FILE__, __LINE__)` names another: plain `new` and `delete`
// (and so std::unique_ptr<T> with its default deleter) are right for such an
// object, just as the tagged new with VLK::deleteTagged or VLKDeleter is, and
// the two ways may be mixed. A derived class deleted through a base pointer
// needs a virtual destructor, as with any delete.
class VLK_CORE_API TaggedHeapObject {
public:
    static void* operator new(std::size_t bytes);
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t bytes, MemoryType type, const char* file, int line);
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void* operator new[](std::size_t bytes);
    static void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
    static void operator delete(void* block, MemoryType type, const char* file, int line) noexcept;
    static void operator delete(void*, void*) noexcept { }
    static void operator delete[](void* block) noexcept;
    static void operator delete[](void* block, const std::nothrow_t&) noexcept;

protected:
    TaggedHeapObject() = default;
    ~TaggedHeapObject() = default;
};

} // namespace VLK
