/*
 * Implements the VSTGUI editor of the Dialbench controller. open creates a frame at the unzoomed
 * size, builds the view tree from the editorLayout table, zooms it, and subscribes a
 * ParameterListener to every controller parameter. Parameter changes reach the views either
 * directly on the UI thread or through a mailbox that the timer tick drains. User input arrives in
 * valueChanged, which dispatches by tag either to preset and settings actions or, for automatable
 * ids, to editParameter, which informs the controller and the host. close undoes open in reverse
 * and clears every raw view pointer, and isOpen is rechecked after each call that can reach the
 * host.
 */
#include "editor/DialbenchEditor.h"

#include "core/DialbenchController.h"
#include "core/model/DistortionTypeTable.h"
#include "core/model/MeterProtocol.h"
#include "core/model/ParameterTable.h"
#include "core/model/ParameterText.h"
#include "editor/controls/ActionButtons.h"
#include "editor/controls/ControlSupport.h"
#include "editor/controls/FilterView.h"
#include "editor/controls/Knob.h"
#include "editor/controls/RackFaceplate.h"
#include "editor/controls/RackMeter.h"
#include "editor/controls/TabButton.h"

#include "viewframework/CFrame.h"
#include "viewframework/COptionMenu.h"
#include "viewframework/CTextEdit.h"
#include "viewframework/CTextLabel.h"
#include "viewframework/CVSTGUITimer.h"

#include <cmath>
#include <cstring>

using namespace VSTGUI;
using namespace Larkvane;
using Steinberg::int32;

namespace {

constexpr int32 kTextEditDoubleClickStyle = 256;
// The distortion menu wraps its entries into columns of this many items.
constexpr int32 kItemsPerMenuColumn = 16;

// A distortion-type menu shows the type the processor uses for a value,
// round(32 x value), also for automation values off the 1/32 grid.
float distortionMenuIndex(float normalized)
{
    // For example, if kMaxDistortionType is 32, a value of 0.51 gives 16.32, and the menu shows
    // entry 16.
    return static_cast<float>(std::lround(static_cast<double>(normalized) * kMaxDistortionType));
}

// Holds a reference on the editor for one handler, so a host that lets go of
// the view from inside a call out does not free it under the handler.
class EditorGuard {
public:
    // The reference is taken on construction and dropped when the guard leaves scope, which is the
    // end of the handler.
    explicit EditorGuard(DialbenchEditor* editor) : editor(editor) { editor->addRef(); }
    ~EditorGuard() { editor->release(); }
    EditorGuard(const EditorGuard&) = delete;
    EditorGuard& operator=(const EditorGuard&) = delete;

private:
    DialbenchEditor* editor;
};

} // namespace

CFontDesc* editorButtonFont()
{
    // One description for the module's life. A font description is pure data,
    // so it may outlive the text backend; it is not handed to keepUntilShutdown,
    // which would free it at a module exit after which a VST2 host, keeping the
    // module loaded, can open another editor.
    static const SharedPointer<CFontDesc> font = makeOwned<CFontDesc>("Segoe UI", 10, kBoldFace);
    // The static SharedPointer keeps its own reference, so the raw pointer returned stays valid
    // for every caller.
    return font;
}

std::string knobValueText(int32 tag, float value)
{
    return formatParameterValue(tag, static_cast<double>(value), true);
}

CTextLabel* addTextLabel(CViewContainer* container, const CRect& rect, const char* text, int32 size,
                         const CColor& color, int32 align)
{
    auto* label = new CTextLabel(rect, text, nullptr, 0);
    label->setTransparency(true);
    auto* font = new CFontDesc("Segoe UI", size, kNormalFace);
    // setFont keeps its own reference to the font, so forget releases the reference from new and
    // leaves the label as the font's only owner.
    label->setFont(font);
    font->forget();
    label->setFontColor(color);
    label->setHoriAlign(static_cast<CHoriTxtAlign>(align));
    // The label never receives mouse events, so it takes no clicks meant for the controls.
    label->setMouseEnabled(false);
    // The container owns the label from here on; the pointer returned is only borrowed.
    container->addView(label);
    return label;
}

// ---------------------------------------------------------------------------
// ParameterListener

