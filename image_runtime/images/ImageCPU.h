#pragma once

#include "image_runtime/ImageRuntimeCPUExport.h"
#include "image_runtime/images/ImageBase.h"
#include "image_runtime/images/PixelTypes.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace VLK {

// An image whose pixels lie in main memory, interleaved in one of the CPU
// pixel formats, as rows of physicalWidth() pixels of which the first width()
// belong to the image (the rest of each row, and rows beyond height(), are spare
// pixels with undefined contents). The pixel at pixel-space (x, y) starts at
// byte ((y - offsetY()) * physicalWidth() + (x - offsetX())) * pixelSizeBytes.
//
// Ownership: the allocating constructor, copies and assignments own a buffer of
// pixel memory (tagged memory type 1) and free it; the wrapping constructor
// borrows the caller's buffer, which must outlive the image and is never
// copied, written by construction or freed.
class VLK_IMAGE_RUNTIME_CPU_API ImageCPU : public ImageBase {
public:
    enum tePixelFormat : std::int32_t {
        PIXEL_FORMAT_BGR8 = 1,
        PIXEL_FORMAT_BGRA8 = 2,
        PIXEL_FORMAT_RGB8 = 3,
        PIXEL_FORMAT_RGBA8 = 4,
        PIXEL_FORMAT_RGB16 = 5,
        PIXEL_FORMAT_RGBA16 = 6,
        PIXEL_FORMAT_RGB32F = 7,
        PIXEL_FORMAT_RGBA32F = 8,
        PIXEL_FORMAT_LUMINANCE8 = 9,
        PIXEL_FORMAT_LUMINANCE16 = 10,
        PIXEL_FORMAT_LUMINANCE32F = 11,
        PIXEL_FORMAT_LUMINANCE_ALPHA8 = 12,
        PIXEL_FORMAT_LUMINANCE_ALPHA16 = 13,
        PIXEL_FORMAT_LUMINANCE_ALPHA32F = 14,
        PIXEL_FORMAT_RGB16F = 15,
        PIXEL_FORMAT_RGBA16F = 16,
        PIXEL_FORMAT_LUMINANCE16F = 17,
        PIXEL_FORMAT_LUMINANCE_ALPHA16F = 18,
        PIXEL_FORMAT_UNDEFINED = 19,
    };

    // No pixels, format PIXEL_FORMAT_UNDEFINED, physical size 0 x 0.
    ImageCPU();

    // Wraps `pixels`. A physicalWidth of 0 means rows of `width` pixels and
    // `height` rows (physicalHeight is then ignored); otherwise both physical
    // extents are taken as given. A null `pixels` is refused with
    // ParameterException unless the buffer holds no bytes. The buffer's length
    // is not known here: the caller vouches that it holds sizeInBytes() bytes.
    ImageCPU(tePixelFormat format, const unsigned char* pixels, std::size_t width, std::size_t height,
        const PixelExtentInWorldSpace& pixelExtent, int offsetX, int offsetY, std::size_t physicalWidth,
        std::size_t physicalHeight);
    // The same for a buffer of `bufferBytes` bytes (such as a vector's size()),
    // which the image checks instead of trusting: ParameterException, naming
    // the sizes, when the physical size does not cover the image's size or the
    // buffer is shorter than sizeInBytes(). Every reader of the image then
    // stays inside the buffer, since each checks its region against the
    // physical size.
    ImageCPU(tePixelFormat format, const unsigned char* pixels, std::size_t bufferBytes, std::size_t width,
        std::size_t height, const PixelExtentInWorldSpace& pixelExtent, int offsetX, int offsetY,
        std::size_t physicalWidth, std::size_t physicalHeight);

    // Allocates an uninitialised buffer aligned to 64 bytes; physical size as above.
    ImageCPU(tePixelFormat format, std::size_t width, std::size_t height, const PixelExtentInWorldSpace& pixelExtent,
        int offsetX, int offsetY, std::size_t physicalWidth, std::size_t physicalHeight);

    // Deep copy into a new buffer aligned to 16 bytes; the copy's offset is (0, 0).
    ImageCPU(const ImageCPU& other);
    // Deep copy into a new buffer aligned to 16 bytes, offset included. On
    // failure the image is left as it was.
    ImageCPU& operator=(const ImageCPU& other);
    ~ImageCPU() override;

    tePixelFormat pixelFormat() const { return ePixelFormat_; }
    std::size_t physicalWidth() const override { return nPhysicalWidth_; }
    std::size_t physicalHeight() const override { return nPhysicalHeight_; }
    size2 physicalSize() const override { return size2(nPhysicalWidth_, nPhysicalHeight_); }
    // Byte length of the buffer: pixelSizeBytes x physical width x physical height.
    std::size_t sizeInBytes() const { return nSizeInBytes_; }
    bool ownsPixels() const { return bOwnsPixels_; }

