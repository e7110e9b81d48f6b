// Runs the pipeline program under the faults a user meets: signals at chosen
// points of the write stage, a file size limit, planted symbolic links, input
// that is not a regular PNG file, and pictures larger than the memory limit.
// Signals are sent at points the program announces through its test hook
// (VLK_PIPELINE_TEST_PAUSE_AT), so nothing here depends on timing.
#include "examples/pipeline/MemoryEstimate.h"
#include "examples/pipeline/PngFile.h"
#include "examples/pipeline/TestPicture.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <initializer_list>
#include <linux/fs.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using VLK::ImageCPU;
using VLK::Pipeline::PngFile;
namespace fs = std::filesystem;

const std::vector<std::string> kOutputNames = { "cpu_blur.png", "diff.png", "gpu_blur.png", "gpu_swizzle.png" };

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

struct Launch {
    explicit Launch(std::vector<std::string> arguments, std::vector<std::string> extraEnvironment = {},
        rlim_t sizeLimit = RLIM_INFINITY)
        : args(std::move(arguments))
        , environment(std::move(extraEnvironment))
        , fileSizeLimit(sizeLimit)
    {
    }
    std::vector<std::string> args;
    std::vector<std::string> environment; // NAME=VALUE, replacing the test's own NAME
    rlim_t fileSizeLimit;
    rlim_t processLimit = RLIM_INFINITY; // RLIMIT_NPROC
    uid_t user = 0; // not 0: the program runs as this user (the test must be root)
};

struct Finished {
    bool exited = false; // false: a signal ended the program
    int status = -1; // exit status, or the signal number
    bool hung = false; // killed after the time finish() was given
    std::string err;
    std::uint64_t peakResidentBytes = 0; // the child's own peak, from wait4
};

