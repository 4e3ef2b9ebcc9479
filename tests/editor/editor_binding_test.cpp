// Parameter binding of the editor: controller changes reach the controls,
// control gestures reach the host as begin, perform, end.

#include "editor_test_support.h"

#include "core/model/FactoryPresetTable.h"
#include "core/model/ParameterText.h"
#include "editor/controls/FilterView.h"
#include "editor/controls/Knob.h"
#include "editor/controls/RackMeter.h"
#include "editor/controls/TabButton.h"

#include "viewframework/COptionMenu.h"
#include "viewframework/CTextEdit.h"

#include <cmath>
#include <thread>

using namespace EditorTest;
using namespace Larkvane;

namespace {

// The value a control shows for a normalized parameter value.
float shownValue(int32_t id, double normalized)
{
    // Distortion-type menus show a type index: 8.4/32 rounds to 8, while every other control shows
    // the normalized value.
    if (isDistortionTypeId(id)) return static_cast<float>(std::lround(normalized * 32.0));
    return static_cast<float>(normalized);
}

TEST_F(EditorRig, EveryControllerChangeMovesItsControl)
{
    ASSERT_TRUE(openEditor());
    struct Case {
        int32_t id;
        double value;
    };
    std::vector<Case> cases;
    for (int32_t id = 0; id < kNumParameters; ++id) {
        // Distortion types off the 1/32 grid show the type the processor uses.
        const double v = isDistortionTypeId(id) ? 8.4 / 32.0 : describeParameter(id).toggle ? 1.0 : 0.37;
        cases.push_back({id, v});
    }
    for (const Case& c : cases) {
        VSTGUI::CControl* control = editor->controlOf(c.id);
        ASSERT_NE(control, nullptr) << "id " << c.id;
        ASSERT_EQ(controller->setParamNormalized(c.id, c.value), kResultOk);
        // The control must follow the controller on the same thread at once, with no idle tick.
        EXPECT_FLOAT_EQ(control->getValue(), shownValue(c.id, c.value)) << "id " << c.id;
    }
    // Meters are the controls of 59..64.
    for (int32_t id = kFirstMeterId; id < kNumParameters; ++id)
        EXPECT_NE(dynamic_cast<Rack::Meter*>(editor->controlOf(id)), nullptr) << "id " << id;
    // The second crossover also moves its handle in the display.
    controller->setParamNormalized(kCrossover2Id, 0.5);
    // The display's second handle holds the plain Hz value of normalized 0.5.
    EXPECT_NEAR(editor->crossoverDisplay()->crossoverHz[1], normalizedToPlain(kCrossover2Id, 0.5), 1e-6);
}

TEST_F(EditorRig, PrePostTitlesFollowTheirParameter)
{
    ASSERT_TRUE(openEditor());
    for (int32_t band = 0; band < kNumBands; ++band) {
        const int32_t id = bandParameterId(band, kBandPostCompression);
        auto* button = dynamic_cast<TabButton*>(editor->controlOf(id));
        ASSERT_NE(button, nullptr);
        EXPECT_NE(button->getTitle(), "PRE / POST");
        controller->setParamNormalized(id, 0.5);
        // The title switches at 0.5: 0.5 shows POST and 0.49 shows PRE.
        EXPECT_EQ(button->getTitle(), "POST COMPRESSION");
        controller->setParamNormalized(id, 0.49);
        EXPECT_EQ(button->getTitle(), "PRE COMPRESSION");
    }
}

TEST_F(EditorRig, UpdatesOutsideTheRangeOrWhileClosedChangeNothing)
{
    // Before open there are no views, so this call must do nothing.
    editor->updateViewForParameter(1, 0.9f); // before open: no tree, nothing to touch
    ASSERT_TRUE(openEditor());
    auto* knob = editor->controlOf(1);
    const float before = knob->getValue();
    // 65 is past the last id and -1 is below the first; both must leave every control alone.
    editor->updateViewForParameter(65, 0.9f);
    editor->updateViewForParameter(-1, 0.9f);
    EXPECT_EQ(knob->getValue(), before);
    editor->close();
    editor->close(); // twice is harmless
    editor->updateViewForParameter(1, 0.9f);
    // Parameter changes after close no longer reach the editor.
    EXPECT_EQ(controller->setParamNormalized(1, 0.2), kResultOk);
    // After close, controlOf finds nothing.
    EXPECT_EQ(editor->controlOf(1), nullptr);
}

TEST_F(EditorRig, KnobDragIsOneEditWithTheValueTheHostSees)
{
    ASSERT_TRUE(openEditor());
    auto* knob = editor->controlOf(kInputGainId);
    const VSTGUI::CRect r = knob->getViewSize();
    const double cx = (r.left + r.right) / 2, cy = r.top + 32;
    const float start = knob->getValue();
    press(cx, cy);
    // Two moves, 10 px then 40 px above the press, must each send exactly one perform.
    move(cx, cy - 10);
    move(cx, cy - 40);
    release(cx, cy - 40);

    ASSERT_GE(handler.events.size(), 4u);
    EXPECT_EQ(handler.events.front().kind, 'b');
    EXPECT_EQ(handler.events.back().kind, 'e');
    EXPECT_EQ(handler.count('b'), 1);
    EXPECT_EQ(handler.count('e'), 1);
    EXPECT_EQ(handler.count('p'), 2);
    for (const auto& e : handler.events) EXPECT_EQ(e.id, static_cast<ParamID>(kInputGainId));
    const double sent = handler.events[handler.events.size() - 2].value;
    // 40 px of upward drag raises the knob by 0.2, and the host receives that same value.
    EXPECT_FLOAT_EQ(static_cast<float>(sent), start + 0.2f);
    EXPECT_FLOAT_EQ(static_cast<float>(controller->getParamNormalized(kInputGainId)), start + 0.2f);
    // The host's plain value and text for that edit.
    EXPECT_EQ(formatParameterValue(kInputGainId, sent, true), knobValueText(kInputGainId, knob->getValue()));
}

TEST_F(EditorRig, ButtonsAndMenusEditTheirParameters)
{
    ASSERT_TRUE(openEditor());
    // Global bypass: one click, one edit, value 1.
    press(1050, 50);
    release(1050, 50);
    // A single click on the bypass button must give one begin, one perform and one end.
    ASSERT_EQ(handler.kinds(), "bpe");
    EXPECT_EQ(handler.events[1].id, static_cast<ParamID>(kBypassId));
    EXPECT_EQ(handler.events[1].value, 1.0);

    // A distortion-type menu sends its normalized value, index / 32.
    handler.events.clear();
    const int32_t typeId = bandParameterId(1, kBandDistortionType);
    auto* menu = dynamic_cast<VSTGUI::COptionMenu*>(editor->controlOf(typeId));
    ASSERT_NE(menu, nullptr);
    menu->beginEdit();
    // The menu value is an entry index; it goes out as 5/32.
    menu->setValue(5);
    menu->valueChanged();
    menu->endEdit();
    ASSERT_EQ(handler.kinds(), "bpe");
    // Entry 5 is the one titled Multi Fuzz.
    EXPECT_DOUBLE_EQ(handler.events[1].value, 5.0 / 32.0);
    EXPECT_EQ(menu->getCurrent()->getTitle(), "Multi Fuzz");
}

TEST_F(EditorRig, ToolTagsAndMetersNeverReachTheControllersEdits)
{
    ASSERT_TRUE(openEditor());
    // Meter ids, tool tags and negative tags must not open host edits.
    for (int32_t tag : {59, 64, 1001, 1100, -1, -5}) {
        editor->beginEdit(tag);
        editor->endEdit(tag);
    }
    EXPECT_TRUE(handler.events.empty());
    // SAVE shows released again after the click and edits no parameter.
    press(700, 60);
    release(700, 60);
    EXPECT_TRUE(handler.events.empty());
    // The SAVE button is found by its position in the frame.
    auto* save = dynamic_cast<TabButton*>(frame()->getViewAt(VSTGUI::CPoint(700, 60)));
    ASSERT_NE(save, nullptr);
    // SAVE is back to released (0) after the click.
    EXPECT_EQ(save->getValue(), 0.0f);
}

TEST_F(EditorRig, GesturesEndWhenTheEditorClosesMidDrag)
{
    ASSERT_TRUE(openEditor());
    auto* knob = editor->controlOf(kMixId);
    const VSTGUI::CRect r = knob->getViewSize();
    const double cx = (r.left + r.right) / 2, cy = r.top + 32;
    press(cx, cy);
    move(cx, cy - 20);
    editor->close();
    // The close must send the end that the open drag would have sent on release.
    ASSERT_EQ(handler.count('b'), 1); // the press reached the knob
    EXPECT_EQ(handler.count('e'), 1);
    EXPECT_EQ(handler.events.back().kind, 'e');
}

TEST_F(EditorRig, OffThreadChangesWaitForTheIdleTick)
{
    ASSERT_TRUE(openEditor());
    auto* knob = editor->controlOf(kOutputGainId);
    const float before = knob->getValue();
    std::thread host([this] { controller->setParamNormalized(kOutputGainId, 0.7); });
    host.join();
    // A change made on another thread is held back until the next idle tick.
    EXPECT_EQ(knob->getValue(), before);
    tick();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.7f);
}

