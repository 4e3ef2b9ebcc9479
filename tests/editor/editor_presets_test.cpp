// The editor's preset bar: arrows, menu, catalog selection, and the save and
// open dialogs against a fake file selector.
#include "editor_test_support.h"
#include "DialbenchControllerTestAccess.h"

#include "core/model/FactoryPresetTable.h"
#include "core/state/ClassIds.h"
#include "core/state/PresetFileWriter.h"
#include "editor/controls/ControlSupport.h"
#include "editor/EditorLayout.h"

#include "viewframework/CNewFileSelector.h"
#include "viewframework/COptionMenu.h"
#include "viewframework/CTextEdit.h"
#include "viewframework/CTextLabel.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>

using namespace EditorTest;
namespace fs = std::filesystem;
using VSTGUI::CFrame;
using VSTGUI::CNewFileSelector;

namespace {

// Font colour the name field takes after a failed save; the next successful save or load restores
// kTextColor.
const VSTGUI::CColor kWarning(236, 161, 115, 255);

// A dialog that the test finishes by hand.
class FakeSelector : public CNewFileSelector {
public:
    // Built only by the rig's factory. The test ends the dialog itself through choose, so no
    // dialog program ever runs.
    FakeSelector(CFrame* frame, Style style) : CNewFileSelector(frame, style) {}
    // An empty list with failed false is a cancel; an empty list with failed true is a dialog
    // program that refused its arguments or crashed.
    void choose(std::vector<std::string> files, bool failed = false) { finish(std::move(files), failed); }
    // Returned by startDialog; false stands for a dialog program that could not start, which the
    // editor reports as "File dialog failed".
    bool startResult = true;

private:
    bool startDialog() override { return startResult; }
    void stopDialog() override {}
    bool runDialogModal(std::vector<std::string>&) override { return false; }
};

using Bytes = std::vector<unsigned char>;

Bytes readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& p, const Bytes& b)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct PresetBarRig : EditorRig {
    void SetUp() override
    {
        // Every path a test touches lies under this private root, including the config and VST3
        // preset folders the editor looks up.
        root = privateHome.root();
        fs::create_directories(root / "presets");
        // Installed before EditorRig::SetUp opens the editor, so every dialog the editor asks for
        // comes from here. Returning nullptr is how "no dialog program" is simulated.
        CNewFileSelector::setFactory(
            [this](CFrame* frame, CNewFileSelector::Style style) -> CNewFileSelector* {
                if (!dialogAvailable) return nullptr;
                auto* selector = new FakeSelector(frame, style);
                selector->startResult = dialogStarts;
                // last holds a reference of its own, so the test can reach the dialog and finish
                // it after the editor or the rig has let go.
                last = VSTGUI::SharedPointer<FakeSelector>(selector);
                return selector;
            });
        EditorRig::SetUp();
        ASSERT_TRUE(openEditor());
    }
    void TearDown() override
    {
        // The editor goes first, then the rig's reference to the last dialog. Clearing the factory
        // keeps later tests from calling a lambda that captures this finished rig.
        EditorRig::TearDown();
        last = nullptr;
        CNewFileSelector::setFactory(nullptr);
    }

    VSTGUI::CTextEdit* nameField() const { return editor->presetNameView(); }
    VSTGUI::CTextLabel* status() const { return editor->presetStatusView(); }
    // Only ids below kNumAutomatable (59 in the arrays these tests write) are collected; the meter
    // ids above them are left out.
    std::vector<double> values() const
    {
        std::vector<double> v;
        for (int32_t id = 0; id < Larkvane::kNumAutomatable; ++id)
            v.push_back(controller->getParamNormalized(id));
        return v;
    }
    void expectStrings(const std::string& name, const std::string& folder, const std::string& path)
    {
        EXPECT_EQ(controller->getPresetName(), name);
        EXPECT_EQ(controller->getPresetFolder(), folder);
        EXPECT_EQ(controller->getPresetPath(), path);
    }
    // Opens the dialog and answers it with `files` (none and `failed`: the
    // dialog program failed).
    void answer(bool save, std::vector<std::string> files, bool failed = false)
    {
        // Cleared first, so the assertions below prove this call created a new dialog rather than
        // finding the previous one.
        last = nullptr;
        editor->showPresetFileDialog(save);
        ASSERT_TRUE(last);
        ASSERT_TRUE(last->isRunning());
        last->choose(std::move(files), failed);
    }
    // Writes the user-preset folder setting; the save test shows it is ignored until the folder
    // itself exists.
    void writeConfiguredFolder(const fs::path& folder)
    {
        fs::create_directories(root / "config/Larkvane/KVX7");
        std::ofstream(root / "config/Larkvane/KVX7/KVX7.conf")
            << "[PluginUI]\nuserpresetpath = " << folder.string() << "\n";
    }

    fs::path root;
    bool dialogAvailable = true;
    bool dialogStarts = true;
    VSTGUI::SharedPointer<FakeSelector> last;
};

} // namespace