// The program as a child process: stdout to /dev/null, stderr through a pipe
// the test reads as the program writes.
class RunningProgram {
public:
    explicit RunningProgram(const Launch& launch)
    {
        std::vector<std::string> args = launch.args;
        args.insert(args.begin(), VLK_PIPELINE_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = launch.environment;
        auto replaced = [&](const char* entry) {
            for (const std::string& e : environment)
                if (std::strncmp(entry, e.c_str(), e.find('=') + 1) == 0)
                    return true;
            return false;
        };
        std::vector<char*> envp;
        for (char** e = environ; *e != nullptr; ++e)
            if (!replaced(*e))
                envp.push_back(*e);
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int fds[2];
        if (pipe(fds) != 0)
            return;
        const int devNull = open("/dev/null", O_WRONLY);
        nPid_ = fork();
        if (nPid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            const rlimit limit { launch.fileSizeLimit, launch.fileSizeLimit };
            if (launch.fileSizeLimit != RLIM_INFINITY)
                setrlimit(RLIMIT_FSIZE, &limit);
            const rlimit processes { launch.processLimit, launch.processLimit };
            if (launch.processLimit != RLIM_INFINITY)
                setrlimit(RLIMIT_NPROC, &processes);
            if (launch.user != 0
                && (setgroups(0, nullptr) != 0 || setgid(launch.user) != 0 || setuid(launch.user) != 0)) {
                const char message[] = "cannot change to the test's user\n";
                (void)!write(fds[1], message, sizeof message - 1);
                _exit(126);
            }
            dup2(devNull, STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            close(devNull);
            execve(VLK_PIPELINE_PROGRAM, argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        close(devNull);
        nErr_ = fds[0];
    }
    ~RunningProgram()
    {
        if (nPid_ > 0)
            finish();
    }

    // Reads stderr until `text` has appeared; false when the program closed
    // stderr (ended) without writing it.
    bool waitFor(const std::string& text)
    {
        while (sErr_.find(text) == std::string::npos)
            if (!readMore())
                return false;
        return true;
    }

    void signal(int number) { kill(nPid_, number); }

    // Waits for the end; after `seconds` (when not negative) kills the
    // program and says it hung.
    Finished finish(int seconds = -1)
    {
        Finished finished;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            pollfd ready { nErr_, POLLIN, 0 };
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (seconds >= 0 && poll(&ready, 1, int(std::max<std::int64_t>(left.count(), 0))) == 0) {
                finished.hung = true;
                kill(nPid_, SIGKILL);
            }
            if (!readMore())
                break;
        }
        close(nErr_);
        int status = 0;
        rusage usage = {};
        wait4(nPid_, &status, 0, &usage);
        nPid_ = -1;
        finished.exited = WIFEXITED(status);
        finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
        finished.err = sErr_;
        finished.peakResidentBytes = std::uint64_t(usage.ru_maxrss) * 1024;
        return finished;
    }

private:
    bool readMore()
    {
        char buffer[4096];
        const ssize_t got = read(nErr_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        sErr_.append(buffer, std::size_t(got));
        return true;
    }

    pid_t nPid_ = -1;
    int nErr_ = -1;
    std::string sErr_;
};

Finished run(const Launch& launch)
{
    return RunningProgram(launch).finish();
}

// Something at a final name that no picture can replace: a directory holding
// a file, or the previous picture made immutable.
enum class Obstacle { DIRECTORY, IMMUTABLE };

// A case of an obstacle at one final name, with or without a previous run's
// pictures at the others.
struct ObstacleAt {
    const char* name;
    Obstacle obstacle;
    bool previousRun = true;

    const char* reason() const
    {
        return obstacle == Obstacle::DIRECTORY ? "Is a directory" : "Operation not permitted";
    }
    std::string trace() const
    {
        return std::string(obstacle == Obstacle::DIRECTORY ? "a directory" : "an immutable file") + " at " + name
            + (previousRun ? "" : ", no previous run");
    }
};

class PipelineFaultsTest : public VLKTest::MemoryAccountingFixture {
protected:
    PipelineFaultsTest()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        oDir_ = fs::path(::testing::TempDir()) / ("pipeline-faults-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(oDir_);
        fs::create_directories(oDir_ / "out");
    }
    ~PipelineFaultsTest() override
    {
        // Whatever a test made immutable must become removable again.
        std::error_code error;
        for (const std::string& name : kOutputNames)
            setImmutable(oDir_ / "out" / name, false);
        setImmutable(oDir_ / "out", false);
        fs::remove_all(oDir_, error);
    }

    // Sets or clears the immutable flag (chattr +i) of a file or directory;
    // false when this machine cannot: it needs root (CAP_LINUX_IMMUTABLE) and a
    // file system that has the flag.
    static bool setImmutable(const fs::path& path, bool immutable)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }

    // The cases that this machine can set up: an immutable file needs root
    // and a file system that has the flag. untested() tells whether some
    // were left out.
    std::vector<ObstacleAt> feasible(std::initializer_list<ObstacleAt> cases)
    {
        const fs::path probe = oDir_ / "immutable-probe";
        std::ofstream(probe) << "probe";
        const bool immutableFiles = setImmutable(probe, true);
        setImmutable(probe, false);
        fs::remove(probe);
        std::vector<ObstacleAt> kept;
        for (const ObstacleAt& c : cases) {
            if (c.obstacle == Obstacle::IMMUTABLE && !immutableFiles)
                bUntested_ = true;
            else
                kept.push_back(c);
        }
        return kept;
    }
    bool untested() const { return bUntested_; }

    // Puts an obstacle at the final name `name`.
    void plantObstacle(Obstacle obstacle, const std::string& name) const
    {
        if (obstacle == Obstacle::IMMUTABLE) {
            ASSERT_TRUE(setImmutable(outFile(name), true));
            return;
        }
        fs::remove(outFile(name));
        fs::create_directory(outFile(name));
        std::ofstream(fs::path(outFile(name)) / "kept") << "a file of the user's";
    }

    void emptyOutputDirectory() const
    {
        for (const std::string& name : kOutputNames)
            setImmutable(outFile(name), false);
        fs::remove_all(oDir_ / "out");
        fs::create_directories(oDir_ / "out");
    }

    std::string out() const { return (oDir_ / "out").string(); }
    std::string outFile(const std::string& name) const { return (oDir_ / "out" / name).string(); }

    // Every entry of the output directory (hidden ones included) with its
    // contents (describe()).
    std::map<std::string, std::string> outputs() const
    {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::directory_iterator(oDir_ / "out"))
            entries[entry.path().filename().string()] = describe(entry.path());
        return entries;
    }

    // A file's size and a hash of its contents, which tell one picture from
    // another and keep a failure's message short; a symbolic link shows as
    // "-> TARGET", a directory as "directory: NAME NAME ...".
    static std::string describe(const fs::path& path)
    {
        if (fs::is_symlink(path))
            return "-> " + fs::read_symlink(path).string();
        if (!fs::is_directory(path)) {
            const std::string contents = slurp(path);
            return std::to_string(contents.size()) + " bytes, hash "
                + std::to_string(std::hash<std::string>()(contents));
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string text = "directory:";
        for (const std::string& name : names)
            text += " " + name;
        return text;
    }

    // A previous run's pictures: the test picture at another size, so that
    // they differ from anything the runs below write.
    std::map<std::string, std::string> plantPreviousRun()
    {
        VLK::Pipeline::ImageCPUPtr old = VLK::Pipeline::makeTestPicture(5, 3);
        for (const std::string& name : kOutputNames)
            PngFile::write(outFile(name), *old);
        return outputs();
    }

    std::vector<std::string> smallRun(int radius = 3) const
    {
        return { "--size", "64x48", "--radius", std::to_string(radius), "--output-dir", out() };
    }

    // The four pictures a complete run with `radius` writes, made in a
    // directory of their own.
    std::map<std::string, std::string> completeSet(int radius) const
    {
        const fs::path dir = oDir_ / ("complete-" + std::to_string(radius));
        const Finished finished
            = run(Launch { { "--size", "64x48", "--radius", std::to_string(radius), "--output-dir", dir.string() } });
        EXPECT_EQ(finished.status, 0) << finished.err;
        std::map<std::string, std::string> pictures;
        for (const std::string& name : kOutputNames)
            pictures[name] = describe(dir / name);
        return pictures;
    }

    // The hidden entries of the output directory: what runs left there.
    std::vector<std::string> hiddenEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(oDir_ / "out"))
            if (entry.path().filename().string().front() == '.')
                names.push_back(entry.path().filename().string());
        return names;
    }

    // An RGBA8 picture of noise, which PNG cannot compress, written to
    // `name` beside the output directory; returns its path.
    std::string writeNoise(const std::string& name, std::size_t width, std::size_t height) const
    {
        ImageCPU noise(
            ImageCPU::PIXEL_FORMAT_RGBA8, width, height, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < noise.sizeInBytes(); ++i) {
            state = state * 1664525u + 1013904223u;
            noise.pixels()[i] = static_cast<unsigned char>(state >> 24);
        }
        const std::string path = (oDir_ / name).string();
        PngFile::write(path, noise);
        return path;
    }

    std::string program() const { return VLK_PIPELINE_PROGRAM; }

    fs::path oDir_;
    bool bUntested_ = false;
};

TEST_F(PipelineFaultsTest, ASignalBeforeTheRenamesKeepsThePreviousPictures)
{
    // "write": one picture is complete under its temporary name; "rename":
    // all four are. Each signal is sent twice, as a terminal or `timeout`
    // sends it to the process group and then again.
    const struct {
        const char* point;
        int signal;
        int status;
        const char* message;
    } kCases[] = {
        { "write", SIGINT, 130, "interrupted, no output written" },
        { "write", SIGTERM, 143, "terminated, no output written" },
        { "rename", SIGINT, 130, "interrupted, no output written" },
        { "rename", SIGTERM, 143, "terminated, no output written" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.point) + ", signal " + std::to_string(c.signal));
        const std::map<std::string, std::string> previous = plantPreviousRun();
        RunningProgram program(Launch { smallRun(), { std::string("VLK_PIPELINE_TEST_PAUSE_AT=") + c.point } });
        ASSERT_TRUE(program.waitFor(std::string("paused at ") + c.point + "\n"));
        // The temporary files are there, beside the previous pictures.
        EXPECT_GT(outputs().size(), previous.size());
        program.signal(c.signal);
        program.signal(c.signal);
        const Finished finished = program.finish();
        EXPECT_TRUE(finished.exited) << "ended by signal " << finished.status;
        EXPECT_EQ(finished.status, c.status);
        EXPECT_EQ(finished.err, std::string("paused at ") + c.point + "\n" + this->program() + ": " + c.message + "\n");
        EXPECT_EQ(outputs(), previous);
    }
}

