#pragma once

#include <cstddef>
#include <cstdint>

namespace VLK {

// value rounded up to the next multiple of boundary (boundary > 0); a value
// already on a boundary is kept.
constexpr int incrementToBoundary(int value, int boundary)
{
    const int rest = value % boundary;
    if (rest == 0)
        return value;
    return value >= 0 ? value + (boundary - rest) : value - rest;
}

// The same for sizes and byte counts.
constexpr std::size_t roundUpToMultiple(std::size_t value, std::size_t boundary)
{
    const std::size_t rest = value % boundary;
    return rest == 0 ? value : value + (boundary - rest);
}

// True when the address is a multiple of alignment.
inline bool isAligned(const void* address, std::size_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(address) % alignment == 0;
}

} // namespace VLK
