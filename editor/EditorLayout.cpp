/*
 * Builds, once, the table of entries that places every view of the editor on a 1200 x 940
 * faceplate. Each entry holds a kind, a rect, a tag (a parameter id or a kTag constant), a text, a
 * colour, a detail value and an alignment. buildLayout fills the rows in this order: faceplate,
 * preset bar, crossover section, then one strip per band. editorLayout runs buildLayout on its
 * first call and afterwards returns the same vector.
 */
#include "editor/EditorLayout.h"

#include "core/model/ParameterTable.h"

namespace Larkvane {
namespace {

// Colour for entries that take none, such as arrows, menus and the faceplate.
constexpr Rgba kNoColor{0, 0, 0, 0};

// A left-aligned entry of any kind. The meaning of detail depends on the kind: a step direction
// for preset arrows, and 0 or 1 for the two kinds of meter.
LayoutEntry view(ViewKind kind, LayoutRect rect, int32_t tag, const char* text = "", Rgba color = kNoColor,
                 int32_t detail = 0)
{
    return {kind, rect, tag, text, color, detail, kAlignLeft};
}

// For labels, the detail slot carries the font size. Tag kTagNone means the label is bound to no
// parameter.
LayoutEntry label(LayoutRect rect, const char* text, int32_t size, Rgba color, int32_t align)
{
    return {ViewKind::TextLabel, rect, kTagNone, text, color, size, align};
}

// The caption and the knob share the centre cx and the top, so captionRect and knobRect alone keep
// them aligned. Captions use size 10 in the label colour.
void addCaptionedKnob(std::vector<LayoutEntry>& rows, int32_t tag, double cx, double top, const char* caption,
                      Rgba color)
{
    rows.push_back(label(captionRect(cx, top), caption, 10, kLabelColor, kAlignCenter));
    rows.push_back(view(ViewKind::Knob, knobRect(cx, top), tag, "", color));
}

std::vector<LayoutEntry> buildLayout()
{
    std::vector<LayoutEntry> rows;
    // Frame and preset bar.
    rows.push_back(view(ViewKind::Faceplate, {0, 0, 1200, 940}, kTagNone));
    rows.push_back(view(ViewKind::TabButton, {1018, 34, 1100, 65}, kBypassId, "BYPASS", kMasterBypassColor));
    rows.push_back(view(ViewKind::SettingsAction, {1110, 34, 1142, 65}, kTagSettings, "burger"));
    rows.push_back(view(ViewKind::TabButton, {665, 46, 747, 73}, kTagSave, "SAVE", kTextColor));
    rows.push_back(view(ViewKind::TabButton, {755, 46, 837, 73}, kTagLoad, "LOAD", kTextColor));
    // Detail -1 and +1 give the step direction of the previous and next arrows. The menu-button
    // arrow gets 0.
    rows.push_back(view(ViewKind::PresetArrow, {377, 46, 400, 73}, kTagPresetPrevious, "", kNoColor, -1));
    rows.push_back(view(ViewKind::PresetArrow, {404, 46, 427, 73}, kTagPresetNext, "", kNoColor, +1));
    rows.push_back(view(ViewKind::PresetArrow, {630, 46, 654, 73}, kTagPresetMenuButton, "", kNoColor, 0));
    rows.push_back(view(ViewKind::PresetNameField, {433, 46, 623, 73}, kTagPresetName, "Init", kTextColor));
    rows.push_back(label({445, 29, 649, 44}, "", 9, kLabelColor, kAlignRight));
    // Same rect as the menu-button arrow, so the option menu pops up over the button that opens
    // it.
    rows.push_back(view(ViewKind::PresetMenu, {630, 46, 654, 73}, kTagPresetMenu));

    // Crossover section.
    rows.push_back(view(ViewKind::FilterView, {76, 125, 661, 263}, kCrossover1Id));
    addCaptionedKnob(rows, kCrossover1Id, 166, 279, "LOW / MID", kBandColors[0]);
    addCaptionedKnob(rows, kCrossover2Id, 369, 279, "MID / HIGH", kBandColors[1]);
    addCaptionedKnob(rows, kCrossover3Id, 572, 279, "HIGH / AIR", kBandColors[2]);
    addCaptionedKnob(rows, kInputGainId, 741, 279, "INPUT GAIN", kTextColor);
    addCaptionedKnob(rows, kOutputGainId, 911, 279, "OUTPUT GAIN", kTextColor);
    addCaptionedKnob(rows, kMixId, 1081, 279, "DRY / WET", kTextColor);
    // Detail 0 marks the two peak meters; the per-band reduction meters below use detail 1.
    rows.push_back(view(ViewKind::Meter, {698, 125, 898, 253}, kInputPeakId, "", kBandColors[0], 0));
    rows.push_back(view(ViewKind::Meter, {920, 125, 1120, 253}, kOutputPeakId, "", kBandColors[0], 0));

    // Band strips, low to high.
    static const char* const kDynamicsCaptions[6] = {"THRESHOLD", "RATIO", "ATTACK",
                                                     "RELEASE",   "KNEE",  "MAKEUP"};
    // Each strip starts at bandStripLeft(b). Its parameter ids are bandParameterId(b, 0) plus a
    // fixed offset, and every view in the strip uses that band's colour.
    for (int32_t b = 0; b < kNumBands; ++b) {
        const double x0 = bandStripLeft(b);
        const int32_t first = bandParameterId(b, 0);
        const Rgba c = kBandColors[b];
        rows.push_back(view(ViewKind::Meter, {x0 + 15, 428, x0 + 244, 437}, kFirstReductionId + b, "", c, 1));
        // Six knobs in two rows of three, with columns 83 apart. For j = 4 (KNEE): 4 % 3 = 1 gives
        // x0 + 130, and j >= 3 gives top 579.
        for (int32_t j = 0; j < 6; ++j)
            addCaptionedKnob(rows, first + j, x0 + 47 + 83 * (j % 3), j < 3 ? 468 : 579, kDynamicsCaptions[j],
                             c);
        rows.push_back(view(ViewKind::DistortionMenu, {x0 + 18, 720, x0 + 242, 746},
                            first + kBandDistortionType, "", c));
        rows.push_back(view(ViewKind::TabButton, {x0 + 18, 753, x0 + 242, 778}, first + kBandPostCompression,
                            "PRE / POST", c));
        // The distortion row reuses the same three column centres, x0 + 47, +130 and +213, at top
        // 796.
        addCaptionedKnob(rows, first + kBandDrive, x0 + 47, 796, "DRIVE / REDUCE", c);
        addCaptionedKnob(rows, first + kBandDistortionMix, x0 + 130, 796, "DIST MIX", c);
        addCaptionedKnob(rows, first + kBandDistortionOutput, x0 + 213, 796, "DIST OUT", c);
        rows.push_back(
            view(ViewKind::TabButton, {x0 + 18, 670, x0 + 120, 695}, first + kBandSolo, "SOLO", c));
        rows.push_back(
            view(ViewKind::TabButton, {x0 + 140, 670, x0 + 242, 695}, first + kBandBypass, "BYPASS", c));
    }
    return rows;
}

} // namespace

// The function-local static is built once, on the first call, and lives until the program ends, so
// the returned reference never dangles.
const std::vector<LayoutEntry>& editorLayout()
{
    static const std::vector<LayoutEntry> rows = buildLayout();
    return rows;
}

} // namespace Larkvane
