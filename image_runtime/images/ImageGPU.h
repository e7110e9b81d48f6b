#pragma once

#include "core/Memory.h"
#include "image_runtime/ImageRuntimeExport.h"
#include "image_runtime/images/ImageBase.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ReadBackHandle.h"
#include "image_runtime/images/ScopedTextureBindRestore.h"
#include "ogl/Texture2D.h"
#include "ogl/TextureUnit.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace VLK {

class TextureUpload;

// An image whose pixels live in one OpenGL 2D texture. The image keeps its own
// placement and size; the texture may be larger (the pool rounds requests up
// to size classes), and the texture's level-0 size is the image's physical
// size. Texel (0, 0) holds the image's pixel at its offset.
//
// Ownership: the image owns its texture. The drawing constructors take it from
// the texture pool of the context current at construction; the adopting
// constructor takes over a caller's texture. The destructor hands the texture
// to the pool of the context current at destruction (so destroy an image while
// a context sharing with its creation context is current); when no pool can
// take it, the destructor deletes the texture itself, in a context of the
// texture's own share group. release() hands the texture to the caller.
//
// Every operation needs a GL context current on the calling thread, and the
// operations that use the texture throw InternalException on an image that
// holds none (default-constructed or released). Every operation that reaches
// GL with the image (binding, state, uploads, read-backs, the deprecated API)
// throws InternalException naming both contexts, before any GL call, while
// the current context does not share the image's texture: GL would act on
// another texture of the same name there. The destructor and move assignment
// hand such a texture to the pool of its own share group instead.
class VLK_IMAGE_RUNTIME_API ImageGPU : public ImageBase {
public:
    enum tePixelFormat : std::int32_t {
        GPU_PIXEL_FORMAT_RGBA8 = 0,
        GPU_PIXEL_FORMAT_RGBA16 = 1,
        GPU_PIXEL_FORMAT_RGBA16F = 2,
        GPU_PIXEL_FORMAT_RGBA32F = 3,
        GPU_PIXEL_FORMAT_RGB8 = 4,
        GPU_PIXEL_FORMAT_RGB16 = 5,
        GPU_PIXEL_FORMAT_RGB16F = 6,
        GPU_PIXEL_FORMAT_RGB32F = 7,
        GPU_PIXEL_FORMAT_LUMINANCE8 = 8,
        GPU_PIXEL_FORMAT_LUMINANCE16F = 9,
        GPU_PIXEL_FORMAT_LUMINANCE32F = 10,
        GPU_PIXEL_FORMAT_LUMINANCE_ALPHA8 = 11,
        GPU_PIXEL_FORMAT_LUMINANCE_ALPHA16F = 12,
        GPU_PIXEL_FORMAT_LUMINANCE_ALPHA32F = 13,
        GPU_PIXEL_FORMAT_UNDEFINED = 14,
    };

    // boundTexUnit() of an image bound to no unit.
    static const int unbound;

    // No texture, format GPU_PIXEL_FORMAT_UNDEFINED, size 0 x 0, pixel extent
    // (1, 1). Needs no GL context.
    ImageGPU();
    // Draw a texture of at least the image's size from the current context's
    // pool; with `exactSize` the pool does not round the size up. Throw
    // ParameterException for a format outside the table before anything is
    // taken, and InternalException when the current context has no pool.
    ImageGPU(const int2& offset, const size2& size, tePixelFormat format, const PixelExtentInWorldSpace& pixelExtent,
        bool exactSize);
    ImageGPU(const IntegerRect& rect, tePixelFormat format, const PixelExtentInWorldSpace& pixelExtent, bool exactSize);
    // Adopts `pTexture` (made with new, plain or tagged); its internal format
    // must be one of the table's. Its size is not checked against the image's.
    ImageGPU(
        const int2& offset, const size2& size, OGL::Texture2D* pTexture, const PixelExtentInWorldSpace& pixelExtent);
    // A GPU image of `source`'s placement and pixel extent, in the GPU format
    // that holds its pixels as they are (the twin of each readBack pair below;
    // BGRA8 and BGR8 go to RGBA8 and RGB8), drawn from the pool as the
    // constructors above and filled by upload(source, uploader). A CPU format
    // without a GPU twin (the 16-bit luminance formats) throws
    // ParameterException naming it before anything is taken.
    explicit ImageGPU(const ImageCPU& source, bool exactSize = false, TextureUpload* uploader = nullptr);

