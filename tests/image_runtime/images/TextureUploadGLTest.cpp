/*
 * Runs texture uploads on a live GL context and checks the texels that arrive, the counters and
 * pool statistics they move, and the GL state they leave behind. The upload tests share a fixture
 * that starts the runtime library, makes one upload object and keeps a caller's texture bound, so
 * a test can tell whether that binding came through. Overriding the pixel-buffer extensions
 * switches asyncUpload between its chunked route through pooled buffers and its direct route, and
 * several tests run both and compare. A derived fixture adds a rectangle texture over client
 * memory, whose draw() must run before expected() can work out the result. Objects that hold GL
 * names have to go before the library is terminated and the context is torn down.
 */
#include "image_runtime/images/TextureUpload.h"

#include "core/Exceptions.h"
#include "core/Memory.h"
#include "core/internal/AllocationFailure.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/VideoMemory.h"
#include "ogl/ExtensionManager.h"
#include "ogl/Program.h"
#include "ogl/Texture2D.h"
#include "ogl/TextureRECT.h"
#include "ogl/TextureUnit.h"
#include "tests/support/GLFixture.h"
#include "tests/support/TextureReadback.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using VLK::TextureUpload;
namespace OGL = VLK::OGL;
using Format = OGL::Texture::Format;
using Type = OGL::Texture::Type;

// The unit that expectThrow is told to expect as the origin of a refusal. The row-copy helper's
// checks are expected under the same name as those of the upload itself.
constexpr const char* kUnitUpload = "image_runtime/images/TextureUpload";

using VLKTest::expectThrow;
using VLKTest::makeTagged;
using VLKTest::readTexels;
using VLKTest::TaggedPtr;

// Has room for a single value only. A query that returns several, such as GL_VIEWPORT with four,
// would write past the local variable and needs an array of its own.
GLint integer(GLenum name)
{
    // Stays 0 if GL refuses the name, because a failed glGetIntegerv writes nothing.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Makes bytes that depend on position, so that a misplaced row shows up in a comparison. The
// product i * 31 alone repeats every 256 bytes, and a row of 1920 RGBA8 pixels is 7680 bytes,
// exactly 30 such periods: all rows would look alike. The term (i >> 11) * 7 shifts the pattern
// every 2048 bytes, so with seed 1 row 0 starts with 1 and row 1 with 1 + 3 * 7 = 22.
std::vector<std::uint8_t> bytePattern(std::size_t count, unsigned seed)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + (i >> 11) * 7 + seed) & 0xff);
    return bytes;
}

// Floats that survive a round trip exactly, as raw bytes.
std::vector<std::uint8_t> floatPattern(std::size_t count, unsigned seed)
{
    // count is a number of floats, not of bytes. Each value is an integer of at most 4098 divided
    // by 64, a power of two, so a float holds it without rounding; the largest is 64.03125.
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<float>((i * 13 + seed) % 4099) / 64.0f;
    std::vector<std::uint8_t> bytes(count * sizeof(float));
    // Copying the representation lets float sources go through the same byte-wise comparisons as
    // the others.
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Selects the route of later asyncUpload calls: chunked with true, direct with false. Both
// extension names get the same answer, so they can't disagree about support. The override sits on
// the shared extension manager rather than on one upload object.
void setPixelBufferObjects(bool supported)
{
    OGL::ExtensionManager* extensions = OGL::ExtensionManager::Instance();
    extensions->setOverride(OGL::ExtensionManager::EXTENSION_ARB_PIXEL_BUFFER_OBJECT, supported);
    extensions->setOverride(OGL::ExtensionManager::EXTENSION_EXT_PIXEL_BUFFER_OBJECT, supported);
}

// Sizes of the buffer objects alive in the current share group: the pool
// makes its pixel buffers in the caller's context, and these tests make none.
std::vector<GLint> liveBufferSizes()
{
    std::vector<GLint> sizes;
    // The loop below binds each buffer it finds in order to ask for its size, so the caller's
    // binding is saved here and put back at the end.
    const GLint previous = integer(GL_PIXEL_UNPACK_BUFFER_BINDING);
    // Buffer names are found by trying 1 to 255; a buffer with a higher name would not be counted.
    // Gaps are normal, since names may be deleted, so the scan goes on past them. glIsBuffer is
    // false for a name that was generated but not bound yet.
    for (GLuint name = 1; name < 256; ++name) {
        if (glIsBuffer(name) != GL_TRUE)
            continue;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
        GLint size = 0;
        glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
        sizes.push_back(size);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previous));
    return sizes;
}

// Holds what an upload test needs: the initialized library, one upload object and a 1 x 1 texture
// standing in for whatever the caller had bound to GL_TEXTURE_2D.
class TextureUploadTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        // The library is initialized on the fixture's context before the upload object and the
        // texture are made, and terminated after both are gone.
        VLK::ImageRuntime::Library::initialize(&context(), VLK::VideoMemory::Configuration());
        upUpload_ = makeTagged<TextureUpload>();
        upCallerTexture_ = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 1, 1, false, nullptr);
        // Stays bound during the test, so that an upload which binds its destination and doesn't
        // put this one back is caught by expectCallerBinding().
        glBindTexture(GL_TEXTURE_2D, upCallerTexture_->objectID());
    }
    void TearDown() override
    {
        // Both objects are released while the library and the context still exist, in the reverse
        // order of SetUp.
        upCallerTexture_.reset();
        upUpload_.reset();
        VLK::ImageRuntime::Library::terminate();
        GLFixture::TearDown();
    }

    TextureUpload& upload() { return *upUpload_; }
    // Looks at the texture unit that is active at the call, because the 2D binding belongs to a
    // unit.
    void expectCallerBinding() const
    {
        EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), upCallerTexture_->objectID());
    }

private:
    TaggedPtr<TextureUpload> upUpload_;
    TaggedPtr<OGL::Texture2D> upCallerTexture_;
};