void PLUGIN_API ParameterListener::update(Steinberg::FUnknown* changedUnknown, int32 message)
{
    if (message != Steinberg::FObject::kChanged || changedUnknown == nullptr) return;
    Steinberg::FObject* object = nullptr;
    if (changedUnknown->queryInterface(Steinberg::FObject::iid, reinterpret_cast<void**>(&object)) !=
            Steinberg::kResultOk ||
        object == nullptr)
        return;
    object->release();
    // The type check includes base classes, and the static_cast below relies on it having passed.
    if (!object->isTypeOf("Parameter", true)) return;
    auto* parameter = static_cast<Steinberg::Vst::Parameter*>(object);
    const auto id = static_cast<int32>(parameter->getInfo().id);
    const auto value = static_cast<float>(parameter->getNormalized());
    // The editor pointer is null outside open and close, so a change that arrives after close is
    // dropped here.
    DialbenchEditor* target = editor.load();
    if (target == nullptr) return;
    // Off the UI thread, the change is queued and applied by drainMailbox on the next timer tick.
    if (target->onUserInterfaceThread())
        target->updateViewForParameter(id, value);
    else
        target->postParameterChange(id, value);
}

// ---------------------------------------------------------------------------
// Life cycle

DialbenchEditor::DialbenchEditor(DialbenchController* controller, Steinberg::ViewRect* viewRect)
    : VSTGUIEditor(controller, viewRect)
{
    // The idle timer runs at the meter protocol's interval, so each tick can send one meter
    // request.
    setIdleRate(MeterMessage::kIntervalMs);
    sizeIndex = preferredSizeIndex();
    const int32 percent = kViewSizePercents[sizeIndex];
    // The initial rect is the frame size scaled by the preferred zoom percent.
    rect.right = rect.left + scaledWidth(percent);
    rect.bottom = rect.top + scaledHeight(percent);
}

DialbenchEditor::~DialbenchEditor()
{
    // Unbinds the parameters and closes the frame even when the host destroys the editor without
    // calling close.
    close();
    presetScanner.stop();
}

DialbenchController* DialbenchEditor::dialbenchController() const
{
    return static_cast<DialbenchController*>(getController());
}

void DialbenchEditor::addView(CView* view) { frame->addView(view); }

bool PLUGIN_API DialbenchEditor::open(void* parent, const PlatformType& platformType)
{
    // A second open while a frame exists is refused.
    if (frame != nullptr) return false;
    // Recorded here so the listener can tell UI-thread calls from others.
    uiThread = std::this_thread::get_id();
    // Drops updates queued while no frame existed; bindParameters below reads current values
    // instead.
    mailbox.clear();
    frame = new CFrame(CRect(0, 0, kEditorWidth, kEditorHeight), this);
    frame->setBackgroundColor(toColor(kFrameBackgroundColor));
    buildTree();

    // Zoomed before the window exists, so it opens at its size at once.
    frame->setZoom(kViewSizePercents[sizeIndex] / 100.0);
    if (!frame->open(parent, platformType, nullptr)) {
        // Dropping the frame releases it and every view in it; close does so
        // with the views removed first.
        CFrame* failed = frame;
        frame = nullptr;
        failed->close();
        forgetViews();
        return false;
    }
    // Must be set before bindParameters, because updateViewForParameter ignores every call while
    // isOpen is false.
    isOpen = true;
    parameterListener.editor = this;
    bindParameters();
    buildBuiltInCatalog(0);
    // The first frame is painted now, not on the first idle tick: the
    // window's first exposure is often already read and waiting.
    frame->idle();
    return true;
}

void DialbenchEditor::bindParameters()
{
    DialbenchController* controller = dialbenchController();
    // Covers all kNumParameters ids, not only the automatable ones; ids the controller has no
    // object for are skipped.
    for (int32 id = 0; id < kNumParameters; ++id) {
        Steinberg::Vst::Parameter* parameter = controller ? controller->getParameterObject(id) : nullptr;
        if (parameter == nullptr) continue;
        parameter->addDependent(&parameterListener);
        boundParameters[id] = parameter;
        // Brings each view to the parameter's current value as soon as it is bound.
        updateViewForParameter(id, static_cast<float>(parameter->getNormalized()));
    }
}

void DialbenchEditor::unbindParameters()
{
    for (auto& parameter : boundParameters) {
        if (parameter) parameter->removeDependent(&parameterListener);
        parameter = nullptr;
    }
}

