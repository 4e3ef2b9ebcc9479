#pragma once
#include "core/model/ParameterTable.h"
#include "editor/EditorLayout.h"
#include "editor/ParameterMailbox.h"
#include "editor/presets/PresetScanner.h"

#include "sdklayer/vstguieditor/VSTGUIEditor.h"
#include "viewframework/CControl.h"

#include "base/source/fobject.h"
#include "pluginterfaces/base/smartpointer.h"
#include "public.sdk/source/vst/vstparameters.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace Larkvane {
class DialbenchController;
}
namespace VSTGUI {
class CFontDesc;
class COptionMenu;
class CTextEdit;
class CTextLabel;
class CViewContainer;
} // namespace VSTGUI
class DialbenchEditor;
class FilterView;

// Dependent of the controller's parameter objects while the editor is open:
// mirrors every parameter change into its control. Changes announced on the
// user-interface thread reach the control at once; changes announced on any
// other thread go through the editor's mailbox to the next idle tick, so views
// are touched on the user-interface thread only.
class ParameterListener : public Steinberg::FObject {
public:
    ParameterListener() = default;
    void PLUGIN_API update(Steinberg::FUnknown* changedUnknown, Steinberg::int32 message) override;

    // Set by open, cleared by close; read by whichever thread announces a
    // change, hence atomic.
    std::atomic<DialbenchEditor*> editor{nullptr};
};

// The plug-in's editor view: owns the frame and the view tree `open` builds,
// keeps one control per parameter id, turns control gestures into edits on
// the controller, dispatches the preset bar and settings controls by tag, and
// runs the idle tick every MeterMessage::kIntervalMs (33 ms) (preset-scan poll, meter request, spectrum copy).
// Everything runs on the host's user-interface thread.
class DialbenchEditor : public Steinberg::Vst::VSTGUIEditor, public VSTGUI::IControlListener {
public:
    DialbenchEditor(Larkvane::DialbenchController* controller, Steinberg::ViewRect* rect);
    ~DialbenchEditor() override;

    // VSTGUIEditor
    bool PLUGIN_API open(void* parent, const VSTGUI::PlatformType& platformType) override;
    void PLUGIN_API close() override;
    // IPlugView
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;
    // VSTGUIEditorInterface: tags 0..58 reach the controller, others are ignored.
    void beginEdit(Steinberg::int32 index) override;
    void endEdit(Steinberg::int32 index) override;
    // CBaseObject: the idle tick.
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, const char* message) override;
    // IControlListener: the tag dispatch.
    void valueChanged(VSTGUI::CControl* control) override;

    // Sets the control of one parameter (and the crossover handles) without
    // reporting back. Ignores ids that name no parameter and every call while closed.
    void updateViewForParameter(Steinberg::int32 id, float value);
    // Caption label and Knob registered in `controls`.
    void addParameterKnob(Steinberg::int32 tag, double cx, double top, const char* caption,
                          const VSTGUI::CColor& color);
    // Any thread: a parameter change for the next idle tick.
    void postParameterChange(Steinberg::int32 id, float value) { mailbox.post(id, value); }
    bool onUserInterfaceThread() const { return std::this_thread::get_id() == uiThread; }

    Larkvane::DialbenchController* dialbenchController() const;
    bool editorIsOpen() const { return isOpen; }
    VSTGUI::CControl* controlOf(Steinberg::int32 id) const
    {
        return id >= 0 && id < Larkvane::kNumParameters ? controls[id] : nullptr;
    }
    FilterView* crossoverDisplay() const { return filterView; }
    VSTGUI::CTextEdit* presetNameView() const { return presetNameField; }
    VSTGUI::CTextLabel* presetStatusView() const { return presetStatusLabel; }
    VSTGUI::COptionMenu* presetMenuView() const { return presetMenu; }
    Steinberg::int32 viewSizeIndex() const { return sizeIndex; }

    // Settings overlay and view size (DialbenchEditorSettings.cpp).
    // The view-size step the preference file names; 1 (100 %) without one.
    static Steinberg::int32 preferredSizeIndex();
    void showSettingsOverlay();
    void endSettingsSession();
    void switchSettingsPage(Steinberg::int32 tag);
    void changeViewSize();
    void openManual();

    // Preset bar (DialbenchEditorPresets.cpp).
    void buildBuiltInCatalog(Steinberg::int32 unused = 0);
    void selectCatalogPreset(Steinberg::int32 index, MultiBand::PresetCatalog* catalog);
    void stepPreset(Steinberg::int32 direction);
    void showPresetMenu();
    void pollPresetScan();
    void showPresetFileDialog(bool save);

    OBJ_METHODS(DialbenchEditor, VSTGUIEditor)

private:
    friend class ParameterListener;

    void buildTree();
    void addView(VSTGUI::CView* view);
    void bindParameters();
    void unbindParameters();
    // Drops the pointers into a view tree that is gone (the frame owned the views).
    void forgetViews();
    void commitPresetName();
    void dispatchPresetMenuResult();
    void editParameter(VSTGUI::CControl* control);
    void drainMailbox();

    // Fields in the order the editor core declares them.
    bool isOpen = false;
    std::array<VSTGUI::CControl*, Larkvane::kNumParameters> controls{};
    ParameterListener parameterListener;
    FilterView* filterView = nullptr;
    VSTGUI::CTextEdit* presetNameField = nullptr;
    VSTGUI::COptionMenu* presetMenu = nullptr;
    VSTGUI::CTextLabel* presetStatusLabel = nullptr;
    MultiBand::PresetScanner presetScanner;
    uint64_t requestedScanGeneration = 0;
    std::shared_ptr<MultiBand::PresetScanResult> currentScanResult;
    std::shared_ptr<MultiBand::PresetScanResult> menuScanResult;
    std::wstring userPresetFolder;
    Steinberg::int32 sizeIndex = Larkvane::kDefaultSizeIndex;
    bool settingsSessionOpen = false;
    uint32_t settingsSessionId = 0;
    VSTGUI::CViewContainer* graphicsPage = nullptr;
    VSTGUI::CViewContainer* aboutPage = nullptr;
    VSTGUI::COptionMenu* sizeMenu = nullptr;
    VSTGUI::CTextLabel* settingsStatusLabel = nullptr;
    VSTGUI::CControl* graphicsTab = nullptr;
    VSTGUI::CControl* aboutTab = nullptr;

    // The parameter objects this editor registered with at open; close
    // removes itself from exactly these, whatever the controller holds then.
    std::array<Steinberg::IPtr<Steinberg::Vst::Parameter>, Larkvane::kNumParameters> boundParameters;
    Larkvane::ParameterMailbox mailbox;
    std::thread::id uiThread;
};

// Removes the characters a file name may not hold and trims trailing blanks
// and dots and leading blanks; may return the empty text.
std::string sanitizePresetFileName(std::string text);

// The text value of a knob: the parameter's own display text with its unit.
std::string knobValueText(Steinberg::int32 tag, float value);

// A transparent, mouse-disabled label in "Segoe UI" of the given size; align
// 0 left, 1 centre, 2 right. Added to container and returned.
VSTGUI::CTextLabel* addTextLabel(VSTGUI::CViewContainer* container, const VSTGUI::CRect& rect,
                                 const char* text, Steinberg::int32 size, const VSTGUI::CColor& color,
                                 Steinberg::int32 align);

// The shared bold "Segoe UI" 10 of the buttons, the name field and the menus.
VSTGUI::CFontDesc* editorButtonFont();
