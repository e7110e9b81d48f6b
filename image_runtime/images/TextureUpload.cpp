#include "image_runtime/images/TextureUpload.h"

#include "core/Exceptions.h"
#include "core/Memory.h"
#include "core/ThreadAnnotations.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/images/ScopedTextureBindRestore.h"
#include "image_runtime/internal/FailureTexts.h"
#include "image_runtime/internal/PixelDataSize.h"
#include "image_runtime/internal/upload/PixelTransfer.h"
#include "image_runtime/internal/upload/RowCopyCrew.h"
#include "ogl/Context.h"
#include "ogl/ExtensionManager.h"
#include "ogl/FrameBuffer.h"
#include "ogl/PerContext.h"
#include "ogl/PixelUnpackParameters.h"
#include "ogl/ScopedContextWrapper.h"
#include "ogl/ScopedState.h"
#include "ogl/ShareGroup.h"
#include "ogl/TextureUnit.h"
#include "ogl/TokenName.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

namespace VLK {

namespace {

using namespace FailureTexts::TextureUploadUnit;

// Threads (the caller included) that copy the rows of a chunked upload. With
// the helpers kept awake for the whole upload, 8 beat 4 at 4096 x 4096 and
// tied at 1920 x 1080 (bench/README.md, texture upload).
constexpr int kRowCopyThreads = 8;

// Below this many bytes in all, an upload's rows are copied by the caller
// alone: waking helpers would cost more than they save.
constexpr std::size_t kCrewBytes = 0x100000;

// Frame buffers are not shared between contexts, so every context that draws
// a client-storage upload gets one of its own, made on first use there and
// freed with the context. A context the wrapper did not make keeps none: the
// upload makes `transient` for the call instead.
GLuint clientStorageFramebuffer(std::optional<OGL::FrameBuffer>& transient)
{
    static OGL::PerContext<OGL::FrameBuffer> perContext;
    if (OGL::FrameBuffer* kept = perContext.findOrMake([] { return OGL::FrameBuffer(); }))
        return kept->objectID();
    return transient.emplace().objectID();
}

// Attaches level `level` of a texture as colour attachment 0 of the frame
// buffer bound to GL_FRAMEBUFFER_EXT, and detaches it again at scope end
// (that frame buffer must still be bound then).
class ColourAttachment {
public:
    ColourAttachment(const OGL::Texture2& texture, int level)
    {
        OGL::ExtensionManager::Instance()->table().glFramebufferTexture2DEXT(
            GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture.objectID(), level);
    }
    ~ColourAttachment()
    {
        OGL::ExtensionManager::Instance()->table().glFramebufferTexture2DEXT(
            GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    }
    ColourAttachment(const ColourAttachment&) = delete;
    ColourAttachment& operator=(const ColourAttachment&) = delete;
};

// Gives a taken pixel buffer back to the queue when a chunk fails half-way, so
// the queue's query is ended and the buffer is neither left mapped nor bound.
class ChunkBufferGuard {
public:
    ChunkBufferGuard(TexturePool* pool, OGL::Buffer* buffer)
        : pPool_(pool)
        , pBuffer_(buffer)
    {
    }
    ~ChunkBufferGuard()
    {
        if (pBuffer_ == nullptr)
            return;
        try {
            if (bMapped_)
                pBuffer_->unmap();
            OGL::Buffer::bindDefaultUnpackBuffer();
            pPool_->returnPBOToQueue(pBuffer_);
        } catch (...) {
            // The original failure is the one the caller needs to see.
        }
    }
    ChunkBufferGuard(const ChunkBufferGuard&) = delete;
    ChunkBufferGuard& operator=(const ChunkBufferGuard&) = delete;

