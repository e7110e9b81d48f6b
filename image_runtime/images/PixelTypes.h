#pragma once

#include "core/Half.h"
#include "image_runtime/ImageRuntimeCPUExport.h"

namespace VLK {

// Typed pixels of the CPU formats. Members are the channels in memory order,
// packed with no constructors, so an array of them is exactly an image row.

struct PixelBGR8 {
    unsigned char b, g, r;
};
struct PixelBGRA8 {
    unsigned char b, g, r, a;
};
struct PixelRGB8 {
    unsigned char r, g, b;
};
struct PixelRGBA8 {
    unsigned char r, g, b, a;
};
struct PixelLuminance8 {
    unsigned char l;
};
struct PixelLuminanceAlpha8 {
    unsigned char l, a;
};
struct PixelRGB32F {
    float r, g, b;
};
struct PixelRGBA32F {
    float r, g, b, a;
};
struct PixelLuminance32F {
    float l;
};
struct PixelLuminanceAlpha32F {
    float l, a;
};
struct PixelRGB16F {
    half r, g, b;
};
struct PixelRGBA16F {
    half r, g, b, a;
};
struct PixelLuminance16F {
    half l;
};
struct PixelLuminanceAlpha16F {
    half l, a;
};

static_assert(sizeof(PixelBGR8) == 3 && sizeof(PixelRGB8) == 3, "8-bit RGB pixels are 3 bytes");
static_assert(sizeof(PixelBGRA8) == 4 && sizeof(PixelRGBA8) == 4, "8-bit RGBA pixels are 4 bytes");
static_assert(sizeof(PixelLuminance8) == 1 && sizeof(PixelLuminanceAlpha8) == 2, "8-bit luminance pixels");
static_assert(sizeof(PixelRGB32F) == 12 && sizeof(PixelRGBA32F) == 16, "32F RGB(A) pixels");
static_assert(sizeof(PixelLuminance32F) == 4 && sizeof(PixelLuminanceAlpha32F) == 8, "32F luminance pixels");
static_assert(sizeof(PixelRGB16F) == 6 && sizeof(PixelRGBA16F) == 8, "16F RGB(A) pixels");
static_assert(sizeof(PixelLuminance16F) == 2 && sizeof(PixelLuminanceAlpha16F) == 4, "16F luminance pixels");

// Colour arithmetic for kernels that accumulate. p * s returns a scaled copy;
// s * p and p *= s scale p itself and return it. x += y adds y into x.
VLK_IMAGE_RUNTIME_CPU_API PixelRGBA32F operator*(PixelRGBA32F p, float s);
VLK_IMAGE_RUNTIME_CPU_API PixelRGBA32F& operator*(float s, PixelRGBA32F& p);
VLK_IMAGE_RUNTIME_CPU_API PixelRGBA32F& operator*=(PixelRGBA32F& p, float s);
VLK_IMAGE_RUNTIME_CPU_API PixelRGBA32F operator+(PixelRGBA32F x, PixelRGBA32F y);
VLK_IMAGE_RUNTIME_CPU_API PixelRGBA32F& operator+=(PixelRGBA32F& x, PixelRGBA32F& y);

VLK_IMAGE_RUNTIME_CPU_API PixelLuminanceAlpha32F operator*(PixelLuminanceAlpha32F p, float s);
VLK_IMAGE_RUNTIME_CPU_API PixelLuminanceAlpha32F& operator*(float s, PixelLuminanceAlpha32F& p);
VLK_IMAGE_RUNTIME_CPU_API PixelLuminanceAlpha32F& operator*=(PixelLuminanceAlpha32F& p, float s);
VLK_IMAGE_RUNTIME_CPU_API PixelLuminanceAlpha32F operator+(PixelLuminanceAlpha32F x, PixelLuminanceAlpha32F y);
VLK_IMAGE_RUNTIME_CPU_API PixelLuminanceAlpha32F& operator+=(PixelLuminanceAlpha32F& x, PixelLuminanceAlpha32F& y);

} // namespace VLK