    // Copying is refused: both always throw InternalException.
    ImageGPU(const ImageGPU& other);
    ImageGPU& operator=(const ImageGPU& other);
    // Moves hand over the texture with the placement, pixel extent, format and
    // recorded unit, without a GL call; the moved-from image is left like a
    // default-constructed one (no texture, size 0 x 0, format
    // GPU_PIXEL_FORMAT_UNDEFINED, unbound), safe to destroy and to assign to.
    // Move assignment first gives the image's own texture back as the
    // destructor does.
    ImageGPU(ImageGPU&& other) noexcept;
    ImageGPU& operator=(ImageGPU&& other) noexcept;

    // Unbinds a bound image, then returns the texture to the current context's
    // pool (or deletes it, see above). Never throws. While the current context
    // does not share the texture, its unit is left alone (it is a unit of
    // another context) and the texture goes to the pool of its own share group.
    ~ImageGPU() override;

    // Hands the texture to the caller and forgets it; the recorded unit stays.
    OGL::Texture2D* release();
    OGL::Texture2D* texture() { return upTexture_.get(); }
    const OGL::Texture2D* texture() const { return upTexture_.get(); }
    tePixelFormat pixelFormat() const { return ePixelFormat_; }

    // The texture's level-0 extents.
    std::size_t physicalWidth() const override;
    std::size_t physicalHeight() const override;
    size2 physicalSize() const override;

    // Binds the texture to `unit` and records the unit; throws while the image
    // is bound to another unit.
    void bind(unsigned unit) const;
    // Binds texture 0 to the 2D target of the recorded unit and marks the image
    // unbound; does nothing when unbound.
    void bindDefault() const;
    int boundTexUnit() const { return nTexUnit_; }
    // Enable or disable the 2D target of `unit`, whatever the image's binding.
    void enable(unsigned unit) const;
    void disable(unsigned unit) const;
    // The texture environment of the unit the image is bound to; throws
    // ParameterException when it is bound to none (there is no unit -1).
    void setEnvironment(OGL::TextureUnit::Environment env) const;
    // GL filter values (minifying, magnifying), GL wrap modes (s, t), four
    // floats of border colour. These change the texture without binding it.
    void setFilter(unsigned minification, unsigned magnification) const;
    void setWrap(unsigned s, unsigned t) const;
    void setBorderColor(float* rgba) const;

    // Uploads the rSize rectangle of client pixels at pData, rows rowLength
    // pixels apart (0: packed), to the pixel-space position rOffset, which must
    // lie within the image (ParameterException otherwise, texture unchanged).
    // `format` and `type` are GL pixel-transfer values. Refused as well, with
    // ParameterException before any GL call: null data for a non-empty
    // rectangle, a packed type whose components the format does not have, and
    // a rectangle beyond the texture itself (an adopted texture may be smaller
    // than the image). An upload GL still refuses throws InternalException
    // naming GL's error, and the pixel extent stays as it was; otherwise the
    // image's pixel extent becomes `pixelExtent`.
    void copyImageData(const unsigned char* pData, const int2& rOffset, const size2& rSize,
        const PixelExtentInWorldSpace& pixelExtent, unsigned format, unsigned type, std::size_t rowLength);
    // The same with packed rows.
    void copyImageData(const int2& rOffset, const size2& rSize, unsigned format, unsigned type, const void* pData,
        const PixelExtentInWorldSpace& pixelExtent);
    // Copies width x height pixels at (x, y) of the read frame buffer to the
    // texel (xOffset, yOffset) of level 0. Texture coordinates: the image's
    // offset is not applied and nothing is bounds-checked.
    void copyFrameBufferData(int xOffset, int yOffset, int x, int y, int width, int height);
    // When the texture is larger than the image, clears the current draw frame
    // buffer over the texture's physical size to (0, 0, 0, 0): the caller has
    // attached the texture as its colour target. Viewport and clear colour are
    // restored; an image that fills its texture is left untouched.
    void initializeToTransparentBlack();

    // Uploading a CPU image, the mirror of readBack: the pixel (x, y) of
    // `source` lands on the pixel (x, y) of this image, with the GL transfer
    // format and type of the format pair (the pairs of readBack; canReadBack
    // tells) and the CPU image's row stride. The region defaults to the whole
    // CPU image; it must lie within this image (not only within its texture,
    // which may be larger), within the CPU image and its buffer. Anything else
    // throws ParameterException before any GL call, naming the formats or the
    // region and the image. The route: without `uploader`, one direct upload
    // from client memory; with it, a region of at least one chunk
    // (TextureUpload::kChunkBytes) goes through uploader->asyncUpload, chunked
    // through pixel buffers where the context has them, and a smaller one goes
    // direct, where a pixel buffer would add a copy with no chunk to overlap.
    // The image's pixel extent is left as it is.
    void upload(const ImageCPU& source, TextureUpload* uploader = nullptr);
    void upload(const ImageCPU& source, const int2& rOffset, const size2& rSize, TextureUpload* uploader = nullptr);