    void* map()
    {
        void* destination = pBuffer_->map(GL_WRITE_ONLY);
        bMapped_ = true;
        return destination;
    }
    void unmap()
    {
        bMapped_ = false;
        pBuffer_->unmap();
    }
    void giveBack()
    {
        OGL::Buffer::bindDefaultUnpackBuffer();
        OGL::Buffer* buffer = pBuffer_;
        pBuffer_ = nullptr;
        pPool_->returnPBOToQueue(buffer);
    }

private:
    TexturePool* pPool_;
    OGL::Buffer* pBuffer_;
    bool bMapped_ = false;
};

// Refuses, before the upload's first GL call, a texture the current context
// does not share (its name names another texture here) and what GL would
// refuse: the format and type pair, missing pixel data, and a rectangle
// outside `level`.
void checkUpload(const char* operation, const OGL::Texture2& texture, int level, int x, int y, std::size_t width,
    std::size_t height, OGL::Texture::Format format, OGL::Texture::Type type, bool hasData)
{
    texture.requireUsableInCurrentContext(kUnit, __LINE__, operation);
    const std::string pair = PixelTransfer::pairFault(format, type);
    if (!pair.empty())
        raise<ParameterException>(kUnit, __LINE__, operation + (": " + pair));
    if (!hasData) {
        std::ostringstream message;
        message << operation << ": null pixel data for " << width << " x " << height << " pixels";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    const std::string region = PixelTransfer::regionFault(texture, level, x, y, width, height);
    if (!region.empty())
        raise<ParameterException>(kUnit, __LINE__, operation + (": " + region));
}

// After the upload's GL calls: whatever GL refused that the checks could not
// know beforehand.
void checkUploaded(const char* operation, const OGL::Texture2& texture, int level, int x, int y, std::size_t width,
    std::size_t height, int line)
{
    const std::string error = PixelTransfer::pendingGLError();
    if (error.empty())
        return;
    std::ostringstream message;
    message << operation << ": uploading " << width << " x " << height << " pixels to texel (" << x << ", " << y
            << ") of level " << level << " of the " << texture.width(0) << " x " << texture.height(0)
            << " texture failed with " << error;
    raise<InternalException>(kUnit, line, message.str());
}

// The client memory of a rectangle texture holds its level 0 in its own
// internal format; an upload from it reads width x height pixels of
// format/type in rows rect->width(0) pixels apart.
void checkClientMemory(const OGL::TextureRECT& rect, std::size_t width, std::size_t height, OGL::Texture::Format format,
    OGL::Texture::Type type)
{
    const char* const operation = "TextureUpload::clientStorageUpload";
    const std::size_t pixelBytes = PixelTransfer::pixelBytes(format, type);
    if (pixelBytes == 0) {
        std::ostringstream message;
        message << operation << ": " << PixelTransfer::pairName(format, type) << " has no whole-byte pixel size";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    const std::size_t rowPixels = rect.width(0);
    if (width > rowPixels || height > rect.height(0)) {
        std::ostringstream message;
        message << operation << ": " << width << " x " << height << " pixels do not fit the " << rowPixels << " x "
                << rect.height(0) << " rectangle (GL_INVALID_VALUE)";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    const std::size_t held = OGL::Texture::SizeInBytes(rect.format(), rect.width(0), rect.height(0), 1);
    const std::size_t needed = width == 0 || height == 0 ? 0 : ((height - 1) * rowPixels + width) * pixelBytes;
    if (needed > held) {
        std::ostringstream message;
        message << operation << ": " << width << " x " << height << " pixels of "
                << PixelTransfer::pairName(format, type) << " in rows " << rowPixels << " pixels apart need " << needed
                << " bytes of client memory; the " << rect.width(0) << " x " << rect.height(0) << " rectangle holds "
                << held;
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
}

} // namespace

ArrayMemCopy::ArrayMemCopy(const void* source, void* destination, std::size_t srcWidth, std::size_t dstWidth,
    std::size_t imageWidth, std::int64_t firstRow)
    : pSource_(static_cast<const unsigned char*>(source))
    , pDestination_(static_cast<unsigned char*>(destination))
    , nSrcWidth_(srcWidth)
    , nDstWidth_(dstWidth)
    , nImageWidth_(imageWidth)
    , nFirstRow_(firstRow)
{
    if (dstWidth < imageWidth)
        raise<InternalException>(kUnit, kDestinationTooNarrow.line, kDestinationTooNarrow.text);
    if (srcWidth < imageWidth)
        raise<InternalException>(kUnit, kSourceTooNarrow.line, kSourceTooNarrow.text);
}

void ArrayMemCopy::copyRows(std::size_t begin, std::size_t end) const
{
    for (std::size_t i = begin; i < end; ++i)
        std::memcpy(pDestination_ + i * nDstWidth_, pSource_ + (static_cast<std::size_t>(nFirstRow_) + i) * nSrcWidth_,
            nImageWidth_);
}

void ArrayMemCopy::run(std::size_t rows) const
{
    if (rows == 0)
        return;
    tbb::affinity_partitioner partitioner;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 1), AnnotatedBody(*this), partitioner);
    joinParallelLoop();
}

const char* const TextureUpload::kSwizzleShaderSource
    = "uniform sampler2DRect oImage;\n"
      "            \n"
      "            void main(void)\n"
      "            {\n"
      "                vec4 texel = texture2DRect( oImage, gl_TexCoord[0].st ); \n"
      "                gl_FragData[0].r = texel.b; gl_FragData[0].g = texel.g; gl_FragData[0].b = texel.r; "
      "gl_FragData[0].a = texel.a; \n"
      "            }            ";

TextureUpload::TextureUpload()
    : nUploadCount_(0)
    , nQueryContext_(OGL::ShareGroupRegistry::currentContextId())
{
    OGL::ExtensionManager::Instance()->table().glGenQueries(static_cast<GLsizei>(nQueryObject_), aQueryObject_);
}

TextureUpload::~TextureUpload()
{
    // Query names are per context: another context of the share group does not know them.
    OGL::ShareGroupRegistry::deleteContextNames(
        OGL::ShareGroupRegistry::KIND_QUERY, nQueryContext_, static_cast<GLsizei>(nQueryObject_), aQueryObject_);
}

std::size_t TextureUpload::rowsPerChunk(std::size_t rowBytes)
{
    return rowBytes >= kChunkBytes ? 1 : kChunkBytes / std::max<std::size_t>(rowBytes, 1);
}

void TextureUpload::bufferUpload(OGL::Texture2* texture, OGL::Buffer* buffer, int level, int x, int y,
    std::size_t width, std::size_t height, OGL::Texture::Format format, OGL::Texture::Type type, std::size_t rowLength)
{
    if (texture != nullptr)
        texture->requireUsableInCurrentContext(kUnit, __LINE__, "TextureUpload::bufferUpload");
    if (buffer != nullptr)
        buffer->requireUsableInCurrentContext(kUnit, __LINE__, "TextureUpload::bufferUpload");
    ScopedTextureBindRestore<OGL::Texture2> bindGuard(texture);
    OGL::PixelUnpackParameters parameters;
    parameters.setRowLength(static_cast<GLint>(rowLength));
    texture->subImage(level, x, y, width, height, format, type, buffer, 0, parameters);
}

void TextureUpload::asyncUpload(OGL::Texture2* texture, int level, int x, int y, unsigned width, unsigned height,
    OGL::Texture::Format format, OGL::Texture::Type type, const void* pData, unsigned rowLength)
{
    if (width == 0 || height == 0)
        return;
    const std::size_t bytesPerPixel = OGL::Texture::Channels(format) * pixelDataSize(type, kUnit, kLineUnknownType);
    const std::size_t srcPitch = bytesPerPixel * (rowLength != 0 ? rowLength : width);
    checkUpload("TextureUpload::asyncUpload", *texture, level, x, y, width, height, format, type, pData != nullptr);

    const OGL::ExtensionManager* extensions = OGL::ExtensionManager::Instance();
    if (!extensions->isSupported(OGL::ExtensionManager::EXTENSION_ARB_PIXEL_BUFFER_OBJECT)
        && !extensions->isSupported(OGL::ExtensionManager::EXTENSION_EXT_PIXEL_BUFFER_OBJECT)) {
        ScopedTextureBindRestore<OGL::Texture2> bindGuard(texture);
        OGL::PixelUnpackParameters parameters;
        parameters.setRowLength(static_cast<GLint>(rowLength));
        parameters.apply();
        texture->subImage(level, x, y, width, height, format, type, pData, parameters);
        checkUploaded("TextureUpload::asyncUpload", *texture, level, x, y, width, height, __LINE__);
        return;
    }

    const std::size_t rowBytes = bytesPerPixel * width;
    // Checked before any buffer is taken, so a refused call leaves the queue as it was.
    if (srcPitch < rowBytes)
        raise<InternalException>(kUnit, kSourceTooNarrow.line, kSourceTooNarrow.text);
    const std::size_t chunkRows = rowsPerChunk(rowBytes);
    TexturePool* pool = ImageRuntime::Library::texturePool();
    if (pool == nullptr)
        raise<InternalException>(kUnit, __LINE__, "No texture pool for the current context to take pixel buffers from");
    // Made for this call; its workers come from the process's oneTBB pool, so
    // no thread is started here. Small uploads are copied by the caller alone.
    const int threads
        = rowBytes * height < kCrewBytes ? 1 : std::min(kRowCopyThreads, tbb::this_task_arena::max_concurrency());
    tbb::task_arena copyArena(threads);
    copyArena.execute([&] {
        RowCopyCrew crew(threads - 1);
        for (std::size_t done = 0; done < height;) {
            const std::size_t rows = std::min<std::size_t>(height - done, chunkRows);
            OGL::Buffer* pbo = pool->getPBOFromQueue(
                static_cast<std::uint32_t>(rows * rowBytes), aQueryObject_[nUploadCount_ % nQueryObject_]);
            ++nUploadCount_;
            ChunkBufferGuard chunk(pool, pbo);
            pbo->bind();
            {
                OGL::ScopedContextWrapper contextGuard;
                void* destination = chunk.map();
                const ArrayMemCopy copy(
                    pData, destination, srcPitch, rowBytes, rowBytes, static_cast<std::int64_t>(done));
                crew.copy(copy, rows);
            }
            chunk.unmap();
            bufferUpload(texture, pbo, level, x, y + static_cast<int>(done), width, rows, format, type, 0);
            chunk.giveBack();
            done += rows;
        }
    });
    checkUploaded("TextureUpload::asyncUpload", *texture, level, x, y, width, height, __LINE__);
}

void TextureUpload::clientStorageUpload(OGL::Texture2* texture, OGL::TextureRECT* rect, int level, int x, int y,
    std::size_t width, std::size_t height, OGL::Texture::Format format, OGL::Texture::Type type, bool swizzle)
{
    // The draw goes through a frame buffer object: without the extension its
    // entry points may be missing, so refuse before any state is changed.
    if (!OGL::ExtensionManager::Instance()->isSupported(OGL::ExtensionManager::EXTENSION_EXT_FRAMEBUFFER_OBJECT))
        raise<InternalException>(
            kUnit, __LINE__, "clientStorageUpload: the current context lacks GL_EXT_framebuffer_object");
    checkUpload("TextureUpload::clientStorageUpload", *texture, level, x, y, width, height, format, type, true);
    rect->requireUsableInCurrentContext(kUnit, __LINE__, "TextureUpload::clientStorageUpload");
    oProgram_.requireUsableInCurrentContext(kUnit, __LINE__, "TextureUpload::clientStorageUpload");
    checkClientMemory(*rect, width, height, format, type);
    const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
    {
        // Every piece of state below comes back on every exit, a throw
        // included; none is pushed on GL's stacks, which the caller may have
        // filled. Left as the upload sets them: the viewport, unit 0's
        // rectangle binding and the active unit's texture environment, the
        // rectangle's sampling state, and GL_PROJECTION as the matrix mode.
        // The caller's program is in use again afterwards.
        const OGL::ScopedCapability rectangleTarget(GL_TEXTURE_RECTANGLE, true, 0);
        OGL::TextureUnit::Unit(0)->bind(rect);

        OGL::PixelUnpackParameters parameters;
        parameters.setRowLength(static_cast<GLint>(rect->width(0)));
        if (type == OGL::Texture::TYPE_UNSIGNED_INT_8_8_8_8)
            raise<InternalException>(kUnit, kSlowPath.line, kSlowPath.text);
        rect->subImage(0, 0, 0, width, height, format, type, rect->clientMemory(), parameters);

        const OGL::ScopedFramebufferRestore framebuffers;
        const double right = static_cast<double>(x) + static_cast<double>(width);
        const double top = static_cast<double>(y) + static_cast<double>(height);
        const OGL::ScopedMatrix projection(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, right, 0.0, top, -1.0, 1.0);
        const OGL::ScopedMatrix modelView(GL_MODELVIEW);
        glLoadIdentity();

        std::optional<OGL::FrameBuffer> transientFramebuffer;
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, clientStorageFramebuffer(transientFramebuffer));
        const ColourAttachment attachment(*texture, level);
        glViewport(0, 0, static_cast<GLsizei>(right), static_cast<GLsizei>(top));

        if (swizzle && !oProgram_.isLinked()) {
            const char* source = kSwizzleShaderSource;
            oProgram_.loadFragmentShader(1, &source, nullptr);
            oProgram_.link(false);
        }

        // Set on the rectangle texture itself, so they hold whichever unit is active.
        rect->setFilter(OGL::Texture::FILTER_NEAREST, OGL::Texture::FILTER_NEAREST);
        rect->setWrap(OGL::Texture::WRAP_MODE_CLAMP_TO_EDGE, OGL::Texture::WRAP_MODE_CLAMP_TO_EDGE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

        const OGL::ScopedProgram programInUse;
        if (swizzle)
            oProgram_.enable();
        else
            OGL::Program::disable();
        const OGL::ScopedTexCoord0 texCoord;
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        const float fw = static_cast<float>(width);
        const float fh = static_cast<float>(height);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(fx, fy);
        glTexCoord2f(0.0f, fh);
        glVertex2f(fx, fy + fh);
        glTexCoord2f(fw, fh);
        glVertex2f(fx + fw, fy + fh);
        glTexCoord2f(fw, 0.0f);
        glVertex2f(fx + fw, fy);
        glEnd();
    }
    checkUploaded("TextureUpload::clientStorageUpload", *texture, level, x, y, width, height, __LINE__);
}

} // namespace VLK