void PLUGIN_API DialbenchEditor::close()
{
    presetScanner.stop();
    // Clears the scan request and both scan results, so a scan that finishes later is not applied
    // to a closed editor.
    requestedScanGeneration = 0;
    currentScanResult.reset();
    menuScanResult.reset();
    endSettingsSession();
    if (isOpen) {
        isOpen = false;
        // Unbinding happens only after a successful open, which is when the bindings were made.
        unbindParameters();
    }
    // Cleared before the frame closes, so a listener call from another thread after this point
    // finds no editor.
    parameterListener.editor = nullptr;
    mailbox.clear();
    if (frame != nullptr) {
        // A gesture under way ends its edit before the views go away, so the
        // host sees an end for every begin.
        frame->cancelMouseCapture();
        CFrame* closing = frame;
        frame = nullptr;
        closing->close();
    }
    // The controls array and the other view pointers pointed into the closed frame, and are
    // cleared so no later call reaches them.
    forgetViews();
}

void DialbenchEditor::forgetViews()
{
    controls.fill(nullptr);
    filterView = nullptr;
    presetNameField = nullptr;
    presetMenu = nullptr;
    presetStatusLabel = nullptr;
}

// ---------------------------------------------------------------------------
// The view tree

void DialbenchEditor::addParameterKnob(int32 tag, double cx, double top, const char* caption,
                                       const CColor& color)
{
    // The caption is 106 wide and 15 high, centred on the knob's x and ending 3 above the knob's
    // top.
    addTextLabel(frame, CRect(cx - 53, top - 18, cx + 53, top - 3), caption, 10, toColor(kLabelColor),
                 kAlignCenter);
    const LayoutRect r = knobRect(cx, top);
    auto* knob = new Knob(CRect(r.left, r.top, r.right, r.bottom), this, tag);
    knob->color = color;
    knob->formatter = [tag](float value) { return knobValueText(tag, value); };
    knob->setDefaultValue(static_cast<float>(defaultNormalized(tag)));
    knob->setValue(static_cast<float>(getController()->getParamNormalized(tag)));
    // controls is indexed by parameter id, which is how updateViewForParameter finds this knob.
    controls[tag] = knob;
    addView(knob);
}

void DialbenchEditor::buildTree()
{
    auto* controller = dialbenchController();
    // Views start at 0 when there is no controller.
    auto param = [controller](int32 tag) {
        return controller ? static_cast<float>(controller->getParamNormalized(tag)) : 0.0f;
    };
    const auto& rows = editorLayout();
    // Views are added in table order, so a later row draws above an earlier one.
    for (size_t i = 0; i < rows.size(); ++i) {
        const LayoutEntry& row = rows[i];
        const CRect r(row.rect.left, row.rect.top, row.rect.right, row.rect.bottom);
        const CColor color = toColor(row.color);
        switch (row.kind) {
        case ViewKind::Faceplate: addView(new Rack::Faceplate(r)); break;
        case ViewKind::TabButton: {
            auto* button = new TabButton(r, this, row.tag);
            button->setTitle(row.text);
            button->accentColor = color;
            button->font = editorButtonFont();
            // A tab button whose tag is no parameter id starts at 0 and stays out of controls, so
            // parameter updates never touch it.
            const bool isParameter = row.tag >= 0 && row.tag < kNumParameters;
            button->setValue(isParameter ? param(row.tag) : 0.0f);
            if (isParameter) controls[row.tag] = button;
            addView(button);
            break;
        }
        case ViewKind::SettingsAction: addView(new SettingsAction(r, this, row.tag, row.text)); break;
        case ViewKind::PresetArrow: addView(new PresetArrow(r, this, row.tag, row.detail)); break;
        case ViewKind::PresetNameField: {
            auto* field = new CTextEdit(r, this, row.tag, row.text, nullptr, kTextEditDoubleClickStyle);
            field->setFont(editorButtonFont());
            field->setFontColor(color);
            field->setBackColor(toColor(kPresetFieldBackColor));
            field->setFrameColor(toColor(kPresetFieldFrameColor));
            field->setHoriAlign(kCenterText);
            presetNameField = field;
            addView(field);
            break;
        }
        case ViewKind::TextLabel: {
            const LayoutEntry* next = i + 1 < rows.size() ? &rows[i + 1] : nullptr;
            if (next != nullptr && next->kind == ViewKind::Knob) {
                // A captioned knob: the caption row and its knob row.
                addParameterKnob(next->tag, (next->rect.left + next->rect.right) / 2, next->rect.top,
                                 row.text, toColor(next->color));
                // Skips the knob row, which was consumed together with its caption.
                ++i;
            } else {
                // Every text label without a knob after it is stored here, so the last such label
                // in the table is the one kept.
                presetStatusLabel = addTextLabel(frame, r, row.text, row.detail, color, row.align);
            }
            break;
        }
        case ViewKind::PresetMenu: {
            auto* menu = new COptionMenu(r, this, row.tag, nullptr, nullptr, 0);
            menu->setVisible(false);
            presetMenu = menu;
            addView(menu);
            // The name field shows the controller's preset name once there is one.
            if (presetNameField != nullptr && controller != nullptr && !controller->getPresetName().empty())
                presetNameField->setText(controller->getPresetName().c_str());
            break;
        }
        case ViewKind::FilterView: {
            auto* display = new FilterView(r, this);
            filterView = display;
            addView(display);
            // The three crossover ids are consecutive, starting at kCrossover1Id.
            for (int32 c = 0; c < 3; ++c) display->setCrossover(c, param(kCrossover1Id + c));
            break;
        }
        case ViewKind::Knob: // always preceded by its caption row
            break;
        case ViewKind::Meter: {
            auto* meter = new Rack::Meter(r, row.tag, static_cast<uint8_t>(row.detail), color);
            controls[row.tag] = meter;
            addView(meter);
            break;
        }
        case ViewKind::DistortionMenu: {
            auto* menu = new COptionMenu(r, this, row.tag, nullptr, nullptr, 0);
            for (int32 type = 0; type < kDistortionTypeCount; ++type)
                menu->addEntry(DistortionTypeTable[type].name);
            menu->setNbItemsPerColumn(kItemsPerMenuColumn);
            menu->setFont(editorButtonFont());
            menu->setFontColor(toColor(kTextColor));
            menu->setBackColor(toColor(kPresetFieldBackColor));
            menu->setFrameColor(color);
            // The menu holds an entry index, not the normalised value.
            menu->setValue(distortionMenuIndex(param(row.tag)));
            controls[row.tag] = menu;
            addView(menu);
            break;
        }
        }
    }
}