TEST_F(EditorRig, NameCommitKeepsAUsableName)
{
    ASSERT_TRUE(openEditor());
    auto* field = editor->presetNameView();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getText(), "Init");
    struct Case {
        const char* typed;
        const char* stored;
        const char* shown;
    } cases[] = {
        {"Lead Fizz.", "Lead Fizz", "Lead Fizz"},
        {"  ?*  ", "Lead Fizz", "Lead Fizz"}, // nothing usable: previous name stays
        {"Bass/Lead:1", "BassLead1", "BassLead1"},
    };
    for (const Case& c : cases) {
        // Cases run in order: the first case's Lead Fizz is the name the second case keeps.
        field->setText(c.typed);
        editor->valueChanged(field);
        EXPECT_EQ(controller->getPresetName(), c.stored) << c.typed;
        EXPECT_EQ(field->getText(), c.shown) << c.typed;
    }
}

} // namespace

namespace {

// The preset menu's choice, as its overlay reports it.
void choose(DialbenchEditor& editor, VSTGUI::CMenuItem* item)
{
    VSTGUI::COptionMenu* menu = editor.presetMenuView();
    // The menu ends up holding only the given item, so index 0 refers to it.
    menu->removeAllEntry();
    menu->addEntry(item);
    menu->overlayChose(menu, 0);
}

TEST_F(EditorRig, PresetMenuItemsDispatchByTagAndUntaggedItemsDoNothing)
{
    ASSERT_TRUE(openEditor());
    controller->setPresetName("Mine");
    // Items with a negative tag, including the default tag of -1, must leave the preset name as it
    // was.
    choose(*editor, new VSTGUI::CMenuItem("made without a tag")); // tag -1
    choose(*editor, new VSTGUI::CMenuItem("another negative tag", -7));
    EXPECT_EQ(controller->getPresetName(), "Mine");
    choose(*editor, new VSTGUI::CMenuItem("catalog entry 3", 3));
    // Tag 3 loads factory preset 3, and its name reaches both the controller and the name field.
    EXPECT_EQ(controller->getPresetName(), FactoryPresetTable[3].name);
    EXPECT_EQ(editor->presetNameView()->getText(), FactoryPresetTable[3].name);
}

// A host that closes the editor from inside the edit it is told about.
class ClosingHandler : public SpyComponentHandler {
public:
    DialbenchEditor* editor = nullptr;
    // Logs the edit and then closes the editor before returning to the control.
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override
    {
        SpyComponentHandler::performEdit(id, value);
        if (editor) editor->close();
        return kResultOk;
    }
};

TEST_F(EditorRig, AHostClosingTheEditorInsideAnEditLeavesItClosedAndBalanced)
{
    ClosingHandler closing;
    closing.editor = editor.get();
    controller->setComponentHandler(&closing);
    ASSERT_TRUE(openEditor());
    press(1050, 50); // global bypass
    // The first perform closed the editor, so its views are gone.
    EXPECT_FALSE(editor->editorIsOpen());
    EXPECT_EQ(frame(), nullptr);
    // Even though the editor closed inside the edit, the gesture still ends with exactly one end.
    EXPECT_EQ(closing.kinds(), "bpe");
    // closing is a local, so the controller gets the fixture's handler back before closing is
    // destroyed.
    controller->setComponentHandler(&handler);
}

} // namespace
