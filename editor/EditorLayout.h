#pragma once
// The editor's view tree as data: every view `open` creates, in creation
// order (later views lie on top), with its rectangle in the unzoomed
// 1200 x 940 frame, its tag, its text and its colour. The editor builds the
// tree from this table; nothing here knows the view framework.

#include "editor/BandStrips.h"
#include "editor/EditorPalette.h"
#include "editor/EditorTags.h"
#include "editor/ViewSizes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Larkvane {

struct LayoutRect {
    double left, top, right, bottom;
    constexpr bool operator==(const LayoutRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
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

// The whole tree in creation order. The name field's initial text is the
// controller's preset name ("Init" when it has none), set after the table's
// preset bar rows.
const std::vector<LayoutEntry>& editorLayout();

// Index of the first row after the preset bar (the FilterView row).
constexpr size_t kFirstCrossoverRow = 11;

} // namespace Larkvane
