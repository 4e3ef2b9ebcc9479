// The view sizes and the settings overlay of the editor: the two sizing calls
// of the host, the overlay's modal session with its GRAPHICS and ABOUT pages,
// the view-size change through the host's resizeView, and the manual.
#include "editor/controls/ActionButtons.h"
#include "editor/controls/ControlSupport.h"
#include "editor/DialbenchEditor.h"
#include "editor/prefs/ManualAddress.h"
#include "editor/prefs/PreferenceFile.h"

#include "core/model/PluginIdentity.h"
#include "sdklayer/plugin/HostCallGuard.h"

#include "viewframework/CFontDesc.h"
#include "viewframework/CFrame.h"
#include "viewframework/COptionMenu.h"
#include "viewframework/CTextLabel.h"
#include "viewframework/CViewContainer.h"
#include "viewframework/UrlLauncher.h"

#include "pluginterfaces/gui/iplugview.h"

#include <string>

using namespace VSTGUI;
using namespace Larkvane;
using Larkvane::hostCall;
using Steinberg::int32;
using Steinberg::tresult;
using Steinberg::ViewRect;

namespace {

// Alpha 170 of 255 darkens the editor under the overlay but leaves it visible.
const CColor kOverlayDimColor(0, 0, 0, 170);
const CColor kOverlayPanelColor(19, 25, 27, 255);
const CColor kSizeMenuBackColor(28, 36, 37, 255);

// The texts that confirm and refuse in changeViewSize write to the settings status line.
constexpr const char* kSavedText = "View size saved for the next session.";
constexpr const char* kNotSavedText = "Size applied. Could not save the preference file.";
constexpr const char* kRefusedText = "The host did not accept this window size.";

// "Segoe UI" 12 of the view-size menu: one description for the module's life
// (pure data, so it may outlive the text backend).
CFontDesc* sizeMenuFont()
{
    // Created on the first call and shared by every size menu after it; the static SharedPointer
    // keeps the one reference until static destruction.
    static SharedPointer<CFontDesc> font = makeOwned<CFontDesc>("Segoe UI", 12, kNormalFace);
    return font;
}

// The base rect of view-size step index. The index is not checked here; changeViewSize
// range-checks chosen before calling.
ViewRect stepRect(int32 index)
{
    const int32 percent = kViewSizePercents[index];
    return ViewRect(0, 0, scaledWidth(percent), scaledHeight(percent));
}

// Compares all four edges; changeViewSize uses it to see whether the host applied a new size
// during a resize request it then refused.
bool sameRect(const ViewRect& a, const ViewRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The parent container holds the new view, so the returned pointer is valid only as long as the
// parent keeps it.
SettingsAction* addAction(CViewContainer* parent, const CRect& rect, IControlListener* listener, int32 tag,
                          const char* caption)
{
    auto* action = new SettingsAction(rect, listener, tag, caption);
    parent->addView(action);
    return action;
}

} // namespace

int32 DialbenchEditor::preferredSizeIndex() { return loadViewSizeIndex(); }

// Accepts only the exact size of the current step, so a host cannot stretch the view to another
// size. The zoom is percent / 100 (150 gives 1.5) and is applied before the base class records the
// size; a frame that refuses the zoom fails the whole call.
tresult PLUGIN_API DialbenchEditor::onSize(ViewRect* newSize)
{
    return hostCall([&]() -> tresult {
        if (newSize == nullptr) return Steinberg::kResultFalse;
        const int32 percent = kViewSizePercents[sizeIndex];
        if (newSize->getWidth() != scaledWidth(percent) || newSize->getHeight() != scaledHeight(percent))
            return Steinberg::kResultFalse;
        const double zoom = percent / 100.0;
        if (frame != nullptr && frame->getZoom() != zoom && !frame->setZoom(zoom))
            return Steinberg::kResultFalse;
        return VSTGUIEditor::onSize(newSize);
    });
}

// Ignores the requested size: left and top stay, and right and bottom snap to the current step.
// For example, left 10 gives right 10 + scaledWidth(percent). Any non-null rect returns true.
tresult PLUGIN_API DialbenchEditor::checkSizeConstraint(ViewRect* r)
{
    return hostCall([&]() -> tresult {
        if (r == nullptr) return Steinberg::kInvalidArgument;
        const int32 percent = kViewSizePercents[sizeIndex];
        r->right = r->left + scaledWidth(percent);
        r->bottom = r->top + scaledHeight(percent);
        return Steinberg::kResultTrue;
    });
}

void DialbenchEditor::showSettingsOverlay()
{
    if (frame == nullptr || settingsSessionOpen) return;
    // Ends any editing of the preset name (which may call out to the controller).
    frame->setFocusView(nullptr);
    // Checked again because ending the name edit calls out and may close the editor or open a
    // session in the meantime.
    if (frame == nullptr || !isOpen || settingsSessionOpen) return;

    const CColor text = toColor(kTextColor);
    const CColor label = toColor(kLabelColor);
    // Covers the whole editor and becomes the modal layer; the panel's rect is relative to it.
    auto* dim = new CViewContainer(CRect(0, 0, kEditorWidth, kEditorHeight));
    dim->setBackgroundColor(kOverlayDimColor);
    auto* panel = new CViewContainer(CRect(290, 170, 910, 565));
    panel->setBackgroundColor(kOverlayPanelColor);
    dim->addView(panel);
    addTextLabel(panel, CRect(24, 15, 550, 51), "SETTINGS", 23, text, kLeftText);
    addAction(panel, CRect(568, 17, 602, 49), this, kTagSettingsClose, "X");
    // The graphics tab starts selected, matching the graphics page being visible and the about
    // page hidden.
    graphicsTab = addAction(panel, CRect(24, 68, 306, 103), this, kTagGraphicsPage, "GRAPHICS");
    graphicsTab->setValue(1.f);
    aboutTab = addAction(panel, CRect(314, 68, 596, 103), this, kTagAboutPage, "ABOUT");
    aboutTab->setValue(0.f);

    graphicsPage = new CViewContainer(CRect(24, 123, 596, 369));
    graphicsPage->setTransparency(true);
    panel->addView(graphicsPage);
    addTextLabel(graphicsPage, CRect(12, 18, 230, 49), "VIEW SIZE", 13, text, kLeftText);
    // Entry i is size step i, so the menu value is a step index; setValue shows the step in effect
    // and changeViewSize reads the index back.
    sizeMenu = new COptionMenu(CRect(306, 18, 540, 49), this, kTagViewSize, nullptr, nullptr, 0);
    sizeMenu->setFont(sizeMenuFont());
    sizeMenu->setFontColor(text);
    sizeMenu->setBackColor(kSizeMenuBackColor);
    sizeMenu->setFrameColor(label);
    for (int32 i = 0; i < kViewSizeCount; ++i) sizeMenu->addEntry(std::to_string(kViewSizePercents[i]) + "%");
    sizeMenu->setValue(static_cast<float>(sizeIndex));
    graphicsPage->addView(sizeMenu);
    addTextLabel(graphicsPage, CRect(12, 72, 550, 102), "Interface scale: 75% to 200%", 12, label, kLeftText);
    addTextLabel(graphicsPage, CRect(12, 105, 550, 135), "Your view size is remembered across sessions.", 12,
                 label, kLeftText);
    settingsStatusLabel = addTextLabel(graphicsPage, CRect(12, 174, 550, 211), "", 11, text, kLeftText);

    // Shares the graphics page's rect; switchSettingsPage shows one of the two pages.
    aboutPage = new CViewContainer(CRect(24, 123, 596, 369));
    aboutPage->setTransparency(true);
    aboutPage->setVisible(false);
    panel->addView(aboutPage);
    addTextLabel(aboutPage, CRect(12, 9, 550, 47), PluginIdentity::kProduct, 26, text, kLeftText);
    addTextLabel(aboutPage, CRect(12, 56, 550, 83),
                 (std::string(PluginIdentity::kVendor) + "  /  Four-band dynamics processor").c_str(), 13,
                 text, kLeftText);
    addTextLabel(aboutPage, CRect(12, 99, 550, 126),
                 (std::string("Version ") + PluginIdentity::kVersionText).c_str(), 12, label, kLeftText);
    addTextLabel(aboutPage, CRect(12, 210, 80, 241), "HELP", 11, label, kLeftText);
    addAction(aboutPage, CRect(90, 210, 260, 241), this, kTagManual, "Manual (EN)");

    // On success the frame holds dim. The session id is kept so endSettingsSession ends exactly
    // this session.
    const std::optional<ModalViewSessionID> session = frame->beginModalViewSession(dim);
    settingsSessionOpen = session.has_value();
    settingsSessionId = session.value_or(0);
    if (!settingsSessionOpen) {
        // The frame did not take the layer: its last reference goes, and every overlay view with it.
        if (!dim->isAttached()) dim->forget();
        // Also clears the page, tab and menu pointers, which point into the layer just dropped.
        endSettingsSession();
    }
}

void DialbenchEditor::endSettingsSession()
{
    // Copies are taken because the fields are cleared before the session ends. With no session
    // open, the call only clears the pointers.
    const bool open = settingsSessionOpen;
    const uint32_t id = settingsSessionId;
    // Cleared first: ending the session releases the views these point to.
    settingsSessionOpen = false;
    settingsSessionId = 0;
    graphicsPage = nullptr;
    aboutPage = nullptr;
    sizeMenu = nullptr;
    settingsStatusLabel = nullptr;
    graphicsTab = nullptr;
    aboutTab = nullptr;
    if (frame != nullptr && open) frame->endModalViewSession(id);
}

void DialbenchEditor::switchSettingsPage(int32 tag)
{
    if (!settingsSessionOpen || !graphicsPage || !aboutPage || !graphicsTab || !aboutTab) return;
    // Any tag other than kTagGraphicsPage shows the about page.
    const bool graphics = tag == kTagGraphicsPage;
    graphicsPage->setVisible(graphics);
    aboutPage->setVisible(!graphics);
    graphicsTab->setValue(graphics ? 1.f : 0.f);
    aboutTab->setValue(graphics ? 0.f : 1.f);
    graphicsTab->invalid();
    aboutTab->invalid();
}

// The new sizeIndex is set before the host is asked, then rolled back on any refusal. A refusal
// also restores the zoom and rect, and asks the host for the old size when needed.
void DialbenchEditor::changeViewSize()
{
    if (sizeMenu == nullptr) return;
    // The session id lets the callbacks skip writing if a different overlay replaced this one
    // during the host call.
    const uint32_t session = settingsSessionId;
    // The overlay that asked is still the one on screen: only then are its views written.
    auto overlayAlive = [this, session] {
        return isOpen && frame != nullptr && settingsSessionOpen && settingsSessionId == session &&
               sizeMenu != nullptr && settingsStatusLabel != nullptr;
    };
    // Puts the menu back on the step that is actually in effect, then reports the refusal.
    auto refuse = [this, &overlayAlive] {
        if (!overlayAlive()) return;
        sizeMenu->setValue(static_cast<float>(sizeIndex));
        sizeMenu->invalid();
        settingsStatusLabel->setText(kRefusedText);
    };
    // Saves the preference for sizeIndex even when the size did not change.
    auto confirm = [this, &overlayAlive] {
        const int32 chosen = sizeIndex;
        const bool saved = saveViewSizePreference(chosen);
        if (overlayAlive()) settingsStatusLabel->setText(saved ? kSavedText : kNotSavedText);
    };

    const int32 chosen = static_cast<int32>(sizeMenu->getValue());
    // A menu value outside 0..kViewSizeCount-1, or no frame, changes nothing.
    if (chosen < 0 || chosen >= kViewSizeCount || frame == nullptr) return refuse();
    const int32 saved = sizeIndex;
    if (chosen == saved) return confirm();

    const ViewRect old = rect;
    const ViewRect wanted = stepRect(chosen);
    auto restore = [this, saved, old] {
        sizeIndex = saved;
        if (frame != nullptr) frame->setZoom(kViewSizePercents[saved] / 100.0);
        rect = old;
    };
    // Set before resizeView, because a host that answers through onSize is checked against
    // kViewSizePercents[sizeIndex] and would otherwise be refused.
    sizeIndex = chosen;
    // Without the host's frame the window cannot be resized.
    if (plugFrame == nullptr) {
        restore();
        return refuse();
    }

    // The host may detach, release or reattach this view inside its call, or
    // answer through onSize: both stay alive until the call has returned, and
    // everything is looked up again afterwards.
    Steinberg::IPtr<DialbenchEditor> keepEditor(this);
    Steinberg::IPtr<Steinberg::IPlugFrame> host(plugFrame);
    ViewRect request = wanted;
    const tresult answer = host->resizeView(this, &request);
    if (answer != Steinberg::kResultOk) {
        // A host that resized its window anyway is asked for the old size back.
        const bool windowMoved = !sameRect(rect, old);
        restore();
        if (windowMoved && plugFrame != nullptr) {
            Steinberg::IPtr<Steinberg::IPlugFrame> current(plugFrame);
            ViewRect back = old;
            current->resizeView(this, &back);
            rect = old;
        }
        return refuse();
    }

    // Applies the zoom and rect after the host accepts. If the host already called onSize, this
    // passes again because the size matches.
    ViewRect apply = wanted;
    if (onSize(&apply) == Steinberg::kResultOk) return confirm();

    // onSize failed, for example because the frame refused the zoom. The index goes back first, so
    // the host's onSize for the old size passes the check.
    sizeIndex = saved;
    if (plugFrame != nullptr) {
        Steinberg::IPtr<Steinberg::IPlugFrame> current(plugFrame);
        ViewRect back = old;
        current->resizeView(this, &back);
    }
    // Restores the old zoom and rect locally; the result is not used.
    ViewRect previous = old;
    onSize(&previous);
    refuse();
}

void DialbenchEditor::openManual()
{
    if (frame == nullptr) return;
    // Opened with the user's default program; nothing is shown either way.
    UrlLauncher::open(frame, manualAddress());
}
