/*
 * Checks PngFile by writing images to a scratch directory, reading them back and comparing rows,
 * and by feeding the reader files that were damaged by hand. Small builders make the inputs:
 * images with a known pattern, PNG bytes with a changed header field or an extra chunk, and a grey
 * file that libpng writes directly. Error texts are compared word for word, so new wording in the
 * reader has to be matched here. The interrupt tests set a flag through static calls and clear it
 * again, since it would otherwise cancel later reads and writes.
 */
#include "examples/pipeline/PngFile.h"
#include "core/Exceptions.h"
#include "examples/pipeline/InterruptFlag.h"
#include "examples/pipeline/PipelineError.h"
#include "examples/pipeline/TestPicture.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using VLK::ImageCPU;
using VLK::Pipeline::Cancelled;
using VLK::Pipeline::ImageCPUPtr;
using VLK::Pipeline::InterruptFlag;
using VLK::Pipeline::PngFile;
using VLK::Pipeline::UsageError;

// Gives each test its own empty directory and removes it afterwards. The base fixture keeps
// account of memory, so images and readers are locals that are gone when the test body ends.
class PngFileTest : public VLKTest::MemoryAccountingFixture {
protected:
    PngFileTest()
    {
        // The fixture is constructed while its test is the current one, so the name is available
        // here. Together with the process id it keeps tests in parallel processes out of each
        // other's directories.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        oDir_ = std::filesystem::path(::testing::TempDir())
            / ("pngfile-" + std::to_string(getpid()) + "-" + info->name());
        // Process ids come round again, so leftovers under the same name are cleared first; the
        // tests that expect an empty directory or an exact listing depend on it.
        std::filesystem::remove_all(oDir_);
        std::filesystem::create_directories(oDir_);
    }
    ~PngFileTest() override { std::filesystem::remove_all(oDir_); }

    // With '/' between the parts on every system, as messages show it.
    std::string path(const std::string& name) const { return (oDir_ / name).generic_string(); }

    // Opens `file`, drops the reader at once and returns the message of the UsageError. A file
    // that opens gives "no error", which the caller sees as a text mismatch; another exception
    // type passes through and fails the test.
    static std::string readError(const std::string& file)
    {
        try {
            PngFile png(file);
        } catch (const UsageError& error) {
            return error.what();
        }
        return "no error";
    }

#ifndef _WIN32
    // The ASSERT macros return without a value and so cannot be used here: a failed mkfifo is
    // recorded by EXPECT and the path is returned all the same.
    std::string fifo(const std::string& name) const
    {
        EXPECT_EQ(mkfifo(path(name).c_str(), 0600), 0);
        return path(name);
    }
#endif

    std::filesystem::path oDir_;
};

