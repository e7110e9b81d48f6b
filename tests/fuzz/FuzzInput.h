#pragma once

// What every fuzz target needs to read its input and to stop on a broken rule.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VLKFuzz {

// The fuzzer's bytes, read front to back. Reads past the end give zero bytes,
// so every input, however short, describes a complete run.
struct Input {
    const std::uint8_t* pData;
    std::size_t nSize;

    template <class T> T take()
    {
        T value {};
        const std::size_t n = nSize < sizeof(T) ? nSize : sizeof(T);
        if (n != 0)
            std::memcpy(&value, pData, n);
        pData += n;
        nSize -= n;
        return value;
    }
    // A value from low to high, both included (a range of at most 256 values).
    int between(int low, int high) { return low + int(take<std::uint8_t>() % unsigned(high - low + 1)); }
    bool empty() const { return nSize == 0; }
};

// Stops the run on a broken rule, naming the line of the rule.
inline void require(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "rule broken at line %d\n", line);
        std::abort();
    }
}

} // namespace VLKFuzz