TEST_F(PresetBarRig, ArrowsStepThroughTheFactoryPresetsAndTheViewsFollow)
{
    ASSERT_TRUE(controller->loadFactoryPreset(11));
    status()->setText("old");
    editor->stepPreset(+1);
    EXPECT_EQ(controller->getPresetPath(), Larkvane::FactoryPresetTable[12].relativePath);
    // Names number presets within their category of four: row 12 starts the fourth category, hence
    // "01".
    EXPECT_EQ(nameField()->getText(), "01 Guitar Console Push");
    EXPECT_EQ(status()->getText(), "");
    // Every knob follows the preset.
    for (int32_t id : {1, 2, 3, 7, 20}) {
        ASSERT_NE(editor->controlOf(id), nullptr);
        EXPECT_FLOAT_EQ(editor->controlOf(id)->getValue(),
                        static_cast<float>(Larkvane::FactoryPresetTable[12].values[id]));
    }

    struct Case {
        int32_t from, direction, expected;
    } cases[] = {{11, -1, 10}, {31, +1, 0}, {0, -1, 31}, {-1, +1, 0}, {-1, -1, 31}};
    for (const Case& c : cases) {
        if (c.from >= 0)
            ASSERT_TRUE(controller->loadFactoryPreset(c.from));
        else
            Larkvane::DialbenchControllerTestAccess::presetPath(*controller) = "/home/me/My Bass.vstpreset";
        editor->stepPreset(c.direction);
        EXPECT_EQ(controller->getPresetPath(), Larkvane::FactoryPresetTable[c.expected].relativePath)
            << c.from << " by " << c.direction;
    }

    // The whole cycle visits every preset once.
    ASSERT_TRUE(controller->loadFactoryPreset(0));
    // 32 steps from row 0 reach rows 1..31 and end on row 0 again, which i % 32 expresses.
    for (int32_t i = 1; i <= 32; ++i) {
        editor->stepPreset(+1);
        EXPECT_EQ(nameField()->getText(), Larkvane::FactoryPresetTable[i % 32].name);
    }
}

