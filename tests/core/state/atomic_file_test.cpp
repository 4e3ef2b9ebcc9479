#include "core/state/AtomicFile.h"
#include "core/state/PresetFileReader.h"
#include "core/state/PresetFileWriter.h"
#include "killed_saver_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Larkvane::temporaryFileName;
using Larkvane::writeFileAtomically;
using Larkvane::writeFileAtomicallyWithTicks;

namespace {

// A fresh, empty folder per test, removed afterwards.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kvx7-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }

    fs::path folder;
};

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writePlain(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

uint64_t fixedTicks() { return 4242; }

} // namespace

TEST_F(AtomicFileTest, RefusedArgumentsCreateNothing)
{
    const std::string bytes = "abc";
    struct Case {
        const char* what;
        fs::path path;
        const void* data;
        uint64_t size;
    } cases[] = {
        {"empty path", fs::path(), bytes.data(), 3},
        {"null data with a size", folder / "a.vstpreset", nullptr, 3},
        {"size above 32 bits", folder / "b.vstpreset", bytes.data(), 4294967296ull},
        {"path naming a folder", folder / "sub/", bytes.data(), 3},
        {"missing folder", folder / "missing" / "c.vstpreset", bytes.data(), 3},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(writeFileAtomically(c.path, c.data, c.size)) << c.what;
        EXPECT_TRUE(entries().empty()) << c.what;
    }
}

TEST_F(AtomicFileTest, WritesAndReplacesWholeFileLeavingNoTemporary)
{
    const fs::path target = folder / "My Bass.vstpreset";
    EXPECT_TRUE(writeFileAtomically(target, nullptr, 0));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);

    const std::string first(560, 'x');
    const std::string second = "short";
    EXPECT_TRUE(writeFileAtomically(target, first.data(), first.size()));
    EXPECT_EQ(readAll(target), first);
    EXPECT_TRUE(writeFileAtomically(target, second.data(), second.size()));
    EXPECT_EQ(readAll(target), second);
    EXPECT_EQ(entries(), std::set<std::string>{"My Bass.vstpreset"});
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(AtomicFileTest, FailedWriteKeepsOldFileAndRemovesTemporary)
{
    const fs::path target = folder / "keep.vstpreset";
    writePlain(target, "old content");

    // A file-size limit makes the write of the temporary file fail half way.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string big(4096, 'n');
    const bool ok = writeFileAtomically(target, big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readAll(target), "old content");
    EXPECT_EQ(entries(), std::set<std::string>{"keep.vstpreset"});
}

TEST_F(AtomicFileTest, FailedRenameRemovesTemporary)
{
    // A folder in the target's place cannot be replaced by a file.
    const fs::path target = folder / "taken";
    fs::create_directory(target);
    EXPECT_FALSE(writeFileAtomically(target, "x", 1));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(entries(), std::set<std::string>{"taken"});
}

TEST_F(AtomicFileTest, NameCollisionsMoveToTheNextAttempt)
{
    const fs::path target = folder / "p.vstpreset";
    const auto pid = static_cast<uint64_t>(::getpid());

    // Attempt 0's name is taken: attempt 1 succeeds, the stranger stays as it was.
    const fs::path stranger = temporaryFileName(target, pid, fixedTicks(), 0);
    writePlain(stranger, "not ours");
    EXPECT_TRUE(writeFileAtomicallyWithTicks(target, "new", 3, &fixedTicks));
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(readAll(stranger), "not ours");
    EXPECT_EQ(entries().size(), 2u);

    // All 100 names taken: the save fails and creates nothing.
    const fs::path other = folder / "q.vstpreset";
    for (int attempt = 0; attempt < 100; ++attempt)
        writePlain(temporaryFileName(other, pid, fixedTicks(), attempt), "x");
    EXPECT_FALSE(writeFileAtomicallyWithTicks(other, "new", 3, &fixedTicks));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(entries().size(), 102u);
}

TEST(TemporaryFileName, FormatAndLengthLimit)
{
    EXPECT_EQ(temporaryFileName("/presets/My Bass.vstpreset", 1234, 98765, 7).string(),
              "/presets/My Bass.vstpreset.tmp-1234-98765-7");
    EXPECT_EQ(temporaryFileName("rel.vstpreset", 1, 2, 99).string(), "rel.vstpreset.tmp-1-2-99");

    const std::string longName(NAME_MAX, 'L');
    const fs::path temp = temporaryFileName("/presets/" + longName, 4194304, UINT64_MAX, 99);
    const std::string name = temp.filename().string();
    EXPECT_EQ(name.size(), static_cast<size_t>(NAME_MAX));
    EXPECT_EQ(temp.parent_path(), fs::path("/presets"));
    EXPECT_EQ(name.substr(name.size() - 36), ".tmp-4194304-18446744073709551615-99");
}

