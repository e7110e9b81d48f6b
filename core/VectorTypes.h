/*
 * Defines two- and four-component value types that start at zero and can be used in constant
 * expressions. Each offers named members, an index operator that returns a reference to the same
 * members, and equality built on comparing the components. No conversion between the types is
 * declared, so mixing signed positions with unsigned sizes has to be spelled out component by
 * component.
 */
#pragma once

#include "core/CoreExport.h"

#include <cstddef>
#include <iosfwd>

namespace VLK {

// Small value types shared by every layer. Components are public; operator[]
// reads component 0 (x, or red for float4), 1 (y, green), 2 and 3.

struct int2 {
    int i = 0;
    int j = 0;

    constexpr int2() = default;
    // Explicit, so that a lone number does not silently become a pair: int2(3) gives (3, 3), while
    // passing 3 where an int2 is expected does not compile.
    constexpr explicit int2(int v)
        : i(v)
        , j(v)
    {
    }
    constexpr int2(int x, int y)
        : i(x)
        , j(y)
    {
    }

    // There is no range check: 0 selects i and every other index selects j, so a wrong index such
    // as 2 still yields j.
    constexpr int& operator[](std::size_t n) { return n == 0 ? i : j; }
    constexpr const int& operator[](std::size_t n) const { return n == 0 ? i : j; }
};

constexpr bool operator==(const int2& a, const int2& b)
{
    return a.i == b.i && a.j == b.j;
}
constexpr bool operator!=(const int2& a, const int2& b)
{
    return !(a == b);
}

// Components are unsigned: subtracting past zero wraps to a huge value, so convert to a signed
// type before computing differences.
struct size2 {
    std::size_t i = 0;
    std::size_t j = 0;

    constexpr size2() = default;
    constexpr explicit size2(std::size_t v)
        : i(v)
        , j(v)
    {
    }
    constexpr size2(std::size_t x, std::size_t y)
        : i(x)
        , j(y)
    {
    }

    constexpr std::size_t& operator[](std::size_t n) { return n == 0 ? i : j; }
    constexpr const std::size_t& operator[](std::size_t n) const { return n == 0 ? i : j; }
};

constexpr bool operator==(const size2& a, const size2& b)
{
    return a.i == b.i && a.j == b.j;
}
constexpr bool operator!=(const size2& a, const size2& b)
{
    return !(a == b);
}

struct float2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr float2() = default;
    constexpr explicit float2(float v)
        : x(v)
        , y(v)
    {
    }
    constexpr float2(float a, float b)
        : x(a)
        , y(b)
    {
    }

    constexpr float& operator[](std::size_t n) { return n == 0 ? x : y; }
    constexpr const float& operator[](std::size_t n) const { return n == 0 ? x : y; }
};

// Component-wise float comparison: a NaN component makes two values unequal.
constexpr bool operator==(const float2& a, const float2& b)
{
    return a.x == b.x && a.y == b.y;
}
// Defined as the negation of ==, so a value with a NaN component is != even to itself.
constexpr bool operator!=(const float2& a, const float2& b)
{
    return !(a == b);
}

struct float4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr float4() = default;
    // Fills all four components, w included: float4(0.5f) is (0.5, 0.5, 0.5, 0.5).
    constexpr explicit float4(float v)
        : x(v)
        , y(v)
        , z(v)
        , w(v)
    {
    }
    constexpr float4(float a, float b, float c, float d)
        : x(a)
        , y(b)
        , z(c)
        , w(d)
    {
    }

    // Indices 0 to 2 select x, y and z; anything from 3 upwards falls through to w.
    constexpr float& operator[](std::size_t n) { return n == 0 ? x : n == 1 ? y : n == 2 ? z : w; }
    constexpr const float& operator[](std::size_t n) const { return n == 0 ? x : n == 1 ? y : n == 2 ? z : w; }
};

constexpr bool operator==(const float4& a, const float4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
constexpr bool operator!=(const float4& a, const float4& b)
{
    return !(a == b);
}

// Text forms: "(i, j)" and "(x, y)" in the stream's current number formatting.
VLK_CORE_API std::ostream& operator<<(std::ostream& os, const int2& v);
VLK_CORE_API std::ostream& operator<<(std::ostream& os, const size2& v);
VLK_CORE_API std::ostream& operator<<(std::ostream& os, const float2& v);
VLK_CORE_API std::ostream& operator<<(std::ostream& os, const float4& v);

} // namespace VLK
