// The preset bar of the editor: the catalog, the arrows, the preset menu and
// the save and open dialogs.
#include "editor/DialbenchEditor.h"

#include "core/DialbenchController.h"
#include "editor/controls/ControlSupport.h"
#include "editor/prefs/PreferenceFile.h"
#include "editor/presets/PresetFileName.h"
#include "editor/presets/PresetMenuModel.h"
#include "editor/presets/PresetStartFolder.h"

#include "viewframework/CFrame.h"
#include "viewframework/CNewFileSelector.h"
#include "viewframework/COptionMenu.h"
#include "viewframework/CTextEdit.h"
#include "viewframework/CTextLabel.h"

#include <filesystem>
#include <string>

using namespace VSTGUI;
using namespace Larkvane;
using Steinberg::int32;

namespace {

// The name field's text colour after a save that failed.
constexpr Rgba kSaveFailedColor{236, 161, 115, 255};

// Status line texts when the file dialog cannot serve.
constexpr const char* kDialogMissingText = "install zenity or kdialog";
constexpr const char* kDialogFailedText = "File dialog failed";

// Builds the option-menu form of the menu model into `menu`. Submenus are
// owned by the item they hang from.
void fillOptionMenu(COptionMenu* menu, const std::vector<MultiBand::PresetMenuNode>& nodes)
{
    using Kind = MultiBand::PresetMenuNode::Kind;
    for (const MultiBand::PresetMenuNode& node : nodes) {
        switch (node.kind) {
        case Kind::kSeparator: menu->addSeparator(); break;
        case Kind::kSubmenu: {
            auto* submenu =
                new COptionMenu(CRect(), nullptr, -1, nullptr, nullptr, COptionMenu::kMultipleCheckStyle);
            fillOptionMenu(submenu, node.children);
            menu->addEntry(submenu, node.title);
            submenu->forget();
            break;
        }
        case Kind::kItem: {
            int32 flags = CMenuItem::kNoFlags;
            if (node.checked) flags |= CMenuItem::kChecked;
            if (!node.enabled) flags |= CMenuItem::kDisabled;
            menu->addEntry(new CMenuItem(node.title, node.tag, nullptr, flags));
            break;
        }
        }
    }
}

} // namespace

void DialbenchEditor::buildBuiltInCatalog(int32)
{
    if (currentScanResult) return;
    currentScanResult = MultiBand::makeBuiltInScanResult();
}

void DialbenchEditor::selectCatalogPreset(int32 index, MultiBand::PresetCatalog* catalog)
{
    if (catalog == nullptr) catalog = currentScanResult ? currentScanResult->catalog.get() : nullptr;
    if (catalog == nullptr || index < 0 || index >= catalog->size()) return;
    DialbenchController* controller = dialbenchController();
    if (controller == nullptr) return;

    // The entry says what to load: a factory row, or a preset file.
    const MultiBand::PresetEntry& entry = catalog->entries[static_cast<size_t>(index)];
    const bool ok = entry.factoryRow >= 0 ? controller->loadFactoryPreset(entry.factoryRow)
                                          : controller->loadUserPreset(entry.path.c_str());
    if (!isOpen) return;
    if (ok && presetNameField != nullptr) {
        presetNameField->setText(controller->getPresetName());
        presetNameField->setFontColor(toColor(kTextColor));
    }
    if (presetStatusLabel != nullptr) presetStatusLabel->setText(ok ? "" : "Preset unavailable");
}

void DialbenchEditor::stepPreset(int32 direction)
{
    // A name edit in progress ends before the preset changes.
    if (frame != nullptr) frame->setFocusView(nullptr);
    pollPresetScan();
    DialbenchController* controller = dialbenchController();
    const MultiBand::PresetCatalog* catalog = currentScanResult ? currentScanResult->catalog.get() : nullptr;
    if (catalog != nullptr && catalog->size() > 0 && controller != nullptr) {
        const int32 current = catalog->findPresetIndex(controller->getPresetPath());
        selectCatalogPreset(MultiBand::stepPresetIndex(current, catalog->size(), direction), nullptr);
        return;
    }
    if (presetStatusLabel != nullptr) {
        const bool scanning = !currentScanResult || currentScanResult->scanning;
        presetStatusLabel->setText(scanning ? "Scanning presets..." : "No presets in folder");
    }
}

