#include "PngFile.h"

#include "PipelineError.h"
#include "core/Exceptions.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace VLK::Pipeline {

namespace {

constexpr const char* kUnit = "examples/pipeline/PngFile";

using ByteVector = std::vector<unsigned char, VLKAllocator<unsigned char>>;

// libpng reports errors through a callback that must not return; it jumps
// back to the setjmp of the decoding or encoding function with the message
// kept here. Only trivially destructible locals live between setjmp and the
// jump, so no destructor is skipped.
struct PngErrorState {
    std::jmp_buf oJump;
    char aMessage[256] = {};
};

void onPngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->aMessage, sizeof state->aMessage, "%s", message);
    std::longjmp(state->oJump, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

struct MemoryReader {
    const unsigned char* pData;
    std::size_t nSize;
    std::size_t nPosition;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->nSize - reader->nPosition)
        png_error(png, "file ends early");
    std::memcpy(out, reader->pData + reader->nPosition, count);
    reader->nPosition += count;
}

// What the decoder hands back; pPixels is owned by the caller even when the
// decoding fails half-way.
struct Decoded {
    unsigned char* pPixels = nullptr;
    std::size_t nWidth = 0;
    std::size_t nHeight = 0;
    int nChannels = 0;
    int nBitDepth = 0;
};

unsigned char* allocatePixels(std::size_t bytes)
{
    return static_cast<unsigned char*>(VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, bytes, 64));
}

// Decodes a PNG held in memory; returns false with state.aMessage set on any
// libpng failure.
bool decode(const ByteVector& file, Decoded& out, PngErrorState& state)
{
    MemoryReader reader{file.data(), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(state.aMessage, sizeof state.aMessage, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(state.oJump)) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width > kMaximumPngSide || height > kMaximumPngSide)
        png_error(png, "picture larger than 8192 x 8192");

    // Palette and 1/2/4-bit grey become 8-bit, a tRNS chunk becomes alpha,
    // 16-bit samples arrive in host (little-endian) order.
    png_set_expand(png);
    if (png_get_bit_depth(png, info) == 16)
        png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    out.nWidth = width;
    out.nHeight = height;
    out.nChannels = png_get_channels(png, info);
    out.nBitDepth = png_get_bit_depth(png, info);
    if (out.nChannels < 1 || out.nChannels > 4 || (out.nBitDepth != 8 && out.nBitDepth != 16))
        png_error(png, "unsupported sample layout");
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    out.pPixels = allocatePixels(rowBytes * height);

    // Interlaced files come in several passes over the same rows; libpng
    // merges each pass into the row it is given.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, out.pPixels + y * rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

ImageCPU::tePixelFormat formatOf(int channels, int bitDepth)
{
    static constexpr ImageCPU::tePixelFormat k8[] = {ImageCPU::PIXEL_FORMAT_LUMINANCE8,
        ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8, ImageCPU::PIXEL_FORMAT_RGB8, ImageCPU::PIXEL_FORMAT_RGBA8};
    static constexpr ImageCPU::tePixelFormat k16[] = {ImageCPU::PIXEL_FORMAT_LUMINANCE16,
        ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16, ImageCPU::PIXEL_FORMAT_RGB16, ImageCPU::PIXEL_FORMAT_RGBA16};
    return bitDepth == 16 ? k16[channels - 1] : k8[channels - 1];
}

// 16-bit scaling between PNG samples (1.0 = 65535) and the CPU 16-bit formats
// (1.0 = 32768), rounded to nearest.
std::uint16_t fromPngSample(std::uint16_t s) { return std::uint16_t((std::uint32_t(s) * 65536u + 65535u) / 131070u); }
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
    case ImageCPU::PIXEL_FORMAT_LUMINANCE8: return {PNG_COLOR_TYPE_GRAY, 8, false};
    case ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8: return {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false};
    case ImageCPU::PIXEL_FORMAT_RGB8: return {PNG_COLOR_TYPE_RGB, 8, false};
    case ImageCPU::PIXEL_FORMAT_RGBA8: return {PNG_COLOR_TYPE_RGBA, 8, false};
    case ImageCPU::PIXEL_FORMAT_BGR8: return {PNG_COLOR_TYPE_RGB, 8, true};
    case ImageCPU::PIXEL_FORMAT_BGRA8: return {PNG_COLOR_TYPE_RGBA, 8, true};
    case ImageCPU::PIXEL_FORMAT_LUMINANCE16: return {PNG_COLOR_TYPE_GRAY, 16, false};
    case ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16: return {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false};
    case ImageCPU::PIXEL_FORMAT_RGB16: return {PNG_COLOR_TYPE_RGB, 16, false};
    case ImageCPU::PIXEL_FORMAT_RGBA16: return {PNG_COLOR_TYPE_RGBA, 16, false};
    default: raise<InternalException>(kUnit, __LINE__, "PNG files hold 8- and 16-bit integer formats only");
    }
}

// Encodes `image` into the open file; returns false with state.aMessage set
// on any libpng failure. `row` has room for one 16-bit row.
bool encode(std::FILE* file, const ImageCPU& image, const PngLayout& layout, ByteVector& row, PngErrorState& state)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(state.aMessage, sizeof state.aMessage, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(state.oJump)) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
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
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void PngFile::PixelsDeleter::operator()(unsigned char* pixels) const noexcept
{
    VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, pixels);
}

PngFile::PngFile(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw UsageError("cannot read '" + path + "': " + std::strerror(EISDIR));
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
    ByteVector file{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (stream.bad())
        throw UsageError("cannot read '" + path + "': read error");
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0)
        throw UsageError("cannot read '" + path + "': not a PNG file");

    PngErrorState state;
    Decoded decoded;
    const bool ok = decode(file, decoded, state);
    pPixels_.reset(decoded.pPixels);
    if (!ok)
        throw UsageError("cannot read '" + path + "': corrupt PNG file (" + state.aMessage + ")");

    nBitDepth_ = decoded.nBitDepth;
    const ImageCPU::tePixelFormat format = formatOf(decoded.nChannels, decoded.nBitDepth);
    if (nBitDepth_ == 16) {
        auto* samples = reinterpret_cast<std::uint16_t*>(pPixels_.get());
        const std::size_t count = decoded.nWidth * decoded.nHeight * std::size_t(decoded.nChannels);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = fromPngSample(samples[i]);
    }
    pImage_.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) ImageCPU(format, pPixels_.get(), decoded.nWidth,
        decoded.nHeight, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0));
}

PngFile::~PngFile() = default;

void PngFile::write(const std::string& path, const ImageCPU& image)
{
    const PngLayout layout = pngLayoutOf(image.pixelFormat());
    ByteVector row(image.width() * nChannels(image.pixelFormat()) * 2);

    const std::string temporary = path + ".partial";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        throw UsageError("cannot write '" + path + "': " + std::strerror(errno));

    PngErrorState state;
    const bool encoded = encode(file, image, layout, row, state);
    const bool flushed = std::fflush(file) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !flushed || !closed) {
        std::remove(temporary.c_str());
        const std::string reason = !encoded ? std::string(state.aMessage) : std::string(std::strerror(flushError));
        throw UsageError("cannot write '" + path + "': " + reason);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        std::remove(temporary.c_str());
        throw UsageError("cannot write '" + path + "': " + std::strerror(renameError));
    }
}

} // namespace VLK::Pipeline
