#include "PngFile.h"

#include "InterruptFlag.h"
#include "PipelineError.h"
#include "TemporaryFile.h"
#include "core/Exceptions.h"
#include "platform/Platform.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace VLK::Pipeline {

namespace {

constexpr const char* kUnit = "examples/pipeline/PngFile";

using ByteVector = std::vector<unsigned char, VLKAllocator<unsigned char>>;

// libpng reports errors through a callback that must not return; it jumps
// back to the setjmp of the decoding or encoding function with the message
// kept here. Only trivially destructible locals live between setjmp and the
// jump, so no destructor is skipped. libpng often says what is wrong in
// warnings and then fails with a general error ("Invalid IHDR data" after
// "Image width is zero in IHDR"): the warnings are kept and follow the error.
struct PngErrorState {
    std::jmp_buf oJump;
    char aMessage[512] = {};
    char aWarnings[384] = {};
};

void onPngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    if (state->aWarnings[0] != '\0')
        std::snprintf(state->aMessage, sizeof state->aMessage, "%s: %s", message, state->aWarnings);
    else
        std::snprintf(state->aMessage, sizeof state->aMessage, "%s", message);
    std::longjmp(state->oJump, 1);
}

void onPngWarning(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    const std::size_t used = std::strlen(state->aWarnings);
    std::snprintf(state->aWarnings + used, sizeof state->aWarnings - used, "%s%s", used != 0 ? "; " : "", message);
}

// The stream callbacks replace libpng's own, which report a failed read or
// write as "Read Error" or "Write Error" and drop the reason.
void readFromFile(png_structp png, png_bytep out, png_size_t count)
{
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(out, 1, count, file) == count)
        return;
    png_error(png, std::ferror(file) ? std::strerror(errno) : "file ends early");
}

void writeToFile(png_structp png, png_bytep data, png_size_t count)
{
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, count, file) != count)
        png_error(png, std::strerror(errno != 0 ? errno : EIO));
}

void flushFile(png_structp png)
{
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fflush(file) != 0)
        png_error(png, std::strerror(errno != 0 ? errno : EIO));
}

// What the decoder hands back; pPixels is owned by the caller even when the
// decoding fails half-way.
struct Decoded {
    unsigned char* pPixels = nullptr;
    PngFile::Header oHeader;
};

unsigned char* allocatePixels(std::size_t bytes)
{
    return static_cast<unsigned char*>(VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, bytes, 64));
}

// Owns libpng's read structures, also when the header check throws.
struct ReadStructs {
    png_structp pPng = nullptr;
    png_infop pInfo = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&pPng, pInfo != nullptr ? &pInfo : nullptr, nullptr); }
};

// Chunks larger than this are reported in libpng's warnings; none of the
// chunks the decoder reads (IHDR, PLTE, tRNS, IDAT in pieces, IEND) comes
// near it.
constexpr png_alloc_size_t kChunkBytesMax = png_alloc_size_t(1) << 20;
// Ancillary chunks libpng would keep in memory (text, suggested palettes,
// unknown chunks), were any of them read.
constexpr png_uint_32 kChunkCacheMax = 16;

// Bounds what the decoder may buffer, so that no file costs more memory than
// its header promises. Only the chunks that make the pixels are read; every
// other one (text, compressed text, colour profiles, suggested palettes, Exif,
// unknown chunks) is skipped unread, so neither a declared length of 2^31 - 1
// nor a compressed chunk that inflates to gigabytes allocates anything.
// libpng's own size limit is lifted to what PNG allows: the pipeline's check
// after the header names its limit, where libpng would call the header
// corrupt.
void limitDecoder(png_structp png)
{
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, kChunkBytesMax);
    png_set_chunk_cache_max(png, kChunkCacheMax);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
}

