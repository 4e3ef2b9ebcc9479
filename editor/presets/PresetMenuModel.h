#pragma once
// The preset menu as plain data, built from a catalog: "Load", "Save As", a
// separator, then the catalog's entries placed in nested submenus by their
// category. The editor turns it into its option menu; tests read it directly.
#include <cstdint>
#include <string>
#include <vector>

#include "editor/EditorTags.h"
#include "editor/presets/PresetCatalog.h"

namespace MultiBand {

// Item tags "Load" and "Save As" are Larkvane::kMenuItemLoad and
// kMenuItemSaveAs; every other item carries its catalog index.

struct PresetMenuNode {
    enum class Kind { kItem, kSeparator, kSubmenu };
    Kind kind = Kind::kItem;
    std::string title; // UTF-8
    int32_t tag = 0;
    bool checked = false;
    bool enabled = true;
    std::vector<PresetMenuNode> children; // submenus only
};

// The whole menu. `checkedIndex` is the catalog index of the current preset
// (-1 for none). With `withUserPresets` a "User presets" submenu follows the
// separator. Empty category segments ("A//B", a leading or trailing "/") are
// skipped; a submenu left without entries holds one disabled "(Empty)".
std::vector<PresetMenuNode> buildPresetMenu(const PresetCatalog& catalog, int32_t checkedIndex,
                                            bool withUserPresets);

} // namespace MultiBand
