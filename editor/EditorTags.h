#pragma once
// Tags of the editor's views that are not parameters.

#include <cstdint>

namespace Larkvane {

// Tags of the controls that are not parameters.
enum EditorTag : int32_t {
    kTagNone = -1,
    kTagSave = 1001,
    kTagLoad = 1002,
    kTagPresetPrevious = 1003,
    kTagPresetNext = 1004,
    kTagPresetMenuButton = 1005,
    kTagPresetName = 1006,
    kTagPresetMenu = 1007,
    kTagSettings = 1100,
    kTagSettingsClose = 1101,
    kTagGraphicsPage = 1102,
    kTagAboutPage = 1103,
    kTagViewSize = 1104,
    kTagManual = 1105,
};

// Tags of the preset menu's items; any other tag is a catalog index.
enum PresetMenuItemTag : int32_t {
    kMenuItemLoad = -2,
    kMenuItemSaveAs = -3,
    kMenuItemReloadCatalog = -4,
    kMenuItemRescan = -5,
};

} // namespace Larkvane