void DialbenchEditor::showPresetMenu()
{
    if (presetMenu == nullptr || frame == nullptr) return;
    frame->setFocusView(nullptr);
    pollPresetScan();
    // Menu indices refer to this result's catalog, whatever replaces the
    // current result while the menu is up.
    menuScanResult = currentScanResult;
    const MultiBand::PresetCatalog empty;
    const MultiBand::PresetCatalog& catalog = menuScanResult ? *menuScanResult->catalog : empty;
    DialbenchController* controller = dialbenchController();
    const int32 current = controller != nullptr ? catalog.findPresetIndex(controller->getPresetPath()) : -1;

    presetMenu->removeAllEntry();
    fillOptionMenu(presetMenu, MultiBand::buildPresetMenu(catalog, current, !userPresetFolder.empty()));
    presetMenu->popup();
}

void DialbenchEditor::pollPresetScan()
{
    std::shared_ptr<MultiBand::PresetScanResult> adopted =
        MultiBand::resultToAdopt(presetScanner, requestedScanGeneration, currentScanResult);
    if (!adopted) return;
    currentScanResult = adopted;
    if (presetStatusLabel != nullptr) presetStatusLabel->setText(MultiBand::presetScanStatusText(*adopted));
}

void DialbenchEditor::showPresetFileDialog(bool save)
{
    DialbenchController* controller = dialbenchController();
    if (frame == nullptr || !isOpen || controller == nullptr) return;
    // A name edit in progress ends first, so a saved file carries the new name.
    frame->setFocusView(nullptr);

    SharedPointer<CNewFileSelector> selector(
        CNewFileSelector::create(frame,
                                 save ? CNewFileSelector::kSelectSaveFile : CNewFileSelector::kSelectFile),
        false);
    if (!selector) {
        // Neither zenity nor kdialog is installed: say what would help.
        if (presetNameField != nullptr) presetNameField->setText("DIALOG UNAVAILABLE");
        if (presetStatusLabel != nullptr) presetStatusLabel->setText(kDialogMissingText);
        return;
    }
    const CFileExtension presetType("KVX7 preset", "vstpreset");
    selector->addFileExtension(presetType);
    selector->setDefaultExtension(presetType);
    selector->setTitle(save ? "Save KVX7 preset" : "Open KVX7 preset");
    const std::filesystem::path start =
        presetDialogStartFolder(controller->getPresetFolder(), userPresetPath(), vst3UserPresetFolder());
    selector->setInitialDirectory(start.string());
    if (save) selector->setDefaultSaveName(defaultPresetSaveName(controller->getPresetName()));

    // The dialog runs while the host's window keeps working. The editor and
    // the frame the dialog was opened on are kept alive until it returns; a
    // result that arrives after the editor closed (or opened a new frame) is
    // dropped.
    Steinberg::IPtr<DialbenchEditor> self(this);
    SharedPointer<CFrame> dialogFrame(frame);
    const bool started = selector->run([self, dialogFrame, save](CNewFileSelector* done) {
        DialbenchEditor* editor = self.get();
        if (done == nullptr || !editor->isOpen || editor->frame != dialogFrame.get()) return;
        if (done->getNumSelectedFiles() < 1) {
            // A cancel changes nothing; a dialog that failed says so.
            if (done->hasFailed() && editor->presetStatusLabel != nullptr)
                editor->presetStatusLabel->setText(kDialogFailedText);
            return;
        }
        DialbenchController* controller = editor->dialbenchController();
        if (controller == nullptr) return;
        const char* chosen = done->getSelectedFile(0);
        if (chosen == nullptr || *chosen == 0) return;
        const std::string path(chosen);
        const bool ok =
            save ? controller->saveUserPreset(path.c_str()) : controller->loadUserPreset(path.c_str());
        // A refused file or a failed save changed nothing in the controller.
        if (editor->presetNameField != nullptr) {
            if (ok) editor->presetNameField->setText(controller->getPresetName());
            if (ok || save)
                editor->presetNameField->setFontColor(toColor(ok ? kTextColor : kSaveFailedColor));
        }
        if (editor->presetStatusLabel != nullptr)
            editor->presetStatusLabel->setText(ok ? "" : (save ? "Save failed" : "Preset unavailable"));
        if (ok && save) editor->buildBuiltInCatalog(0);
    });
    // No run loop serves the frame, or the dialog program did not start.
    if (!started) {
        if (presetNameField != nullptr) presetNameField->setText("DIALOG UNAVAILABLE");
        if (presetStatusLabel != nullptr) presetStatusLabel->setText(kDialogFailedText);
    }
}
