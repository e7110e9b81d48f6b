/*
 * Checks that TemporaryFile writes under another name and touches the destination only on
 * commit(). The order under test is construct, write to stream(), close(), then commit() or
 * keep(); a file that gets neither is removed by its destructor. Most tests therefore put the
 * object in an inner scope and look at the directory listing and file contents after it ends.
 */
#include "examples/pipeline/TemporaryFile.h"
#include "examples/pipeline/PipelineError.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using VLK::Pipeline::TemporaryFile;
using VLK::Pipeline::UsageError;
namespace fs = std::filesystem;

// Each test works in a directory of its own, named after the test and the process, so names() can
// be compared with an exact set.
class TemporaryFileTest : public VLKTest::MemoryAccountingFixture {
protected:
    TemporaryFileTest()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        oDir_ = fs::path(::testing::TempDir()) / ("temporary-file-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(oDir_);
        fs::create_directories(oDir_);
    }
    ~TemporaryFileTest() override { fs::remove_all(oDir_); }

    // Returns a sorted set, because directory iteration has no fixed order. Hidden names are
    // included, which is how a forgotten temporary would show up.
    std::set<std::string> names() const
    {
        std::set<std::string> entries;
        for (const auto& entry : fs::directory_iterator(oDir_))
            entries.insert(entry.path().filename().string());
        return entries;
    }

    static std::string slurp(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    fs::path oDir_;
};

// Plants a symbolic link at `link`; false where the system makes none (Wine
// has no symbolic links), and the caller then checks what it can without.
bool plantLink(const fs::path& target, const fs::path& link)
{
#ifdef _WIN32
    // The overload with an error code does not throw, so a system without links gives false.
    // Elsewhere a failure throws and fails the test.
    std::error_code error;
    fs::create_symlink(target, link, error);
    return !error;
#else
    fs::create_symlink(target, link);
    return true;
#endif
}

TEST_F(TemporaryFileTest, WritesBesideTheDestinationAndReplacesItOnlyOnCommit)
{
    const std::string destination = (oDir_ / "picture.png").generic_string();
    std::ofstream(destination) << "previous";
#ifndef _WIN32
    // The umask belongs to the whole process, so it is put back before the first ASSERT below
    // could leave the test.
    const mode_t previousMask = umask(027);
#endif
    {
        TemporaryFile file(destination);
        // A fresh hidden name in the same directory, open for writing.
        EXPECT_EQ(fs::path(file.path()).parent_path(), oDir_);
        // rfind() with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(fs::path(file.path()).filename().string().rfind(".picture.png.", 0), 0u) << file.path();
        EXPECT_EQ(names(), (std::set<std::string> { "picture.png", fs::path(file.path()).filename().string() }));
        std::fputs("new", file.stream());
        file.close();
        // Closing alone must not publish anything: the old content stays until commit().
        EXPECT_EQ(slurp(destination), "previous");
        const std::string temporary = file.path();
        file.commit();
        EXPECT_FALSE(fs::exists(temporary));
    }
#ifndef _WIN32
    umask(previousMask);
#endif
    EXPECT_EQ(names(), std::set<std::string> { "picture.png" });
    EXPECT_EQ(slurp(destination), "new");
#ifndef _WIN32
    // The permissions of a new file under the umask, not mkstemp's 0600
    // (Windows has no modes).
    struct stat status = {};
    ASSERT_EQ(stat(destination.c_str(), &status), 0);
    // A new file asks for 0666, and the umask 027 takes away group write and all rights of others:
    // 0666 & ~027 = 0640.
    EXPECT_EQ(status.st_mode & 0777, mode_t(0640));
#endif
}

TEST_F(TemporaryFileTest, AnUncommittedFileIsRemovedAndTheDestinationKept)
{
    const std::string destination = (oDir_ / "picture.png").generic_string();
    std::ofstream(destination) << "previous";
    {
        // The first file is dropped with its stream still open, the second after close(); the
        // destructor has to remove both.
        TemporaryFile file(destination);
        std::fputs("half", file.stream());
    }
    {
        TemporaryFile file(destination);
        file.close();
    }
    EXPECT_EQ(names(), std::set<std::string> { "picture.png" });
    EXPECT_EQ(slurp(destination), "previous");
}

TEST_F(TemporaryFileTest, NamesAreNeverReusedAndLinksNeverFollowed)
{
    // Two files for one destination get two names; a link planted at the
    // destination is replaced by the file, and its target stays as it was.
    const fs::path victim = oDir_ / "victim";
    std::ofstream(victim) << "precious";
    const std::string destination = (oDir_ / "picture.png").generic_string();
    // The result can be ignored: without a link the destination simply does not exist yet, and the
    // checks below hold all the same.
    plantLink(victim, destination);
    TemporaryFile first(destination);
    TemporaryFile second(destination);
    EXPECT_NE(first.path(), second.path());
    std::fputs("new", second.stream());
    // `first` is never committed. It stays open beside `second` and is removed when the test body
    // ends, before the fixture deletes the directory.
    second.commit();
    EXPECT_FALSE(fs::is_symlink(destination));
    EXPECT_EQ(slurp(destination), "new");
    EXPECT_EQ(slurp(victim), "precious");
}

TEST_F(TemporaryFileTest, AMissingDirectoryIsAOneLineError)
{
    const std::string destination = (oDir_ / "missing" / "picture.png").generic_string();
    try {
        // The error comes from the constructor, before there is a stream to write to, and names
        // the destination and not the temporary.
        TemporaryFile file(destination);
        FAIL() << "no error";
    } catch (const UsageError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write '" + destination + "': No such file or directory");
    }
}

TEST_F(TemporaryFileTest, AFileAtAGivenPathIsMadeExclusivelyAndKeptWhenAsked)
{
    // The path is the caller's; messages name the destination. A name that
    // is taken, by a file or a planted link, is refused and left alone.
    const std::string destination = (oDir_ / "picture.png").generic_string();
    const fs::path victim = oDir_ / "victim";
    std::ofstream(victim) << "precious";
    const bool linked = plantLink(victim, oDir_ / "link");
    for (const char* taken : { "victim", "link" }) {
        // Without symbolic links nothing occupies the name "link", so the file would be created
        // and no error would come.
        if (!linked && std::string(taken) == "link")
            continue;
        try {
            TemporaryFile file(destination, (oDir_ / taken).string());
            FAIL() << "no error for " << taken;
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()), "cannot write '" + destination + "': File exists");
        }
    }
    EXPECT_EQ(slurp(victim), "precious");
    const std::string path = (oDir_ / "staged").string();
    {
        TemporaryFile file(destination, path);
        EXPECT_EQ(file.path(), path);
        std::fputs("kept", file.stream());
        // keep() leaves the file at its given path without moving it to the destination: the final
        // listing has "staged" but no "picture.png".
        file.keep();
    }
    {
        // Neither kept nor committed, so it is gone at the end of the scope, although the caller
        // chose its path.
        TemporaryFile file(destination, (oDir_ / "dropped").string());
    }
    EXPECT_EQ(slurp(path), "kept");
    const std::set<std::string> left
        = linked ? std::set<std::string> { "link", "staged", "victim" } : std::set<std::string> { "staged", "victim" };
    EXPECT_EQ(names(), left);
}

} // namespace