TEST_F(PipelineFaultsTest, ASignalWhileAPictureIsEncodedStopsItAtTheNextRow)
{
    // Radius 0 copies the noise, so the first picture, cpu_blur.png, is as
    // large as the raw pixels. The program pauses after its first rows.
    const std::size_t side = 256, rawBytes = side * side * 4;
    const std::string input = writeNoise("noise.png", side, side);
    const std::map<std::string, std::string> previous = plantPreviousRun();
    RunningProgram program(Launch {
        { "--input", input, "--radius", "0", "--output-dir", out() }, { "VLK_PIPELINE_TEST_PAUSE_AT=encode" } });
    ASSERT_TRUE(program.waitFor("paused at encode\n"));
    // Held open, the temporary keeps what was written after it is removed.
    std::vector<std::string> temporaries;
    for (const auto& [name, contents] : outputs())
        if (previous.count(name) == 0)
            temporaries.push_back(name);
    ASSERT_EQ(temporaries.size(), 1u);
    const int temporary = open(outFile(temporaries[0]).c_str(), O_RDONLY);
    ASSERT_GE(temporary, 0);
    program.signal(SIGINT);
    program.signal(SIGINT);
    const Finished finished = program.finish();
    struct stat written = {};
    EXPECT_EQ(fstat(temporary, &written), 0);
    close(temporary);
    EXPECT_TRUE(finished.exited) << "ended by signal " << finished.status;
    EXPECT_EQ(finished.status, 130);
    EXPECT_EQ(finished.err, "paused at encode\n" + this->program() + ": interrupted, no output written\n");
    EXPECT_EQ(outputs(), previous);
    // The rows after the signal were never encoded: the file holds a few of
    // the 256 rows (and the encoder's buffers), not the picture.
    EXPECT_LT(std::size_t(written.st_size), rawBytes / 8);
}

