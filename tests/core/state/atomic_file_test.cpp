#include "core/state/AtomicFile.h"
#include "core/state/PresetFileReader.h"
#include "core/state/PresetFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <fstream>
#include <random>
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

// A saver killed at any instant leaves the target a whole preset: the old one or the new one.
TEST_F(AtomicFileTest, KilledSaverNeverLeavesPartialFile)
{
    const fs::path target = folder / "live.vstpreset";
    double a[59], b[59];
    for (int i = 0; i < 59; ++i) {
        a[i] = i / 58.0;
        b[i] = 1.0 - i / 58.0;
    }
    ASSERT_TRUE(Larkvane::writePresetFile(target, a));

    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    for (int round = 0; round < 150; ++round) {
        // The child reports once it is inside its save loop, so the kill
        // lands among saves however slowly the child starts (sanitizers,
        // a loaded machine).
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            for (uint64_t i = 0;; ++i) {
                Larkvane::writePresetFile(target, (i & 1) ? b : a);
                if (i == 0) {
                    const char byte = 1;
                    (void)!::write(ready[1], &byte, 1);
                    ::close(ready[1]);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(delayUs(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        double now[59] = {};
        ASSERT_TRUE(Larkvane::readPresetFilePath(target, now)) << "round " << round;
        ASSERT_TRUE(std::equal(now, now + 59, a) || std::equal(now, now + 59, b)) << "round " << round;
    }
    // Leftover temporary files show that kills landed in the middle of saves.
    EXPECT_GT(entries().size(), 1u);
}