    void doWrite(std::ostream& os) const override;

    // The buffer as each pixel type; none of them checks the format.
    virtual PixelBGRA8* pixels_BGRA8();
    virtual const PixelBGRA8* pixels_BGRA8() const;
    virtual PixelBGR8* pixels_BGR8();
    virtual const PixelBGR8* pixels_BGR8() const;
    virtual PixelRGB16F* pixels_RGB16F();
    virtual const PixelRGB16F* pixels_RGB16F() const;
    virtual PixelRGBA16F* pixels_RGBA16F();
    virtual const PixelRGBA16F* pixels_RGBA16F() const;
    virtual PixelRGB32F* pixels_RGB32F();
    virtual const PixelRGB32F* pixels_RGB32F() const;
    virtual PixelRGBA32F* pixels_RGBA32F();
    virtual const PixelRGBA32F* pixels_RGBA32F() const;
    virtual PixelRGB8* pixels_RGB8();
    virtual const PixelRGB8* pixels_RGB8() const;
    virtual PixelRGBA8* pixels_RGBA8();
    virtual const PixelRGBA8* pixels_RGBA8() const;
    virtual PixelLuminance8* pixels_Luminance8();
    virtual const PixelLuminance8* pixels_Luminance8() const;
    virtual PixelLuminance32F* pixels_Luminance32F();
    virtual const PixelLuminance32F* pixels_Luminance32F() const;
    virtual PixelLuminanceAlpha8* pixels_LuminanceAlpha8();
    virtual const PixelLuminanceAlpha8* pixels_LuminanceAlpha8() const;
    virtual PixelLuminanceAlpha32F* pixels_LuminanceAlpha32F();
    virtual const PixelLuminanceAlpha32F* pixels_LuminanceAlpha32F() const;
    virtual PixelLuminance16F* pixels_Luminance16F();
    virtual const PixelLuminance16F* pixels_Luminance16F() const;
    virtual PixelLuminanceAlpha16F* pixels_LuminanceAlpha16F();
    virtual const PixelLuminanceAlpha16F* pixels_LuminanceAlpha16F() const;
    virtual unsigned char* pixels();
    virtual const unsigned char* pixels() const;

    // True for a 32-bit float format whose pixels start on a 64-byte boundary
    // and whose rows are a multiple of 64 bytes long.
    bool isInSIMDOptimizedFormat() const;

    // Zeroes the whole buffer, spare pixels included.
    void initializeToTransparentBlack();

    // Dumps buffer values of the 8-bit and 32F RGB(A) formats, at most
    // `columns` x `rows` pixels from the buffer's start, in fixed notation with
    // two decimals (the stream is left so).
    void writeImageData(std::ostream& os, int columns, int rows) const;
    void writeImageData(std::ostream& os) const;
    // doWrite followed by writeImageData of the whole buffer.
    void writeFull(std::ostream& os) const;

private:
    void init_stride(std::size_t physicalWidth, std::size_t physicalHeight);
    void releasePixels() noexcept;

    unsigned char* pPixels_ = nullptr;
    bool bOwnsPixels_ = false;
    std::size_t nPhysicalWidth_ = 0;
    std::size_t nPhysicalHeight_ = 0;
    std::size_t nSizeInBytes_ = 0;
    tePixelFormat ePixelFormat_ = PIXEL_FORMAT_UNDEFINED;
};

// Facts of a pixel format. A format without an answer throws InternalException
// (half-float formats have no channel count on the CPU; the two luminance
// half-float formats have no pixel size; PIXEL_FORMAT_UNDEFINED has neither).
VLK_IMAGE_RUNTIME_CPU_API std::size_t nChannels(ImageCPU::tePixelFormat format);
VLK_IMAGE_RUNTIME_CPU_API std::size_t channelSizeBits(ImageCPU::tePixelFormat format);
VLK_IMAGE_RUNTIME_CPU_API std::size_t pixelSizeBytes(ImageCPU::tePixelFormat format);
// True exactly for the 8- and 16-bit integer formats; isFloat is its negation
// for every value, out-of-range values included.
VLK_IMAGE_RUNTIME_CPU_API bool isInt(ImageCPU::tePixelFormat format);
VLK_IMAGE_RUNTIME_CPU_API bool isFloat(ImageCPU::tePixelFormat format);

// The enumerator's name, or "UNKNOWN" outside 1 to 19.
VLK_IMAGE_RUNTIME_CPU_API std::ostream& operator<<(std::ostream& os, ImageCPU::tePixelFormat format);

} // namespace VLK
