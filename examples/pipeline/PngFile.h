#pragma once

#include "core/Memory.h"
#include "image_runtime/images/ImageCPU.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace VLK::Pipeline {

// A PNG file decoded into main memory. The object owns the pixel buffer
// (tagged pixel memory, rows packed) and an ImageCPU that wraps it, so the
// image lives exactly as long as this object. Grey, grey+alpha, RGB and RGBA
// files map to the LUMINANCE, LUMINANCE_ALPHA, RGB and RGBA formats of their
// bit depth; palette and low-bit-depth files are expanded to 8 bits.
//
// 16-bit samples: the CPU 16-bit formats hold 1.0 as 32768, not 65535, so a
// PNG sample s (0..65535) is stored as round(s * 32768 / 65535) and written
// back as round(v * 65535 / 32768). Every stored value survives the round
// trip; PNG samples lose one bit of precision.
class PngFile {
public:
    // What the header says the decoded picture will be (after palette and
    // low-bit-depth expansion): known before any pixel memory is allocated.
    struct Header {
        std::size_t nWidth = 0;
        std::size_t nHeight = 0;
        int nChannels = 0; // 1 to 4
        int nBitDepth = 0; // 8 or 16
    };
    // Called with the header before the pixels are decoded; it may throw to
    // refuse the picture (the pipeline's memory limit).
    using HeaderCheck = std::function<void(const Header&)>;

    // Reads and decodes `path`, which must be a regular file starting with the
    // PNG signature; the file is streamed through the decoder, never held
    // whole. Throws UsageError with a one-line message when the file is
    // missing, unreadable, not a regular file, not a PNG, corrupt or too
    // large; libpng's own words say what is wrong with a corrupt file. Throws
    // Cancelled when the interrupt flag is set before the last row is decoded.
    explicit PngFile(const std::string& path, const HeaderCheck& check = HeaderCheck());
    ~PngFile();
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    const ImageCPU& image() const { return *pImage_; }
    // 8 or 16: the bit depth of the decoded samples.
    int bitDepth() const { return nBitDepth_; }

    // Writes an 8- or 16-bit integer image (grey, grey+alpha, RGB, RGBA, BGR,
    // BGRA; BGR(A) rows are stored as RGB(A)) to `path`. The file is written
    // under a temporary name and renamed into place when complete
    // (TemporaryFile), so `path` never holds a partial picture. Throws
    // UsageError when it cannot be written, with the system's reason (a full
    // disk, the file size limit), InternalException for a format PNG cannot
    // hold, and Cancelled when the interrupt flag is set before the last row
    // is encoded (the flag is looked at before every row).
    static void write(const std::string& path, const ImageCPU& image);
    // Encodes `image` into an open stream; `path` names the file in messages.
    // Throws as write() does.
    static void writeTo(std::FILE* file, const std::string& path, const ImageCPU& image);

private:
    struct PixelsDeleter {
        void operator()(unsigned char* pixels) const noexcept;
    };

    std::unique_ptr<unsigned char, PixelsDeleter> pPixels_;
    std::unique_ptr<ImageCPU, VLKDeleter<ImageCPU>> pImage_;
    int nBitDepth_ = 8;
};

// Largest side of a PNG the pipeline accepts (the float layout of an 8192 x
// 8192 RGBA picture is 1 GiB).
constexpr std::size_t kMaximumPngSide = 8192;

} // namespace VLK::Pipeline