    // Reading the pixels back into main memory. Pixel-space coordinates are
    // absolute: the pixel (x, y) of this image lands on the pixel (x, y) of the
    // CPU image, whose row stride is honoured. The region defaults to the whole
    // image and must lie within this image and (when given) within the CPU
    // image. Format pairs, each in the texture's own layout so the driver copies
    // rows as they are (the BGR orders are converted on the way):
    //   RGBA8 -> RGBA8 or BGRA8, RGB8 -> RGB8 or BGR8, RGBA16 -> RGBA16,
    //   RGB16 -> RGB16, RGBA16F -> RGBA16F, RGB16F -> RGB16F, RGBA32F -> RGBA32F
    //   (the float layout included), RGB32F -> RGB32F, and the 8-bit and 32F
    //   luminance and luminance-alpha formats to their CPU twins.
    // Any other pair throws ParameterException naming both formats before
    // anything is read; a region outside either image, beyond the texture (an
    // adopted one may be smaller than the image) or beyond the CPU image's
    // physical buffer throws ParameterException.
    // canReadBack tells whether a pair has a transfer.
    static bool canReadBack(tePixelFormat gpuFormat, ImageCPU::tePixelFormat cpuFormat);
    // Blocking: returns when the pixels are in `target`. GL state is left as it
    // was (frame-buffer bindings, pack parameters and buffer).
    void readBack(ImageCPU& target) const;
    void readBack(ImageCPU& target, const int2& rOffset, const size2& rSize) const;
    // Fenced: starts the transfer of the region into a pixel-pack buffer of the
    // current context's read-back queue and returns at once; the handle tells
    // when it has finished and copies it into an image of `format`. Throws
    // InternalException while a GL_SAMPLES_PASSED query of the caller is active
    // (the fence is one).
    ReadBackHandle asyncReadBack(ImageCPU::tePixelFormat format) const;
    ReadBackHandle asyncReadBack(ImageCPU::tePixelFormat format, const int2& rOffset, const size2& rSize) const;

    // The base dump, then "Pixel format : " and the format as a number.
    void doWrite(std::ostream& os) const override;

    // Fixed-function API of OpenGL 2.0 and before. A unit of -1 (as unsigned)
    // leaves the active unit as it is; otherwise bind and enable leave `unit`
    // active, and a unit the device lacks throws ParameterException before
    // any GL call. None of them touches the recorded unit.
    void bind_DEPRECATED_2_0(unsigned unit) const;
    void enable_DEPRECATED_2_0(unsigned unit) const;
    // Throws InternalException unless the texture is bound and its target
    // enabled on `unit`; the active unit is restored in every case.
    void disable_DEPRECATED_2_0(unsigned unit) const;
    // Throws InternalException unless the texture is the one bound to its target.
    void unbind_DEPRECATED_2_0() const;
    void setEnvironment_DEPRECATED_2_0(unsigned mode) const;

protected:
    // GPU format <-> GL internal format; values outside the table throw
    // ParameterException "invalid pixel format".
    static unsigned PixelFormatVLK2GL(tePixelFormat format);
    static tePixelFormat PixelFormatGL2VLK(unsigned glFormat);

private:
    void takeTextureFromPool(bool exactSize);
    // The destructor's work: unbind, hand the texture to the pool (or delete
    // it); the image holds no texture afterwards.
    void giveTextureBack() noexcept;
    void takeFrom(ImageGPU& other) noexcept;
    // The texture, or InternalException when the image holds none.
    OGL::Texture2D& requireTexture() const;
    // The texture, for `operation` to reach GL with: InternalException, raised
    // in `unit`, when the image holds none or when the current context does not
    // share it (GL would reach another texture of the same name).
    OGL::Texture2D& requireUsableTexture(const char* unit, const char* operation) const;
    // The same refusal for operations that also run without a texture.
    void requireUsableHere(const char* unit, const char* operation) const;

    TaggedPtr<OGL::Texture2D> upTexture_;
    tePixelFormat ePixelFormat_ = GPU_PIXEL_FORMAT_UNDEFINED;
    mutable std::int32_t nTexUnit_ = -1;
};

// The enumerator's name ("GPU_PIXEL_FORMAT_RGBA8"), or "UNKNOWN" outside 0 to
// 14. Image dumps keep writing the format as a number (doWrite).
VLK_IMAGE_RUNTIME_API std::ostream& operator<<(std::ostream& os, ImageGPU::tePixelFormat format);

} // namespace VLK
