// The preset bar of the editor: catalog, arrows, menu and file dialogs.
#include "editor/DialbenchEditor.h"

#include "core/DialbenchController.h"
#include "core/model/FactoryPresetTable.h"

#include "viewframework/CTextEdit.h"
#include "viewframework/CTextLabel.h"

#include <cstring>

using Steinberg::int32;

void DialbenchEditor::buildBuiltInCatalog(int32)
{
    if (currentScanResult) return;
    auto result = std::make_shared<MultiBand::PresetScanResult>();
    for (const auto& preset : Larkvane::FactoryPresetTable) {
        MultiBand::PresetEntry entry;
        for (const char* c = preset.relativePath; *c != 0; ++c)
            entry.path.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c)));
        entry.category = preset.category;
        entry.name = preset.name;
        result->catalog->entries.push_back(std::move(entry));
    }
    result->entryCount = result->catalog->entries.size();
    result->scanning = false;
    currentScanResult = result;
}

void DialbenchEditor::selectCatalogPreset(int32 index, MultiBand::PresetCatalog* catalog)
{
    if (catalog == nullptr) catalog = currentScanResult ? currentScanResult->catalog.get() : nullptr;
    if (catalog == nullptr || index < 0 || index >= static_cast<int32>(catalog->entries.size())) return;
    auto* controller = dialbenchController();
    if (controller == nullptr) return;
    const bool ok = controller->loadFactoryPreset(index);
    if (!isOpen) return;
    if (ok && presetNameField != nullptr) presetNameField->setText(controller->presetName.c_str());
    if (presetStatusLabel != nullptr) presetStatusLabel->setText(ok ? "" : "Preset unavailable");
}

void DialbenchEditor::stepPreset(int32 direction) {}

void DialbenchEditor::showPresetMenu() {}

void DialbenchEditor::pollPresetScan() {}

void DialbenchEditor::showPresetFileDialog(bool save) {}

std::string sanitizePresetFileName(std::string text)
{
    std::string kept;
    for (unsigned char c : text) {
        if (c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) continue;
        kept.push_back(static_cast<char>(c));
    }
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '.')) kept.pop_back();
    const size_t first = kept.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : kept.substr(first);
}