TEST(TextureUploadRules, ChunksHoldWholeRowsOfAtMostFourMebibytes)
{
    // The rule is 4194304 / rowBytes rounded down, but at least 1. A row of 7680 bytes gives
    // 546.13, hence 546, and one of 16000 bytes gives 262. A row of 4194305 bytes divides to 0 and
    // still counts as 1, since a chunk without rows would never finish an upload.
    const struct {
        std::size_t rowBytes;
        std::size_t rows;
    } kCases[] = {
        { 1920 * 4, 546 },
        { 1000 * 16, 262 },
        { 4194304, 1 },
        { 4194305, 1 },
        { 100000000, 1 },
        { 1, 4194304 },
        { 4194303, 1 },
        { 2097152, 2 },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(TextureUpload::rowsPerChunk(c.rowBytes), c.rows) << c.rowBytes;
    static_assert(!std::is_copy_constructible<TextureUpload>::value, "TextureUpload owns GL names");
    static_assert(!std::is_copy_assignable<TextureUpload>::value, "TextureUpload owns GL names");
    // The ring test below depends on this size: its 18 chunks go once round 16 entries and 2
    // further.
    EXPECT_EQ(TextureUpload::nQueryObject_, 16u);
    // Pins the length of the shader text, so an edit that makes it longer or shorter fails here
    // until the number is changed too.
    EXPECT_EQ(std::strlen(TextureUpload::kSwizzleShaderSource), 313u);
}

TEST(TextureUploadRules, ArrayMemCopyCopiesRowsFromTheFirstSourceRow)
{
    const std::vector<std::uint8_t> source = bytePattern(10 * 12, 5);
    // The filler 0xee marks bytes the copy must leave alone, here the last 2 of each 9-byte
    // destination row.
    std::vector<std::uint8_t> destination(4 * 9, 0xee);
    // Rows 3 to 6 of a source with 12-byte rows, 7 bytes each, into 9-byte rows.
    const VLK::ArrayMemCopy copy(source.data(), destination.data(), 12, 9, 7, 3);
    copy.run(4);
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t byte = 0; byte < 9; ++byte) {
            const std::uint8_t expected = byte < 7 ? source[(row + 3) * 12 + byte] : 0xee;
            EXPECT_EQ(destination[row * 9 + byte], expected) << row << "," << byte;
        }
    }
    std::vector<std::uint8_t> again(4 * 9, 0xee);
    const VLK::ArrayMemCopy split(source.data(), again.data(), 12, 9, 7, 3);
    // The same copy in two ranges, the later one first. The end row is excluded, so 2 to 4 and 0
    // to 2 cover rows 0 to 3 once each. The result may not depend on the order, which is what
    // allows ranges to be handed to several threads.
    split.copyRows(2, 4);
    split.copyRows(0, 2);
    EXPECT_EQ(again, destination);

    // A row size below the 7 bytes to copy is refused by the constructor, before a copy is run.
    // With 6-byte rows each row would run into the next.
    expectThrow<VLK::InternalException>([&] { VLK::ArrayMemCopy(source.data(), destination.data(), 12, 6, 7, 0); },
        kUnitUpload, "dstWidth >= imageWidth", 50);
    expectThrow<VLK::InternalException>([&] { VLK::ArrayMemCopy(source.data(), destination.data(), 6, 9, 7, 0); },
        kUnitUpload, "srcWidth >= imageWidth", 51);
}

// Every texel of both routes, against the source and against each other.
TEST_F(TextureUploadTest, ChunkedAndDirectRoutesWriteTheSameTexels)
{
    // The chunk counts follow from the rows per chunk: 1080 rows of 7680 bytes split into 546 +
    // 534, and 700 rows of 16000 bytes into 262 + 262 + 176. A row length of 2048 pixels doesn't
    // change that: counting its 8192-byte source rows would give 512 per chunk and 3 chunks, but 2
    // are expected, so a chunk is measured by the pixels it carries. The buffer sizes are
    // multiples of 262144: the last float chunk has 2816000 bytes and gets 11 * 262144 = 2883584.
    const struct {
        const char* name;
        unsigned width;
        unsigned height;
        unsigned rowLength;
        int y;
        bool isFloat;
        std::uint64_t chunks;
        // The pool keeps its buffers between cases, so a list also names sizes left by earlier
        // ones. The last case needs 80000 bytes and adds 262144, yet must still find the two
        // larger sizes. Reordering the cases means redoing these lists.
        std::vector<GLint> bufferSizes; // every size the queue may have made
        // oneTBB may run this many threads (0: no limit); with one, no worker
        // helps, and the caller must copy every row itself.
        std::size_t threads;
    } kCases[] = {
        { "1920x1080 bytes", 1920, 1080, 0, 0, false, 2, { 4194304 }, 0 },
        { "row length = width", 1920, 1080, 1920, 0, false, 2, { 4194304 }, 0 },
        { "row length 2048, y 100", 1920, 1080, 2048, 100, false, 2, { 4194304 }, 0 },
        { "1920x1080 bytes, one oneTBB thread", 1920, 1080, 2048, 3, false, 2, { 4194304 }, 1 },
        { "1000x700 floats", 1000, 700, 0, 0, true, 3, { 4194304, 2883584 }, 0 },
        { "200x100 bytes, copied by the caller alone", 200, 100, 0, 0, false, 1, { 4194304, 2883584, 262144 }, 0 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so a thread limit ends with its case. It stays null when the
        // case sets no limit.
        std::unique_ptr<tbb::global_control> limit;
        if (c.threads != 0)
            limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, c.threads);
        const std::size_t pixelBytes = c.isFloat ? 16 : 4;
        // The distance between source rows, which exceeds rowBytes when the row length is wider
        // than the image. For 2048 pixels it is 8192 bytes against 7680, and the 512 bytes between
        // them must not reach the texture.
        const std::size_t pitch = std::size_t(c.rowLength ? c.rowLength : c.width) * pixelBytes;
        const std::size_t rowBytes = std::size_t(c.width) * pixelBytes;
        const std::vector<std::uint8_t> source
            = c.isFloat ? floatPattern(pitch * c.height / 4, 1) : bytePattern(pitch * c.height, 1);
        const OGL::Texture::InternalFormat internal
            = c.isFloat ? OGL::Texture::INTERNAL_FORMAT_RGBA32F : OGL::Texture::INTERNAL_FORMAT_RGBA8;
        const Type type = c.isFloat ? OGL::Texture::TYPE_FLOAT : OGL::Texture::TYPE_UNSIGNED_BYTE;
        const GLenum glType = c.isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE;
        // The texture is y rows taller than the image, so the upload ends exactly at its last row
        // and a row offset that is too large can't go unnoticed.
        const unsigned textureHeight = c.height + static_cast<unsigned>(c.y);
        const std::vector<std::uint8_t> blank(rowBytes * textureHeight, 0);

        // Rows above y keep the blank contents; source row r lands in row y + r.
        std::vector<std::uint8_t> expected = blank;
        for (std::size_t row = 0; row < c.height; ++row)
            std::memcpy(&expected[(row + c.y) * rowBytes], &source[row * pitch], rowBytes);

        std::vector<std::uint8_t> results[2];
        for (bool chunked : { true, false }) {
            SCOPED_TRACE(chunked ? "chunked" : "direct");
            // Must come before the upload, which takes its route from this setting.
            setPixelBufferObjects(chunked);
            TaggedPtr<OGL::Texture2D> texture
                = makeTagged<OGL::Texture2D>(internal, c.width, textureHeight, false, nullptr);
            // A texture made with a null data pointer has undefined contents. Filling it with
            // zeros makes the rows above y comparable.
            texture->subImage(0, 0, 0, c.width, textureHeight, OGL::Texture::FORMAT_RGBA, type, blank.data(),
                OGL::PixelUnpackParameters());
            // The counters run on through all cases and both routes, so only the difference across
            // this one call says anything about it.
            const std::uint64_t countBefore = upload().uploadCount();
            const VLK::TexturePool::Statistics::Kind buffersBefore
                = VLK::TexturePool::Instance()->statistics().pixelBuffer;
            upload().asyncUpload(texture.get(), 0, 0, c.y, c.width, c.height, OGL::Texture::FORMAT_RGBA, type,
                source.data(), c.rowLength);
            EXPECT_EQ(upload().uploadCount() - countBefore, chunked ? c.chunks : 0u);
            const VLK::TexturePool::Statistics::Kind buffersAfter
                = VLK::TexturePool::Instance()->statistics().pixelBuffer;
            // A buffer handed out is counted either as created or as reused, depending on what the
            // pool had left. Their sum is the number of buffers taken: one per chunk, and none on
            // the direct route.
            EXPECT_EQ(buffersAfter.created + buffersAfter.reused - buffersBefore.created - buffersBefore.reused,
                chunked ? c.chunks : 0u);
            expectCallerBinding();
            // A pixel-unpack buffer left bound would make GL read the caller's next pixel pointer
            // as an offset into that buffer.
            EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
            // Index 0 holds the chunked result and index 1 the direct one.
            results[chunked ? 0 : 1] = readTexels(*texture, GL_RGBA, glType, pixelBytes);
            EXPECT_TRUE(results[chunked ? 0 : 1] == expected);
        }
        EXPECT_TRUE(results[0] == results[1]);

        const std::vector<GLint> sizes = liveBufferSizes();
        ASSERT_FALSE(sizes.empty());
        // The two loops check both directions: no buffer has a size outside the list, and each
        // listed size exists. Several buffers of one size are allowed, because the pool may need
        // more than one at a time.
        for (GLint size : sizes)
            EXPECT_NE(std::find(c.bufferSizes.begin(), c.bufferSizes.end(), size), c.bufferSizes.end()) << size;
        for (GLint wanted : c.bufferSizes)
            EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted;
        std::uint64_t total = 0;
        for (GLint size : sizes)
            total += static_cast<std::uint64_t>(size);
        // The pool's own byte count must match what GL reports for the buffers, so a buffer that
        // is resized or dropped without bookkeeping shows up here.
        EXPECT_EQ(VLK::TexturePool::Instance()->statistics().pixelBufferBytes, total);
    }
}