TEST_F(PipelineFaultsTest, UnderASmallProcessLimitTheRunHasFewerThreadsOrIsRefusedInOneLine)
{
    // The limit counts every thread of the real user and does not hold for
    // root, so the program runs as a user of this test process alone.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the program as a user with no other process";
    const uid_t user = 0x40000000u + uid_t(getpid() % 0x100000);
    // That user must be able to become itself and to reach the program (a
    // checkout below a private home folder is out of its reach).
    const pid_t probe = fork();
    if (probe == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
            _exit(1);
        _exit(access(VLK_PIPELINE_PROGRAM, X_OK) == 0 ? 0 : 2);
    }
    int probed = 0;
    ASSERT_EQ(waitpid(probe, &probed, 0), probe);
    if (!WIFEXITED(probed) || WEXITSTATUS(probed) == 1)
        GTEST_SKIP() << "cannot run a child as user " << user;
    if (WEXITSTATUS(probed) == 2)
        GTEST_SKIP() << "user " << user << " cannot reach " << VLK_PIPELINE_PROGRAM;
    ASSERT_EQ(chown(oDir_.c_str(), user, user), 0);
    ASSERT_EQ(chown(out().c_str(), user, user), 0);
    const struct {
        rlim_t limit;
        int status;
        std::string message;
    } kCases[] = {
        { 1, 1,
            "cannot start threads: this user already runs 1 of the 1 threads the process limit (ulimit -u) allows; "
            "the run needs 1 more" },
        // The low range, where oneTBB aborted the process when it could not
        // start a worker, and the middle, where llvmpipe waited forever for a
        // rasterizer thread: the run takes fewer threads and completes.
        { 2, 0, "" },
        { 3, 0, "" },
        { 5, 0, "" },
        { 8, 0, "" },
        { 12, 0, "" },
        { 16, 0, "" },
        { 20, 0, "" },
        { 24, 0, "" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("ulimit -u " + std::to_string(c.limit));
        // A home of its own turns the driver's shader cache, and its thread, on.
        Launch launch { smallRun(), { "HOME=" + oDir_.string() } };
        // No leak check at exit (sanitizer builds): it stops the process's
        // threads from a tracer thread of its own, which a refused run, at the
        // limit, cannot start, and which now and then crashed on a busy
        // machine at the middle limits (the other suites check for leaks).
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        launch.environment.push_back(
            std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0");
        launch.processLimit = c.limit;
        launch.user = user;
        const Finished finished = RunningProgram(launch).finish(120);
        ASSERT_FALSE(finished.hung) << finished.err;
        EXPECT_TRUE(finished.exited) << "ended by signal " << finished.status;
        EXPECT_EQ(finished.status, c.status);
        EXPECT_EQ(finished.err, c.message.empty() ? "" : program() + ": " + c.message + "\n");
        std::vector<std::string> names;
        for (const auto& [name, contents] : outputs())
            names.push_back(name);
        EXPECT_EQ(names, c.status == 0 ? kOutputNames : std::vector<std::string>());
        for (const std::string& name : names)
            fs::remove(outFile(name));
    }
}

TEST_F(PipelineFaultsTest, AFileBeyondTheSizeLimitFailsTheRunAndKeepsThePreviousPictures)
{
    // Noise: the blurred pictures compress well, the swizzled one does not,
    // so a size limit between them lets the blurs complete and stops the
    // third picture half-way.
    const std::string input = writeNoise("noise.png", 64, 48);
    const std::vector<std::string> args = { "--input", input, "--radius", "8", "--output-dir", out() };
    ASSERT_EQ(run(Launch { args }).status, 0);
    const auto blurSize = fs::file_size(outFile("gpu_blur.png"));
    const auto swizzleSize = fs::file_size(outFile("gpu_swizzle.png"));
    ASSERT_LT(blurSize + 1000, swizzleSize);

    const std::map<std::string, std::string> previous = plantPreviousRun();
    const Finished finished = run(Launch { args, {}, rlim_t((blurSize + swizzleSize) / 2) });
    EXPECT_TRUE(finished.exited) << "ended by signal " << finished.status;
    EXPECT_EQ(finished.status, 2);
    EXPECT_EQ(finished.err, program() + ": cannot write '" + outFile("gpu_swizzle.png") + "': File too large\n");
    EXPECT_EQ(outputs(), previous);
}

TEST_F(PipelineFaultsTest, PlantedSymbolicLinksAreNeverFollowed)
{
    const fs::path victim = oDir_ / "victim";
    std::ofstream(victim) << "precious";
    // Links at the temporary names a writer might pick, and one at a final name.
    for (const std::string& name : kOutputNames)
        fs::create_symlink(victim, outFile(name + ".partial"));
    fs::create_symlink(victim, outFile("gpu_blur.png"));

    const Finished finished = run(Launch { smallRun() });
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(slurp(victim), "precious");
    for (const std::string& name : kOutputNames) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(outFile(name)))) << name;
        EXPECT_TRUE(fs::is_symlink(outFile(name + ".partial"))) << name;
    }
    EXPECT_EQ(outputs().size(), 2 * kOutputNames.size());
    EXPECT_NO_THROW(PngFile(outFile("gpu_blur.png")));
}

