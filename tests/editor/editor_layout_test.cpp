// The built view tree against the editor's layout: every view in creation
// order with its kind, rectangle, tag and text.

#include "editor_test_support.h"

#include "core/model/DistortionTypeTable.h"
#include "editor/controls/TabButton.h"

#include "viewframework/COptionMenu.h"
#include "viewframework/CTextEdit.h"
#include "viewframework/CTextLabel.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

using namespace EditorTest;
using namespace Larkvane;

namespace {

// Class name of a view without its namespaces ("Knob", "Meter", "CTextLabel").
std::string kindOf(VSTGUI::CView* view)
{
    // typeid on the dereferenced pointer gives the view's dynamic type, so a Knob held as a CView*
    // still reads as Knob; abi::__cxa_demangle returns a malloc'd buffer, hence std::free as the
    // deleter.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(*view).name(), nullptr, nullptr, &status), std::free);
    // A non-zero status means demangling failed and the buffer is null, so the mangled name is
    // used and the kind comparison fails with a readable value instead of dereferencing null.
    std::string s = status == 0 ? name.get() : typeid(*view).name();
    // Only what follows the last "::" is kept: "VSTGUI::CTextLabel" gives "CTextLabel", and a name
    // without a namespace comes back whole.
    const size_t colon = s.rfind("::");
    return colon == std::string::npos ? s : s.substr(colon + 2);
}

// One expected child of the frame, compared by position in checkTree, so rows must stay in the
// editor's creation order.
struct Row {
    const char* kind;
    VSTGUI::CRect rect;
    int32_t tag; // -1: the view is no control
    std::string text;
};

// Appends two rows, caption first and knob second. For cx 166 and top 279 the label is {113, 261,
// 219, 276}, 15 px high and ending 3 px above the knob, and the knob is {123, 279, 209, 362}.
void captionedKnob(std::vector<Row>& rows, int32_t tag, double cx, double top, const char* caption)
{
    rows.push_back({"CTextLabel", {cx - 53, top - 18, cx + 53, top - 3}, -1, caption});
    rows.push_back({"Knob", {cx - 43, top, cx + 43, top + 83}, tag, ""});
}

// prePost carries the four bands' routing titles, because they depend on parameter values and so
// differ between the default state and a preset.
std::vector<Row> expectedRows(const std::string& presetName, const std::string prePost[4])
{
    // The third PresetArrow and the COptionMenu share the rectangle {630, 46, 654, 73}; the menu
    // stays invisible, and a click there reaches the arrow, as the last test checks.
    std::vector<Row> rows = {
        {"Faceplate", {0, 0, 1200, 940}, -1, ""},
        {"TabButton", {1018, 34, 1100, 65}, 0, "BYPASS"},
        {"SettingsAction", {1110, 34, 1142, 65}, 1100, ""},
        {"TabButton", {665, 46, 747, 73}, 1001, "SAVE"},
        {"TabButton", {755, 46, 837, 73}, 1002, "LOAD"},
        {"PresetArrow", {377, 46, 400, 73}, 1003, ""},
        {"PresetArrow", {404, 46, 427, 73}, 1004, ""},
        {"PresetArrow", {630, 46, 654, 73}, 1005, ""},
        {"CTextEdit", {433, 46, 623, 73}, 1006, presetName},
        {"CTextLabel", {445, 29, 649, 44}, -1, ""},
        {"COptionMenu", {630, 46, 654, 73}, 1007, ""},
        {"FilterView", {76, 125, 661, 263}, 4, ""},
    };
    captionedKnob(rows, 4, 166, 279, "LOW / MID");
    captionedKnob(rows, 5, 369, 279, "MID / HIGH");
    captionedKnob(rows, 6, 572, 279, "HIGH / AIR");
    captionedKnob(rows, 1, 741, 279, "INPUT GAIN");
    captionedKnob(rows, 2, 911, 279, "OUTPUT GAIN");
    captionedKnob(rows, 3, 1081, 279, "DRY / WET");
    rows.push_back({"Meter", {698, 125, 898, 253}, 63, ""});
    rows.push_back({"Meter", {920, 125, 1120, 253}, 64, ""});
    // Band columns start 274 px apart. Each band owns 13 consecutive ids from J, so band 0 uses
    // 7..19 and band 3 uses 46..58. The meters with tags 59..64 close the id range.
    const double x0s[4] = {59, 333, 607, 881};
    const int32_t firstIds[4] = {7, 20, 33, 46};
    const char* captions[6] = {"THRESHOLD", "RATIO", "ATTACK", "RELEASE", "KNEE", "MAKEUP"};
    for (int b = 0; b < 4; ++b) {
        const double x0 = x0s[b];
        const int32_t J = firstIds[b];
        rows.push_back({"Meter", {x0 + 15, 428, x0 + 244, 437}, 59 + b, ""});
        // j % 3 picks the column (x0 + 47, + 130, + 213) and j < 3 the row. For band 0, KNEE (j =
        // 4) is centred at 189 with its top at 579 and tag 11.
        for (int j = 0; j < 6; ++j)
            captionedKnob(rows, J + j, x0 + 47 + 83 * (j % 3), j < 3 ? 468 : 579, captions[j]);
        rows.push_back({"COptionMenu", {x0 + 18, 720, x0 + 242, 746}, J + 8, ""});
        rows.push_back({"TabButton", {x0 + 18, 753, x0 + 242, 778}, J + 9, prePost[b]});
        captionedKnob(rows, J + 10, x0 + 47, 796, "DRIVE / REDUCE");
        captionedKnob(rows, J + 11, x0 + 130, 796, "DIST MIX");
        captionedKnob(rows, J + 12, x0 + 213, 796, "DIST OUT");
        // Solo (J + 6) and bypass (J + 7) come last in creation order, although they sit above the
        // distortion menu.
        rows.push_back({"TabButton", {x0 + 18, 670, x0 + 120, 695}, J + 6, "SOLO"});
        rows.push_back({"TabButton", {x0 + 140, 670, x0 + 242, 695}, J + 7, "BYPASS"});
    }
    return rows;
}

// CTextEdit is reached through the CTextLabel cast; that is how the preset name field's text gets
// compared. Any other view yields an empty string.
std::string textOf(VSTGUI::CView* view)
{
    if (auto* button = dynamic_cast<TabButton*>(view)) return button->getTitle();
    if (auto* label = dynamic_cast<VSTGUI::CTextLabel*>(view)) return label->getText();
    return "";
}

void checkTree(EditorRig& rig, const std::string& presetName)
{
    // Mirrors the editor's titles: a post-compression value of 0.5 or more shows "POST
    // COMPRESSION", anything lower "PRE COMPRESSION".
    std::string prePost[4];
    for (int b = 0; b < 4; ++b)
        prePost[b] = rig.controller->getParamNormalized(bandParameterId(b, kBandPostCompression)) >= 0.5
                         ? "POST COMPRESSION"
                         : "PRE COMPRESSION";
    const std::vector<Row> rows = expectedRows(presetName, prePost);
    VSTGUI::CFrame* frame = rig.frame();
    // A failed count stops the test before the loop indexes past the frame's children.
    ASSERT_EQ(frame->getNbViews(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        VSTGUI::CView* view = frame->getView(i);
        const Row& row = rows[i];
        SCOPED_TRACE("view " + std::to_string(i + 1) + " " + row.kind + " " + row.text);
        EXPECT_EQ(kindOf(view), row.kind);
        EXPECT_EQ(view->getViewSize(), row.rect);
        auto* control = dynamic_cast<VSTGUI::CControl*>(view);
        // Rows with tag -1 (the faceplate and the labels) don't need to be controls at all.
        if (row.tag >= 0 || row.kind == std::string("COptionMenu")) {
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->getTag(), row.tag);
        }
        // Option menus and knobs carry an empty row text and are not text-checked.
        if (row.kind != std::string("COptionMenu") && row.kind != std::string("Knob"))
            EXPECT_EQ(textOf(view), row.text);
    }
}

TEST_F(EditorRig, TreeMatchesTheLayoutInCreationOrder)
{
    ASSERT_TRUE(openEditor());
    checkTree(*this, "Init");
    // All 65 parameters have a control.
    for (int32_t id = 0; id < kNumParameters; ++id) EXPECT_NE(editor->controlOf(id), nullptr) << id;
}

TEST_F(EditorRig, TreeAfterAFactoryPresetShowsItsName)
{
    ASSERT_TRUE(controller->loadFactoryPreset(12));
    ASSERT_TRUE(openEditor());
    checkTree(*this, controller->getPresetName());
}

TEST_F(EditorRig, MenusHoldTheirEntries)
{
    ASSERT_TRUE(openEditor());
    auto* presetMenu = editor->presetMenuView();
    ASSERT_NE(presetMenu, nullptr);
    EXPECT_FALSE(presetMenu->isVisible());
    for (int b = 0; b < 4; ++b) {
        auto* menu =
            dynamic_cast<VSTGUI::COptionMenu*>(editor->controlOf(bandParameterId(b, kBandDistortionType)));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->getNbEntries(), kDistortionTypeCount);
        for (int32_t t = 0; t < kDistortionTypeCount; ++t)
            EXPECT_EQ(menu->getEntry(t)->getTitle(), DistortionTypeTable[t].name);
        EXPECT_EQ(menu->getNbItemsPerColumn(), 16);
    }
}