// Each chunk begins its fence on the next query name of the ring.
TEST_F(TextureUploadTest, EachChunkUsesTheNextQueryOfTheRing)
{
    // The names exist from the start, but glIsQuery turns true only once a query was begun on a
    // name. That makes it a record of which ring entries have been used.
    const GLuint* queries = upload().queryObjects();
    for (std::size_t i = 0; i < TextureUpload::nQueryObject_; ++i)
        EXPECT_EQ(glIsQuery(queries[i]), GL_FALSE) << i;

    TaggedPtr<OGL::Texture2D> texture
        = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 1920, 1080, false, nullptr);
    const std::vector<std::uint8_t> source = bytePattern(1920 * 1080 * 4, 2);
    upload().asyncUpload(texture.get(), 0, 0, 0, 1920, 1080, OGL::Texture::FORMAT_RGBA,
        OGL::Texture::TYPE_UNSIGNED_BYTE, source.data(), 0);
    // The 1080 rows make chunks of 546 and 534 rows, which use entries 0 and 1 and leave entry 2
    // untouched.
    EXPECT_EQ(upload().uploadCount(), 2u);
    EXPECT_EQ(glIsQuery(queries[0]), GL_TRUE);
    EXPECT_EQ(glIsQuery(queries[1]), GL_TRUE);
    EXPECT_EQ(glIsQuery(queries[2]), GL_FALSE);

    // 8 more uploads of two chunks wrap the ring round to entry 2 again.
    for (int i = 0; i < 8; ++i)
        upload().asyncUpload(texture.get(), 0, 0, 0, 1920, 1080, OGL::Texture::FORMAT_RGBA,
            OGL::Texture::TYPE_UNSIGNED_BYTE, source.data(), 0);
    // 2 chunks and 8 * 2 more make 18. Entries 2 to 15 are used for the first time by 14 of the
    // later chunks, and the last 2 go back to entries 0 and 1, whose queries are begun a second
    // time.
    EXPECT_EQ(upload().uploadCount(), 18u);
    for (std::size_t i = 0; i < TextureUpload::nQueryObject_; ++i)
        EXPECT_EQ(glIsQuery(queries[i]), GL_TRUE) << i;
    // Checks that reusing a query name did not disturb the texels of the last upload.
    EXPECT_TRUE(readTexels(*texture) == source);
}

TEST_F(TextureUploadTest, EveryComponentTypeGivesTheSameTexelsOnBothRoutes)
{
    // The packed 8_8_8_8 types keep four components in one 32-bit value, so they count as 1 byte
    // per component like plain bytes. The size only serves to make a source of the right length.
    const struct {
        Type type;
        std::size_t componentBytes;
    } kCases[] = {
        { OGL::Texture::TYPE_UNSIGNED_BYTE, 1 },
        { OGL::Texture::TYPE_BYTE, 1 },
        { OGL::Texture::TYPE_UNSIGNED_INT_8_8_8_8, 1 },
        { OGL::Texture::TYPE_UNSIGNED_INT_8_8_8_8_REV, 1 },
        { OGL::Texture::TYPE_UNSIGNED_SHORT, 2 },
        { OGL::Texture::TYPE_SHORT, 2 },
        { OGL::Texture::TYPE_HALF_FLOAT, 2 },
        { OGL::Texture::TYPE_FLOAT, 4 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        // Halves and floats from bytes of the pattern stay small and finite.
        std::vector<std::uint8_t> source = bytePattern(37 * 9 * 4 * c.componentBytes, 3);
        if (c.type == OGL::Texture::TYPE_HALF_FLOAT || c.type == OGL::Texture::TYPE_FLOAT)
            for (std::size_t i = c.componentBytes - 1; i < source.size(); i += c.componentBytes)
                source[i] &= 0x3b;
        std::vector<std::uint8_t> results[2];
        for (bool chunked : { true, false }) {
            setPixelBufferObjects(chunked);
            // A float texture keeps differences between the component types that 8-bit texels
            // would round away. The routes are compared with each other only, as the expected
            // value after GL's conversion differs from type to type.
            TaggedPtr<OGL::Texture2D> texture
                = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA32F, 37, 9, false, nullptr);
            upload().asyncUpload(texture.get(), 0, 0, 0, 37, 9, OGL::Texture::FORMAT_RGBA, c.type, source.data(), 0);
            results[chunked ? 0 : 1] = readTexels(*texture, GL_RGBA, GL_FLOAT, 16);
        }
        EXPECT_TRUE(results[0] == results[1]);
    }
}