TEST_F(PipelineFaultsTest, InputThatIsNotARegularPngFileIsRefusedBeforeItIsRead)
{
    const std::string fifo = (oDir_ / "fifo.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer that feeds the FIFO a PNG signature and junk once a reader has
    // opened it (today's program reads that and finds the file corrupt). The
    // program must refuse the FIFO without reading it, and without waiting for
    // a writer.
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = open(fifo.c_str(), O_WRONLY);
        const char bytes[] = "\x89PNG\r\n\x1a\n junk";
        _exit(fd >= 0 && write(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes) ? 0 : 1);
    }
    const struct {
        std::string input;
        std::string message;
    } kCases[] = {
        { fifo, "cannot read '" + fifo + "': not a regular file" },
        { "/dev/zero", "cannot read '/dev/zero': not a regular file" },
        { oDir_.string(), "cannot read '" + oDir_.string() + "': Is a directory" },
    };
    for (const auto& c : kCases) {
        const Finished finished = run(Launch { { "--input", c.input, "--output-dir", (oDir_ / "new").string() } });
        EXPECT_EQ(finished.status, 2);
        EXPECT_EQ(finished.err, program() + ": " + c.message + "\n");
        // The output directory is made only once the input has been read.
        EXPECT_FALSE(fs::exists(oDir_ / "new"));
    }
    // Opening for reading, even without blocking, lets a waiting writer go on.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int status = 0;
    waitpid(writer, &status, 0);
    close(reader);
}

std::string be32(std::uint32_t v)
{
    return std::string { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
}

std::string pngChunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    const auto crc = std::uint32_t(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const unsigned char*>(body.data()), uInt(body.size())));
    return be32(std::uint32_t(data.size())) + body + be32(crc);
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::string pngIhdr(std::uint32_t width, std::uint32_t height, char bitDepth, char colourType)
{
    return pngChunk("IHDR", be32(width) + be32(height) + std::string { bitDepth, colourType, 0, 0, 0 });
}

// A PNG whose header promises `width` x `height` RGBA16 pixels, followed by
// a data chunk that holds no valid image data: anything that decodes it fails,
// and only a check of the header can refuse it first.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    return kPngSignature + pngIhdr(width, height, 16, 6) + pngChunk("IDAT", "not zlib data") + pngChunk("IEND", "");
}

// `prefix` followed by `count` copies of `fill`, as one zlib stream.
std::string deflated(const std::string& prefix, std::size_t count, char fill)
{
    std::string raw = prefix + std::string(count, fill);
    std::vector<unsigned char> out(compressBound(uLong(raw.size())));
    uLongf size = uLongf(out.size());
    compress2(out.data(), &size, reinterpret_cast<const unsigned char*>(raw.data()), uLong(raw.size()), 9);
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

// A valid 4 x 4 RGB8 PNG with `ancillary` between its header and its pixels.
std::string pngWith(const std::string& ancillary)
{
    const std::string rows(4 * (1 + 4 * 3), '\0');
    return kPngSignature + pngIhdr(4, 4, 8, 2) + ancillary + pngChunk("IDAT", deflated(rows, 0, 0))
        + pngChunk("IEND", "");
}

// The 132-byte header of an RGB display profile that declares `size` bytes
// and no tags, valid as far as libpng checks before it inflates the rest.
std::string iccProfileHeader(std::uint32_t size)
{
    std::string header(132, '\0');
    header.replace(0, 4, be32(size));
    header.replace(8, 4, be32(0x02100000));
    header.replace(12, 12, "mntrRGB XYZ ");
    header.replace(36, 4, "acsp");
    header.replace(68, 12, be32(0xf6d6) + be32(0x10000) + be32(0xd32d)); // the D50 illuminant
    return header;
}

TEST_F(PipelineFaultsTest, PicturesBeyondTheMemoryLimitAreRefusedBeforeDecoding)
{
    const std::string bomb = (oDir_ / "bomb.png").string();
    std::ofstream(bomb, std::ios::binary) << pngHeaderOnly(8192, 8192);
    const std::string newDir = (oDir_ / "new").string();
    const struct {
        std::vector<std::string> args;
        std::string message;
    } kCases[] = {
        { { "--input", bomb, "--memory-limit", "2G" },
            "'" + bomb
                + "' is 8192 x 8192 pixels: the run would need about 6608 MiB of memory, more than the limit "
                  "of 2G (--memory-limit)" },
        { { "--size", "4096x4096", "--memory-limit", "1024M" },
            "the test picture is 4096 x 4096 pixels: the run would need about 1872 MiB of memory, more than the "
            "limit of 1024M (--memory-limit)" },
        // The limit as given, not rounded up to a whole MiB.
        { { "--size", "64x64", "--memory-limit", "1K" },
            "the test picture is 64 x 64 pixels: the run would need about 465 MiB of memory, more than the "
            "limit of 1K (--memory-limit)" },
        { { "--size", "64x64", "--memory-limit", "1000" },
            "the test picture is 64 x 64 pixels: the run would need about 465 MiB of memory, more than the "
            "limit of 1000 bytes (--memory-limit)" },
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), { "--output-dir", newDir });
        const Finished finished = run(Launch { args });
        EXPECT_EQ(finished.status, 2);
        EXPECT_EQ(finished.err, program() + ": " + c.message + "\n");
        EXPECT_FALSE(fs::exists(newDir));
    }
    // Within the default limit the same header goes on to decoding, whose
    // failure keeps libpng's words.
    const Finished decoded = run(Launch { { "--input", bomb, "--output-dir", newDir } });
    EXPECT_EQ(decoded.status, 2);
    EXPECT_EQ(decoded.err.rfind(program() + ": cannot read '" + bomb + "': corrupt PNG file (", 0), 0u) << decoded.err;
}