// `png` with the big-endian 32-bit value at byte `offset` of the file, inside
// the header chunk's data (16: width, 20: height, 24: bit depth and colour
// type), replaced and the chunk's CRC made right again, so that only the value
// is wrong.
std::string withHeaderField(std::string png, std::size_t offset, std::uint32_t value)
{
    // Most significant byte first: 60000 is 0x0000ea60 and is stored as 00 00 ea 60.
    for (int i = 0; i < 4; ++i)
        png[offset + std::size_t(i)] = static_cast<char>(value >> (24 - 8 * i));
    // After the 8-byte signature comes the chunk's 4-byte length, which the CRC leaves out. It
    // covers the 4 type bytes from offset 12 and the 13 data bytes from 16, 17 in all, and is
    // stored at 29 to 32.
    const auto* chunk = reinterpret_cast<const unsigned char*>(png.data() + 12);
    const std::uint32_t crc = std::uint32_t(crc32(crc32(0, nullptr, 0), chunk, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + std::size_t(i)] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

// A `physicalWidth` above `width` leaves spare pixels at the end of each row; callers that want
// none pass 0.
ImageCPUPtr makeImage(ImageCPU::tePixelFormat format, std::size_t width, std::size_t height, std::size_t physicalWidth)
{
    ImageCPUPtr image(new (VLK::MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
            ImageCPU(format, width, height, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, physicalWidth, height));
    image->initializeToTransparentBlack();
    return image;
}

// Fills the image rows with a pattern that differs per sample; 16-bit samples
// stay within 0..32768, the range of the CPU 16-bit formats.
void fillPattern(ImageCPU& image)
{
    const std::size_t bytes = VLK::pixelSizeBytes(image.pixelFormat());
    const std::size_t samples = image.width() * VLK::nChannels(image.pixelFormat());
    for (std::size_t y = 0; y < image.height(); ++y) {
        // Rows start physicalWidth pixels apart, not width. For RGB8 at 13 of 16 pixels the
        // samples cover 39 bytes of each 48-byte row, and the last 9 keep what makeImage() put
        // there.
        unsigned char* row = image.pixels() + y * image.physicalWidth() * bytes;
        for (std::size_t i = 0; i < samples; ++i) {
            if (VLK::channelSizeBits(image.pixelFormat()) == 8) {
                // Wraps at 256: row 6, sample 20 is 222 + 220 + 3 = 445 and is stored as 189.
                row[i] = static_cast<unsigned char>(y * 37 + i * 11 + 3);
            } else {
                // The modulus is 32769 so that full scale, 32768, can occur too. Row 0, sample 1
                // gives 104729 % 32769 = 6422.
                const std::uint16_t v = std::uint16_t((y * 7919 + i * 104729) % 32769);
                std::memcpy(row + 2 * i, &v, 2);
            }
        }
    }
}

// Compares only the visible pixels, each image stepping by its own physicalWidth, so a padded
// image can equal an unpadded one. Size and format come from `a` alone: `b` must have the same
// format and be at least as large.
bool sameRows(const ImageCPU& a, const ImageCPU& b)
{
    const std::size_t bytes = VLK::pixelSizeBytes(a.pixelFormat());
    for (std::size_t y = 0; y < a.height(); ++y)
        if (std::memcmp(a.pixels() + y * a.physicalWidth() * bytes, b.pixels() + y * b.physicalWidth() * bytes,
                a.width() * bytes)
            != 0)
            return false;
    return true;
}

TEST_F(PngFileTest, EveryIntegerFormatSurvivesWriteAndRead)
{
    const struct {
        ImageCPU::tePixelFormat format;
        ImageCPU::tePixelFormat readBack;
        int bitDepth;
    } kCases[] = {
        { ImageCPU::PIXEL_FORMAT_LUMINANCE8, ImageCPU::PIXEL_FORMAT_LUMINANCE8, 8 },
        { ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8, 8 },
        { ImageCPU::PIXEL_FORMAT_RGB8, ImageCPU::PIXEL_FORMAT_RGB8, 8 },
        { ImageCPU::PIXEL_FORMAT_RGBA8, ImageCPU::PIXEL_FORMAT_RGBA8, 8 },
        { ImageCPU::PIXEL_FORMAT_LUMINANCE16, ImageCPU::PIXEL_FORMAT_LUMINANCE16, 16 },
        { ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA16, 16 },
        { ImageCPU::PIXEL_FORMAT_RGB16, ImageCPU::PIXEL_FORMAT_RGB16, 16 },
        { ImageCPU::PIXEL_FORMAT_RGBA16, ImageCPU::PIXEL_FORMAT_RGBA16, 16 },
    };
    // Each pass writes to the same name, so from the second one on write() also has to replace an
    // existing file.
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.format);
        // Spare pixels at the end of each row must not reach the file.
        ImageCPUPtr image = makeImage(c.format, 13, 7, 16);
        fillPattern(*image);
        const std::string file = path("roundtrip.png");
        PngFile::write(file, *image);
        PngFile png(file);
        EXPECT_EQ(png.image().pixelFormat(), c.readBack);
        EXPECT_EQ(png.bitDepth(), c.bitDepth);
        EXPECT_EQ(png.image().width(), 13u);
        EXPECT_EQ(png.image().height(), 7u);
        // The image does not own its pixel memory, so it is used only while `png` is alive.
        EXPECT_FALSE(png.image().ownsPixels());
        EXPECT_TRUE(sameRows(*image, png.image()));
    }
}

TEST_F(PngFileTest, BgrRowsAreStoredAsRgb)
{
    // The initialisers stand in memory order, blue first: { 10, 20, 30, 40 } is blue 10, green 20,
    // red 30, alpha 40. Without the swap the first value read back would be 10 instead of 30.
    ImageCPUPtr bgra = makeImage(ImageCPU::PIXEL_FORMAT_BGRA8, 2, 1, 0);
    bgra->pixels_BGRA8()[0] = VLK::PixelBGRA8 { 10, 20, 30, 40 };
    bgra->pixels_BGRA8()[1] = VLK::PixelBGRA8 { 50, 60, 70, 80 };
    PngFile::write(path("bgra.png"), *bgra);
    PngFile png(path("bgra.png"));
    ASSERT_EQ(png.image().pixelFormat(), ImageCPU::PIXEL_FORMAT_RGBA8);
    const VLK::PixelRGBA8* p = png.image().pixels_RGBA8();
    EXPECT_EQ((std::vector<int> { p[0].r, p[0].g, p[0].b, p[0].a, p[1].r, p[1].g, p[1].b, p[1].a }),
        (std::vector<int> { 30, 20, 10, 40, 70, 60, 50, 80 }));
}

// Writes a 16-bit grey PNG with libpng itself, big-endian samples as in the file.
void writeGrey16(const std::string& file, const std::vector<std::uint16_t>& samples)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    // ASSERT_NE needs a function that returns void, and it leaves only this one: the calling test
    // still goes on to its own read.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(samples.size()), 1, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row;
    // libpng takes 16-bit rows high byte first unless told to swap. Splitting the samples by hand
    // gives the same file on every machine: 32767 becomes 7f ff.
    for (std::uint16_t s : samples) {
        row.push_back(static_cast<unsigned char>(s >> 8));
        row.push_back(static_cast<unsigned char>(s & 0xff));
    }
    png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST_F(PngFileTest, SixteenBitSamplesAreScaledToOneAt32768)
{
    writeGrey16(path("grey16.png"), { 0, 1, 2, 3, 32767, 32768, 65534, 65535 });
    PngFile png(path("grey16.png"));
    ASSERT_EQ(png.image().pixelFormat(), ImageCPU::PIXEL_FORMAT_LUMINANCE16);
    std::vector<std::uint16_t> stored(8);
    std::memcpy(stored.data(), png.image().pixels(), 16);
    // The expected values are v * 32768 / 65535 rounded to nearest: 1 gives just over 0.5 and
    // becomes 1, 3 gives just over 1.5 and becomes 2, 65534 gives just under 32767.5 and becomes
    // 32767. Both 32767 and 32768 land on 16384, so reading foreign 16-bit files loses a little.
    EXPECT_EQ(stored, (std::vector<std::uint16_t> { 0, 1, 1, 2, 16384, 16384, 32767, 32768 }));

    // Written back, 32768 is full scale again and every value 0..32768 is kept.
    ImageCPUPtr all = makeImage(ImageCPU::PIXEL_FORMAT_LUMINANCE16, 182, 181, 0);
    auto* values = reinterpret_cast<std::uint16_t*>(all->pixels());
    // 182 x 181 is 32942 pixels, room for the 32769 values 0..32768; the last 173 pixels repeat
    // 32768. A single row would be wider than the 8192 pixels the reader takes.
    for (std::size_t i = 0; i < 182 * 181; ++i)
        values[i] = std::uint16_t(std::min<std::size_t>(i, 32768));
    PngFile::write(path("all16.png"), *all);
    // The temporary PngFile lives until the whole expression is done, so its image is still valid
    // inside sameRows().
    EXPECT_TRUE(sameRows(*all, PngFile(path("all16.png")).image()));
}

TEST_F(PngFileTest, BadFilesGiveOneLineUsageErrors)
{
    ImageCPUPtr picture = VLK::Pipeline::makeTestPicture(64, 48);
    PngFile::write(path("good.png"), *picture);
    std::ifstream in(path("good.png"), std::ios::binary);
    const std::string good { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    // The stream is a temporary, closed at the end of its statement, so the file is complete
    // before its path is handed on.
    auto save = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    };
    std::string flipped = good;
    flipped[30] = static_cast<char>(flipped[30] ^ 0x55); // inside the CRC of the header chunk

    // Building the table also writes the files, so they all exist before the loop starts. path("")
    // is the scratch directory itself. For the bit depth, 0x03000000 fills bytes 24 to 27: depth
    // 3, then colour type, compression and filter 0. The oversized cases keep the pixel data of
    // the 64 x 48 picture, and only their header claims more.
    const struct {
        std::string file;
        std::string message;
    } kCases[] = {
        { path("missing.png"), "cannot read '" + path("missing.png") + "': No such file or directory" },
        { save("empty.png", ""), "cannot read '" + path("empty.png") + "': not a PNG file" },
        { save("text.png", "this is not a picture"), "cannot read '" + path("text.png") + "': not a PNG file" },
        { save("cut.png", good.substr(0, good.size() / 2)),
            "cannot read '" + path("cut.png") + "': corrupt PNG file (file ends early)" },
        { save("flipped.png", flipped),
            "cannot read '" + path("flipped.png") + "': corrupt PNG file (IHDR: CRC error)" },
        { path(""), "cannot read '" + path("") + "': Is a directory" },
        // libpng names the faulty field in a warning before its general error.
        { save("zero-width.png", withHeaderField(good, 16, 0)),
            "cannot read '" + path("zero-width.png")
                + "': corrupt PNG file (Invalid IHDR data: Image width is zero in IHDR)" },
        { save("bit-depth.png", withHeaderField(good, 24, 0x03000000)),
            "cannot read '" + path("bit-depth.png")
                + "': corrupt PNG file (Invalid IHDR data: Invalid bit depth in IHDR)" },
        // Valid headers of pictures larger than the pipeline takes: beyond
        // libpng's own limit of a million too, the reason is the size.
        { save("wide.png", withHeaderField(good, 16, 60000)),
            "'" + path("wide.png") + "' is 60000 x 48 pixels: picture larger than 8192 x 8192" },
        { save("tall.png", withHeaderField(withHeaderField(good, 16, 60000), 20, 60000)),
            "'" + path("tall.png") + "' is 60000 x 60000 pixels: picture larger than 8192 x 8192" },
        { save("widest.png", withHeaderField(good, 16, 0x7fffffff)),
            "'" + path("widest.png") + "' is 2147483647 x 48 pixels: picture larger than 8192 x 8192" },
#ifdef _WIN32
        // Refused without being read: a device.
        { "NUL", "cannot read 'NUL': not a regular file" },
#else
        // Refused without being read: a device that never ends and a FIFO that
        // no one writes to (opening it must not wait for a writer).
        { "/dev/zero", "cannot read '/dev/zero': not a regular file" },
        { fifo("fifo.png"), "cannot read '" + path("fifo.png") + "': not a regular file" },
#endif
    };
    for (const auto& c : kCases)
        EXPECT_EQ(readError(c.file), c.message);
}

// `png` with `chunk` (type and data) inserted right after the header chunk.
std::string withChunkAfterHeader(const std::string& png, const std::string& type, const std::string& data)
{
    auto be32 = [](std::uint32_t v) { return std::string { char(v >> 24), char(v >> 16), char(v >> 8), char(v) }; };
    const std::string body = type + data;
    // The CRC spans type and data but not the length in front of them.
    const auto crc = std::uint32_t(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const unsigned char*>(body.data()), uInt(body.size())));
    // The header chunk ends at byte 33: 8 signature, 4 length, 4 type, 13 data and 4 CRC bytes.
    return png.substr(0, 33) + be32(std::uint32_t(data.size())) + body + be32(crc) + png.substr(33);
}

