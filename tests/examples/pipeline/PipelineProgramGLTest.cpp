// Runs the pipeline program as a user would and checks what it leaves behind.
#include "examples/pipeline/PngFile.h"
#include "examples/pipeline/TestPicture.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using VLK::ImageCPU;
using VLK::Pipeline::PngFile;

struct ProgramRun {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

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
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    args.insert(args.begin(), VLK_PIPELINE_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ProgramRun run;
    if (posix_spawn(&pid, VLK_PIPELINE_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    bool reaped = false;
    while (!interruptOn.empty() && !reaped) {
        if (slurp(errFile).find(interruptOn) != std::string::npos) {
            kill(pid, SIGINT);
            break;
        }
        usleep(1000);
        reaped = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!reaped)
        waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = stdoutPath.empty() ? slurp(outFile) : std::string();
    run.err = slurp(errFile);
    return run;
}

std::size_t lineCount(const std::string& text)
{
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

class PipelineProgramTest : public VLKTest::MemoryAccountingFixture {
protected:
    PipelineProgramTest()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        oDir_ = std::filesystem::path(::testing::TempDir())
            / ("pipeline-" + std::to_string(getpid()) + "-" + info->name());
        std::filesystem::remove_all(oDir_);
        std::filesystem::create_directories(oDir_);
    }
    ~PipelineProgramTest() override { std::filesystem::remove_all(oDir_); }

public:
    std::string out() const { return (oDir_ / "out").string(); }
    std::string outFile(const std::string& name) const { return (oDir_ / "out" / name).string(); }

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
    EXPECT_EQ(a.pixelFormat(), b.pixelFormat());
    EXPECT_EQ(a.sizeInBytes(), b.sizeInBytes());
    const bool sixteen = VLK::channelSizeBits(a.pixelFormat()) == 16;
    const std::size_t samples = std::min(a.sizeInBytes(), b.sizeInBytes()) / (sixteen ? 2 : 1);
    double worst = 0.0;
    for (std::size_t i = 0; i < samples; ++i) {
        double va, vb;
        if (sixteen) {
            std::uint16_t x, y;
            std::memcpy(&x, a.pixels() + 2 * i, 2);
            std::memcpy(&y, b.pixels() + 2 * i, 2);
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

// The checks every successful run must pass: all four pictures are there and
// readable, CPU and GPU blur agree within 1/255, and the swizzle picture is
// `rgba8` (the input as RGBA8) with red and blue exchanged.
void expectOutputs(const PipelineProgramTest& test, const ImageCPU& rgba8, ImageCPU::tePixelFormat format)
{
    EXPECT_EQ(test.outputNames(),
        (std::vector<std::string> { "cpu_blur.png", "diff.png", "gpu_blur.png", "gpu_swizzle.png" }));
    PngFile cpu(test.outFile("cpu_blur.png"));
    PngFile gpu(test.outFile("gpu_blur.png"));
    PngFile swizzle(test.outFile("gpu_swizzle.png"));
    PngFile diff(test.outFile("diff.png"));
    EXPECT_EQ(cpu.image().pixelFormat(), format);
    EXPECT_EQ(cpu.image().size(), rgba8.size());
    EXPECT_LE(maxDifference(cpu.image(), gpu.image()), 1.0 / 255.0 + 1e-12);
    EXPECT_EQ(diff.image().size(), rgba8.size());

    ASSERT_EQ(swizzle.image().pixelFormat(), ImageCPU::PIXEL_FORMAT_RGBA8);
    ASSERT_EQ(swizzle.image().size(), rgba8.size());
    const VLK::PixelRGBA8* in = rgba8.pixels_RGBA8();
    const VLK::PixelRGBA8* out = swizzle.image().pixels_RGBA8();
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < rgba8.numberOfPixels(); ++i)
        if (out[i].r != in[i].b || out[i].g != in[i].g || out[i].b != in[i].r || out[i].a != in[i].a)
            ++mismatches;
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(PipelineProgramTest, BlursTheGeneratedPicture)
{
    const ProgramRun run = runProgram(oDir_, { "--size", "64x48", "--radius", "3", "--output-dir", out() });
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
    EXPECT_EQ(withProgress.err,
        "cpu blur: 10%\ncpu blur: 20%\ncpu blur: 30%\ncpu blur: 40%\ncpu blur: 50%\n"
        "cpu blur: 60%\ncpu blur: 70%\ncpu blur: 80%\ncpu blur: 90%\ncpu blur: 100%\n");
    // Everything is released before the end: tagged memory and GL objects.
    const std::size_t atExit = run.out.find("at exit (everything released)");
    ASSERT_NE(atExit, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(atExit),
        "at exit (everything released)\n"
        "  objects (type 0)                  0 blocks, 0 B\n"
        "  pixels (type 1)                   0 blocks, 0 B\n"
        "  GL objects                        0 textures, 0 buffers, 0 programs, 0 queries, 0 frame buffers, "
        "0 contexts\n");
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
                v[ch] = static_cast<unsigned char>(((p * 4 + std::size_t(ch)) * 2654435761u) >> 24);
                if (c.sixteen) {
                    // The 16-bit value (1.0 = 32768) that rounds back to this 8-bit one.
                    const std::uint16_t s = std::uint16_t((v[ch] * 32768u + 127u) / 255u);
                    std::memcpy(input.pixels() + (p * std::size_t(c.channels) + std::size_t(ch)) * 2, &s, 2);
                } else {
                    input.pixels()[p * std::size_t(c.channels) + std::size_t(ch)] = v[ch];
                }
            }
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
        std::filesystem::remove_all(out());
    }
}

TEST_F(PipelineProgramTest, BadInputGivesStatusTwoAndOneLine)
{
    std::ofstream(oDir_ / "corrupt.png", std::ios::binary) << "\x89PNG\r\n\x1a\n garbage after the signature";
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
        if (std::find(args.begin(), args.end(), "--output-dir") == args.end()) {
            args.push_back("--output-dir");
            args.push_back(out());
        }
        const ProgramRun run = runProgram(oDir_, args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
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
    for (const char* option : { "--input FILE.png", "--output-dir DIR", "--size WxH", "--radius R", "--help" })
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
    EXPECT_NE(run.err.find("interrupted, no output written\n"), std::string::npos) << run.err;
    EXPECT_TRUE(outputNames().empty());
}

} // namespace
