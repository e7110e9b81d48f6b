/*
 * Scales and adds float pixels channel by channel, with alpha treated like the other channels. The
 * sums and products are formed in the compound operators, and the binary ones forward to them.
 * Nothing is clamped.
 */
#include "image_runtime/images/PixelTypes.h"

namespace VLK {

PixelRGBA32F operator*(PixelRGBA32F p, float s)
{
    return p *= s;
}

PixelRGBA32F& operator*(float s, PixelRGBA32F& p)
{
    return p *= s;
}

PixelRGBA32F& operator*=(PixelRGBA32F& p, float s)
{
    p.r *= s;
    p.g *= s;
    p.b *= s;
    p.a *= s;
    return p;
}

PixelRGBA32F operator+(PixelRGBA32F x, PixelRGBA32F y)
{
    // Both operands are by-value copies, which gives += the lvalues it binds to and leaves the
    // caller's pixels unchanged.
    return x += y;
}

PixelRGBA32F& operator+=(PixelRGBA32F& x, PixelRGBA32F& y)
{
    x.r += y.r;
    x.g += y.g;
    x.b += y.b;
    x.a += y.a;
    return x;
}

PixelLuminanceAlpha32F operator*(PixelLuminanceAlpha32F p, float s)
{
    return p *= s;
}

PixelLuminanceAlpha32F& operator*(float s, PixelLuminanceAlpha32F& p)
{
    return p *= s;
}

PixelLuminanceAlpha32F& operator*=(PixelLuminanceAlpha32F& p, float s)
{
    p.l *= s;
    p.a *= s;
    return p;
}

PixelLuminanceAlpha32F operator+(PixelLuminanceAlpha32F x, PixelLuminanceAlpha32F y)
{
    return x += y;
}

PixelLuminanceAlpha32F& operator+=(PixelLuminanceAlpha32F& x, PixelLuminanceAlpha32F& y)
{
    x.l += y.l;
    x.a += y.a;
    return x;
}

} // namespace VLK
