// Runs the pipeline program as a user would and checks what it leaves behind.
#include "examples/pipeline/PngFile.h"
#include "examples/pipeline/TestPicture.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Spawns the pipeline executable as a child process and judges it from outside, by its exit
// status, its captured stdout and stderr, and the PNG files it leaves. The fixture gives a test
// its own scratch directory; runProgram starts a child, collects its streams through files there
// and returns them as strings in a ProgramRun. The "out" directory below the scratch directory is
// left for the child to create, so its absence is evidence too. Runs within one test share the
// scratch directory, so a test that must not see earlier pictures removes "out" between runs.
// Expected pixels come from makeTestPicture or from samples the test computes itself.
extern char** environ;

namespace {

using VLK::ImageCPU;
using VLK::Pipeline::PngFile;

struct ProgramRun {
    // Stays -1 when the program could not be started, a value no finished child can give: exit
    // statuses are 0 to 255 and a signal gives more than 128.
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Reads the whole file as raw bytes, so PNG files can be compared with it as well as text. A file
// that cannot be opened gives an empty string, because the iterator is at its end at once; the
// polling in runProgram can therefore look before there is anything to read.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Starts the program with `args`, stdout and stderr going to files (stdout
// to `stdoutPath` when given). When `interruptOn` is not empty, sends SIGINT
// as soon as stderr contains it.
ProgramRun runProgram(const std::filesystem::path& dir, std::vector<std::string> args,
    const std::string& interruptOn = "", const std::string& stdoutPath = "")
{
    const std::string outFile = stdoutPath.empty() ? (dir / "stdout.txt").string() : stdoutPath;
    const std::string errFile = (dir / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC matters because the same two files serve successive runs of a test: text left by an
    // earlier run could otherwise match `interruptOn` and send the signal too early.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // By convention argv[0] is the program itself. `args` is taken by value so that this insertion
    // does not touch the caller's list.
    args.insert(args.begin(), VLK_PIPELINE_PROGRAM);
    std::vector<char*> argv;
    // argv points into the strings of `args`, so `args` must not be changed or destroyed between
    // here and the spawn.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ProgramRun run;
    // Passing environ hands the child the test's current environment, including variables a test
    // sets with setenv just before the call.
    if (posix_spawn(&pid, VLK_PIPELINE_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    bool reaped = false;
    // Polls about once a millisecond until the text appears or the child ends. The whole file is
    // read again each time, so a text that arrives in two writes is still found. A child that ends
    // without printing it sets `reaped`, which stops the loop with its status already stored.
    while (!interruptOn.empty() && !reaped) {
        if (slurp(errFile).find(interruptOn) != std::string::npos) {
            // The child has not been waited for at this point, so its pid cannot have been given
            // to another process, even if it has just ended.
            kill(pid, SIGINT);
            break;
        }
        usleep(1000);
        reaped = waitpid(pid, &status, WNOHANG) == pid;
    }
    // A child can be waited for once only. When the loop has already collected it, a second
    // waitpid would fail, so `reaped` skips it.
    if (!reaped)
        waitpid(pid, &status, 0);
    // A child killed by SIGINT (2) gives 128 + 2 = 130, the same number as one that catches it and
    // exits with 130. Tests of an interruption therefore look at stderr too.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A caller's own stdout path is not read back: /dev/full, which the tests pass here, delivers
    // zero bytes without end, and slurp would not return.
    run.out = stdoutPath.empty() ? slurp(outFile) : std::string();
    run.err = slurp(errFile);
    return run;
}

// Counts newline characters, so a last line without one is not counted. A count of 1 thus shows
// that the message is both single and terminated.
std::size_t lineCount(const std::string& text)
{
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

class PipelineProgramTest : public VLKTest::MemoryAccountingFixture {
protected:
    PipelineProgramTest()
    {
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's directories.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        oDir_ = std::filesystem::path(::testing::TempDir())
            / ("pipeline-" + std::to_string(getpid()) + "-" + info->name());
        // Clears what a process with the same id may have left behind, for instance after a crash
        // that skipped the destructor. "out" is deliberately not created here.
        std::filesystem::remove_all(oDir_);
        std::filesystem::create_directories(oDir_);
    }
    ~PipelineProgramTest() override { std::filesystem::remove_all(oDir_); }

public:
    // Public, unlike the constructor, because the free function expectOutputs calls outFile and
    // outputNames on the fixture.
    std::string out() const { return (oDir_ / "out").string(); }
    std::string outFile(const std::string& name) const { return (oDir_ / "out" / name).string(); }

    // Gives an empty list both when "out" does not exist and when it is empty; a test that must
    // tell these apart asks exists(out()). Directory iteration has no defined order, so the names
    // are sorted to be comparable with a fixed list.
    std::vector<std::string> outputNames() const
    {
        std::vector<std::string> names;
        if (std::filesystem::exists(oDir_ / "out"))
            for (const auto& entry : std::filesystem::directory_iterator(oDir_ / "out"))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path oDir_;
};

// Largest difference of two images of one format, as a fraction of full scale.
double maxDifference(const ImageCPU& a, const ImageCPU& b)
{
    // These two checks do not stop the function on failure, which is why the sample count below
    // uses the smaller size: images of unequal size are reported without reading past the shorter
    // one.
    EXPECT_EQ(a.pixelFormat(), b.pixelFormat());
    EXPECT_EQ(a.sizeInBytes(), b.sizeInBytes());
    const bool sixteen = VLK::channelSizeBits(a.pixelFormat()) == 16;
    const std::size_t samples = std::min(a.sizeInBytes(), b.sizeInBytes()) / (sixteen ? 2 : 1);
    double worst = 0.0;
    for (std::size_t i = 0; i < samples; ++i) {
        double va, vb;
        if (sixteen) {
            std::uint16_t x, y;
            // memcpy reads the 16-bit sample without assuming that the byte pointer is aligned for
            // it.
            std::memcpy(&x, a.pixels() + 2 * i, 2);
            std::memcpy(&y, b.pixels() + 2 * i, 2);
            // Full scale is 32768 for 16-bit samples and 255 for 8-bit ones. Dividing by it lets
            // one tolerance serve both: a step of 1 in 8 bits is 1/255, about 128.5 steps in 16
            // bits.
            va = x / 32768.0;
            vb = y / 32768.0;
        } else {
            va = a.pixels()[i] / 255.0;
            vb = b.pixels()[i] / 255.0;
        }
        worst = std::max(worst, std::abs(va - vb));
    }
    return worst;
}

// The value of a summary line "  KEY      VALUE" (the key padded to 34
// columns), empty when there is none.
std::string valueOf(const std::string& out, const std::string& key)
{
    std::string line = "\n  " + key;
    // 37 is the newline, two spaces and 34 columns of key. "serial loop" makes 14 characters and
    // gets 23 spaces more; a key longer than 34 is kept whole, as resize never goes below the
    // present size. The leading newline and the padding prevent a match inside another line or on
    // a longer key.
    line.resize(std::max<std::size_t>(line.size(), 37), ' ');
    const std::size_t at = out.find(line);
    if (at == std::string::npos)
        return "";
    const std::size_t begin = at + line.size();
    // When no newline follows, find gives npos and the huge length is cut by substr to the rest of
    // the text.
    return out.substr(begin, out.find('\n', begin) - begin);
}

// The end of a summary: tagged memory and GL objects all released.
void expectEverythingReleased(const std::string& out)
{
    const std::size_t atExit = out.find("at exit (everything released)");
    // In a helper, a failed ASSERT leaves only the helper; the calling test goes on, marked as
    // failed.
    ASSERT_NE(atExit, std::string::npos) << out;
    // Compares everything from the heading to the end of the text, so an additional line after the
    // last count fails as well as a count that is not zero.
    EXPECT_EQ(out.substr(atExit),
        "at exit (everything released)\n"
        "  objects (type 0)                  0 blocks, 0 B\n"
        "  pixels (type 1)                   0 blocks, 0 B\n"
        "  GL objects                        0 textures, 0 buffers, 0 programs, 0 queries, 0 frame buffers, "
        "0 contexts\n");
}

// The checks every successful run must pass: all four pictures are there and
// readable, CPU and GPU blur agree within 1/255, and the swizzle picture is
// `rgba8` (the input as RGBA8) with red and blue exchanged.
void expectOutputs(const PipelineProgramTest& test, const ImageCPU& rgba8, ImageCPU::tePixelFormat format)
{
    // Compares the complete list, so a leftover temporary file in the output directory fails the
    // test just as a missing picture does.
    EXPECT_EQ(test.outputNames(),
        (std::vector<std::string> { "cpu_blur.png", "diff.png", "gpu_blur.png", "gpu_swizzle.png" }));
    PngFile cpu(test.outFile("cpu_blur.png"));
    PngFile gpu(test.outFile("gpu_blur.png"));
    PngFile swizzle(test.outFile("gpu_swizzle.png"));
    PngFile diff(test.outFile("diff.png"));
    EXPECT_EQ(cpu.image().pixelFormat(), format);
    EXPECT_EQ(cpu.image().size(), rgba8.size());
    // The 1e-12 absorbs rounding in double arithmetic: a difference of exactly one 8-bit step,
    // computed as x/255 - y/255, can come out slightly above 1/255. The call also checks that both
    // pictures share format and byte size.
    EXPECT_LE(maxDifference(cpu.image(), gpu.image()), 1.0 / 255.0 + 1e-12);
    EXPECT_EQ(diff.image().size(), rgba8.size());

    // Fatal checks, because the loop below reads the picture as RGBA8 and indexes it with the
    // pixel count of `rgba8`; another format or size would make it read wrongly or past the end.
    ASSERT_EQ(swizzle.image().pixelFormat(), ImageCPU::PIXEL_FORMAT_RGBA8);
    ASSERT_EQ(swizzle.image().size(), rgba8.size());
    const VLK::PixelRGBA8* in = rgba8.pixels_RGBA8();
    const VLK::PixelRGBA8* out = swizzle.image().pixels_RGBA8();
    std::size_t mismatches = 0;
    // Mismatches are counted and checked once, so a wrong picture gives a single failure instead
    // of one for each pixel.
    for (std::size_t i = 0; i < rgba8.numberOfPixels(); ++i)
        if (out[i].r != in[i].b || out[i].g != in[i].g || out[i].b != in[i].r || out[i].a != in[i].a)
            ++mismatches;
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(PipelineProgramTest, BlursTheGeneratedPicture)
{
    const ProgramRun run = runProgram(oDir_, { "--size", "64x48", "--radius", "3", "--output-dir", out() });
    // Fatal, since a failed run may leave no pictures for the checks below to open. The child's
    // stderr is shown as the reason.
    ASSERT_EQ(run.status, 0) << run.err;
    VLK::Pipeline::ImageCPUPtr picture = VLK::Pipeline::makeTestPicture(64, 48);
    expectOutputs(*this, *picture, ImageCPU::PIXEL_FORMAT_RGBA8);
    EXPECT_NE(run.out.find("size                              64 x 48"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n  purged by age, huge returns       0 (0 B), 0\n"
                           "  allocations out of memory         0, 0 recovered\n"),
        std::string::npos)
        << run.out;
    // Without a terminal stderr stays silent, unless progress lines are asked for.
    EXPECT_EQ(run.err, "");
    const ProgramRun withProgress
        = runProgram(oDir_, { "--size", "64x48", "--radius", "3", "--progress", "--output-dir", out() });
    ASSERT_EQ(withProgress.status, 0) << withProgress.err;
    // An exact comparison: one line for each tenth, in order, with nothing before, between or
    // after.
    EXPECT_EQ(withProgress.err,
        "cpu blur: 10%\ncpu blur: 20%\ncpu blur: 30%\ncpu blur: 40%\ncpu blur: 50%\n"
        "cpu blur: 60%\ncpu blur: 70%\ncpu blur: 80%\ncpu blur: 90%\ncpu blur: 100%\n");
    // Everything is released before the end: tagged memory and GL objects.
    expectEverythingReleased(run.out);
}

TEST_F(PipelineProgramTest, BlursPngsWrittenByTheTest)
{
    // Noise in every input layout the program reads; the expected swizzle
    // picture is built from the same samples.
    const struct {
        ImageCPU::tePixelFormat format;
        int channels;
        bool sixteen;
    } kCases[] = {
        { ImageCPU::PIXEL_FORMAT_RGB8, 3, false },
        { ImageCPU::PIXEL_FORMAT_RGBA8, 4, false },
        { ImageCPU::PIXEL_FORMAT_LUMINANCE8, 1, false },
        { ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8, 2, false },
        { ImageCPU::PIXEL_FORMAT_RGBA16, 4, true },
    };
    const std::size_t width = 50, height = 30;
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.format);
        ImageCPU input(c.format, width, height, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
        ImageCPU rgba8(
            ImageCPU::PIXEL_FORMAT_RGBA8, width, height, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
        for (std::size_t p = 0; p < width * height; ++p) {
            unsigned char v[4] = { 0, 0, 0, 255 };
            for (int ch = 0; ch < c.channels; ++ch) {
                // A multiplicative hash as repeatable noise: the cast keeps bits 24 to 31 of the
                // product. For p = 0, channel 0 gives 0, channel 1 gives 158 and channel 2 gives
                // 60. The factor 4 is used whatever the channel count, so a given pixel and
                // channel has the same value in every layout.
                v[ch] = static_cast<unsigned char>(((p * 4 + std::size_t(ch)) * 2654435761u) >> 24);
                if (c.sixteen) {
                    // The 16-bit value (1.0 = 32768) that rounds back to this 8-bit one.
                    const std::uint16_t s = std::uint16_t((v[ch] * 32768u + 127u) / 255u);
                    std::memcpy(input.pixels() + (p * std::size_t(c.channels) + std::size_t(ch)) * 2, &s, 2);
                } else {
                    input.pixels()[p * std::size_t(c.channels) + std::size_t(ch)] = v[ch];
                }
            }
            // With one or two channels the first is grey and goes to red, green and blue; the
            // second, if there is one, is alpha. A layout without alpha becomes opaque (255).
            if (c.channels <= 2) {
                rgba8.pixels_RGBA8()[p]
                    = { v[0], v[0], v[0], c.channels == 2 ? v[1] : static_cast<unsigned char>(255) };
            } else {
                rgba8.pixels_RGBA8()[p]
                    = { v[0], v[1], v[2], c.channels == 4 ? v[3] : static_cast<unsigned char>(255) };
            }
        }
        const std::string inputFile = (oDir_ / "noise.png").string();
        PngFile::write(inputFile, input);

        const ProgramRun run = runProgram(oDir_, { "--input", inputFile, "--radius", "2", "--output-dir", out() });
        ASSERT_EQ(run.status, 0) << run.err;
        expectOutputs(*this, rgba8, c.format);
        // Blurring noise changes it.
        EXPECT_GT(maxDifference(input, PngFile(outFile("cpu_blur.png")).image()), 0.0);
        // Without this the next layout could pass on pictures this one left.
        std::filesystem::remove_all(out());
    }
}

// Frame `index` of the generated sequence as a PNG file of `format` (RGBA8,
// or RGB8 without its alpha).
void writeFrame(const std::string& path, std::size_t width, std::size_t height, std::size_t index,
    ImageCPU::tePixelFormat format = ImageCPU::PIXEL_FORMAT_RGBA8)
{
    VLK::Pipeline::ImageCPUPtr frame = VLK::Pipeline::makeTestPicture(width, height, index);
    if (format == ImageCPU::PIXEL_FORMAT_RGBA8) {
        PngFile::write(path, *frame);
        return;
    }
    ImageCPU rgb(format, width, height, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
    // Source pixels are 4 bytes apart and destination pixels 3, so copying three bytes of each
    // drops the alpha.
    for (std::size_t p = 0; p < width * height; ++p)
        for (std::size_t c = 0; c < 3; ++c)
            rgb.pixels()[p * 3 + c] = frame->pixels()[p * 4 + c];
    PngFile::write(path, rgb);
}

// The sorted names a sequence of `frames` frames must leave, four for each frame, numbered from 1
// with at least four digits: 2 frames give cpu_blur_0001.png, cpu_blur_0002.png, diff_0001.png and
// so on, 8 names. Sorted, they can be compared directly with outputNames.
std::vector<std::string> numberedNames(std::size_t frames)
{
    std::vector<std::string> names;
    for (const char* stem : { "cpu_blur", "diff", "gpu_blur", "gpu_swizzle" })
        for (std::size_t i = 1; i <= frames; ++i) {
            char number[8];
            std::snprintf(number, sizeof number, "%04zu", i);
            names.push_back(std::string(stem) + "_" + number + ".png");
        }
    std::sort(names.begin(), names.end());
    return names;
}

// The order fixes the second index of `single` in the sequence test: contents are stored and
// looked up by position here.
const char* const kPictureNames[] = { "cpu_blur", "diff", "gpu_blur", "gpu_swizzle" };

TEST_F(PipelineProgramTest, ASequenceGivesTheSingleRunsPicturesAtEveryDepth)
{
    // Three frames, each also run alone through --input: the numbered pictures
    // of a sequence must be the single runs' byte for byte, whatever the depth
    // (one at a time, a window shorter than the sequence, one as long).
    const std::size_t width = 40, height = 24, frames = 3;
    const struct {
        ImageCPU::tePixelFormat format;
        bool generated; // --frames; otherwise --input-dir of the frames' files
    } kSources[] = {
        { ImageCPU::PIXEL_FORMAT_RGBA8, true },
        { ImageCPU::PIXEL_FORMAT_RGB8, false },
    };
    for (const auto& source : kSources) {
        SCOPED_TRACE(::testing::Message() << source.format << (source.generated ? ", --frames" : ", --input-dir"));
        const std::filesystem::path dir = oDir_ / "frames";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // single[i][p] holds the bytes of picture kPictureNames[p] from the run of frame i alone.
        // They are kept in memory because "out" is removed before the next run.
        std::vector<std::vector<std::string>> single(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            // Named so that only their names' order gives the frames' order.
            const std::string file = (dir / (std::string(1, char('c' - i)) + std::to_string(i) + ".png")).string();
            writeFrame(file, width, height, i, source.format);
            std::filesystem::remove_all(out());
            const ProgramRun run = runProgram(oDir_, { "--input", file, "--radius", "2", "--output-dir", out() });
            ASSERT_EQ(run.status, 0) << run.err;
            for (const char* name : kPictureNames)
                single[i].push_back(slurp(outFile(std::string(name) + ".png")));
        }
        for (const char* depth : { "1", "2", "3" }) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth);
            std::filesystem::remove_all(out());
            std::vector<std::string> args = { "--radius", "2", "--depth", depth, "--output-dir", out() };
            // The literals must agree with `frames`, `width` and `height` above, or the pictures
            // are compared with single runs of other frames.
            if (source.generated)
                args.insert(args.end(), { "--frames", "3", "--size", "40x24" });
            else
                args.insert(args.end(), { "--input-dir", dir.string() });
            const ProgramRun run = runProgram(oDir_, args);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(outputNames(), numberedNames(frames));
            for (std::size_t i = 0; i < frames; ++i)
                for (std::size_t p = 0; p < 4; ++p) {
                    char number[8];
                    std::snprintf(number, sizeof number, "%04zu", i + 1);
                    // The files sort as a2, b1, c0: the directory gives the frames backwards.
                    const std::size_t frame = source.generated ? i : frames - 1 - i;
                    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing
                    // the binary contents of two PNG files.
                    EXPECT_TRUE(
                        slurp(outFile(std::string(kPictureNames[p]) + "_" + number + ".png")) == single[frame][p])
                        << kPictureNames[p] << " of sequence frame " << i + 1;
                }
            // Both loops' frames per second, and the stream's against the serial loop's.
            double fps = 0.0, ms = 0.0, ratio = 0.0;
            int end = 0;
            const std::string serial = valueOf(run.out, "serial loop");
            // %n stores how many characters were read and does not count as a conversion, hence 2
            // and not 3. It is reached only if all the text before it matched; `end` equal to the
            // length then shows that nothing follows.
            EXPECT_EQ(std::sscanf(serial.c_str(), "%lf frames/s (%lf ms a frame)%n", &fps, &ms, &end), 2) << serial;
            EXPECT_EQ(std::size_t(end), serial.size()) << serial;
            EXPECT_GT(fps, 0.0);
            const std::string stream = valueOf(run.out, std::string("frame stream, depth ") + depth);
            // Reset so that a match that stops early leaves 0 here, not the length found for the
            // serial line.
            end = 0;
            EXPECT_EQ(std::sscanf(stream.c_str(), "%lf frames/s (%lf ms a frame), %lf x the serial loop%n", &fps, &ms,
                          &ratio, &end),
                3)
                << stream;
            EXPECT_EQ(std::size_t(end), stream.size()) << stream;
            EXPECT_GT(ratio, 0.0);
            EXPECT_NE(run.out.find(
                          "\n  frames                            3, " + std::string(depth) + " in flight on the GPU\n"),
                std::string::npos)
                << run.out;
            expectEverythingReleased(run.out);
        }
    }
}

TEST_F(PipelineProgramTest, AnInputDirectoryOfMixedFramesIsRefusedNamingTheFile)
{
    const std::filesystem::path dir = oDir_ / "frames";
    // The first case differs from a.png in width alone, the second in format alone, so each
    // condition is shown to be enough for a refusal.
    const struct {
        std::size_t width;
        ImageCPU::tePixelFormat format;
        const char* message; // after "'DIR/b.png' is "
    } kCases[] = {
        { 30, ImageCPU::PIXEL_FORMAT_RGBA8, "30 x 24 pixels of 8-bit RGBA, unlike the first frame " },
        { 40, ImageCPU::PIXEL_FORMAT_RGB8, "40 x 24 pixels of 8-bit RGB, unlike the first frame " },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        writeFrame((dir / "a.png").string(), 40, 24, 0);
        writeFrame((dir / "b.png").string(), c.width, 24, 1, c.format);
        writeFrame((dir / "c.png").string(), 40, 24, 2);
        std::ofstream(dir / "notes.txt") << "not a frame";
        const ProgramRun run = runProgram(oDir_, { "--input-dir", dir.string(), "--output-dir", out() });
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
            std::string(VLK_PIPELINE_PROGRAM) + ": '" + (dir / "b.png").string() + "' is " + c.message + "'"
                + (dir / "a.png").string()
                + "' (40 x 24 pixels of 8-bit RGBA): the frames of a sequence must share size and format\n");
        // Refused before the output directory is made.
        EXPECT_FALSE(std::filesystem::exists(out()));
    }
    // Recreated without files, to test a directory that exists but has nothing to offer; the
    // directory "none" further down is never made.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const ProgramRun empty = runProgram(oDir_, { "--input-dir", dir.string(), "--output-dir", out() });
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, std::string(VLK_PIPELINE_PROGRAM) + ": directory '" + dir.string() + "' holds no PNG file\n");
    const ProgramRun missing = runProgram(oDir_, { "--input-dir", (oDir_ / "none").string(), "--output-dir", out() });
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
        std::string(VLK_PIPELINE_PROGRAM) + ": cannot read directory '" + (oDir_ / "none").string()
            + "': No such file or directory\n");
}

TEST_F(PipelineProgramTest, TheNumberedPicturesOfASequenceAreAllOrNone)
{
    // A first sequence leaves its pictures.
    ProgramRun run = runProgram(oDir_, { "--frames", "2", "--size", "40x24", "--radius", "1", "--output-dir", out() });
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> previous = numberedNames(2);
    ASSERT_EQ(outputNames(), previous);
    std::vector<std::string> contents;
    for (const std::string& name : previous)
        contents.push_back(slurp(outFile(name)));
    // The same names show that no picture was added, removed or left under a temporary name; the
    // same bytes show that none was replaced.
    auto expectPreviousPictures = [&] {
        EXPECT_EQ(outputNames(), previous);
        for (std::size_t i = 0; i < previous.size(); ++i)
            EXPECT_TRUE(slurp(outFile(previous[i])) == contents[i]) << previous[i];
    };

    // Three frames of other content whose last cannot be decoded past its
    // header: the first two are written, one at a time, before the third
    // fails, and none of them reaches its final name.
    const std::filesystem::path dir = oDir_ / "frames";
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < 3; ++i)
        writeFrame((dir / ("f" + std::to_string(i) + ".png")).string(), 40, 24, i + 5);
    const std::filesystem::path broken = dir / "f2.png";
    // Half the file keeps the header readable, so the frame passes the check of size and format
    // and fails when its pixels are decoded.
    std::filesystem::resize_file(broken, std::filesystem::file_size(broken) / 2);
    run = runProgram(oDir_, { "--input-dir", dir.string(), "--depth", "1", "--output-dir", out() });
    EXPECT_EQ(run.status, 2);
    // rfind with position 0 can match only at the start, so this is a test for a prefix. The text
    // after the bracket is left open.
    EXPECT_EQ(run.err.rfind(
                  std::string(VLK_PIPELINE_PROGRAM) + ": cannot read '" + broken.string() + "': corrupt PNG file (", 0),
        0u)
        << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    expectPreviousPictures();

    // Ctrl-C once the first picture of a sequence is written.
    writeFrame(broken.string(), 40, 24, 7);
    // Set in the test's own environment, which runProgram passes to the child. The child then
    // reports the pause on stderr, which gives the signal a definite moment. It must be unset
    // right after the run, or later children would pause too.
    setenv("VLK_PIPELINE_TEST_PAUSE_AT", "write", 1);
    run = runProgram(oDir_, { "--input-dir", dir.string(), "--output-dir", out() }, "paused at write");
    unsetenv("VLK_PIPELINE_TEST_PAUSE_AT");
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_EQ(run.err, "paused at write\n" + std::string(VLK_PIPELINE_PROGRAM) + ": interrupted, no output written\n");
    expectPreviousPictures();
}

TEST_F(PipelineProgramTest, BadInputGivesStatusTwoAndOneLine)
{
    std::ofstream(oDir_ / "corrupt.png", std::ios::binary) << "\x89PNG\r\n\x1a\n garbage after the signature";
    // A regular file where a directory is needed: creating "file/sub" below it must fail with "Not
    // a directory".
    std::ofstream(oDir_ / "file", std::ios::binary) << "x";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } kCases[] = {
        { { "--input", (oDir_ / "missing.png").string() },
            "cannot read '" + (oDir_ / "missing.png").string() + "': No such file or directory" },
        { { "--input", (oDir_ / "corrupt.png").string() },
            "cannot read '" + (oDir_ / "corrupt.png").string() + "': corrupt PNG file (" },
        { { "--size", "0x10" }, "invalid --size '0x10': expected WxH with sides from 1 to 8192" },
        { { "--radius", "x" }, "invalid --radius 'x': expected an integer from 0 to 64" },
        { { "--frobnicate" }, "unknown option '--frobnicate' (try --help)" },
        // Names are quoted and escaped: each message stays one line.
        { { "--input", (oDir_ / "two\nlines\x1b[31m.png").string() },
            "cannot read '" + (oDir_ / "two\\nlines\\x1b[31m.png").string() + "': No such file or directory" },
        { { "--radius", "1\n2" }, "invalid --radius '1\\n2': expected an integer from 0 to 64" },
        { { "--size", "8x8", "--output-dir", (oDir_ / "file" / "sub").string() },
            "cannot create output directory '" + (oDir_ / "file" / "sub").string() + "': Not a directory" },
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = c.args;
        // Cases that do not choose an output directory get the usual one, so that a picture
        // written by mistake would show up in outputNames.
        if (std::find(args.begin(), args.end(), "--output-dir") == args.end()) {
            args.push_back("--output-dir");
            args.push_back(out());
        }
        const ProgramRun run = runProgram(oDir_, args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        // A prefix match, because the message for corrupt.png is given only up to its opening
        // bracket; the line count above covers what follows.
        EXPECT_EQ(run.err.rfind(std::string(VLK_PIPELINE_PROGRAM) + ": " + c.message, 0), 0u) << run.err;
        EXPECT_TRUE(outputNames().empty());
    }
}

TEST_F(PipelineProgramTest, AStandardOutputThatCannotBeWrittenIsStatusTwoAndOneLine)
{
    const std::string message = std::string(VLK_PIPELINE_PROGRAM) + ": cannot write to standard output: ";
    // The pictures are written before the summary, and stay.
    ProgramRun run = runProgram(oDir_, { "--size", "64x48", "--radius", "2", "--output-dir", out() }, "", "/dev/full");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, message + "No space left on device\n");
    EXPECT_EQ(
        outputNames(), (std::vector<std::string> { "cpu_blur.png", "diff.png", "gpu_blur.png", "gpu_swizzle.png" }));

    run = runProgram(oDir_, { "--help" }, "", "/dev/full");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, message + "No space left on device\n");
}

TEST_F(PipelineProgramTest, HelpListsTheOptions)
{
    const ProgramRun run = runProgram(oDir_, { "--help" });
    EXPECT_EQ(run.status, 0);
    // Searches stdout, so help that went to stderr would fail here as well as in the check below.
    for (const char* option : { "--input FILE.png", "--input-dir DIR", "--frames N", "--depth D", "--output-dir DIR",
             "--size WxH", "--radius R", "--help" })
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    EXPECT_EQ(run.err, "");
}

TEST_F(PipelineProgramTest, CtrlCStopsCleanlyWithStatus130)
{
    // Large enough that the blur is still running when the first progress
    // line appears.
    const ProgramRun run = runProgram(
        oDir_, { "--size", "2048x2048", "--radius", "64", "--progress", "--output-dir", out() }, "cpu blur: 10%");
    EXPECT_EQ(run.status, 130) << run.err;
    // Status 130 alone would also result from a child killed by the signal; the message shows that
    // the program handled it and ended by itself.
    EXPECT_NE(run.err.find("interrupted, no output written\n"), std::string::npos) << run.err;
    EXPECT_TRUE(outputNames().empty());
}

} // namespace
