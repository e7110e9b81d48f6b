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

// Runs the pipeline executable as a child process and checks its exit status, its captured output
// and the one picture, cpu_blur.png, that a successful run leaves. runProgram sends the child's
// streams to files in the fixture's scratch directory and returns their contents with the status
// in a ProgramRun. A test first checks that status, then reads the picture or the messages. The
// "out" directory is created by the child and not by the fixture, so outputNames can show that a
// refused or interrupted run left nothing.
extern char** environ;

namespace {

using VLK::ImageCPU;
using VLK::Pipeline::PngFile;

struct ProgramRun {
    // -1 remains when the spawn itself fails; a child that ran gives 0 to 255, or 128 plus the
    // signal number.
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// An unreadable or absent file gives an empty string and no error, which lets runProgram poll
// stderr from the start.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the program with `args`, stdout and stderr going to files. When
// `interruptOn` is not empty, sends SIGINT as soon as stderr contains it.
ProgramRun runProgram(const std::filesystem::path& dir, std::vector<std::string> args, const std::string& interruptOn = "")
{
    const std::string outFile = (dir / "stdout.txt").string(), errFile = (dir / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating on open keeps the output of an earlier run in the same directory from being taken
    // for this one's.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    args.insert(args.begin(), VLK_PIPELINE_PROGRAM);
    std::vector<char*> argv;
    // The pointers refer to the strings inside `args`, which must stay unchanged until the child
    // has been spawned. The list has to end with a null pointer.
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
    // Alternates between looking for the text and asking, without blocking, whether the child has
    // ended. The second keeps the loop from waiting for text that a finished child will not write.
    // With an empty `interruptOn` the loop is skipped.
    while (!interruptOn.empty() && !reaped) {
        if (slurp(errFile).find(interruptOn) != std::string::npos) {
            kill(pid, SIGINT);
            break;
        }
        usleep(1000);
        reaped = waitpid(pid, &status, WNOHANG) == pid;
    }
    // Skipped if the loop already collected the child, since its status can be fetched only once.
    // After a signal this waits until the child has really ended, so the files read below are
    // complete.
    if (!reaped)
        waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(outFile);
    run.err = slurp(errFile);
    return run;
}

// Counts newlines, not pieces of text: "a\nb" counts as 1.
std::size_t lineCount(const std::string& text)
{
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

class PipelineProgramTest : public VLKTest::MemoryAccountingFixture {
protected:
    PipelineProgramTest()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id plus test name makes the path distinct for test processes running side by
        // side; remains under the same path are removed first.
        oDir_ = std::filesystem::path(::testing::TempDir()) / ("pipeline-" + std::to_string(getpid()) + "-"
            + info->name());
        std::filesystem::remove_all(oDir_);
        std::filesystem::create_directories(oDir_);
    }
    ~PipelineProgramTest() override { std::filesystem::remove_all(oDir_); }

    std::string out() const { return (oDir_ / "out").string(); }
    std::string outFile(const std::string& name) const { return (oDir_ / "out" / name).string(); }

    // A missing "out" directory counts as no output. Sorting makes the result independent of the
    // order in which the directory lists its entries.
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

// Largest difference between two bytes at the same position, from 0 to 255. The bytes are widened
// to int first so that the subtraction can go negative. Unequal sizes are reported as a failure
// but still compared, up to the shorter length.
int maxDifference(const ImageCPU& a, const ImageCPU& b)
{
    EXPECT_EQ(a.pixelFormat(), b.pixelFormat());
    EXPECT_EQ(a.sizeInBytes(), b.sizeInBytes());
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.sizeInBytes(), b.sizeInBytes()); ++i)
        worst = std::max(worst, std::abs(int(a.pixels()[i]) - int(b.pixels()[i])));
    return worst;
}

TEST_F(PipelineProgramTest, BlursTheGeneratedPicture)
{
    const ProgramRun run = runProgram(oDir_, {"--size", "64x48", "--radius", "3", "--output-dir", out()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole list is compared, so any additional file in the directory fails the test too.
    EXPECT_EQ(outputNames(), (std::vector<std::string>{"cpu_blur.png"}));
    PngFile cpu(outFile("cpu_blur.png"));
    EXPECT_EQ(cpu.image().width(), 64u);
    EXPECT_EQ(cpu.image().height(), 48u);
    EXPECT_EQ(cpu.image().pixelFormat(), ImageCPU::PIXEL_FORMAT_RGBA8);
    EXPECT_NE(run.out.find("size                              64 x 48"), std::string::npos) << run.out;
    // Progress goes to stderr as lines when it is not a terminal.
    EXPECT_NE(run.err.find("cpu blur: 100%\n"), std::string::npos) << run.err;
    // Zero blocks of both types in the summary show that the program released its tagged memory
    // before it ended.
    EXPECT_NE(run.out.find("objects (type 0)                  0 blocks, 0 B"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("pixels (type 1)                   0 blocks, 0 B"), std::string::npos) << run.out;
}

TEST_F(PipelineProgramTest, BlursAPngWrittenByTheTest)
{
    ImageCPU input(ImageCPU::PIXEL_FORMAT_RGB8, 50, 30, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
    for (std::size_t i = 0; i < input.sizeInBytes(); ++i)
        input.pixels()[i] = static_cast<unsigned char>((i * 2654435761u) >> 24); // noise
    const std::string inputFile = (oDir_ / "noise.png").string();
    PngFile::write(inputFile, input);

    const ProgramRun run = runProgram(oDir_, {"--input", inputFile, "--radius", "2", "--output-dir", out()});
    ASSERT_EQ(run.status, 0) << run.err;
    PngFile cpu(outFile("cpu_blur.png"));
    EXPECT_EQ(cpu.image().pixelFormat(), ImageCPU::PIXEL_FORMAT_RGB8);
    // Blurring noise flattens it.
    EXPECT_GT(maxDifference(input, cpu.image()), 0);
}

TEST_F(PipelineProgramTest, BadInputGivesStatusTwoAndOneLine)
{
    std::ofstream(oDir_ / "corrupt.png", std::ios::binary) << "\x89PNG\r\n\x1a\n garbage after the signature";
    // Stands in the way of the last case, where a directory would have to be created below a
    // regular file.
    std::ofstream(oDir_ / "file", std::ios::binary) << "x";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } kCases[] = {
        {{"--input", (oDir_ / "missing.png").string()},
            "cannot read '" + (oDir_ / "missing.png").string() + "': No such file or directory"},
        {{"--input", (oDir_ / "corrupt.png").string()},
            "cannot read '" + (oDir_ / "corrupt.png").string() + "': corrupt PNG file ("},
        {{"--size", "0x10"}, "invalid --size '0x10': expected WxH with sides from 1 to 8192"},
        {{"--radius", "x"}, "invalid --radius 'x': expected an integer from 0 to 64"},
        {{"--frobnicate"}, "unknown option '--frobnicate' (try --help)"},
        {{"--size", "8x8", "--output-dir", (oDir_ / "file" / "sub").string()},
            "cannot create output directory '" + (oDir_ / "file" / "sub").string() + "': Not a directory"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = c.args;
        // Only the last case brings its own output directory; the others get "out", which must
        // still be empty or absent afterwards.
        if (std::find(args.begin(), args.end(), "--output-dir") == args.end()) {
            args.push_back("--output-dir");
            args.push_back(out());
        }
        const ProgramRun run = runProgram(oDir_, args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        // Matches at position 0 only, so the message must begin with the program's path. The
        // corrupt-file case ends at the bracket, leaving the detail after it open.
        EXPECT_EQ(run.err.rfind(std::string(VLK_PIPELINE_PROGRAM) + ": " + c.message, 0), 0u) << run.err;
        EXPECT_TRUE(outputNames().empty());
    }
}

TEST_F(PipelineProgramTest, HelpListsTheOptions)
{
    const ProgramRun run = runProgram(oDir_, {"--help"});
    EXPECT_EQ(run.status, 0);
    // Each option is looked for with its argument's placeholder, so a renamed placeholder fails as
    // well as a missing option.
    for (const char* option : {"--input FILE.png", "--output-dir DIR", "--size WxH", "--radius R", "--help"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    EXPECT_EQ(run.err, "");
}

TEST_F(PipelineProgramTest, CtrlCStopsCleanlyWithStatus130)
{
    // Large enough that the blur is still running when the first progress
    // line appears.
    const ProgramRun run = runProgram(oDir_, {"--size", "2048x2048", "--radius", "64", "--output-dir", out()},
        "cpu blur: 10%");
    EXPECT_EQ(run.status, 130) << run.err;
    // Tells a program that handled the signal from one killed by it, for which runProgram would
    // also report 128 + 2 = 130.
    EXPECT_NE(run.err.find("interrupted, no output written\n"), std::string::npos) << run.err;
    EXPECT_TRUE(outputNames().empty());
}

} // namespace