TEST_F(TextureUploadTest, UnknownTypesAreRefusedOnBothRoutesUnlessThereIsNothingToDo)
{
    TaggedPtr<OGL::Texture2D> texture
        = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 8, 8, false, nullptr);
    // 16 bytes per pixel are enough for four components of 4 bytes, the largest layout used here.
    const std::vector<std::uint8_t> source(8 * 8 * 16, 0x40);
    const struct {
        Type type;
        const char* name;
    } kCases[] = {
        { OGL::Texture::TYPE_BITMAP, "GL_BITMAP" },
        { OGL::Texture::TYPE_UNSIGNED_INT, "GL_UNSIGNED_INT" },
        { OGL::Texture::TYPE_INT, "GL_INT" },
        { OGL::Texture::TYPE_UNSIGNED_BYTE_3_3_2, "GL_UNSIGNED_BYTE_3_3_2" },
    };
    for (bool chunked : { true, false }) {
        setPixelBufferObjects(chunked);
        for (const auto& c : kCases) {
            // The type is refused as an internal error on both routes, with its GL name in the
            // message.
            expectThrow<VLK::InternalException>(
                [&] {
                    upload().asyncUpload(
                        texture.get(), 0, 0, 0, 8, 8, OGL::Texture::FORMAT_RGBA, c.type, source.data(), 0);
                },
                kUnitUpload, std::string("pixelDataSize: Unknown type ") + c.name, 108);
            // An empty upload returns before the type and the pointer are looked at: the same type
            // that was refused above passes with a width or height of 0, and null data is
            // accepted.
            upload().asyncUpload(texture.get(), 0, 0, 0, 0, 8, OGL::Texture::FORMAT_RGBA, c.type, nullptr, 0);
            upload().asyncUpload(texture.get(), 0, 0, 0, 8, 0, OGL::Texture::FORMAT_RGBA, c.type, nullptr, 0);
        }
    }
    EXPECT_EQ(upload().uploadCount(), 0u);
    expectCallerBinding();
}

TEST_F(TextureUploadTest, ARowLengthBelowTheWidthIsRefusedBeforeABufferIsTaken)
{
    TaggedPtr<OGL::Texture2D> texture
        = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 1920, 16, false, nullptr);
    const std::vector<std::uint8_t> source = bytePattern(1920 * 16 * 4, 4);
    // Taken before the refused call, so that a buffer or other GL object created on the way to the
    // refusal would be noticed.
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    const std::vector<GLint> buffersBefore = liveBufferSizes();
    expectThrow<VLK::InternalException>(
        [&] {
            // 1000 pixels are 4000 bytes per source row, less than the 7680 that each row needs.
            // The expected text is that of the row copier's own check, so the copier has to be set
            // up before the pool is asked for a buffer.
            upload().asyncUpload(texture.get(), 0, 0, 0, 1920, 16, OGL::Texture::FORMAT_RGBA,
                OGL::Texture::TYPE_UNSIGNED_BYTE, source.data(), 1000);
        },
        kUnitUpload, "srcWidth >= imageWidth", 51);
    EXPECT_EQ(upload().uploadCount(), 0u);
    EXPECT_EQ(OGL::Library::objectCounts(), before);
    EXPECT_EQ(liveBufferSizes(), buffersBefore);
    EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
    // The queue is as it was: the next upload goes through.
    upload().asyncUpload(texture.get(), 0, 0, 0, 1920, 16, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE,
        source.data(), 0);
    EXPECT_TRUE(readTexels(*texture) == source);
}

// The handler is a plain function without state of its own, so the messages are gathered in a
// variable outside it.
std::string gCapturedGLErrors;
// Takes the place of the handler that fails a test on a GL error, for the stretch in which an
// error is expected. The usual handler has to be put back afterwards, or later errors would pass
// silently.
void captureGLError(const char* message)
{
    gCapturedGLErrors += message;
}

// Uploads GL would refuse used to leave an error flag and return normally.
// On both routes they are refused before any GL call or buffer is taken.
TEST_F(TextureUploadTest, UploadsGLWouldRefuseAreRefusedFirst)
{
    TaggedPtr<OGL::Texture2D> texture
        = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 8, 8, false, nullptr);
    const std::vector<std::uint8_t> fill(8 * 8 * 4, 0x33);
    texture->subImage(0, 0, 0, 8, 8, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, fill.data(),
        OGL::PixelUnpackParameters());
    // Large enough for the 64 x 64 case, so that case is wrong in its destination only and not in
    // its source.
    const std::vector<std::uint8_t> source = bytePattern(64 * 64 * 4, 9);
    // Each case breaks one rule. The one at x = -1 needs a check of its own: -1 + 4 = 3 lies
    // within the width of 8, so a test of the right edge alone would let it pass. Level 1 doesn't
    // exist because the texture was made without mipmaps.
    const struct {
        const char* name;
        int level, x, y;
        unsigned width, height;
        Format format;
        Type type;
        const void* data;
        const char* message;
    } kCases[] = {
        { "beyond the texture", 0, 4, 4, 64, 64, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE,
            source.data(),
            "TextureUpload::asyncUpload: 64 x 64 pixels at texel (4, 4) do not fit level 0 of the 8 x 8 texture "
            "(GL_INVALID_VALUE)" },
        { "before the texture", 0, -1, 0, 4, 4, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE,
            source.data(),
            "TextureUpload::asyncUpload: 4 x 4 pixels at texel (-1, 0) do not fit level 0 of the 8 x 8 texture "
            "(GL_INVALID_VALUE)" },
        { "a level it lacks", 1, 0, 0, 4, 4, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, source.data(),
            "TextureUpload::asyncUpload: level 1 of a texture with 1 level (GL_INVALID_VALUE)" },
        { "no data", 0, 0, 0, 8, 8, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, nullptr,
            "TextureUpload::asyncUpload: null pixel data for 8 x 8 pixels" },
        { "a packing the format lacks", 0, 0, 0, 8, 8, OGL::Texture::FORMAT_RGB,
            OGL::Texture::TYPE_UNSIGNED_INT_8_8_8_8, source.data(),
            "TextureUpload::asyncUpload: format GL_RGB and type GL_UNSIGNED_INT_8_8_8_8 do not go together "
            "(GL_INVALID_OPERATION)" },
    };
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    for (bool chunked : { true, false }) {
        setPixelBufferObjects(chunked);
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << (chunked ? "chunked: " : "direct: ") << c.name);
            expectThrow<VLK::ParameterException>(
                [&] {
                    upload().asyncUpload(
                        texture.get(), c.level, c.x, c.y, c.width, c.height, c.format, c.type, c.data, 0);
                },
                kUnitUpload, c.message);
            // A clean error flag shows that the refusal came from the arguments and not from a GL
            // call that failed.
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
    EXPECT_EQ(upload().uploadCount(), 0u);
    EXPECT_EQ(OGL::Library::objectCounts(), before);
    // The texture still holds the fill value 0x33 throughout, after the refusals on both routes.
    EXPECT_EQ(readTexels(*texture), fill);
    expectCallerBinding();
}