TEST_F(PipelineFaultsTest, ChunksTheProgramDoesNotUseCostNoMemory)
{
    // Each file declares, or inflates to, hundreds of MiB in ancillary chunks
    // in front of a 1 x 1 or 4 x 4 picture; the limit of 1M refuses the
    // valid ones right after their header, once every chunk before the
    // pixels has been read. Forty compressed texts of 7 MiB each stay below
    // libpng's limit for one chunk, and its cache keeps up to a thousand.
    const std::string text = deflated("", std::size_t(7) << 20, 'a');
    std::string zTXt, iTXt;
    for (int i = 0; i < 40; ++i) {
        zTXt += pngChunk("zTXt", std::string("Comment\0\0", 9) + text);
        iTXt += pngChunk("iTXt", std::string("Comment\0\1\0\0\0", 12) + text);
    }
    const std::uint32_t profileBytes = 7u << 20;
    const std::string iCCP = pngChunk(
        "iCCP", std::string("icc\0\0", 5) + deflated(iccProfileHeader(profileBytes), profileBytes - 132, '\0'));
    auto at = [&](const char* name) { return (oDir_ / name).string(); };
    auto refused = [&](const char* name) {
        return "'" + at(name)
            + "' is 4 x 4 pixels: the run would need about 465 MiB of memory, more than the limit of 1M "
              "(--memory-limit)";
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } kCases[] = {
        // A text chunk that declares 2^31 - 1 bytes in a file of 44.
        { "text.png", kPngSignature + pngIhdr(1, 1, 8, 2) + be32(0x7fffffff) + "tEXtabc",
            "cannot read '" + at("text.png") + "': corrupt PNG file (file ends early: tEXt: chunk data is too large)" },
        { "ztxt.png", pngWith(zTXt), refused("ztxt.png") },
        { "itxt.png", pngWith(iTXt), refused("itxt.png") },
        { "iccp.png", pngWith(iCCP), refused("iccp.png") },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::ofstream(at(c.name), std::ios::binary) << c.bytes;
        const Finished finished
            = run(Launch { { "--input", at(c.name), "--memory-limit", "1M", "--output-dir", out() } });
        EXPECT_EQ(finished.status, 2);
        EXPECT_EQ(finished.err, program() + ": " + c.message + "\n");
        EXPECT_LT(finished.peakResidentBytes, std::uint64_t(100) << 20);
    }
}

TEST_F(PipelineFaultsTest, ThePeakResidentSizeStaysWithinTheEstimate)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine are not part of the program's peak";
#endif
    // The generated RGBA8 picture, and an RGB16 PNG: three channels take the
    // route that converts the GPU result back to fewer channels, 16 bits the
    // RGBA8 copy of the swizzle.
    const struct {
        std::size_t width;
        std::size_t height;
    } kSizes[] = { { 512, 512 }, { 1024, 768 }, { 2048, 2048 } };
    for (const auto& size : kSizes) {
        const std::string sides = std::to_string(size.width) + "x" + std::to_string(size.height);
        ImageCPU rgb16(ImageCPU::PIXEL_FORMAT_RGB16, size.width, size.height, VLK::PixelExtentInWorldSpace(1.0f, 1.0f),
            0, 0, 0, 0);
        auto* samples = reinterpret_cast<std::uint16_t*>(rgb16.pixels());
        for (std::size_t i = 0; i < size.width * size.height * 3; ++i)
            samples[i] = std::uint16_t(i * 2654435761u % 32769u);
        const std::string input = (oDir_ / "rgb16.png").string();
        PngFile::write(input, rgb16);
        // Sequences too: a window of frames of either kind at once.
        const fs::path frames = oDir_ / "frames";
        fs::create_directories(frames);
        for (const char* name : { "a.png", "b.png", "c.png" })
            fs::copy_file(input, frames / name, fs::copy_options::overwrite_existing);
        const struct {
            const char* format;
            std::vector<std::string> args;
            int channels;
            int bitDepth;
            std::uint64_t depth; // 0: one picture
        } kRuns[] = {
            { "RGBA8", { "--size", sides }, 4, 8, 0 },
            { "RGB16", { "--input", input }, 3, 16, 0 },
            { "RGBA8 sequence", { "--size", sides, "--frames", "4", "--depth", "3" }, 4, 8, 3 },
            { "RGB16 sequence", { "--input-dir", frames.string(), "--depth", "2" }, 3, 16, 2 },
        };
        for (const auto& r : kRuns) {
            // Sequences at the smaller sizes only, to keep the test quick.
            if (r.depth != 0 && size.width > 1024)
                continue;
            SCOPED_TRACE(sides + " " + r.format);
            std::vector<std::string> args = r.args;
            args.insert(args.end(), { "--radius", "1", "--output-dir", out() });
            const Finished finished = run(Launch { args });
            ASSERT_EQ(finished.status, 0) << finished.err;
            EXPECT_LE(finished.peakResidentBytes,
                r.depth == 0 ? VLK::Pipeline::estimatedPeakBytes(size.width, size.height, r.channels, r.bitDepth)
                             : VLK::Pipeline::estimatedSequencePeakBytes(
                                 size.width, size.height, r.channels, r.bitDepth, r.depth));
        }
    }
}