// A saver killed at any instant leaves the target a whole preset: the old
// one or the new one. The temporaries the kills left are removed by the next
// save once they are old enough, and the file keeps its permissions.
TEST_F(AtomicFileTest, KilledSaverNeverLeavesPartialFileNorStaleTemporaries)
{
    const fs::path target = folder / "live.vstpreset";
    double a[59], b[59];
    for (int i = 0; i < 59; ++i) {
        a[i] = i / 58.0;
        b[i] = 1.0 - i / 58.0;
    }
    ASSERT_TRUE(Larkvane::writePresetFile(target, a));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);

    killtest::killDuringSaves(
        150, 1234, [&](uint64_t i) { Larkvane::writePresetFile(target, (i & 1) ? b : a); },
        [&](int round) {
            double now[59] = {};
            ASSERT_TRUE(Larkvane::readPresetFilePath(target, now)) << "round " << round;
            ASSERT_TRUE(std::equal(now, now + 59, a) || std::equal(now, now + 59, b)) << "round " << round;
        });
    // Leftover temporary files show that kills landed in the middle of saves.
    ASSERT_FALSE(killtest::temporaryFilesIn(folder).empty());
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));

    killtest::ageTemporaryFiles(folder, 61);
    ASSERT_TRUE(Larkvane::writePresetFile(target, b));
    EXPECT_EQ(entries(), std::set<std::string>{"live.vstpreset"});
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
    double now[59] = {};
    ASSERT_TRUE(Larkvane::readPresetFilePath(target, now));
    EXPECT_TRUE(std::equal(now, now + 59, b));
}

// Only the writer's own leftovers go: old enough, not held by a live writer,
// named as the writer names them, plain files.
TEST_F(AtomicFileTest, CleanUpRemovesOnlyStaleTemporaries)
{
    const auto pid = static_cast<uint64_t>(::getpid());
    const fs::path dead = temporaryFileName(folder / "a.vstpreset", 99999, 5, 0);
    const fs::path young = temporaryFileName(folder / "b.vstpreset", 99999, 6, 1);
    const fs::path lookalikes[] = {folder / "notes.tmp-1-2", folder / "notes.tmp-1-2-x",
                                   folder / ".tmp-1-2-3", folder / "c.tmp-1-2-345"};
    const fs::path folderLike = temporaryFileName(folder / "d", 1, 2, 3);
    for (const fs::path& p : {dead, young}) writePlain(p, "partial");
    for (const fs::path& p : lookalikes) writePlain(p, "user file");
    fs::create_directory(folderLike);

    // A writer that is still busy with its temporary file.
    Larkvane::AtomicFileWriter busy(folder / "busy.vstpreset", &fixedTicks);
    ASSERT_TRUE(busy.open());
    const fs::path busyTemp = temporaryFileName(folder / "busy.vstpreset", pid, fixedTicks(), 0);
    ASSERT_TRUE(fs::exists(busyTemp));

    killtest::ageTemporaryFiles(folder, 120);
    writePlain(young, "partial"); // modified just now

    ASSERT_TRUE(writeFileAtomically(folder / "e.vstpreset", "x", 1));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(busyTemp));
    for (const fs::path& p : lookalikes) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_directory(folderLike));

    // Once the writer is done its file is its target, and nothing is left.
    ASSERT_TRUE(busy.write("y", 1));
    ASSERT_TRUE(busy.commit());
    EXPECT_FALSE(fs::exists(busyTemp));
    EXPECT_EQ(readAll(folder / "busy.vstpreset"), "y");

    EXPECT_TRUE(Larkvane::isTemporaryFileName(dead.filename().string()));
    for (const fs::path& p : lookalikes)
        EXPECT_FALSE(Larkvane::isTemporaryFileName(p.filename().string())) << p;
}

// The replacement keeps the old file's mode and a link stays a link; a new
// file gets the default mode.
TEST_F(AtomicFileTest, ReplacementKeepsModeAndLinks)
{
    const mode_t mask = ::umask(022);
    const fs::path fresh = folder / "new.vstpreset";
    EXPECT_TRUE(writeFileAtomically(fresh, "n", 1));
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644));
    ::umask(077);
    const fs::path fresh2 = folder / "new2.vstpreset";
    EXPECT_TRUE(writeFileAtomically(fresh2, "n", 1));
    EXPECT_EQ(fs::status(fresh2).permissions(), fs::perms(0600));
    ::umask(022);

    for (mode_t mode : {0600, 0640, 0664, 0444}) {
        const fs::path old = folder / ("m" + std::to_string(mode));
        writePlain(old, "old");
        ASSERT_EQ(::chmod(old.c_str(), mode), 0);
        EXPECT_TRUE(writeFileAtomically(old, "new", 3)) << mode;
        EXPECT_EQ(readAll(old), "new");
        EXPECT_EQ(fs::status(old).permissions(), fs::perms(mode)) << std::oct << mode;
    }

    // A link (relative, into another folder) stays a link; the file it points to is replaced.
    fs::create_directory(folder / "real");
    writePlain(folder / "real" / "target.vstpreset", "old");
    ASSERT_EQ(::chmod((folder / "real" / "target.vstpreset").c_str(), 0600), 0);
    fs::create_symlink("real/target.vstpreset", folder / "link.vstpreset");
    EXPECT_TRUE(writeFileAtomically(folder / "link.vstpreset", "via link", 8));
    EXPECT_TRUE(fs::is_symlink(folder / "link.vstpreset"));
    EXPECT_EQ(readAll(folder / "real" / "target.vstpreset"), "via link");
    EXPECT_EQ(fs::status(folder / "real" / "target.vstpreset").permissions(), fs::perms(0600));
    ::umask(mask);
}