// ---------------------------------------------------------------------------
// Binding

void DialbenchEditor::updateViewForParameter(int32 id, float value)
{
    // Ignores calls before open, after close, and any id outside the parameter range.
    if (!isOpen || id < 0 || id >= kNumParameters) return;
    if (CControl* control = controls[id]) {
        if (isDistortionTypeId(id))
            control->setValue(distortionMenuIndex(value));
        else
            control->setValue(value);
        // The post-compression switch renames its button at the 0.5 threshold.
        if (isBandParameterId(id) && bandParamOfId(id) == kBandPostCompression) {
            if (auto* button = dynamic_cast<TabButton*>(control))
                button->setTitle(value >= 0.5f ? "POST COMPRESSION" : "PRE COMPRESSION");
        }
        // A meter asks for its own redraw, and only when what it shows changes.
        if (!isMeterId(id)) control->invalid();
    }
    if (id >= kCrossover1Id && id <= kCrossover3Id && filterView != nullptr)
        filterView->setCrossover(id - kCrossover1Id, value);
}

void DialbenchEditor::beginEdit(int32 index)
{
    // The unsigned cast turns a negative index into a huge number, so -1 is refused along with ids
    // at or above kNumAutomatable.
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(kNumAutomatable)) VSTGUIEditor::beginEdit(index);
}

void DialbenchEditor::endEdit(int32 index)
{
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(kNumAutomatable)) VSTGUIEditor::endEdit(index);
}

void DialbenchEditor::editParameter(CControl* control)
{
    const int32 tag = control->getTag();
    // A distortion menu's value is an entry index, so its normalised form is used; other controls
    // already hold a 0..1 value.
    const float v = isDistortionTypeId(tag) ? control->getValueNormalized() : control->getValue();
    auto* controller = dialbenchController();
    if (controller == nullptr) return;
    // The controller's own value is set before the host is told about the edit.
    controller->setParamNormalized(tag, v);
    // The host may close the editor from inside either call.
    if (!isOpen) return;
    controller->performEdit(tag, static_cast<double>(v));
    if (!isOpen) return;
    // Brings the view back to the value just sent, including any dependent updates such as the
    // button title and the crossovers.
    updateViewForParameter(tag, v);
}