TEST_F(PipelineFaultsTest, AFinalNameThatCannotBeReplacedFailsTheRunBeforeAnyPictureIsSwitched)
{
    // Every final name is looked at before the first rename: an obstacle at
    // the third or fourth name used to be found after the pictures before it
    // had been replaced.
    const std::vector<ObstacleAt> cases = feasible({
        { "diff.png", Obstacle::DIRECTORY },
        { "gpu_swizzle.png", Obstacle::DIRECTORY },
        { "gpu_swizzle.png", Obstacle::IMMUTABLE },
        { "diff.png", Obstacle::IMMUTABLE },
    });
    for (const ObstacleAt& c : cases) {
        SCOPED_TRACE(c.trace());
        emptyOutputDirectory();
        plantPreviousRun();
        plantObstacle(c.obstacle, c.name);
        const std::map<std::string, std::string> previous = outputs();
        const Finished finished = run(Launch { smallRun() });
        EXPECT_TRUE(finished.exited) << "ended by signal " << finished.status;
        EXPECT_EQ(finished.status, 2);
        EXPECT_EQ(finished.err, program() + ": cannot write '" + outFile(c.name) + "': " + c.reason() + "\n");
        EXPECT_EQ(outputs(), previous);
    }
    if (untested())
        GTEST_SKIP() << "immutable files not tested: setting the flag needs root and a file system that has it";
}

TEST_F(PipelineFaultsTest, ARenameThatFailsMidSwitchPutsThePreviousPicturesBack)
{
    // The run pauses after its first picture has replaced the previous one;
    // the test then puts an obstacle at a later name, after the run has
    // checked them all, so that the second, third or fourth rename really
    // fails and the pictures already switched must be put back.
    // Without a previous run the names switched so far are emptied again.
    const std::vector<ObstacleAt> cases = feasible({
        { "gpu_blur.png", Obstacle::DIRECTORY },
        { "gpu_swizzle.png", Obstacle::DIRECTORY },
        { "diff.png", Obstacle::DIRECTORY },
        { "diff.png", Obstacle::DIRECTORY, false },
        { "gpu_blur.png", Obstacle::IMMUTABLE },
        { "diff.png", Obstacle::IMMUTABLE },
    });
    for (const ObstacleAt& c : cases) {
        SCOPED_TRACE(c.trace());
        emptyOutputDirectory();
        std::map<std::string, std::string> previous = c.previousRun ? plantPreviousRun() : outputs();
        RunningProgram program(Launch { smallRun(), { "VLK_PIPELINE_TEST_PAUSE_AT=switch" } });
        ASSERT_TRUE(program.waitFor("paused at switch\n"));
        // The first picture is switched.
        EXPECT_TRUE(fs::exists(outFile("cpu_blur.png")));
        if (c.previousRun) {
            EXPECT_NE(describe(outFile("cpu_blur.png")), previous.at("cpu_blur.png"));
        }
        plantObstacle(c.obstacle, c.name);
        previous[c.name] = describe(outFile(c.name));
        program.signal(SIGINT);
        const Finished finished = program.finish();
        EXPECT_TRUE(finished.exited) << "ended by signal " << finished.status;
        EXPECT_EQ(finished.status, 2);
        EXPECT_EQ(finished.err,
            "paused at switch\n" + this->program() + ": cannot write '" + outFile(c.name) + "': " + c.reason() + "\n");
        EXPECT_EQ(outputs(), previous);
    }
    if (untested())
        GTEST_SKIP() << "immutable files not tested: setting the flag needs root and a file system that has it";
}

