/*
 * Computes every pixel of the test picture directly from its position, with no state carried from
 * one pixel to the next, so rows can be filled in parallel. makeTestPicture() splits the height
 * into three bands, maps each pixel to coordinates within its band and calls one pattern function
 * for the colour. Patterns return floats, which toByte() clamps and rounds.
 */
#include "TestPicture.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace VLK::Pipeline {

namespace {

struct Rgb {
    float r, g, b;
};

std::uint8_t toByte(float v)
{
    // Clamping comes first so that the cast cannot wrap; 0.5 gives 127.5, which lround() takes to
    // 128.
    return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// u, v: position in the picture, 0 to 1 across each band.
Rgb colourBars(float u)
{
    static constexpr Rgb kBars[8]
        = { { 1, 1, 1 }, { 1, 1, 0 }, { 0, 1, 1 }, { 0, 1, 0 }, { 1, 0, 1 }, { 1, 0, 0 }, { 0, 0, 1 }, { 0, 0, 0 } };
    // The minimum keeps u = 1 on the last bar instead of reading past the array.
    return kBars[std::min(7, int(u * 8.0f))];
}

Rgb ramps(float u, float v)
{
    // v picks the ramp by thirds: 0.5 * 3 = 1.5 selects channel 1, green.
    const int channel = std::min(2, int(v * 3.0f));
    Rgb c { 0, 0, 0 };
    (channel == 0 ? c.r : channel == 1 ? c.g : c.b) = u;
    return c;
}

Rgb checkerboard(std::size_t x, std::size_t y, std::size_t cell)
{
    const bool dark = ((x / cell) + (y / cell)) % 2 == 1;
    return dark ? Rgb { 0.1f, 0.1f, 0.1f } : Rgb { 0.9f, 0.9f, 0.9f };
}

Rgb radial(float u, float v, float aspect)
{
    // Scaling by the panel's width over its height keeps the gradient circular. With the factor
    // 1.6 it saturates at 1 / 1.6 = 0.625 panel heights from the centre.
    const float dx = (u - 0.5f) * aspect, dy = v - 0.5f;
    const float d = std::min(1.0f, std::sqrt(dx * dx + dy * dy) * 1.6f);
    return { 1.0f - d, 0.5f * d + 0.25f, d };
}

Rgb circles(float px, float py, float bandWidth, float bandHeight)
{
    // Concentric rings on the left, three filled circles on the right.
    const float radiusUnit = bandHeight / 2.0f;
    const float cx = bandHeight / 2.0f, cy = bandHeight / 2.0f;
    const float d = std::hypot(px - cx, py - cy) / radiusUnit;
    // Eight rings of alternating colour, the innermost yellow, since int(d * 8) runs from 0 to 7.
    if (d < 1.0f)
        return (int(d * 8.0f) % 2 == 0) ? Rgb { 1.0f, 0.85f, 0.2f } : Rgb { 0.1f, 0.2f, 0.6f };
    static constexpr Rgb kFills[3] = { { 0.9f, 0.1f, 0.1f }, { 0.1f, 0.8f, 0.2f }, { 0.2f, 0.3f, 0.95f } };
    for (int i = 0; i < 3; ++i) {
        // Centres lie at 20, 50 and 80 percent of the width right of the rings. A band of 900 by
        // 100 puts them at 260, 500 and 740, each with radius 35.
        const float ccx = bandHeight + (bandWidth - bandHeight) * (0.2f + 0.3f * float(i));
        if (std::hypot(px - ccx, py - cy) < radiusUnit * 0.7f)
            return kFills[i];
    }
    // A picture one pixel wide would otherwise divide by zero.
    const float grey = bandWidth > 1.0f ? px / (bandWidth - 1.0f) : 0.0f;
    return { grey, grey, grey };
}

} // namespace

ImageCPUPtr makeTestPicture(std::size_t width, std::size_t height, std::size_t frame)
{
    ImageCPUPtr image(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
            ImageCPU(ImageCPU::PIXEL_FORMAT_RGBA8, width, height, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0));
    // At least 1, so that heights below 3 do not divide by zero below.
    const std::size_t band = std::max<std::size_t>(1, height / 3);
    const std::size_t cell = std::max<std::size_t>(1, band / 8);
    const float fw = float(width), fb = float(band);
    // Evaluated left to right. The first modulo keeps the product small, the second wraps it: at
    // width 640 the step is 20, and frame 33 gives 660 % 640 = 20, the same as frame 1.
    const std::size_t shift = frame % width * std::max<std::size_t>(1, width / 32) % width;

    PixelRGBA8* pixels = image->pixels_RGBA8();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& rows) {
        for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
            // Rows left over by the division join the last band: height 100 gives bands of 33, and
            // row 99 has quotient 3, capped to 2.
            const std::size_t bandIndex = std::min<std::size_t>(2, y / band);
            const std::size_t by = y - bandIndex * band;
            const float v = (float(by) + 0.5f) / fb;
            for (std::size_t column = 0; column < width; ++column) {
                const std::size_t x = (column + shift) % width;
                const float u = (float(x) + 0.5f) / fw;
                const bool left = u < 0.5f;
                Rgb c;
                if (bandIndex == 0)
                    c = left ? colourBars(u * 2.0f) : ramps(u * 2.0f - 1.0f, v);
                else if (bandIndex == 1)
                    c = left ? checkerboard(x, by, cell) : radial(u * 2.0f - 1.0f, v, fw / 2.0f / fb);
                else
                    c = circles(float(x), float(by), fw, fb);
                // Stored at the unshifted column, so each task writes only its own rows and needs
                // no lock.
                pixels[y * width + column] = PixelRGBA8 { toByte(c.r), toByte(c.g), toByte(c.b), 255 };
            }
        }
    });
    return image;
}

} // namespace VLK::Pipeline
