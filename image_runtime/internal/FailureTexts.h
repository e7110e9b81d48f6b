#pragma once

// The failure texts of the runtime that callers and logs match on, with the
// source unit each is reported from and, where a failure has always reported
// the same line, that line. They live here, in one place for the whole layer,
// so that moving code inside a unit changes no reported line and a text cannot
// be retyped differently in two places. A failure listed without a line
// reports the line of its check; messages that carry values are assembled
// around the texts given here. Used inside the runtime only.

namespace VLK {
namespace FailureTexts {

// A failure that reports a fixed line, whichever line raises it.
struct AtLine {
    int line;
    const char* text;
};

// Prefix of the failures that name an unsupported case.
constexpr const char* kNotImplemented = "Not implemented: ";

namespace ConversionsWithPixelExtentUnit {
constexpr const char* kUnit = "image_runtime/ConversionsWithPixelExtent";
constexpr const char* kInfinitePlane = "Can't convert infinitePlane to IntegerRect.";
constexpr const char* kNegativePixelExtent = "Can't convert to IntegerRect with negative PixelExtent";
} // namespace ConversionsWithPixelExtentUnit

namespace ConvertSIMDOptimizedImageCPUUnit {
constexpr const char* kUnit = "image_runtime/ConvertSIMDOptimizedImageCPU";
// The region bounds, checked in this order.
constexpr const char* kBeginXInInput = "beginX >= inputImage.offsetX()";
constexpr const char* kEndXInInput = "endX <= int( inputImage.offsetX() + inputImage.width() )";
constexpr const char* kBeginXInOutput = "beginX >= pOutputImage->offsetX()";
constexpr const char* kEndXInOutput = "endX <= int( pOutputImage->offsetX() + pOutputImage->width() )";
constexpr const char* kBeginYInInput = "beginY >= inputImage.offsetY()";
constexpr const char* kEndYInInput = "endY <= int( inputImage.offsetY() + inputImage.height() )";
constexpr const char* kBeginYInOutput = "beginY >= pOutputImage->offsetY()";
constexpr const char* kEndYInOutput = "endY <= int( pOutputImage->offsetY() + pOutputImage->height() )";
constexpr const char* kOutputTooNarrow
    = "int( pOutputImage->physicalWidth() ) >= incrementToBoundary( int( pOutputImage->width() ), 4 )";
constexpr const char* kOutputMisaligned = "isAligned( pOutputImage->pixels(), 16 )";
constexpr const char* kBadChannelCount = "false";
constexpr const char* kBlankNotInLayout = "pOutputImage->isInSIMDOptimizedFormat()";
} // namespace ConvertSIMDOptimizedImageCPUUnit

namespace ImageRuntimeLibraryUnit {
constexpr const char* kUnit = "image_runtime/ImageRuntimeLibrary";
constexpr const char* kCoreNotInitialized = "Core::Library::isInitialized()";
constexpr const char* kOGLNotInitialized = "OGL::Library::isInitialized()";
constexpr const char* kNoContexts = "vpContext.size()";
constexpr const char* kAlreadyInitialized = "!pvDeviceObject_";
constexpr const char* kNullContextNotAlone = "vpContext.size() == 1";
// "Current context of value <handle> does not share with any context used to initialize image_runtime".
constexpr const char* kNoSharingContextBefore = "Current context of value ";
constexpr const char* kNoSharingContextAfter = " does not share with any context used to initialize image_runtime";
} // namespace ImageRuntimeLibraryUnit

namespace ShaderManagerOGLUnit {
constexpr const char* kUnit = "image_runtime/ShaderManagerOGL";
constexpr const char* kAlreadyLinked = "!pProxy->p_ProgramObject";
constexpr const char* kStillLocked = "pProxy->n_LockCount == 0";
} // namespace ShaderManagerOGLUnit

namespace ShaderProgramProxyOGLUnit {
constexpr const char* kUnit = "image_runtime/ShaderProgramProxyOGL";
constexpr const char* kNoProgram = "The progam shader cannot be initialized.";
} // namespace ShaderProgramProxyOGLUnit

namespace TexturePoolUnit {
constexpr const char* kUnit = "image_runtime/TexturePool";
constexpr const char* kNoNonPowerOfTwo = "ExtensionManager::Instance()->supportsNonPowerOfTwoTextures()";
constexpr const char* kNoCurrentContext = "Enforce gc != NULL";
constexpr const char* kNoOffscreenContext = "spContext_.get()";
constexpr const char* kNoTexture = "ret != 0";
constexpr const char* kNothingToEvict
    = "oFreeList1D_.size() != 0 || oFreeList2D_.size() != 0 || oFreeList3D_.size() != 0 || "
      "oFreeListRECT_.size() != 0 || vpTransferClientStorage_.size() != 0";
constexpr const char* kBufferBound = "!pBuffer->isBound()";
constexpr const char* kQueueEmpty = "Buffer never created in Pool";
constexpr const char* kNotLastBuffer = "Buffer NOT the last one taken from the queue";
constexpr const char* kContextChanged = "Context has changed since buffer was taken from Pool";
} // namespace TexturePoolUnit

// Shared by the texture pool and the texture upload: the prefix of the
// message, which goes on with the GL token name of the type.
constexpr const char* kUnknownType = "pixelDataSize: Unknown type ";

namespace ImageBaseUnit {
constexpr const char* kUnit = "image_runtime/images/ImageBase";
constexpr const char* kRectPixelExtentNotPositive
    = "(pixelExtent.pixelExtent().extent().x > 0.0f) && (pixelExtent.pixelExtent().extent().y > 0.0f)";
constexpr const char* kPixelExtentNotPositive
    = "pixelExtent.pixelExtent().extent().x > 0.0f && pixelExtent.pixelExtent().extent().y > 0.0f";
} // namespace ImageBaseUnit

namespace ImageCPUUnit {
constexpr const char* kUnit = "image_runtime/images/ImageCPU";
constexpr const char* kFormatNotSupported = "Pixel format not supported by VLK in CPU mode";
constexpr const char* kChannelSizeBits = "ePixelFormat in channelSizeBits().";
constexpr const char* kPixelSizeBytes = "ePixelFormat in pixelSizeBytes().";
constexpr const char* kUndefinedFormat = "!\"PIXEL_FORMAT_UNDEFINED\"";
} // namespace ImageCPUUnit

namespace ImageCPUUtilsUnit {
constexpr const char* kUnit = "image_runtime/images/ImageCPUUtils";
constexpr const char* kInvalidInputType = "Invalid input image type";
} // namespace ImageCPUUtilsUnit

namespace ImageGPUUnit {
constexpr const char* kUnit = "image_runtime/images/ImageGPU";
constexpr AtLine kAdoptNull { 76, "Enforce pTexture != NULL" };
constexpr AtLine kCopy { 93, "Not implemented: no copying of ImageGPU allowed" };
constexpr AtLine kAssign { 100, "Not implemented: no copying of ImageGPU allowed" };
constexpr AtLine kBindOtherUnit { 123, "Image currently bound to a different unit" };
constexpr AtLine kBindDefaultNoTexture { 135, "No Texture Object specified" };
constexpr AtLine kPackedRegionStart { 178, "offsetX() <= rOffset.i && offsetY() <= rOffset.j" };
constexpr AtLine kPackedRegionEnd { 179,
    "rOffset.i + rSize.i <= offsetX() + width() && rOffset.j + rSize.j <= offsetY() + height()" };
constexpr AtLine kRowLengthRegionStart { 268, kPackedRegionStart.text };
constexpr AtLine kRowLengthRegionEnd { 269, kPackedRegionEnd.text };
constexpr AtLine kFormatToGL { 415, "invalid pixel format" };
constexpr AtLine kFormatFromGL { 485, "invalid pixel format" };
// Every other operation that needs the texture, at the line of its check.
constexpr const char* kNoTexture = "No Texture Object specified";
} // namespace ImageGPUUnit

namespace ImageGPU_deprecatedUnit {
constexpr const char* kUnit = "image_runtime/images/ImageGPU_deprecated";
constexpr AtLine kUnbindNotBound { 104, "Texture not bound" };
constexpr AtLine kDisableNotEnabled { 125, "Texture target is not enabled..can't disable texture" };
} // namespace ImageGPU_deprecatedUnit

namespace TextureUploadUnit {
constexpr const char* kUnit = "image_runtime/images/TextureUpload";
constexpr AtLine kDestinationTooNarrow { 50, "dstWidth >= imageWidth" };
constexpr AtLine kSourceTooNarrow { 51, "srcWidth >= imageWidth" };
// Only the line: the text is kUnknownType and the type's name.
constexpr int kLineUnknownType = 108;
constexpr AtLine kSlowPath { 140, "This is slow path on Apple Driver" };
} // namespace TextureUploadUnit

} // namespace FailureTexts
} // namespace VLK