TEST_F(PipelineFaultsTest, ASignalDuringTheSwitchEndsACompleteRun)
{
    // Once the first picture is switched the run completes: the signal is
    // not an interrupt any more, the set is whole and the status is 0.
    const std::map<std::string, std::string> complete = completeSet(3);
    for (const int signal : { SIGINT, SIGTERM }) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        emptyOutputDirectory();
        plantPreviousRun();
        RunningProgram program(Launch { smallRun(), { "VLK_PIPELINE_TEST_PAUSE_AT=switch" } });
        ASSERT_TRUE(program.waitFor("paused at switch\n"));
        program.signal(signal);
        program.signal(signal);
        const Finished finished = program.finish();
        EXPECT_TRUE(finished.exited) << "ended by signal " << finished.status;
        EXPECT_EQ(finished.status, 0);
        EXPECT_EQ(finished.err, "paused at switch\n");
        EXPECT_EQ(outputs(), complete);
    }
}

TEST_F(PipelineFaultsTest, WhatAKilledRunLeftIsClearedByTheNextRun)
{
    // SIGKILL while one picture is written, while all four wait for the
    // switch, and half-way through the switch. The next run into the
    // directory removes what the killed one left; a switch that had begun is
    // completed first, so the killed run's set is whole.
    const std::map<std::string, std::string> killedSet = completeSet(3);
    const std::map<std::string, std::string> nextSet = completeSet(5);
    for (const char* point : { "write", "rename", "switch" }) {
        SCOPED_TRACE(point);
        emptyOutputDirectory();
        const std::map<std::string, std::string> previous = plantPreviousRun();
        {
            RunningProgram killed(Launch { smallRun(3), { std::string("VLK_PIPELINE_TEST_PAUSE_AT=") + point } });
            ASSERT_TRUE(killed.waitFor(std::string("paused at ") + point + "\n"));
            killed.signal(SIGKILL);
            const Finished finished = killed.finish();
            EXPECT_FALSE(finished.exited);
            EXPECT_EQ(finished.status, SIGKILL);
        }
        EXPECT_FALSE(hiddenEntries().empty());
        const std::map<std::string, std::string>& expected = std::string(point) == "switch" ? killedSet : previous;
        {
            // Paused at its first picture, the next run has cleared the
            // killed run's files; its own are the only hidden entry.
            RunningProgram next(Launch { smallRun(5), { "VLK_PIPELINE_TEST_PAUSE_AT=write" } });
            ASSERT_TRUE(next.waitFor("paused at write\n"));
            EXPECT_EQ(hiddenEntries().size(), 1u);
            for (const std::string& name : kOutputNames)
                EXPECT_EQ(describe(outFile(name)), expected.at(name)) << name;
            next.signal(SIGINT);
            EXPECT_EQ(next.finish().status, 130);
        }
        EXPECT_EQ(outputs(), expected);
        const Finished complete = run(Launch { smallRun(5) });
        EXPECT_EQ(complete.status, 0) << complete.err;
        EXPECT_EQ(outputs(), nextSet);
    }
}

TEST_F(PipelineFaultsTest, ARunWaitsWhileAnotherRunSwitchesItsPictures)
{
    // Two runs into one directory: the second waits for the advisory lock
    // that the first holds through its switch, so the directory ends with
    // one run's complete set instead of a mix of both.
    const std::map<std::string, std::string> secondSet = completeSet(5);
    plantPreviousRun();
    RunningProgram first(Launch { smallRun(3), { "VLK_PIPELINE_TEST_PAUSE_AT=switch" } });
    ASSERT_TRUE(first.waitFor("paused at switch\n"));
    RunningProgram second(Launch { smallRun(5), { "VLK_PIPELINE_TEST_PAUSE_AT=lock" } });
    ASSERT_TRUE(second.waitFor("reached lock\n"));
    first.signal(SIGINT);
    const Finished firstFinished = first.finish();
    EXPECT_EQ(firstFinished.status, 0) << firstFinished.err;
    const Finished secondFinished = second.finish();
    EXPECT_EQ(secondFinished.status, 0) << secondFinished.err;
    EXPECT_EQ(secondFinished.err, "reached lock\n");
    EXPECT_EQ(outputs(), secondSet);
}

TEST_F(PipelineFaultsTest, AnOutputDirectoryThatCannotBeWrittenSaysWhy)
{
    // Root may write into any directory whose permissions forbid it, but not
    // into an immutable one.
    const bool root = geteuid() == 0;
    if (root) {
        if (!setImmutable(out(), true))
            GTEST_SKIP() << "no unwritable directory: setting the immutable flag needs a file system that has it";
    } else {
        fs::permissions(out(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    const Finished finished = run(Launch { smallRun() });
    setImmutable(out(), false);
    fs::permissions(out(), fs::perms::owner_all);
    EXPECT_EQ(finished.status, 2);
    EXPECT_EQ(finished.err,
        program() + ": output directory '" + out()
            + "' is not writable: " + (root ? "Operation not permitted" : "Permission denied") + "\n");
}

} // namespace