TEST_F(PresetBarRig, MenuListsEightCategoriesOfFourWithTheCurrentPresetChecked)
{
    ASSERT_TRUE(controller->loadFactoryPreset(11));
    editor->showPresetMenu();
    VSTGUI::COptionMenu* menu = editor->presetMenuView();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isPopupOpen());
    // Load, Save As, a separator and eight category submenus make 11 entries. Each category's
    // title is taken from the first row of its group of four (s * 4).
    ASSERT_EQ(menu->getNbEntries(), 11);
    EXPECT_EQ(menu->getEntry(0)->getTitle(), "Load");
    EXPECT_EQ(menu->getEntry(0)->getTag(), Larkvane::kMenuItemLoad);
    EXPECT_EQ(menu->getEntry(1)->getTitle(), "Save As");
    EXPECT_EQ(menu->getEntry(1)->getTag(), Larkvane::kMenuItemSaveAs);
    EXPECT_TRUE(menu->getEntry(2)->isSeparator());
    int32_t tag = 0, checked = 0;
    for (int32_t s = 0; s < 8; ++s) {
        VSTGUI::CMenuItem* category = menu->getEntry(3 + s);
        EXPECT_EQ(category->getTitle(), Larkvane::FactoryPresetTable[s * 4].category);
        VSTGUI::COptionMenu* sub = category->getSubmenu();
        ASSERT_NE(sub, nullptr);
        ASSERT_EQ(sub->getNbEntries(), 4);
        // Submenus list rows in table order, so the running tag equals the table index 0..31 and
        // exactly one item, row 11, is checked.
        for (int32_t i = 0; i < 4; ++i, ++tag) {
            VSTGUI::CMenuItem* item = sub->getEntry(i);
            EXPECT_EQ(item->getTitle(), Larkvane::FactoryPresetTable[tag].name);
            EXPECT_EQ(item->getTag(), tag);
            EXPECT_TRUE(item->isEnabled());
            EXPECT_EQ(item->isChecked(), tag == 11);
            checked += item->isChecked();
        }
    }
    EXPECT_EQ(checked, 1);
}

TEST_F(PresetBarRig, SelectingOutsideTheCatalogChangesNothing)
{
    nameField()->setText("kept");
    status()->setText("kept");
    const std::vector<double> before = values();
    const size_t events = handler.events.size();
    // Four indices outside 0..31 with no catalog given, then index 0 of an empty catalog. None of
    // them may change values, handler events, the name field, the status or the path.
    for (int32_t index : {-1, 32, 1000, -1000}) editor->selectCatalogPreset(index, nullptr);
    MultiBand::PresetCatalog empty;
    editor->selectCatalogPreset(0, &empty);
    EXPECT_EQ(values(), before);
    EXPECT_EQ(handler.events.size(), events);
    EXPECT_EQ(nameField()->getText(), "kept");
    EXPECT_EQ(status()->getText(), "kept");
    EXPECT_TRUE(controller->getPresetPath().empty());

    // A closed editor has no catalog at all.
    editor->close();
    // Closed, the editor has no catalog to fall back on, so index 0 also changes nothing.
    editor->selectCatalogPreset(0, nullptr);
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(controller->getPresetPath().empty());
}

TEST_F(PresetBarRig, CatalogEntriesLoadWhatTheySayNotATableRow)
{
    // Values cycle 0, 0.2, 0.4, 0.6, 0.8 across the 59 automatable parameters.
    double saved[59];
    for (int i = 0; i < 59; ++i) saved[i] = (i % 5) / 5.0;
    const fs::path file = root / "presets/Mine.vstpreset";
    ASSERT_TRUE(Larkvane::writePresetFile(file, saved));

    MultiBand::PresetCatalog catalog;
    // Index 0 is a user file, not factory row 0. The third entry has a meaningless path "x" but
    // row 30, and loads row 30.
    catalog.entries.push_back({file, "User", "Mine", -1});
    catalog.entries.push_back({root / "presets/missing.vstpreset", "User", "Missing", -1});
    catalog.entries.push_back({"x", "Factory", "Row 30", 30});

    editor->selectCatalogPreset(0, &catalog);
    EXPECT_EQ(values(), std::vector<double>(saved, saved + 59));
    // The name comes from the file stem and the folder is the file's parent directory.
    expectStrings("Mine", (root / "presets").string(), file.string());
    EXPECT_EQ(nameField()->getText(), "Mine");

    // A missing file reports "Preset unavailable" and leaves the name at "Mine".
    editor->selectCatalogPreset(1, &catalog);
    EXPECT_EQ(status()->getText(), "Preset unavailable");
    EXPECT_EQ(controller->getPresetName(), "Mine");

    editor->selectCatalogPreset(2, &catalog);
    EXPECT_EQ(controller->getPresetName(), Larkvane::FactoryPresetTable[30].name);
    EXPECT_EQ(status()->getText(), "");
}