// What GL refuses beyond the checks (a depth format for a colour texture) is
// reported with GL's error on both routes; a chunk's buffer still goes back.
TEST_F(TextureUploadTest, AnErrorGLRaisedIsReportedOnBothRoutes)
{
    TaggedPtr<OGL::Texture2D> texture
        = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 8, 8, false, nullptr);
    // The contents of the new texture are undefined, but that doesn't matter: they only have to be
    // the same after the failed uploads.
    const std::vector<std::uint8_t> before = readTexels(*texture);
    const std::vector<float> depth(8 * 8, 0.25f);
    gCapturedGLErrors.clear();
    // Installed before the first upload that fails and replaced once both routes are done.
    OGL::Library::setDebugMessageHandler(captureGLError); // the errors are expected here
    for (bool chunked : { true, false }) {
        setPixelBufferObjects(chunked);
        expectThrow<VLK::InternalException>(
            [&] {
                // Depth component and float do go together as a format and type, so the argument
                // checks let the pair through and it is GL that refuses it for this RGBA8 texture.
                upload().asyncUpload(texture.get(), 0, 0, 0, 8, 8, OGL::Texture::FORMAT_DEPTH_COMPONENT,
                    OGL::Texture::TYPE_FLOAT, depth.data(), 0);
            },
            kUnitUpload,
            "TextureUpload::asyncUpload: uploading 8 x 8 pixels to texel (0, 0) of level 0 of the 8 x 8 texture "
            "failed with GL_INVALID_OPERATION");
    }
    OGL::Library::setDebugMessageHandler(VLKTest::failOnGLError);
    // The upload reads the error flag to build its message, which also clears it, so the caller
    // doesn't meet the same error again.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the error was taken";
    // A chunk counts as soon as it is sent, even if GL then refuses it. The direct route adds
    // nothing.
    EXPECT_EQ(upload().uploadCount(), 1u) << "one chunk on the chunked route";
    EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
    EXPECT_EQ(readTexels(*texture), before);
    expectCallerBinding();
    // The queue took its buffer back: the next upload goes through.
    const std::vector<std::uint8_t> source = bytePattern(8 * 8 * 4, 10);
    setPixelBufferObjects(true);
    upload().asyncUpload(
        texture.get(), 0, 0, 0, 8, 8, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, source.data(), 0);
    EXPECT_EQ(readTexels(*texture), source);
}

TEST_F(TextureUploadTest, BufferUploadReadsFromTheBoundBuffer)
{
    // 6 x 5 pixels in rows of 8 pixels.
    const std::vector<std::uint8_t> source = bytePattern(8 * 5 * 4, 6);
    TaggedPtr<OGL::Buffer> buffer = makeTagged<OGL::Buffer>(
        source.size(), OGL::Buffer::TYPE_PIXEL_UNPACK, OGL::Buffer::USAGE_STREAM_DRAW, source.data());
    TaggedPtr<OGL::Texture2D> texture
        = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 10, 10, false, nullptr);
    const std::vector<std::uint8_t> blank(10 * 10 * 4, 0x77);
    texture->subImage(0, 0, 0, 10, 10, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, blank.data(),
        OGL::PixelUnpackParameters());
    // bufferUpload is static and is given a buffer that the caller has already bound for
    // unpacking. It leaves the buffer bound, so releasing the binding is the caller's task as
    // well.
    buffer->bind();
    TextureUpload::bufferUpload(
        texture.get(), buffer.get(), 0, 3, 2, 6, 5, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, 8);
    EXPECT_EQ(static_cast<GLuint>(integer(GL_PIXEL_UNPACK_BUFFER_BINDING)), buffer->objectID());
    // While the buffer is bound, GL takes pixel pointers for offsets into it, so the default is
    // put back before other texture work.
    OGL::Buffer::bindDefaultUnpackBuffer();
    expectCallerBinding();

    std::vector<std::uint8_t> expected = blank;
    for (std::size_t row = 0; row < 5; ++row)
        std::memcpy(&expected[((row + 2) * 10 + 3) * 4], &source[row * 8 * 4], 6 * 4);
    EXPECT_EQ(readTexels(*texture), expected);
}

// A rectangle texture over pixel memory the test owns, like the pool's
// client-storage textures.
class ClientStorage {
public:
    // The texture is built over pvMemory_, which works because that member is declared first and
    // so is initialized first.
    ClientStorage(unsigned width, unsigned height)
        : pvMemory_(VLK::VLK_private::newAlignedMemory(VLK::MEMORY_TYPE_PIXEL, std::size_t(width) * height * 4, 64))
        , upTexture_(makeTagged<OGL::TextureRECT>(OGL::Texture::INTERNAL_FORMAT_RGBA8, width, height, pvMemory_))
    {
    }
    ~ClientStorage()
    {
        // The texture goes before the memory it was made over, because GL may still refer to
        // client storage as long as the texture exists.
        upTexture_.reset();
        VLK::VLK_private::deleteAlignedMemory(VLK::MEMORY_TYPE_PIXEL, pvMemory_);
    }
    // A copy would own the same memory and free it a second time.
    ClientStorage(const ClientStorage&) = delete;
    ClientStorage& operator=(const ClientStorage&) = delete;

    std::uint8_t* bytes() { return static_cast<std::uint8_t*>(pvMemory_); }
    OGL::TextureRECT* texture() { return upTexture_.get(); }

private:
    void* pvMemory_;
    TaggedPtr<OGL::TextureRECT> upTexture_;
};