TEST_F(PngFileTest, ChunksThatDoNotMakeThePixelsAreSkipped)
{
    ImageCPUPtr picture = VLK::Pipeline::makeTestPicture(64, 48);
    PngFile::write(path("good.png"), *picture);
    std::ifstream in(path("good.png"), std::ios::binary);
    std::string png { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    // Text, compressed text (not even valid zlib data), a profile, a gamma
    // that would change nothing here, a suggested palette and a private
    // chunk: none of them alters what is decoded, and none is refused.
    const struct {
        // The data is built with explicit lengths because it holds zero bytes, where a string made
        // from the bare literal would stop: "Comment\0hello" would lose its text.
        const char* type;
        std::string data;
    } kChunks[] = {
        { "tEXt", std::string("Comment\0hello", 13) },
        { "zTXt", std::string("Comment\0\0not zlib", 17) },
        { "iTXt", std::string("Comment\0\1\0\0\0not zlib", 20) },
        { "iCCP", std::string("icc\0\0not zlib", 13) },
        { "gAMA", std::string("\0\0\x27\x10", 4) },
        { "sPLT", std::string("pal\0\x08\1\2\3\4\0\1", 11) },
        { "prVt", std::string(100000, 'x') },
    };
    // Each chunk goes directly behind the header, in front of those added before, so the file
    // holds them in the reverse order of the table. One refused chunk is enough to fail the read.
    for (const auto& c : kChunks)
        png = withChunkAfterHeader(png, c.type, c.data);
    std::ofstream(path("chunks.png"), std::ios::binary) << png;
    PngFile decoded(path("chunks.png"));
    EXPECT_TRUE(sameRows(*picture, decoded.image()));

    // A text chunk that declares 2^31 - 1 bytes is skipped too, as far as
    // the file goes.
    std::ofstream(path("text.png"), std::ios::binary) << png.substr(0, 33) + std::string("\x7f\xff\xff\xfftEXtabc", 11);
    // Only three of the declared bytes follow, so the skipping runs into the end of the file. The
    // message gives that reason first and then the remark about the chunk.
    EXPECT_EQ(readError(path("text.png")),
        "cannot read '" + path("text.png") + "': corrupt PNG file (file ends early: tEXt: chunk data is too large)");
}

TEST_F(PngFileTest, TheHeaderCheckRunsBeforeAnyPixelMemoryIsTaken)
{
    ImageCPUPtr image = makeImage(ImageCPU::PIXEL_FORMAT_RGB16, 13, 7, 0);
    fillPattern(*image);
    PngFile::write(path("rgb16.png"), *image);

    // `image` is still alive, so the count during the check is compared with one taken now and not
    // with zero.
    const std::size_t pixelBlocksBefore = VLK::memoryStatistics(VLK::MEMORY_TYPE_PIXEL).liveBlocks;
    PngFile::Header seen;
    std::size_t pixelBlocksDuringCheck = 0;
    // The callback runs inside the constructor, so both locals are filled by the next statement.
    // The header is copied out, which leaves no reference to it behind.
    PngFile png(path("rgb16.png"), [&](const PngFile::Header& header) {
        seen = header;
        pixelBlocksDuringCheck = VLK::memoryStatistics(VLK::MEMORY_TYPE_PIXEL).liveBlocks;
    });
    EXPECT_EQ((std::vector<std::size_t> {
                  seen.nWidth, seen.nHeight, std::size_t(seen.nChannels), std::size_t(seen.nBitDepth) }),
        (std::vector<std::size_t> { 13, 7, 3, 16 }));
    EXPECT_EQ(pixelBlocksDuringCheck, pixelBlocksBefore);
    EXPECT_TRUE(sameRows(*image, png.image()));

    // A refusal leaves the reader through its exception, leaking nothing.
    EXPECT_THROW(PngFile(path("rgb16.png"), [](const PngFile::Header&) { throw UsageError("too large"); }), UsageError);
}

TEST_F(PngFileTest, AnInterruptStopsTheEncoderBeforeTheNextRow)
{
    ImageCPUPtr picture = VLK::Pipeline::makeTestPicture(64, 32);
    std::string complete;
    {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        // writeTo() leaves the stream open and positioned behind the last byte, so ftell() gives
        // the length of the PNG, and closing is up to the caller.
        PngFile::writeTo(file, "complete.png", *picture);
        complete.resize(std::size_t(std::ftell(file)));
        std::rewind(file);
        EXPECT_EQ(std::fread(complete.data(), 1, complete.size(), file), complete.size());
        std::fclose(file);
    }

    // Set before the first row: only the signature and the header chunk,
    // as the complete file starts, reach the stream.
    InterruptFlag::set();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The flag stays set for this call and for write() below. The stream is still open after the
    // exception, and its position tells how many bytes got out.
    EXPECT_THROW(PngFile::writeTo(file, "cancelled.png", *picture), Cancelled);
    std::string cancelled(std::size_t(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(cancelled.data(), 1, cancelled.size(), file), cancelled.size());
    std::fclose(file);
    // 8 signature bytes and a header chunk of 25: length 4, type 4, data 13, CRC 4.
    EXPECT_EQ(cancelled, complete.substr(0, 8 + 25));

    // write() removes the temporary it had started.
    EXPECT_THROW(PngFile::write(path("cancelled.png"), *picture), Cancelled);
    InterruptFlag::clear();
    // The std::tmpfile() streams are not in this directory, so a leftover here could only come
    // from write().
    EXPECT_TRUE(std::filesystem::is_empty(oDir_));
}

TEST_F(PngFileTest, AnInterruptStopsTheDecoderBeforeTheNextRow)
{
    ImageCPUPtr picture = VLK::Pipeline::makeTestPicture(64, 32);
    PngFile::write(path("picture.png"), *picture);
    // The header check has run, the pixel memory is taken: the fixture finds
    // it given back.
    bool checked = false;
    InterruptFlag::set();
    // `checked` tells where the reader stopped: one that looked at the flag on entry would throw
    // the same exception but never call the check.
    EXPECT_THROW(PngFile(path("picture.png"), [&](const PngFile::Header&) { checked = true; }), Cancelled);
    InterruptFlag::clear();
    EXPECT_TRUE(checked);
    // With the flag cleared the same file decodes in full, so the cancelled read left nothing
    // behind that hinders the next one.
    EXPECT_TRUE(sameRows(*picture, PngFile(path("picture.png")).image()));
}

TEST_F(PngFileTest, FailedWriteLeavesNoFileBehind)
{
    ImageCPUPtr picture = VLK::Pipeline::makeTestPicture(8, 8);
    const std::string target = path("no-such-dir/out.png");
    // write() does not create missing directories, and its message names the path the caller gave.
    try {
        PngFile::write(target, *picture);
        FAIL() << "no error";
    } catch (const UsageError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write '" + target + "': No such file or directory");
    }
    PngFile::write(path("out.png"), *picture);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(oDir_))
        names.push_back(entry.path().filename().string());
    // An exact listing covers both writes: nothing from the failed one, and no temporary beside
    // the result of the good one.
    EXPECT_EQ(names, std::vector<std::string> { "out.png" });

    ImageCPUPtr floats = makeImage(ImageCPU::PIXEL_FORMAT_RGBA32F, 2, 2, 0);
    // An unsupported pixel format raises InternalException, not the UsageError given for a bad
    // path.
    EXPECT_THROW(PngFile::write(path("float.png"), *floats), VLK::InternalException);
}

} // namespace
