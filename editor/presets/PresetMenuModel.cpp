/*
 * Builds the preset menu as a tree of plain nodes: Load, Save As and a separator, an optional
 * "User presets" submenu, then one item per catalog entry. Each item goes under submenus made on
 * first use from the "/"-separated segments of its category. A map from each category prefix to
 * the index path of its submenu lets later entries reuse submenus. childrenAt follows such a path
 * anew each time, because pushing into a vector can move its nodes. A last pass gives every
 * childless submenu a disabled placeholder.
 */
#include "editor/presets/PresetMenuModel.h"

#include <map>

namespace MultiBand {

namespace {

PresetMenuNode item(std::string title, int32_t tag, bool checked, bool enabled)
{
    PresetMenuNode node;
    node.title = std::move(title);
    node.tag = tag;
    node.checked = checked;
    node.enabled = enabled;
    return node;
}

PresetMenuNode submenu(std::string title)
{
    PresetMenuNode node;
    node.kind = PresetMenuNode::Kind::kSubmenu;
    node.title = std::move(title);
    return node;
}

// A submenu is found again through the child indices that lead to it from
// the top, since vectors move their nodes as they grow.
using NodePath = std::vector<size_t>;

// An empty path gives the top level; each index picks a child of the level reached so far, so
// every index must be valid when called.
std::vector<PresetMenuNode>& childrenAt(std::vector<PresetMenuNode>& top, const NodePath& path)
{
    std::vector<PresetMenuNode>* level = &top;
    for (size_t index : path) level = &(*level)[index].children;
    return *level;
}

// Recursion only enters submenus that already have children, so a placeholder is added at most
// once per empty submenu.
void fillEmptySubmenus(std::vector<PresetMenuNode>& level)
{
    for (PresetMenuNode& node : level) {
        if (node.kind != PresetMenuNode::Kind::kSubmenu) continue;
        if (node.children.empty())
            node.children.push_back(item("(Empty)", 0, false, false));
        else
            fillEmptySubmenus(node.children);
    }
}

} // namespace

std::vector<PresetMenuNode> buildPresetMenu(const PresetCatalog& catalog, int32_t checkedIndex,
                                            bool withUserPresets)
{
    std::vector<PresetMenuNode> top;
    top.push_back(item("Load", Larkvane::kMenuItemLoad, false, true));
    top.push_back(item("Save As", Larkvane::kMenuItemSaveAs, false, true));
    PresetMenuNode separator;
    separator.kind = PresetMenuNode::Kind::kSeparator;
    top.push_back(separator);

    // Category path ("A/B") -> where its submenu is.
    std::map<std::string, NodePath> submenus;
    if (withUserPresets) {
        top.push_back(submenu("User presets"));
        // Registered as a category key under its own title, so entries whose category is "User
        // presets" or starts with "User presets/" land inside it.
        submenus["User presets"] = {top.size() - 1};
    }

    for (size_t i = 0; i < catalog.entries.size(); ++i) {
        const PresetEntry& entry = catalog.entries[i];
        NodePath parent;
        std::string key;
        size_t start = 0;
        // The <= lets an empty category run once, yielding one empty segment that is skipped, so
        // the entry stays at the top level. "Bass//Sub/" yields the keys "Bass" and "Bass/Sub".
        while (start <= entry.category.size()) {
            size_t end = entry.category.find('/', start);
            if (end == std::string::npos) end = entry.category.size();
            const std::string segment = entry.category.substr(start, end - start);
            start = end + 1;
            if (segment.empty()) continue;
            // Keys compare exactly, so "bass" and "Bass" become separate submenus.
            key += key.empty() ? segment : "/" + segment;
            auto found = submenus.find(key);
            if (found != submenus.end()) {
                // An existing submenu also becomes the parent for any segments after it that are
                // still new.
                parent = found->second;
                continue;
            }
            std::vector<PresetMenuNode>& level = childrenAt(top, parent);
            level.push_back(submenu(segment));
            parent.push_back(level.size() - 1);
            submenus.emplace(key, parent);
        }
        const int32_t index = static_cast<int32_t>(i);
        // Tags are catalog indices, so only the item whose index equals checkedIndex is checked;
        // -1 checks none.
        childrenAt(top, parent).push_back(item(entry.name, index, index == checkedIndex, true));
    }
    fillEmptySubmenus(top);
    return top;
}

} // namespace MultiBand