// Keeps source, destination and the destination's earlier contents between draw() and expected(),
// so a test can compare after the upload or draw again with fresh objects.
class ClientStorageUploadTest : public TextureUploadTest {
protected:
    // 256 x 256 pixels of a 320 x 260 client storage drawn to (16, 32) of a
    // 300 x 300 texture that was filled with 0x11.
    void draw(bool swizzle)
    {
        oStorage_ = makeTagged<ClientStorage>(320, 260);
        // The seed differs between the two modes, so a result left from the other mode can't pass
        // for the new one.
        const std::vector<std::uint8_t> pattern = bytePattern(320 * 260 * 4, swizzle ? 7 : 8);
        // The pixels are written after the texture was made over this memory. The upload therefore
        // has to use what the memory holds when it is called.
        std::memcpy(oStorage_->bytes(), pattern.data(), pattern.size());
        upDestination_ = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 300, 300, false, nullptr);
        oBefore_.assign(300 * 300 * 4, 0x11);
        upDestination_->subImage(0, 0, 0, 300, 300, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE,
            oBefore_.data(), OGL::PixelUnpackParameters());
        upload().clientStorageUpload(upDestination_.get(), oStorage_->texture(), 0, 16, 32, 256, 256,
            OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, swizzle);
    }

    // What the destination must hold: the target texels from the client
    // memory (red and blue exchanged when swizzling), all others untouched.
    std::vector<std::uint8_t> expected(bool swizzle)
    {
        // Reads the members set by the last draw(), which must have run with the same swizzle
        // value.
        std::vector<std::uint8_t> result = oBefore_;
        for (std::size_t row = 0; row < 256; ++row) {
            for (std::size_t column = 0; column < 256; ++column) {
                const std::uint8_t* in = oStorage_->bytes() + (row * 320 + column) * 4;
                // The storage is 320 pixels wide and the destination 300, so the two index
                // differently. Pixel (0, 0) of the storage lands at byte (32 * 300 + 16) * 4 =
                // 38464, and storage row 1 begins at byte 1280.
                std::uint8_t* out = &result[((row + 32) * 300 + column + 16) * 4];
                out[0] = swizzle ? in[2] : in[0];
                out[1] = in[1];
                out[2] = swizzle ? in[0] : in[2];
                out[3] = in[3];
            }
        }
        return result;
    }

    void TearDown() override
    {
        // Released before the base class terminates the library and ends the context they belong
        // to.
        upDestination_.reset();
        oStorage_.reset();
        TextureUploadTest::TearDown();
    }

    TaggedPtr<ClientStorage> oStorage_;
    TaggedPtr<OGL::Texture2D> upDestination_;
    std::vector<std::uint8_t> oBefore_;
};

TEST_F(ClientStorageUploadTest, DrawsTheTargetTexelsOnlyWithAndWithoutSwizzle)
{
    for (bool swizzle : { false, true }) {
        SCOPED_TRACE(swizzle ? "swizzle" : "plain");
        draw(swizzle);
        EXPECT_TRUE(readTexels(*upDestination_) == expected(swizzle));
    }
}

// A program the caller has in use draws neither upload (the plain copy goes
// through the fixed-function pipeline, the swizzle through the upload's own
// program), and both give it back afterwards, with unit 0's current texture
// coordinates as the caller set them.
TEST_F(ClientStorageUploadTest, TheCallersProgramStaysOutOfTheDrawAndComesBack)
{
    OGL::Program callerProgram;
    // If this program took part in a draw, the target texels would come out as 255, 0, 255, 0
    // instead of the pattern.
    const char* magenta = "#version 110\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 0.0); }\n";
    callerProgram.loadFragmentShader(1, &magenta, nullptr);
    callerProgram.link(true);
    callerProgram.enable();
    // Drawing a textured quad can change the current texture coordinates. Four distinct values
    // make a lost or swapped one visible.
    glMultiTexCoord4f(GL_TEXTURE0, 0.25f, 0.5f, 0.75f, 1.0f);

    for (bool swizzle : { false, true }) {
        SCOPED_TRACE(swizzle ? "swizzle" : "plain");
        draw(swizzle);
        EXPECT_TRUE(readTexels(*upDestination_) == expected(swizzle));
        EXPECT_EQ(static_cast<GLuint>(integer(GL_CURRENT_PROGRAM)), callerProgram.objectID());
        std::vector<GLfloat> texCoord(4);
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texCoord.data());
        EXPECT_EQ(texCoord, (std::vector<GLfloat> { 0.25f, 0.5f, 0.75f, 1.0f }));
    }

    // Taken out of use before callerProgram is destroyed, because GL only marks a program in use
    // for deletion. The next calls reset what an upload leaves changed: the rectangle binding, the
    // texture environment and the matrix mode.
    OGL::Program::disable();
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(ClientStorageUploadTest, LeavesTheStateItIsDocumentedToChange)
{
    const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
    GLuint callerFramebuffer = 0;
    gl.glGenFramebuffersEXT(1, &callerFramebuffer);
    // A framebuffer name becomes an object when it is first bound. Using one other than 0 tells a
    // restored binding from one that was merely reset to the default.
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, callerFramebuffer);
    glActiveTexture(GL_TEXTURE0);
    // Neither GL's default nor the mode expected after the upload, so the later check proves that
    // the upload has set it.
    glMatrixMode(GL_TEXTURE);

    draw(false);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The viewport starts at the origin and ends at the far corner of the target: 16 + 256 = 272
    // wide and 32 + 256 = 288 high. It is left that way, so a caller who draws afterwards must set
    // its own.
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint> { 0, 0, 272, 288 }));
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_PROJECTION);
    EXPECT_EQ(static_cast<GLuint>(integer(GL_FRAMEBUFFER_BINDING_EXT)), callerFramebuffer);
    // The rectangle stays bound although its target is disabled. The parameter queries below rely
    // on this, since they read from the bound texture.
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_RECTANGLE_ARB)), oStorage_->texture()->objectID());
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB), GL_FALSE);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    GLint envMode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    EXPECT_EQ(envMode, GL_REPLACE);
    GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, &wrapT);
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(magFilter, GL_NEAREST);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
    // Both matrix stacks are back at their depth.
    EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), 1);
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), 1);
    expectCallerBinding();

    // Unbound first, then deleted. The rest returns the state that the upload is allowed to change
    // to GL's defaults.
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glDeleteFramebuffersEXT(1, &callerFramebuffer);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(ClientStorageUploadTest, TheSwizzleProgramIsLoadedAndLinkedOnce)
{
    // Compared as a difference, because other code may hold programs of its own in the same count.
    const std::size_t programsBefore = OGL::Library::objectCounts().programs;
    // A plain copy needs no program, so neither an object nor a link may result from it.
    draw(false);
    EXPECT_FALSE(upload().swizzleProgram().isLinked());
    EXPECT_EQ(OGL::Library::objectCounts().programs, programsBefore);

    draw(true);
    ASSERT_TRUE(upload().swizzleProgram().isLinked()) << upload().swizzleProgram().infoLog();
    const GLuint program = upload().swizzleProgram().objectID();
    draw(true);
    EXPECT_TRUE(readTexels(*upDestination_) == expected(true));
    // The same name twice is not enough, as a program that is loaded again keeps its name. The
    // count of attached shaders settles it: a second load would add another shader.
    EXPECT_EQ(upload().swizzleProgram().objectID(), program);
    EXPECT_EQ(OGL::Library::objectCounts().programs, programsBefore + 1);
    GLint shaders = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &shaders);
    EXPECT_EQ(shaders, 1);
}