// Decodes a PNG from `file`, whose 8 signature bytes have been read and
// checked; returns false with state.aMessage set on any libpng failure. The
// header check runs before the pixel memory is allocated; a picture larger
// than the pipeline takes throws UsageError naming `path`. The interrupt flag
// is looked at before every row: Cancelled, with out.pPixels still the
// caller's.
bool decode(
    std::FILE* file, const std::string& path, Decoded& out, PngErrorState& state, const PngFile::HeaderCheck& check)
{
    ReadStructs structs;
    structs.pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    if (structs.pPng == nullptr)
        throw OutOfMemory("libpng could not allocate its decoder");
    png_structp png = structs.pPng;
    structs.pInfo = png_create_info_struct(png);
    if (structs.pInfo == nullptr)
        throw OutOfMemory("libpng could not allocate its decoder");
    png_infop info = structs.pInfo;
    if (setjmp(state.oJump))
        return false;
    png_set_read_fn(png, file, readFromFile);
    png_set_sig_bytes(png, 8);
    limitDecoder(png);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width > kMaximumPngSide || height > kMaximumPngSide)
        throw UsageError(quoted(path) + " is " + std::to_string(width) + " x " + std::to_string(height)
            + " pixels: picture larger than " + std::to_string(kMaximumPngSide) + " x "
            + std::to_string(kMaximumPngSide));

    // Palette and 1/2/4-bit grey become 8-bit, a tRNS chunk becomes alpha,
    // 16-bit samples arrive in host (little-endian) order.
    png_set_expand(png);
    if (png_get_bit_depth(png, info) == 16)
        png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    out.oHeader.nWidth = width;
    out.oHeader.nHeight = height;
    out.oHeader.nChannels = png_get_channels(png, info);
    out.oHeader.nBitDepth = png_get_bit_depth(png, info);
    if (out.oHeader.nChannels < 1 || out.oHeader.nChannels > 4
        || (out.oHeader.nBitDepth != 8 && out.oHeader.nBitDepth != 16))
        png_error(png, "unsupported sample layout");
    if (check)
        check(out.oHeader);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    out.pPixels = allocatePixels(rowBytes * height);

    // Interlaced files come in several passes over the same rows; libpng
    // merges each pass into the row it is given.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            InterruptFlag::throwIfSet();
            png_read_row(png, out.pPixels + y * rowBytes, nullptr);
        }
    png_read_end(png, nullptr);
    return true;
}

ImageCPU::tePixelFormat formatOf(int channels, int bitDepth)
{
    static constexpr ImageCPU::tePixelFormat k8[] = { ImageCPU::PIXEL_FORMAT_LUMINANCE8,
        ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8, ImageCPU::PIXEL_FORMAT_RGB8, ImageCPU::PIXEL_FORMAT_RGBA8 };
    static constexpr ImageCPU::tePixelFormat k16[] = { ImageCPU::PIXEL_FORMAT_LUMINANCE16,
        ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16, ImageCPU::PIXEL_FORMAT_RGB16, ImageCPU::PIXEL_FORMAT_RGBA16 };
    return bitDepth == 16 ? k16[channels - 1] : k8[channels - 1];
}

// 16-bit scaling between PNG samples (1.0 = 65535) and the CPU 16-bit formats
// (1.0 = 32768), rounded to nearest.
std::uint16_t fromPngSample(std::uint16_t s)
{
    return std::uint16_t((std::uint32_t(s) * 65536u + 65535u) / 131070u);
}
std::uint16_t toPngSample(std::uint16_t v)
{
    const std::uint32_t clamped = v > 32768u ? 32768u : v;
    return std::uint16_t((clamped * 65535u + 16384u) / 32768u);
}

struct PngLayout {
    int nColorType;
    int nBitDepth;
    bool bBgr;
};

PngLayout pngLayoutOf(ImageCPU::tePixelFormat format)
{
    switch (format) {
    case ImageCPU::PIXEL_FORMAT_LUMINANCE8:
        return { PNG_COLOR_TYPE_GRAY, 8, false };
    case ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8:
        return { PNG_COLOR_TYPE_GRAY_ALPHA, 8, false };
    case ImageCPU::PIXEL_FORMAT_RGB8:
        return { PNG_COLOR_TYPE_RGB, 8, false };
    case ImageCPU::PIXEL_FORMAT_RGBA8:
        return { PNG_COLOR_TYPE_RGBA, 8, false };
    case ImageCPU::PIXEL_FORMAT_BGR8:
        return { PNG_COLOR_TYPE_RGB, 8, true };
    case ImageCPU::PIXEL_FORMAT_BGRA8:
        return { PNG_COLOR_TYPE_RGBA, 8, true };
    case ImageCPU::PIXEL_FORMAT_LUMINANCE16:
        return { PNG_COLOR_TYPE_GRAY, 16, false };
    case ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16:
        return { PNG_COLOR_TYPE_GRAY_ALPHA, 16, false };
    case ImageCPU::PIXEL_FORMAT_RGB16:
        return { PNG_COLOR_TYPE_RGB, 16, false };
    case ImageCPU::PIXEL_FORMAT_RGBA16:
        return { PNG_COLOR_TYPE_RGBA, 16, false };
    default:
        raise<InternalException>(kUnit, __LINE__, "PNG files hold 8- and 16-bit integer formats only");
    }
}

// Owns libpng's write structures, also when the encoding is cancelled.
struct WriteStructs {
    png_structp pPng = nullptr;
    png_infop pInfo = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&pPng, pInfo != nullptr ? &pInfo : nullptr); }
};

// Rows encoded before the test hook "encode" pauses the writer: the first
// rows of the picture are in the file, the rest are not.
constexpr std::size_t kPauseRow = 8;

