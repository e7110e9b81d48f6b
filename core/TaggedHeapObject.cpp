/*
 * Routes the class-level new and delete forms into allocateTagged and freeTagged. The array forms
 * need no bookkeeping of their own, since the block header already holds the size.
 */
#include "core/TaggedHeapObject.h"

namespace VLK {

void* TaggedHeapObject::operator new(std::size_t bytes)
{
    return VLK_private::allocateTagged(MEMORY_TYPE_OBJECT, bytes, alignof(std::max_align_t), __FILE__, __LINE__);
}

// Turns any exception of the throwing form into null, on which a nothrow new expression skips the
// constructor. Letting one escape would terminate the program, as the function is noexcept.
void* TaggedHeapObject::operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return TaggedHeapObject::operator new(bytes);
    } catch (...) {
        return nullptr;
    }
}

void* TaggedHeapObject::operator new(std::size_t bytes, MemoryType type, const char* file, int line)
{
    return VLK_private::allocateTagged(type, bytes, alignof(std::max_align_t), file, line);
}

void* TaggedHeapObject::operator new[](std::size_t bytes)
{
    return TaggedHeapObject::operator new(bytes);
}

void* TaggedHeapObject::operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept
{
    return TaggedHeapObject::operator new(bytes, tag);
}

void TaggedHeapObject::operator delete(void* block) noexcept
{
    VLK_private::freeTagged(block);
}

void TaggedHeapObject::operator delete(void* block, const std::nothrow_t&) noexcept
{
    VLK_private::freeTagged(block);
}

// Runs when a constructor throws after the matching tagged new; the type is ignored because the
// header records it.
void TaggedHeapObject::operator delete(void* block, MemoryType, const char*, int) noexcept
{
    VLK_private::freeTagged(block);
}

void TaggedHeapObject::operator delete[](void* block) noexcept
{
    VLK_private::freeTagged(block);
}

void TaggedHeapObject::operator delete[](void* block, const std::nothrow_t&) noexcept
{
    VLK_private::freeTagged(block);
}

} // namespace VLK
