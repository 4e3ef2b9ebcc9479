#pragma once
// The editor's view tree as data: every view `open` creates, in creation
// order (later views lie on top), with its rectangle in the unzoomed
// 1200 x 940 frame, its tag, its text and its colour. The editor builds the
// tree from this table; nothing here knows the view framework.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Larkvane {

struct Rgba {
    uint8_t red, green, blue, alpha;
    constexpr bool operator==(const Rgba& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
};

struct LayoutRect {
    double left, top, right, bottom;
    constexpr bool operator==(const LayoutRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Palette.
constexpr Rgba kTextColor{235, 231, 216, 255};
constexpr Rgba kLabelColor{158, 163, 162, 255};
constexpr Rgba kBandColors[4] = {
    {104, 196, 216, 255}, {140, 201, 153, 255}, {230, 180, 105, 255}, {180, 165, 214, 255}};
constexpr Rgba kFrameBackgroundColor{25, 27, 27, 255};
constexpr Rgba kMasterBypassColor{226, 177, 104, 255};
constexpr Rgba kPresetFieldBackColor{19, 24, 24, 255};
constexpr Rgba kPresetFieldFrameColor{71, 79, 78, 255};

constexpr int32_t kEditorWidth = 1200;
constexpr int32_t kEditorHeight = 940;
constexpr int32_t kViewSizeCount = 6;
constexpr int32_t kViewSizePercents[kViewSizeCount] = {75, 100, 125, 150, 175, 200};
constexpr int32_t kDefaultSizeIndex = 1;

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

enum class ViewKind {
    Faceplate,       // Rack::Faceplate
    TabButton,       // text: title; color: accent
    SettingsAction,  // text: caption
    PresetArrow,     // detail: direction -1, +1, 0 (down)
    PresetNameField, // CTextEdit
    TextLabel,       // made by addTextLabel; detail: font size; align
    PresetMenu,      // the invisible preset COptionMenu
    FilterView,
    Knob,           // color: knob colour
    Meter,          // detail: mode (0 needle, 1 gain-reduction bar); color
    DistortionMenu, // COptionMenu of the 33 type names; color: frame colour
};

// Horizontal text alignment of labels: 0 left, 1 centre, 2 right.
enum LabelAlign : int32_t { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };

struct LayoutEntry {
    ViewKind kind;
    LayoutRect rect;
    int32_t tag;      // kTagNone for views without a tag
    const char* text; // title, caption or label text; "" when none
    Rgba color;       // accent, knob, meter or menu frame colour; label font colour
    int32_t detail;   // arrow direction, meter mode or label font size
    int32_t align;    // labels only
};

// Caption label and knob rectangles of a captioned knob centred at cx.
constexpr LayoutRect captionRect(double cx, double top) { return {cx - 53, top - 18, cx + 53, top - 3}; }
constexpr LayoutRect knobRect(double cx, double top) { return {cx - 43, top, cx + 43, top + 83}; }
constexpr double bandStripLeft(int32_t band) { return 59 + 274 * band; }

// The whole tree in creation order. The name field's initial text is the
// controller's preset name ("Init" when it has none), set after the table's
// preset bar rows.
const std::vector<LayoutEntry>& editorLayout();

// Index of the first row after the preset bar (the FilterView row).
constexpr size_t kFirstCrossoverRow = 11;

// Unzoomed size times the percent of a step, truncated: 900 x 705 at 75 %.
constexpr int32_t scaledWidth(int32_t percent)
{
    return static_cast<int32_t>(percent / 100.0 * kEditorWidth);
}
constexpr int32_t scaledHeight(int32_t percent)
{
    return static_cast<int32_t>(percent / 100.0 * kEditorHeight);
}

} // namespace Larkvane