// Encodes `image` into the open file; returns false with state.aMessage set
// on any libpng failure. `row` has room for one 16-bit row. The interrupt
// flag is looked at before every row, so that a signal stops a picture of
// any size within a row's time: then it throws Cancelled.
bool encode(std::FILE* file, const ImageCPU& image, const PngLayout& layout, ByteVector& row, PngErrorState& state)
{
    WriteStructs structs;
    structs.pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    if (structs.pPng == nullptr)
        throw OutOfMemory("libpng could not allocate its encoder");
    png_structp png = structs.pPng;
    structs.pInfo = png_create_info_struct(png);
    if (structs.pInfo == nullptr)
        throw OutOfMemory("libpng could not allocate its encoder");
    png_infop info = structs.pInfo;
    if (setjmp(state.oJump))
        return false;
    png_set_write_fn(png, file, writeToFile, flushFile);
    // Fast filtering and compression: the demo writes four full-HD pictures.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), layout.nBitDepth,
        layout.nColorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (layout.bBgr)
        png_set_bgr(png);

    const std::size_t pixelBytes = pixelSizeBytes(image.pixelFormat());
    const std::size_t stride = image.physicalWidth() * pixelBytes;
    const std::size_t samples = image.width() * nChannels(image.pixelFormat());
    for (std::size_t y = 0; y < image.height(); ++y) {
        if (y == kPauseRow)
            InterruptFlag::pauseForTest("encode");
        InterruptFlag::throwIfSet();
        const unsigned char* source = image.pixels() + y * stride;
        if (layout.nBitDepth == 8) {
            png_write_row(png, source);
            continue;
        }
        // PNG stores 16-bit samples big-endian, scaled so that 65535 is 1.0.
        for (std::size_t i = 0; i < samples; ++i) {
            std::uint16_t v;
            std::memcpy(&v, source + 2 * i, 2);
            const std::uint16_t s = toPngSample(v);
            row[2 * i] = static_cast<unsigned char>(s >> 8);
            row[2 * i + 1] = static_cast<unsigned char>(s & 0xff);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

void PngFile::PixelsDeleter::operator()(unsigned char* pixels) const noexcept
{
    VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, pixels);
}

// Closes the input stream when the constructor leaves.
struct InputFile {
    std::FILE* pFile = nullptr;
    ~InputFile()
    {
        if (pFile != nullptr)
            std::fclose(pFile);
    }
};

PngFile::PngFile(const std::string& path, const HeaderCheck& check)
{
    auto cannotRead
        = [&](const std::string& reason) { return UsageError("cannot read " + quoted(path) + ": " + reason); };
    // Opened without blocking, so that a FIFO or a device cannot hold the
    // program in open() before it is refused as not a regular file.
    const Platform::OpenedFile opened = Platform::openRegularFile(path);
    if (opened.pFile == nullptr) {
        if (opened.nError == EINTR && InterruptFlag::isSet())
            throw Cancelled(InterruptFlag::signalNumber());
        throw cannotRead(opened.nError != 0 ? std::strerror(opened.nError) : "not a regular file");
    }
    InputFile input;
    input.pFile = opened.pFile;

    unsigned char signature[8];
    const std::size_t got = std::fread(signature, 1, sizeof signature, input.pFile);
    if (got < sizeof signature && std::ferror(input.pFile))
        throw cannotRead(std::strerror(errno));
    if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0)
        throw cannotRead("not a PNG file");

    PngErrorState state;
    Decoded decoded;
    bool ok = false;
    try {
        ok = decode(input.pFile, path, decoded, state, check);
    } catch (...) {
        // Cancelled half-way: the pixels decoded so far go with this member.
        pPixels_.reset(decoded.pPixels);
        throw;
    }
    pPixels_.reset(decoded.pPixels);
    if (!ok)
        throw cannotRead(std::string("corrupt PNG file (") + state.aMessage + ")");

    const Header& header = decoded.oHeader;
    nBitDepth_ = header.nBitDepth;
    const ImageCPU::tePixelFormat format = formatOf(header.nChannels, header.nBitDepth);
    if (nBitDepth_ == 16) {
        auto* samples = reinterpret_cast<std::uint16_t*>(pPixels_.get());
        const std::size_t count = header.nWidth * header.nHeight * std::size_t(header.nChannels);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = fromPngSample(samples[i]);
    }
    pImage_.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) ImageCPU(
        format, pPixels_.get(), header.nWidth, header.nHeight, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0));
}

PngFile::~PngFile() = default;

void PngFile::write(const std::string& path, const ImageCPU& image)
{
    // A format PNG cannot hold is refused before a file is made.
    pngLayoutOf(image.pixelFormat());
    TemporaryFile file(path);
    writeTo(file.stream(), path, image);
    file.commit();
}

void PngFile::writeTo(std::FILE* file, const std::string& path, const ImageCPU& image)
{
    const PngLayout layout = pngLayoutOf(image.pixelFormat());
    ByteVector row(image.width() * nChannels(image.pixelFormat()) * 2);
    PngErrorState state;
    if (!encode(file, image, layout, row, state))
        throw UsageError("cannot write " + quoted(path) + ": " + state.aMessage);
}

} // namespace VLK::Pipeline
