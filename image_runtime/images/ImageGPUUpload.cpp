// The uploads of ImageGPU from CPU images: main memory into GPU pixels.
#include "image_runtime/images/ImageGPU.h"

#include "core/Exceptions.h"
#include "image_runtime/images/TextureUpload.h"
#include "image_runtime/internal/readback/ReadBackTransfer.h"
#include "image_runtime/internal/upload/PixelTransfer.h"

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace VLK {

namespace {

constexpr const char* kUnit = "image_runtime/images/ImageGPUUpload";

ImageGPU::tePixelFormat gpuFormatOf(ImageCPU::tePixelFormat cpuFormat)
{
    ImageGPU::tePixelFormat gpuFormat = ImageGPU::GPU_PIXEL_FORMAT_UNDEFINED;
    if (gpuFormatHolding(cpuFormat, gpuFormat))
        return gpuFormat;
    std::ostringstream message;
    message << "ImageGPU: no GPU pixel format holds " << cpuFormat << " pixels";
    raise<ParameterException>(kUnit, __LINE__, message.str());
}

// Where the region's first pixel starts in the CPU image's buffer, once the
// region is known to lie within it. The differences are formed in 64 bits: in
// int they overflow for far-apart offsets.
const unsigned char* regionStart(const ImageCPU& source, const int2& rOffset, std::size_t pixelBytes)
{
    const std::size_t row = std::size_t(std::int64_t(rOffset.j) - source.offsetY());
    const std::size_t column = std::size_t(std::int64_t(rOffset.i) - source.offsetX());
    return source.pixels() + (row * source.physicalWidth() + column) * pixelBytes;
}

} // namespace

ImageGPU::ImageGPU(const ImageCPU& source, bool exactSize, TextureUpload* uploader)
    : ImageBase(source.offset(), source.size(), source.pixelExtent())
    , ePixelFormat_(gpuFormatOf(source.pixelFormat()))
{
    eTargetPlatform_ = TARGET_PLATFORM_GPU;
    // What the CPU image alone can refuse is refused before a texture is taken.
    requireRegionInBuffer(kUnit, source, source.offset(), source.size());
    takeTextureFromPool(exactSize);
    try {
        upload(source, uploader);
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        giveTextureBack();
        throw;
    }
}

void ImageGPU::upload(const ImageCPU& source, TextureUpload* uploader)
{
    upload(source, source.offset(), source.size(), uploader);
}

void ImageGPU::upload(const ImageCPU& source, const int2& rOffset, const size2& rSize, TextureUpload* uploader)
{
    PackTransfer transfer {};
    if (!findTransfer(ePixelFormat_, source.pixelFormat(), transfer)) {
        std::ostringstream message;
        message << "No upload from " << source.pixelFormat() << " into " << ePixelFormat_;
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    requireRegionInside(kUnit, "GPU image", *this, rOffset, rSize);
    requireRegionInside(kUnit, "CPU image", source, rOffset, rSize);
    requireRegionInBuffer(kUnit, source, rOffset, rSize);
    OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::upload");
    if (rSize.i == 0 || rSize.j == 0)
        return;

    // Inside this image, the texel position is at least 0; an adopted
    // texture may still be smaller than the image.
    const int texelX = static_cast<int>(std::int64_t(rOffset.i) - offsetX());
    const int texelY = static_cast<int>(std::int64_t(rOffset.j) - offsetY());
    const std::string region = PixelTransfer::regionFault(texture, 0, texelX, texelY, rSize.i, rSize.j);
    if (!region.empty())
        raise<ParameterException>(kUnit, __LINE__, "ImageGPU::upload: " + region);
    // Rows exactly as wide as the region go packed; otherwise the CPU image's stride.
    const std::size_t rowLength = source.physicalWidth() == rSize.i ? 0 : source.physicalWidth();
    if (rowLength > std::size_t(std::numeric_limits<GLint>::max())) {
        std::ostringstream message;
        message << "ImageGPU::upload: the CPU image's rows of " << rowLength
                << " pixels are longer than GL's row length can say";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    const unsigned char* start = regionStart(source, rOffset, transfer.nPixelBytes);

    if (uploader != nullptr && rSize.i * rSize.j * transfer.nPixelBytes >= TextureUpload::kChunkBytes) {
        uploader->asyncUpload(&texture, 0, texelX, texelY, static_cast<unsigned>(rSize.i),
            static_cast<unsigned>(rSize.j), OGL::Texture::GL2Format(transfer.nFormat),
            OGL::Texture::GL2Type(transfer.nType), start, static_cast<unsigned>(rowLength));
        return;
    }
    copyImageData(start, rOffset, rSize, pixelExtent(), transfer.nFormat, transfer.nType, rowLength);
}

} // namespace VLK