TEST_F(EditorRig, SecondOpenIsRefusedAndAFailedOpenLeavesNothing)
{
    ASSERT_TRUE(openEditor());
    VSTGUI::CFrame* first = frame();
    EXPECT_FALSE(openEditor());
    EXPECT_EQ(frame(), first);
    editor->close();

    // options() is reached through the class, not one frame, so the flag is cleared right after
    // the one open it must fail; otherwise later opens in this test would be refused.
    VSTGUI::HeadlessPlatformFrame::options().refuseOpen = true;
    EXPECT_FALSE(openEditor());
    VSTGUI::HeadlessPlatformFrame::options().refuseOpen = false;
    EXPECT_EQ(frame(), nullptr);
    EXPECT_FALSE(editor->editorIsOpen());
    EXPECT_EQ(editor->controlOf(1), nullptr);
    // A later attach may try again.
    EXPECT_TRUE(openEditor());
}

TEST_F(EditorRig, DownArrowTakesClicksOverTheInvisibleMenu)
{
    ASSERT_TRUE(openEditor());
    // (640, 60) lies inside the rectangle shared by the down arrow and the hidden preset menu.
    VSTGUI::CView* hit = frame()->getViewAt(VSTGUI::CPoint(640, 60));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(kindOf(hit), "PresetArrow");
}

} // namespace