TEST_F(PresetBarRig, SaveDialogProposesACleanNameAndStartsInTheFirstUsableFolder)
{
    // An empty answer is a cancel; these calls only inspect how the dialog was set up.
    answer(true, {});
    EXPECT_EQ(last->getStyle(), CNewFileSelector::kSelectSaveFile);
    EXPECT_EQ(last->getTitle(), "Save KVX7 preset");
    EXPECT_EQ(last->getDefaultSaveName(), "KVX7.vstpreset");
    ASSERT_NE(last->getDefaultExtension(), nullptr);
    EXPECT_STREQ(last->getDefaultExtension()->getExtension(), "vstpreset");
    EXPECT_STREQ(last->getDefaultExtension()->getDescription(), "KVX7 preset");
    ASSERT_EQ(last->getFileExtensions().size(), 1u);
    // Nothing configured and nothing used yet: the VST3 user-preset folder, made on the way.
    const fs::path vst3Folder = root / "home/.vst3/presets/Larkvane/KVX7";
    EXPECT_EQ(last->getInitialDirectory(), vst3Folder.string());
    EXPECT_TRUE(fs::is_directory(vst3Folder));

    ASSERT_TRUE(controller->loadFactoryPreset(0));
    answer(true, {});
    EXPECT_EQ(last->getDefaultSaveName(), "01 Concrete Punch.vstpreset");
    // A name restored from a host's state is cleaned before it is proposed.
    Larkvane::DialbenchControllerTestAccess::presetName(*controller) = "../..\\evil:name. ";
    answer(true, {});
    EXPECT_EQ(last->getDefaultSaveName(), "....evilname.vstpreset");

    // The configured folder comes next, once it exists.
    writeConfiguredFolder(root / "configured");
    // The configured folder doesn't exist yet, so the VST3 folder is still offered; once it is
    // created it takes over.
    answer(false, {});
    EXPECT_EQ(last->getStyle(), CNewFileSelector::kSelectFile);
    EXPECT_EQ(last->getInitialDirectory(), vst3Folder.string());
    fs::create_directories(root / "configured");
    answer(false, {});
    EXPECT_EQ(last->getInitialDirectory(), (root / "configured").string());

    // The folder last used comes first; a stale or relative one is skipped.
    Larkvane::DialbenchControllerTestAccess::presetFolder(*controller) = (root / "presets").string();
    answer(true, {});
    EXPECT_EQ(last->getInitialDirectory(), (root / "presets").string());
    for (const std::string stale : {(root / "gone").string(), std::string("presets")}) {
        Larkvane::DialbenchControllerTestAccess::presetFolder(*controller) = stale;
        answer(true, {});
        EXPECT_EQ(last->getInitialDirectory(), (root / "configured").string()) << stale;
    }
}

TEST_F(PresetBarRig, UnavailableFailedOrCancelledDialogChangesNothingElse)
{
    // With no dialog at all, both save and open put "DIALOG UNAVAILABLE" in the name field and the
    // install hint in the status.
    dialogAvailable = false;
    for (bool save : {true, false}) {
        nameField()->setText("My Name");
        status()->setText("kept");
        editor->showPresetFileDialog(save);
        EXPECT_EQ(nameField()->getText(), "DIALOG UNAVAILABLE");
        EXPECT_EQ(status()->getText(), "install zenity or kdialog");
    }
    // A dialog program that fails to start counts as unavailable too.
    dialogAvailable = true;
    dialogStarts = false;
    nameField()->setText("My Name");
    editor->showPresetFileDialog(true);
    EXPECT_EQ(nameField()->getText(), "DIALOG UNAVAILABLE");
    EXPECT_EQ(status()->getText(), "File dialog failed");

    dialogStarts = true;
    nameField()->setText("My Name");
    const std::vector<double> before = values();
    // A dialog that refused its arguments or crashed says so; a cancel is quiet.
    for (bool save : {true, false}) {
        status()->setText("kept");
        // failed = true: the status says so, for both save and open.
        answer(save, {}, true);
        EXPECT_EQ(status()->getText(), "File dialog failed") << save;
    }
    status()->setText("kept");
    // Cancels leave the name field, the status, the values and the three strings untouched, and
    // write no file.
    for (bool save : {true, false}) answer(save, {});
    EXPECT_EQ(nameField()->getText(), "My Name");
    EXPECT_EQ(status()->getText(), "kept");
    EXPECT_EQ(values(), before);
    expectStrings("", "", "");
    EXPECT_TRUE(fs::is_empty(root / "presets"));
}