// ---------------------------------------------------------------------------
// Tag dispatch

void DialbenchEditor::commitPresetName()
{
    auto* controller = dialbenchController();
    if (presetNameField == nullptr || controller == nullptr) return;
    // If cleaning leaves nothing, the old name is kept, and the field is reset to it below.
    const std::string cleaned = sanitizePresetFileName(presetNameField->getText());
    if (!cleaned.empty()) controller->setPresetName(cleaned);
    presetNameField->setText(controller->getPresetName().empty() ? "Init"
                                                                 : controller->getPresetName().c_str());
}

void DialbenchEditor::dispatchPresetMenuResult()
{
    if (presetMenu == nullptr) return;
    int32 index = -1;
    // Yields the menu, possibly a submenu, that held the chosen item, with the item's index within
    // it.
    COptionMenu* menu = presetMenu->getLastItemMenu(index);
    if (menu == nullptr) return;
    CMenuItem* item = menu->getEntry(index);
    if (item == nullptr) return;
    const int32 tag = item->getTag();
    switch (tag) {
    case kMenuItemLoad: showPresetFileDialog(false); return;
    case kMenuItemSaveAs: showPresetFileDialog(true); return;
    case kMenuItemReloadCatalog: buildBuiltInCatalog(0); return;
    case kMenuItemRescan:
        // Stores the generation of the new request, then polls once right away.
        requestedScanGeneration = presetScanner.requestScan();
        pollPresetScan();
        return;
    default:
        // Only a catalog index selects a preset; an item made without a tag
        // (-1) or with another negative tag does nothing.
        if (tag < 0) return;
        // Without a menu scan result, the selection is made against a null catalog.
        selectCatalogPreset(tag, menuScanResult ? menuScanResult->catalog.get() : nullptr);
        return;
    }
}

void DialbenchEditor::valueChanged(CControl* control)
{
    // Ignores input that arrives after close.
    if (control == nullptr || !isOpen) return;
    EditorGuard guard(this);
    const int32 tag = control->getTag();
    switch (tag) {
    case kTagSettings: showSettingsOverlay(); return;
    case kTagSettingsClose: endSettingsSession(); return;
    case kTagManual: openManual(); return;
    case kTagGraphicsPage:
    case kTagAboutPage: switchSettingsPage(tag); return;
    case kTagViewSize: changeViewSize(); return;
    case kTagPresetName: commitPresetName(); return;
    case kTagPresetPrevious: stepPreset(-1); return;
    case kTagPresetNext: stepPreset(+1); return;
    case kTagPresetMenuButton: showPresetMenu(); return;
    case kTagPresetMenu: dispatchPresetMenuResult(); return;
    case kTagSave:
    case kTagLoad:
        // Resets the button before the dialog opens, so it shows as released.
        control->setValue(0.0f);
        showPresetFileDialog(tag == kTagSave);
        return;
    default:
        // Tags that are neither actions nor automatable ids are ignored.
        if (isAutomatableId(tag)) editParameter(control);
        return;
    }
}

// ---------------------------------------------------------------------------
// Idle tick

void DialbenchEditor::drainMailbox()
{
    // Applies the queued updates in order on the UI thread.
    mailbox.drain([this](int32 id, float value) { updateViewForParameter(id, value); });
}

CMessageResult DialbenchEditor::notify(CBaseObject* sender, const char* message)
{
    // The base class handles every message first, and its result is returned on every path.
    const CMessageResult result = VSTGUIEditor::notify(sender, message);
    if (!isOpen || message == nullptr || std::strcmp(message, CVSTGUITimer::kMsgTimer) != 0) return result;
    EditorGuard guard(this);
    drainMailbox();
    pollPresetScan();
    auto* controller = dialbenchController();
    // Draining and polling can reach the host, so isOpen is checked again before the meter
    // request.
    if (!isOpen || controller == nullptr) return result;
    controller->sendMeterRequest();
    // With a direct connection the answer, and the meter parameters it sets,
    // arrive inside that call.
    if (!isOpen) return result;
    if (filterView != nullptr) {
        static_assert(SpectrumAnalyser::kBands == FilterView::kSpectrumBands, "one level per display band");
        // Runs on every tick after the meter exchange, while the editor is still open.
        filterView->setSpectrum(controller->getSpectrumDisplay());
    }
    return result;
}