TEST_F(ClientStorageUploadTest, TypeSixteenIsRefused)
{
    ClientStorage storage(64, 64);
    TaggedPtr<OGL::Texture2D> destination
        = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 64, 64, false, nullptr);
    const std::vector<std::uint8_t> before = readTexels(*destination);
    // The format and type do go together, so the parameter checks pass and the refusal comes from
    // further inside the upload, as an internal error.
    expectThrow<VLK::InternalException>(
        [&] {
            upload().clientStorageUpload(destination.get(), storage.texture(), 0, 0, 0, 64, 64,
                OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_INT_8_8_8_8, false);
        },
        kUnitUpload, "This is slow path on Apple Driver", 140);
    // Refused after unit 0 was set up for the rectangle texture, before any
    // draw: the rectangle target is disabled again, the binding stays as a
    // finished upload leaves it.
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB), GL_FALSE);
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_RECTANGLE_ARB)), storage.texture()->objectID());
    EXPECT_EQ(readTexels(*destination), before);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
}

// The state a client-storage upload restores, as the caller has it.
struct ClientStorageCallerState {
    // Holds the state that has to be the same before and after. The viewport, matrix mode, texture
    // environment and rectangle binding are left out, because an upload may change them.
    GLint drawFramebuffer, readFramebuffer, projectionDepth, modelViewDepth, program, activeUnit;
    GLboolean rectangleEnabled;
    std::vector<GLfloat> projection, modelView;

    static ClientStorageCallerState now()
    {
        ClientStorageCallerState s {};
        // Draw and read framebuffers are kept apart, as a caller may have bound two different
        // ones.
        s.drawFramebuffer = integer(GL_DRAW_FRAMEBUFFER_BINDING);
        s.readFramebuffer = integer(GL_READ_FRAMEBUFFER_BINDING);
        s.projectionDepth = integer(GL_PROJECTION_STACK_DEPTH);
        s.modelViewDepth = integer(GL_MODELVIEW_STACK_DEPTH);
        s.program = integer(GL_CURRENT_PROGRAM);
        s.activeUnit = integer(GL_ACTIVE_TEXTURE);
        // Whether a target is enabled is state of a texture unit, and the uploads use unit 0. The
        // caller's unit is made active again at once, so taking the snapshot changes nothing
        // itself.
        glActiveTexture(GL_TEXTURE0);
        s.rectangleEnabled = glIsEnabled(GL_TEXTURE_RECTANGLE_ARB);
        glActiveTexture(static_cast<GLenum>(s.activeUnit));
        // glGetFloatv writes 16 values for a matrix, so the vectors need their full size first.
        s.projection.resize(16);
        s.modelView.resize(16);
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection.data());
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelView.data());
        return s;
    }
    bool operator==(const ClientStorageCallerState& o) const
    {
        // The matrices are compared exactly. Saving and restoring them involves no arithmetic, so
        // there is no rounding to allow for.
        return drawFramebuffer == o.drawFramebuffer && readFramebuffer == o.readFramebuffer
            && projectionDepth == o.projectionDepth && modelViewDepth == o.modelViewDepth && program == o.program
            && activeUnit == o.activeUnit && rectangleEnabled == o.rectangleEnabled && projection == o.projection
            && modelView == o.modelView;
    }
};

// Every allocation of a first swizzling upload in a new context fails in
// turn (the frame-buffer name's entry, the program's): each failure after the
// matrices were set up, the frame buffer bound and the rectangle target
// enabled gives all of it back, and the caller's matrices are not popped.
TEST_F(ClientStorageUploadTest, AFailureHalfWayRestoresTheCallersState)
{
    const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
    GLuint callerFramebuffers[2] = {};
    gl.glGenFramebuffersEXT(2, callerFramebuffers);
    // Two different framebuffers catch a restore that binds one name to both targets.
    gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, callerFramebuffers[0]);
    gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER, callerFramebuffers[1]);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 3, 0, 5, -1, 1);
    // Leaves the projection stack at depth 2 with different matrices on its levels, so one pop too
    // many changes both the depth and the top matrix.
    glPushMatrix();
    glTranslatef(7.0f, 0.0f, 0.0f);
    glMatrixMode(GL_MODELVIEW);
    glScalef(2.0f, 3.0f, 4.0f);
    // The upload works on unit 0, so an active unit of 3 shows whether it switches back.
    glActiveTexture(GL_TEXTURE3);
    const ClientStorageCallerState before = ClientStorageCallerState::now();

    ClientStorage storage(64, 64);
    TaggedPtr<OGL::Texture2D> destination
        = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 64, 64, false, nullptr);
    // A new upload object has not loaded its swizzle program yet, so the allocations for it happen
    // within the calls below.
    TextureUpload fresh;
    std::size_t failures = 0;
    // The countdown picks the allocation that fails: the first in round 1, the second in round 2
    // and so on. The loop ends with the first upload that finishes before the countdown runs out.
    for (std::size_t countdown = 1;; ++countdown) {
        SCOPED_TRACE(countdown);
        VLK::VLK_private::injectAllocationFailure(countdown);
        try {
            fresh.clientStorageUpload(destination.get(), storage.texture(), 0, 0, 0, 64, 64, OGL::Texture::FORMAT_RGBA,
                OGL::Texture::TYPE_UNSIGNED_BYTE, true);
        } catch (const VLK::MemoryException&) {
            // Passing 0 disarms the injection before anything else runs, on the failing path as
            // well as after a success.
            VLK::VLK_private::injectAllocationFailure(0);
            ++failures;
            // ASSERT leaves the test at the first difference. Otherwise each later round would
            // start from a state that is already wrong.
            ASSERT_TRUE(ClientStorageCallerState::now() == before);
            ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            continue;
        }
        VLK::VLK_private::injectAllocationFailure(0);
        break;
    }
    // With fewer than two failures the loop would not have reached the stages it is meant to
    // cover, and the checks inside it would prove little.
    EXPECT_GE(failures, 2u);
    EXPECT_TRUE(fresh.swizzleProgram().isLinked());
    const ClientStorageCallerState after = ClientStorageCallerState::now();
    // The successful upload must leave the caller's pushed matrix in place too, with the
    // projection stack still at depth 2.
    EXPECT_EQ(after.projectionDepth, before.projectionDepth);
    EXPECT_EQ(after.projection, before.projection);
    EXPECT_EQ(after.modelView, before.modelView);

    // GL_FRAMEBUFFER_EXT binds both the draw and the read target, so neither name is in use when
    // the two are deleted.
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glDeleteFramebuffersEXT(2, callerFramebuffers);
    glMatrixMode(GL_PROJECTION);
    // Undoes the one push made above; loading the identity then clears the glOrtho below it.
    glPopMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
}

