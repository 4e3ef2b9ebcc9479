/*
 * Tests the preference file used by the editor. Its location comes from XDG_CONFIG_HOME or HOME.
 * The view size is stored as a percent under [Graphics] SizePercent and read back as an index. The
 * user preset folder comes from [PluginUI] userpresetpath. Saving keeps every other line and
 * survives a killed saver. TemporaryHome gives each test a fresh root, and conf() is the
 * preference file it points to.
 */
#include "editor/prefs/IniDocument.h"
#include "editor/prefs/IniReader.h"
#include "editor/prefs/PreferenceFile.h"
#include "editor/EditorLayout.h"
#include "killed_saver_support.h"
#include "temporary_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace Larkvane;

namespace {

// $XDG_CONFIG_HOME and $HOME in a fresh folder of the test's own.
class PreferenceFileTest : public ::testing::Test {
protected:
    // Creates the parent folders first, so a file can be placed before any save has made the
    // folder.
    static void write(const fs::path& p, const std::string& bytes)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string readAll(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path conf() const { return home.preferenceFile(); }

    TemporaryHome home;
    const fs::path folder = home.root();
};

// An XDG value is used only when it is absolute, and a trailing slash makes no difference. An
// empty, unset or relative value falls back to HOME/.config. With no absolute folder at all, the
// path is empty.
TEST_F(PreferenceFileTest, FolderFromTheEnvironment)
{
    const struct {
        const char* xdg; // null: unset
        const char* home;
        std::string file;
    } cases[] = {
        {"/x/cfg", "/h", "/x/cfg/Larkvane/KVX7/KVX7.conf"},
        {"/x/cfg/", "/h", "/x/cfg/Larkvane/KVX7/KVX7.conf"},
        {"", "/h", "/h/.config/Larkvane/KVX7/KVX7.conf"},
        {nullptr, "/h", "/h/.config/Larkvane/KVX7/KVX7.conf"},
        {"relative/cfg", "/h", "/h/.config/Larkvane/KVX7/KVX7.conf"},
        {nullptr, nullptr, ""},
        {"relative", "also-relative", ""},
    };
    for (const auto& c : cases) {
        // The third argument 1 makes setenv overwrite a value left by the previous case.
        c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        // lexically_normal lets "/x/cfg/" and "/x/cfg" give equal paths.
        EXPECT_EQ(preferenceFilePath().lexically_normal(), fs::path(c.file).lexically_normal())
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
        // The data folder is empty exactly when no preference file path can be formed.
        EXPECT_EQ(dataFolderPath().empty(), c.file.empty());
    }
    // Without a folder nothing is saved and the defaults hold.
    int32_t index = 3;
    // The last case left both variables relative, so no path exists. Saving fails, loading gives
    // kDefaultSizeIndex, and no preset folder is found.
    EXPECT_FALSE(saveViewSizePreference(index));
    EXPECT_EQ(loadViewSizeIndex(), kDefaultSizeIndex);
    EXPECT_TRUE(userPresetPath().empty());
}

TEST_F(PreferenceFileTest, EverySizeIsSavedAndReadBack)
{
    EXPECT_EQ(loadViewSizeIndex(), 1) << "no file gives 100 %";
    // Each index is saved and read back, and the file stores the percent from kViewSizePercents
    // rather than the index.
    for (int32_t index = 0; index < kViewSizeCount; ++index) {
        ASSERT_TRUE(saveViewSizePreference(index)) << index;
        EXPECT_EQ(loadViewSizeIndex(), index);
        IniDocument document;
        ASSERT_TRUE(loadIniFile(conf().string(), document));
        EXPECT_EQ(*document.value("Graphics", "SizePercent"), std::to_string(kViewSizePercents[index]));
    }
    // After the loop the file holds one key with the last percent, so each save rewrote the key
    // instead of appending one.
    EXPECT_EQ(readAll(conf()), "[Graphics]\nSizePercent=200\n");
    // Indices 6 and -1 are out of range, so they are refused and leave the file unchanged.
    for (int32_t bad : {6, -1}) {
        EXPECT_FALSE(saveViewSizePreference(bad));
        EXPECT_EQ(readAll(conf()), "[Graphics]\nSizePercent=200\n");
    }
    // Index 0 is 75 % and index 4 is 175 % of 1200 × 940. That gives 1200 × 0.75 = 900 and 940 ×
    // 0.75 = 705, then 1200 × 1.75 = 2100 and 940 × 1.75 = 1645.
    EXPECT_EQ(scaledWidth(kViewSizePercents[0]), 900);
    EXPECT_EQ(scaledHeight(kViewSizePercents[0]), 705);
    EXPECT_EQ(scaledWidth(kViewSizePercents[4]), 2100);
    EXPECT_EQ(scaledHeight(kViewSizePercents[4]), 1645);
}

// Names match in any case, and digits followed by other text still count ("150abc" gives 3).
// Several values fall back to index 1: a percent not in the list (110), zero, a negative number,
// an empty value, an overflowing number, the key in another section, or the key before any
// section.
TEST_F(PreferenceFileTest, StoredSizeValues)
{
    const struct {
        const char* file;
        int32_t index;
    } cases[] = {
        {"[Graphics]\nSizePercent=150\n", 3},    {"[ graphics ]\r\nsizepercent = 175\r\n", 4},
        {"[Graphics]\nSizePercent=150abc\n", 3}, {"[Graphics]\nSizePercent=110\n", 1},
        {"[Graphics]\nSizePercent=0\n", 1},      {"[Graphics]\nSizePercent=-75\n", 1},
        {"[Graphics]\nSizePercent=\n", 1},       {"[Graphics]\nSizePercent=99999999999999999999075\n", 1},
        {"[Other]\nSizePercent=150\n", 1},       {"SizePercent=150\n", 1},
    };
    for (const auto& c : cases) {
        write(conf(), c.file);
        EXPECT_EQ(loadViewSizeIndex(), c.index) << c.file;
    }
}

// Surrounding blanks are trimmed and valid UTF-8 is kept as-is. A malformed byte sequence, a
// missing key or the key in the wrong section gives an empty path.
TEST_F(PreferenceFileTest, UserPresetFolder)
{
    const struct {
        std::string file;
        std::string path;
    } cases[] = {
        {"[PluginUI]\nuserpresetpath = /home/u/My Presets\n", "/home/u/My Presets"},
        {"[ pluginui ]\nUserPresetPath=/p\xC3\xA9\n", "/p\xC3\xA9"},
        {"[PluginUI]\nuserpresetpath=/bad\xC3\n", ""},
        {"[PluginUI]\nuserpresetpath=/bad\xED\xA0\x80\n", ""},
        {"[PluginUI]\nother=/x\n", ""},
        {"[Graphics]\nuserpresetpath=/x\n", ""},
    };
    for (const auto& c : cases) {
        write(conf(), c.file);
        EXPECT_EQ(userPresetPath().string(), c.path) << c.file;
    }
    // With no file at all, there is no preset folder.
    fs::remove(conf());
    EXPECT_TRUE(userPresetPath().empty());
}

TEST_F(PreferenceFileTest, SavingKeepsTheRestAndRefusesWhenBlocked)
{
    const std::string other =
        "; user notes\n[PluginUI]\nuserpresetpath=/home/u/presets\n[Graphics]\nTheme=dark\n";
    write(conf(), other);
    // Index 2 is written as 125, appended after Theme within the existing [Graphics] section.
    int32_t index = 2;
    ASSERT_TRUE(saveViewSizePreference(index));
    EXPECT_EQ(readAll(conf()),
              "; user "
              "notes\n[PluginUI]\nuserpresetpath=/home/u/presets\n[Graphics]\nTheme=dark\nSizePercent=125\n");
    EXPECT_EQ(userPresetPath(), fs::path("/home/u/presets"));

    // A file where the folder should be: nothing can be saved.
    fs::remove_all(folder / "config");
    write(folder / "config" / "Larkvane", "not a folder");
    EXPECT_FALSE(saveViewSizePreference(index));
    EXPECT_EQ(readAll(folder / "config" / "Larkvane"), "not a folder");
    EXPECT_EQ(loadViewSizeIndex(), 1);
}

// A saver killed at any instant leaves the preference file whole: the old
// size or the new one, and the user's other lines byte for byte. The next
// save clears what the kills left once it is old enough, and keeps the
// file's mode.
TEST_F(PreferenceFileTest, KilledSaverNeverLeavesPartialFileNorStaleTemporaries)
{
    // head and tail surround the value. They must survive every killed save byte for byte, CRLF
    // endings included.
    const std::string head =
        "; keep me\r\n[PluginUI]\r\nuserpresetpath=/home/u/presets\r\n[Graphics]\r\nSizePercent=";
    const std::string tail = "\r\nTheme=dark\r\n";
    write(conf(), head + "75" + tail);
    ASSERT_EQ(::chmod(conf().c_str(), 0600), 0);

    killtest::killDuringSaves(
        100, 99,
        [](uint64_t i) {
            // Odd rounds save index 5 (200) and even rounds index 0 (75), so a whole file can only
            // hold one of those two values.
            int32_t index = (i & 1) ? 5 : 0;
            saveViewSizePreference(index);
        },
        [&](int round) {
            // Checked after each killed round: anything but the exact old or new text means a
            // partial write.
            const std::string now = readAll(conf());
            ASSERT_TRUE(now == head + "75" + tail || now == head + "200" + tail)
                << "round " << round << ": " << now;
        });
    const fs::path folder = conf().parent_path();
    // Leftover temporary files show that kills landed in the middle of saves.
    ASSERT_FALSE(killtest::temporaryFilesIn(folder).empty());

    // Ages the leftover temporary files so that the next save treats them as old enough to clear.
    killtest::ageTemporaryFiles(folder, 61);
    int32_t index = 2;
    ASSERT_TRUE(saveViewSizePreference(index));
    EXPECT_TRUE(killtest::temporaryFilesIn(folder).empty());
    EXPECT_EQ(readAll(conf()), head + "125" + tail);
    // The save that replaces the file keeps the 0600 mode set before the kills.
    EXPECT_EQ(fs::status(conf()).permissions(), fs::perms(0600));
}

} // namespace
