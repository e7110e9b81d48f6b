#pragma once

#include "core/IntegerRect.h"
#include "core/Memory.h"
#include "core/TaggedHeapObject.h"
#include "core/VectorTypes.h"
#include "image_runtime/CoordinateTypes.h"
#include "image_runtime/ImageRuntimeCPUExport.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>

namespace VLK {

enum TargetPlatform : std::int32_t {
    TARGET_PLATFORM_GPU = 0,
    TARGET_PLATFORM_CPU = 1,
};

// Root of every image: a rectangle of pixels placed in pixel space by an offset
// and a size, the world-space size of one pixel, and the platform its pixels
// live on (set by the concrete subclass). Subclasses own the pixel storage and
// report its physical size. Images live in tagged memory (TaggedHeapObject):
// plain `delete` and std::unique_ptr are right for the images the library
// returns by pointer, as VLK::deleteTagged and VLKDeleter are.
class VLK_IMAGE_RUNTIME_CPU_API ImageBase : public TaggedHeapObject {
public:
    // Offset (0, 0), size 0 x 0, pixel extent (1, 1).
    ImageBase();
    // These two throw InternalException unless both pixel-extent components are > 0.
    ImageBase(const IntegerRect& rect, const PixelExtentInWorldSpace& pixelExtent);
    ImageBase(const int2& offset, const size2& size, const PixelExtentInWorldSpace& pixelExtent);
    ImageBase(const ImageBase&) = default;
    ImageBase& operator=(const ImageBase&) = default;
    virtual ~ImageBase() = default;

    virtual std::size_t physicalWidth() const = 0;
    virtual std::size_t physicalHeight() const = 0;
    virtual size2 physicalSize() const = 0;
    virtual IntegerRect domainOfDefinition() const;

    TargetPlatform targetPlatform() const { return eTargetPlatform_; }
    int2 offset() const { return oOffset_; }
    int offsetX() const { return oOffset_.i; }
    int offsetY() const { return oOffset_.j; }
    size2 size() const { return oSize_; }
    std::size_t width() const { return oSize_.i; }
    std::size_t height() const { return oSize_.j; }
    PixelExtentInWorldSpace pixelExtent() const { return oPixelExtent_; }
    void setPixelExtent(const PixelExtentInWorldSpace& pixelExtent) { oPixelExtent_ = pixelExtent; }
    // width() x height(); spare pixels are not counted.
    std::uint64_t numberOfPixels() const { return std::uint64_t(oSize_.i) * std::uint64_t(oSize_.j); }

    // Seven lines: address, size, offset, number of pixels, physical size,
    // domain of definition and pixel extent, each ended by "\n".
    virtual void doWrite(std::ostream& os) const;

protected:
    int2 oOffset_;
    size2 oSize_;
    PixelExtentInWorldSpace oPixelExtent_;
    TargetPlatform eTargetPlatform_ = TARGET_PLATFORM_GPU;
};

VLK_IMAGE_RUNTIME_CPU_API std::ostream& operator<<(std::ostream& os, const ImageBase& image);

} // namespace VLK
