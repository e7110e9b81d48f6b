#pragma once

#include "image_runtime/ImageRuntimeExport.h"
#include "ogl/Buffer.h"
#include "ogl/Program.h"
#include "ogl/Texture.h"
#include "ogl/Texture2.h"
#include "ogl/TextureRECT.h"

#include <cstddef>
#include <cstdint>

namespace VLK {

// Body of the parallel row copy into a mapped pixel buffer: applied to a range
// [begin, end) of row indices, copies for each i imageWidth bytes from
// source + (firstRow + i) * srcWidth to destination + i * dstWidth. Rows never
// overlap, so any split of the range gives the same bytes. Neither buffer is owned.
class VLK_IMAGE_RUNTIME_API ArrayMemCopy {
public:
    // Throws InternalException unless dstWidth >= imageWidth and srcWidth >= imageWidth.
    ArrayMemCopy(const void* source, void* destination, std::size_t srcWidth, std::size_t dstWidth,
        std::size_t imageWidth, std::int64_t firstRow);

    void copyRows(std::size_t begin, std::size_t end) const;
    template <class Range> void operator()(const Range& range) const { copyRows(range.begin(), range.end()); }

    // Copies rows [0, rows) on the TBB workers and the calling thread, one row
    // as the smallest task, and returns when all are copied.
    void run(std::size_t rows) const;

private:
    const unsigned char* pSource_;
    unsigned char* pDestination_;
    std::size_t nSrcWidth_;
    std::size_t nDstWidth_;
    std::size_t nImageWidth_;
    std::int64_t nFirstRow_;
};

// Fills textures from main memory. Meant to live as long as the GL context it
// is made in (one object per context): it owns a ring of nQueryObject_
// occlusion-query names, the fences of the pixel buffers its chunked uploads
// take from the pool, and the red/blue swizzle program of clientStorageUpload,
// linked on first use. Every operation runs on the thread whose context is
// current; only the row copy fans out to TBB workers, which make no GL call.
// Not copyable: a copy would delete the same query names and program again.
class VLK_IMAGE_RUNTIME_API TextureUpload {
public:
    static constexpr std::size_t nQueryObject_ = 16;
    // The largest chunk of packed rows that one pixel buffer carries.
    static constexpr std::size_t kChunkBytes = 0x400000;

    // Generates the query names in the current context.
    TextureUpload();
    // Deletes the query names in the context that made them, whichever
    // context is current (the caller's is current again afterwards); when
    // that context is gone the names went with it and no GL call is made.
    // The program is deleted in its share group.
    ~TextureUpload();
    TextureUpload(const TextureUpload&) = delete;
    TextureUpload& operator=(const TextureUpload&) = delete;

    // Every upload refuses, with InternalException naming both contexts and
    // before any GL call, a texture, buffer or rectangle that the current
    // context does not share: there its name names another object or none.

    // Fills the width x height rectangle at (x, y) of `level` from byte 0 of
    // `buffer`, rows rowLength pixels apart (0: packed). The caller has bound
    // `buffer` as the unpack buffer; the texture binding is restored.
    static void bufferUpload(OGL::Texture2* texture, OGL::Buffer* buffer, int level, int x, int y, std::size_t width,
        std::size_t height, OGL::Texture::Format format, OGL::Texture::Type type, std::size_t rowLength);

    // Uploads width x height pixels at pData, rows rowLength pixels apart (0:
    // width), to (x, y) of `level`: source row r lands in texture row y + r.
    // Without pixel-buffer objects in one call from client memory; otherwise
    // in chunks of at most 4 MiB of whole packed rows (one row per chunk when a
    // row alone is larger), each copied in parallel into a pixel buffer of the
    // current context's queue, fenced by the next query of the ring. On the
    // chunked route a rowLength below width is refused before any buffer is taken.
    // Refused with ParameterException before any GL call, on both routes: a
    // packed type whose components the format lacks, null data, and a
    // rectangle outside `level` (or a level the texture lacks). An upload GL
    // still refuses throws InternalException naming GL's error.
    void asyncUpload(OGL::Texture2* texture, int level, int x, int y, unsigned width, unsigned height,
        OGL::Texture::Format format, OGL::Texture::Type type, const void* pData, unsigned rowLength);

    // Hands width x height pixels of rect's client memory (rows rect->width(0)
    // pixels apart) to `rect` and draws them to (x, y) of `level` of `texture`
    // through this context's frame buffer, exchanging red and blue when
    // `swizzle` is set. Runs on texture unit 0. Leaves changed: the viewport
    // (0, 0, x + width, y + height), the texture environment mode of the active
    // unit (GL_REPLACE), filter and wrap of `rect`, the rectangle binding of
    // unit 0 and the matrix mode (GL_PROJECTION). TYPE_UNSIGNED_INT_8_8_8_8 is refused.
    // Without EXT_framebuffer_object it throws InternalException and changes nothing.
    // Refused with ParameterException before any GL call: what GL would
    // refuse (as for asyncUpload, the rectangle at (x, y) of `level`), a
    // width x height larger than `rect`, and a format, type and size that
    // would read past rect's client memory (rows of rect->width(0) pixels of
    // format/type, against the bytes of its level 0). An upload GL still
    // refuses throws InternalException naming GL's error, after the state above
    // has been set as documented.
    void clientStorageUpload(OGL::Texture2* texture, OGL::TextureRECT* rect, int level, int x, int y, std::size_t width,
        std::size_t height, OGL::Texture::Format format, OGL::Texture::Type type, bool swizzle);

    // Whole rows of rowBytes bytes that fit in one 4 MiB chunk, at least 1:
    // a row wider than a chunk goes alone.
    static std::size_t rowsPerChunk(std::size_t rowBytes);

    // Pixel-buffer chunks started so far; chunk c uses query c mod nQueryObject_.
    std::uint64_t uploadCount() const { return nUploadCount_; }
    const GLuint* queryObjects() const { return aQueryObject_; }
    const OGL::Program& swizzleProgram() const { return oProgram_; }

    // The fragment shader of the swizzle program.
    static const char* const kSwizzleShaderSource;

private:
    OGL::Program oProgram_;
    GLuint aQueryObject_[nQueryObject_];
    std::uint64_t nUploadCount_;
    // The context the query names live in.
    OGL::ShareGroupRegistry::ContextId nQueryContext_;
};

} // namespace VLK