// The client memory of a rectangle holds its own pixels only: a format, type
// or size that reads past it (64 x 64 RGBA floats from a 64 x 64 BGRA8
// rectangle read 65,536 of its 16,384 bytes) is refused before any GL call,
// as is anything GL would refuse.
TEST_F(ClientStorageUploadTest, WhatDoesNotFitTheClientMemoryOrTheTextureIsRefusedFirst)
{
    VLK::TexturePool* pool = VLK::TexturePool::Instance();
    // The rectangle belongs to the pool and is only borrowed, so it is given back at the end of
    // the test.
    OGL::TextureRECT* pooled = pool->getClientStorageTextureRECTFromPool(
        64, 64, OGL::Texture::FORMAT_BGRA, OGL::Texture::TYPE_UNSIGNED_BYTE);
    // The messages below contain this size and the row distance of 64 pixels, so a pool that
    // handed out a larger rectangle would make them wrong.
    ASSERT_EQ(pooled->width(0), 64u);
    ASSERT_EQ(OGL::Texture::SizeInBytes(pooled->format(), 64, 64, 1), 16384u);
    TaggedPtr<OGL::Texture2D> destination
        = makeTagged<OGL::Texture2D>(OGL::Texture::INTERNAL_FORMAT_RGBA8, 300, 300, false, nullptr);
    const std::vector<std::uint8_t> before = readTexels(*destination);
    // The memory needed is all rows but the last at full distance, plus the pixels of the last
    // row. For 33 x 33 shorts at 8 bytes per pixel that is 32 * 512 + 33 * 8 = 16648 bytes, 264
    // more than there are. The destination case fails because 250 + 64 = 314 exceeds 300.
    const struct {
        const char* name;
        int level, x, y;
        std::size_t width, height;
        Format format;
        Type type;
        const char* message;
    } kCases[] = {
        { "floats where bytes are", 0, 0, 0, 64, 64, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_FLOAT,
            "TextureUpload::clientStorageUpload: 64 x 64 pixels of GL_RGBA / GL_FLOAT in rows 64 pixels apart need "
            "65536 bytes of client memory; the 64 x 64 rectangle holds 16384" },
        { "one pixel more than fits", 0, 0, 0, 33, 33, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_SHORT,
            "TextureUpload::clientStorageUpload: 33 x 33 pixels of GL_RGBA / GL_SHORT in rows 64 pixels apart need "
            "16648 bytes of client memory; the 64 x 64 rectangle holds 16384" },
        { "larger than the rectangle", 0, 0, 0, 256, 256, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE,
            "TextureUpload::clientStorageUpload: 256 x 256 pixels do not fit the 64 x 64 rectangle "
            "(GL_INVALID_VALUE)" },
        { "beyond the destination", 0, 250, 0, 64, 64, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE,
            "TextureUpload::clientStorageUpload: 64 x 64 pixels at texel (250, 0) do not fit level 0 of the 300 x "
            "300 texture (GL_INVALID_VALUE)" },
        { "a level it lacks", 2, 0, 0, 8, 8, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE,
            "TextureUpload::clientStorageUpload: level 2 of a texture with 1 level (GL_INVALID_VALUE)" },
        { "a packing the format lacks", 0, 0, 0, 8, 8, OGL::Texture::FORMAT_RGB,
            OGL::Texture::TYPE_UNSIGNED_INT_8_8_8_8,
            "TextureUpload::clientStorageUpload: format GL_RGB and type GL_UNSIGNED_INT_8_8_8_8 do not go together "
            "(GL_INVALID_OPERATION)" },
        { "bits, not bytes", 0, 0, 0, 8, 8, OGL::Texture::FORMAT_COLOR_INDEX, OGL::Texture::TYPE_BITMAP,
            "TextureUpload::clientStorageUpload: GL_COLOR_INDEX / GL_BITMAP has no whole-byte pixel size" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        expectThrow<VLK::ParameterException>(
            [&] {
                upload().clientStorageUpload(
                    destination.get(), pooled, c.level, c.x, c.y, c.width, c.height, c.format, c.type, false);
            },
            kUnitUpload, c.message);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB), GL_FALSE) << "no GL state was changed";
        // Unlike a refusal inside the upload, which leaves the rectangle bound, these come before
        // any binding is made.
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_RECTANGLE_ARB), 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Compared here because the upload that follows does write to the destination.
    EXPECT_EQ(readTexels(*destination), before);

    // 32 x 32 GL_RGBA / GL_SHORT pixels in rows of 64 take 16,128 bytes: they fit.
    upload().clientStorageUpload(
        destination.get(), pooled, 0, 0, 0, 32, 32, OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_SHORT, false);

    // A depth format for a colour rectangle passes the checks; GL refuses it.
    gCapturedGLErrors.clear();
    OGL::Library::setDebugMessageHandler(captureGLError);
    // 8 rows of 4-byte depth values at a distance of 64 pixels need 7 * 256 + 32 = 1824 bytes, so
    // the memory check passes and the error is GL's own.
    expectThrow<VLK::InternalException>(
        [&] {
            upload().clientStorageUpload(destination.get(), pooled, 0, 0, 0, 8, 8, OGL::Texture::FORMAT_DEPTH_COMPONENT,
                OGL::Texture::TYPE_FLOAT, false);
        },
        kUnitUpload,
        "TextureUpload::clientStorageUpload: uploading 8 x 8 pixels to texel (0, 0) of level 0 of the 300 x 300 "
        "texture failed with GL_INVALID_OPERATION");
    OGL::Library::setDebugMessageHandler(VLKTest::failOnGLError);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_MODELVIEW);
    // Given back only after it was unbound, and before the fixture terminates the library.
    pool->returnClientStorageTextureRECTToPool(pooled);
}

// Frame buffers are not shared: each context gets its own, made on first use
// and gone with the context.
TEST_F(ClientStorageUploadTest, EachContextDrawsThroughAFrameBufferOfItsOwn)
{
    // Nothing has been drawn in this context yet, so the first draw adds one frame buffer. The
    // second finds it and adds none, whether it swizzles or not.
    const std::size_t before = OGL::Library::objectCounts().framebuffers;
    draw(false);
    EXPECT_EQ(OGL::Library::objectCounts().framebuffers, before + 1);
    draw(true);
    EXPECT_EQ(OGL::Library::objectCounts().framebuffers, before + 1);
    // Released while the first context is still current; each round below makes its own pair in
    // the second context.
    upDestination_.reset();
    oStorage_.reset();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The same upload object now draws in another context. The swizzle program from the first
        // context is used there too, but the frame buffer has to be a new one.
        VLKTest::ContextPtr second = VLKTest::makeContext(&context());
        second->makeCurrent();
        draw(round == 1);
        EXPECT_TRUE(readTexels(*upDestination_) == expected(round == 1));
        EXPECT_EQ(OGL::Library::objectCounts().framebuffers, before + 2);
        // The texture objects go while the second context is current, and the first is made
        // current before the second is destroyed.
        upDestination_.reset();
        oStorage_.reset();
        context().makeCurrent();
        second.reset();
        // The frame buffer went with its context. The second round shows that a context made later
        // gets one again, rather than the name of the one that is gone.
        EXPECT_EQ(OGL::Library::objectCounts().framebuffers, before + 1);
    }
    // Uploads leave the projection matrix selected, so the usual mode is set again in the
    // fixture's context.
    glMatrixMode(GL_MODELVIEW);
}

} // namespace