TEST_F(PresetBarRig, SaveShowsTheOutcomeAndAFailedSaveKeepsTheOldFileAndStrings)
{
    ASSERT_TRUE(controller->loadFactoryPreset(5));
    const fs::path target = root / "presets/Lead Fizz.vstpreset";
    answer(true, {target.string()});
    ASSERT_TRUE(fs::exists(target));
    // A saved preset is 560 bytes, the same size the damaged-file test expects of a good image.
    EXPECT_EQ(fs::file_size(target), 560u);
    expectStrings("Lead Fizz", (root / "presets").string(), target.string());
    EXPECT_EQ(nameField()->getText(), "Lead Fizz");
    EXPECT_EQ(nameField()->getFontColor(), Larkvane::toColor(Larkvane::kTextColor));
    EXPECT_EQ(status()->getText(), "");

    // A user file is not in the catalog: the arrows start again at an end.
    editor->stepPreset(+1);
    EXPECT_EQ(controller->getPresetName(), Larkvane::FactoryPresetTable[0].name);
    answer(true, {target.string()});
    const Bytes saved = readAll(target);

    ASSERT_TRUE(controller->loadFactoryPreset(9));
    const std::string name = controller->getPresetName(), path = controller->getPresetPath(),
                      folder = controller->getPresetFolder();
    // A target in a missing folder and a target that is an existing directory both fail. The
    // strings keep the state from preset 9, and the name field turns the warning colour.
    for (const fs::path bad : {root / "no-such-folder/x.vstpreset", root / "presets"}) {
        answer(true, {bad.string()});
        EXPECT_EQ(status()->getText(), "Save failed") << bad;
        EXPECT_EQ(nameField()->getFontColor(), kWarning);
        expectStrings(name, folder, path);
    }
    // The failed saves must not touch the file saved earlier: its bytes are compared whole.
    EXPECT_EQ(readAll(target), saved);

    // The warning colour lasts until the next successful save or load.
    answer(true, {target.string()});
    EXPECT_EQ(nameField()->getFontColor(), Larkvane::toColor(Larkvane::kTextColor));
    answer(true, {(root / "missing/x.vstpreset").string()});
    EXPECT_EQ(nameField()->getFontColor(), kWarning);
    answer(false, {target.string()});
    EXPECT_EQ(nameField()->getFontColor(), Larkvane::toColor(Larkvane::kTextColor));
    EXPECT_EQ(status()->getText(), "");
}

