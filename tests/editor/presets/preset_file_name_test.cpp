// Preset file names and the dialogs' starting folder.
#include "editor/presets/PresetFileName.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "core/state/PresetFileWriter.h"
#include "editor/presets/PresetStartFolder.h"

namespace fs = std::filesystem;

TEST(PresetFileName, SanitizeRemovesWhatNoFileNameMayHold)
{
    const std::string e = "\xc3\xa9"; // é, two bytes
    // The cut works on whole UTF-8 characters. 244 x's plus the two-byte é would make 246 bytes,
    // so é goes. 243 + 2 is exactly 245, so it stays.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Bass/Lead:1", "BassLead1"},
        {"a<b>c:d\"e/f\\g|h?i*j", "abcdefghij"},
        {"Tab\there\nand\r\x01\x1f", "Tabhereand"},
        {"  My Preset. ", "My Preset"},
        {".hidden", ".hidden"},
        {"  .dot", ".dot"},
        {"... . ..", ""},
        {"<>:\"/\\|?*", ""},
        {"", ""},
        {"Caf" + e + " Cr" + e + "me", "Caf" + e + " Cr" + e + "me"},
        {"\x7f"
         "del",
         "\x7f"
         "del"},
        {std::string(300, 'x'), std::string(245, 'x')},
        // The cut never splits a character ...
        {std::string(244, 'x') + e + "tail", std::string(244, 'x')},
        {std::string(243, 'x') + e + "tail", std::string(243, 'x') + e},
        // ... and what it leaves at the end is cleaned again.
        {std::string(240, 'x') + "     " + "tail", std::string(240, 'x')},
        // Forbidden characters go before the cut counts bytes.
        {std::string(10, '*') + std::string(245, 'y'), std::string(245, 'y')},
    };
    // Every output must respect kMaxPresetFileNameBytes and be valid UTF-8, which the
    // character-aware cut keeps true.
    for (const Case& c : cases) {
        const std::string out = sanitizePresetFileName(c.in);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_LE(out.size(), kMaxPresetFileNameBytes);
        EXPECT_TRUE(Larkvane::isValidUtf8(out));
    }
}

// The name is sanitised, KVX7 is used when nothing is left, and .vstpreset is appended.
TEST(PresetFileName, DefaultSaveNameIsCleanedAndFitsAFileName)
{
    EXPECT_EQ(defaultPresetSaveName(""), "KVX7.vstpreset");
    EXPECT_EQ(defaultPresetSaveName("01 Concrete Punch"), "01 Concrete Punch.vstpreset");
    // A name restored from a host's state may hold anything.
    EXPECT_EQ(defaultPresetSaveName("../../etc/passwd"), "....etcpasswd.vstpreset");
    EXPECT_EQ(defaultPresetSaveName(" ./ "), "KVX7.vstpreset");
    // 1000 n's give 255 bytes: the 245-byte cut plus the 10 bytes of ".vstpreset".
    EXPECT_EQ(defaultPresetSaveName(std::string(1000, 'n')).size(), 255u);
}

namespace {

// Each test gets a fresh mkdtemp folder under /tmp holding the folders last and configured and a
// one-byte plain file named file. TearDown removes it all.
class StartFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kvx7-start-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "last");
        fs::create_directories(root / "configured");
        std::ofstream(root / "file").put('x');
    }
    void TearDown() override
    {
        std::error_code ec;
        // A test may leave "locked" without write permission, so permissions are restored first to
        // let remove_all delete inside it. Error codes keep teardown from throwing.
        fs::permissions(root / "locked", fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    fs::path root;
};

} // namespace

// The first of lastUsed and configured that is an absolute path to an existing folder is returned
// as given, not normalised. Otherwise the fallback is created and returned. If the fallback cannot
// be created, or is relative or empty, the result is an empty path.
TEST_F(StartFolderTest, FirstExistingAbsoluteFolderWinsAndTheFallbackIsCreated)
{
    const fs::path last = root / "last", configured = root / "configured";
    const fs::path fallback = root / "home/.vst3/presets/Larkvane/KVX7";
    const std::string missing = (root / "gone").string(), file = (root / "file").string();
    const fs::path latin1 = root / "caf\xe9";
    fs::create_directory(latin1);
    struct Case {
        std::string lastUsed;
        fs::path configured;
        fs::path expected;
    } cases[] = {
        {last.string(), configured, last},
        {"", configured, configured},
        {missing, configured, configured},
        {file, configured, configured},
        {"last", configured, configured},      // relative
        {"\xff/bad", configured, configured},  // relative
        {latin1.string(), configured, latin1}, // Latin-1 bytes: file names are bytes
        {"", "configured", fallback},          // relative
        {"", root / "gone", fallback},
        {"", root / "file", fallback},
        {"", "", fallback},
        {last.string() + "/../last", "", last.string() + "/../last"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presetDialogStartFolder(c.lastUsed, c.configured, fallback), c.expected)
            << c.lastUsed << " | " << c.configured;
    }
    EXPECT_TRUE(fs::is_directory(fallback));

    // A fallback that cannot be made leaves the choice to the dialog.
    EXPECT_EQ(presetDialogStartFolder("", "", root / "file/sub"), fs::path());
    EXPECT_EQ(presetDialogStartFolder("", "", "relative/folder"), fs::path());
    EXPECT_EQ(presetDialogStartFolder("", "", ""), fs::path());
    // The superuser is not stopped by permission bits, so the locked case runs only for other
    // users.
    if (::geteuid() != 0) {
        fs::create_directories(root / "locked");
        fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(presetDialogStartFolder("", "", root / "locked/KVX7"), fs::path());
    }
}

// The folder is HOME plus .vst3/presets/Larkvane/KVX7. A relative HOME is not used, and the result
// must then be empty or absolute. HOME is restored afterwards so later tests see the original
// environment.
TEST(PresetStartFolder, UserPresetFolderIsUnderTheHomeFolder)
{
    const char* saved = std::getenv("HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("HOME", "/tmp/someone", 1);
    EXPECT_EQ(vst3UserPresetFolder(), fs::path("/tmp/someone/.vst3/presets/Larkvane/KVX7"));
    // Without a usable HOME the account's home folder is used.
    ::setenv("HOME", "relative", 1);
    const fs::path fromAccount = vst3UserPresetFolder();
    EXPECT_TRUE(fromAccount.empty() || fromAccount.is_absolute());
    if (saved)
        ::setenv("HOME", keep.c_str(), 1);
    else
        ::unsetenv("HOME");
}