TEST_F(PresetBarRig, ADialogThatReturnsAfterTheEditorClosedDoesNothing)
{
    double v[59];
    for (int i = 0; i < 59; ++i) v[i] = 0.25;
    const fs::path existing = root / "presets/Existing.vstpreset";
    ASSERT_TRUE(Larkvane::writePresetFile(existing, v));
    const fs::path target = root / "presets/Late.vstpreset";
    const std::vector<double> before = values();

    // For each pairing, a dialog opened before close is answered either while the editor stays
    // closed or after a new open; either way no file is written and no state changes. Without
    // reopen, the editor is opened at the end so the next round can show a dialog.
    for (bool reopen : {false, true}) {
        for (bool save : {true, false}) {
            editor->showPresetFileDialog(save);
            VSTGUI::SharedPointer<FakeSelector> pending = last;
            ASSERT_TRUE(pending);
            editor->close();
            if (reopen) ASSERT_TRUE(openEditor());
            pending->choose({save ? target.string() : existing.string()});
            EXPECT_FALSE(fs::exists(target));
            EXPECT_EQ(values(), before);
            expectStrings("", "", "");
            if (!reopen) ASSERT_TRUE(openEditor());
        }
    }

    // The dialog keeps the editor alive while it is up, even when the host lets go.
    editor->showPresetFileDialog(true);
    VSTGUI::SharedPointer<FakeSelector> pending = last;
    last = nullptr;
    editor->close();
    // Drops the rig's own reference to the editor, so only the pending dialog still holds it when
    // choose runs.
    editor = nullptr;
    pending->choose({target.string()});
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(PresetBarRig, OpeningRefusesEveryDamagedFileAndAppliesNothing)
{
    double v[59];
    // Values (i + 1) / 64 lie inside (0, 1) and differ from every factory preset.
    for (int i = 0; i < 59; ++i) v[i] = (i + 1) / 64.0;
    const fs::path good = root / "presets/Good.vstpreset";
    ASSERT_TRUE(Larkvane::writePresetFile(good, v));
    const Bytes image = readAll(good);
    ASSERT_EQ(image.size(), 560u);

    // Writes an 8-byte integer in host byte order at the given offset.
    auto store64 = [](Bytes& b, size_t at, int64_t value) { std::memcpy(b.data() + at, &value, 8); };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"cut short", [](Bytes& b) { b.resize(300); }},
        {"not a preset file", [](Bytes& b) { std::memcpy(b.data(), "RIFF", 4); }},
        {"another plug-in's class",
         [](Bytes& b) {
             char text[33];
             Larkvane::ControllerUID.toString(text);
             // Writes the controller's class id, 32 characters without the terminating null, over
             // bytes 8..39, so the file names a class other than the one the editor accepts.
             std::memcpy(b.data() + 8, text, 32);
         }},
        {"chunk offset past the end", [&](Bytes& b) { store64(b, 544, 100000); }},
        {"chunk size past the end", [&](Bytes& b) { store64(b, 552, 600); }},
        {"no component chunk", [](Bytes& b) { std::memcpy(b.data() + 540, "Cont", 4); }},
        {"wrong state magic", [](Bytes& b) { b[48] ^= 0xff; }},
        {"value out of range",
         [](Bytes& b) {
             const double big = 2.0;
             // Offset 60 + 8 * 3 = 84 is the fourth stored value, here set to 2.0, outside the
             // normalized range.
             std::memcpy(b.data() + 60 + 8 * 3, &big, 8);
         }},
    };

    // A factory preset leaves the folder empty, which is why the strings below are checked against
    // an empty folder.
    ASSERT_TRUE(controller->loadFactoryPreset(3));
    const std::vector<double> before = values();
    const std::string name = controller->getPresetName(), path = controller->getPresetPath();
    const std::string shown = nameField()->getText();
    const size_t events = handler.events.size();
    const fs::path bad = root / "presets/Bad.vstpreset";
    for (const Case& c : cases) {
        Bytes damaged = image;
        c.damage(damaged);
        writeAll(bad, damaged);
        // Cleared each round, so every "Preset unavailable" comes from that round's open.
        status()->setText("");
        answer(false, {bad.string()});
        EXPECT_EQ(status()->getText(), "Preset unavailable") << c.what;
    }
    // A directory and a missing file are refused the same way.
    for (const fs::path other : {root / "presets", root / "presets/none.vstpreset"}) {
        answer(false, {other.string()});
        EXPECT_EQ(status()->getText(), "Preset unavailable") << other;
    }
    EXPECT_EQ(values(), before);
    EXPECT_EQ(handler.events.size(), events);
    expectStrings(name, "", path);
    EXPECT_EQ(nameField()->getText(), shown);

    // The good file applies as one edit per parameter and names the preset.
    answer(false, {good.string()});
    EXPECT_EQ(values(), std::vector<double>(v, v + 59));
    // Applying the good file records three handler events per parameter: 3 * 59 = 177.
    EXPECT_EQ(handler.events.size() - events, 3u * 59u);
    expectStrings("Good", (root / "presets").string(), good.string());
    EXPECT_EQ(nameField()->getText(), "Good");
    EXPECT_EQ(status()->getText(), "");
    EXPECT_FLOAT_EQ(editor->controlOf(1)->getValue(), static_cast<float>(v[1]));
}
