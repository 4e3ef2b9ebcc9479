// The view sizes and the settings overlay of the editor.
#include "editor/DialbenchEditor.h"

#include "viewframework/CFrame.h"

using Steinberg::int32;

int32 DialbenchEditor::preferredSizeIndex() { return Larkvane::kDefaultSizeIndex; }

Steinberg::tresult PLUGIN_API DialbenchEditor::onSize(Steinberg::ViewRect* newSize)
{
    if (newSize == nullptr) return Steinberg::kResultFalse;
    const int32 percent = Larkvane::kViewSizePercents[sizeIndex];
    if (newSize->getWidth() != Larkvane::scaledWidth(percent) ||
        newSize->getHeight() != Larkvane::scaledHeight(percent))
        return Steinberg::kResultFalse;
    const double zoom = percent / 100.0;
    if (frame != nullptr && frame->getZoom() != zoom && !frame->setZoom(zoom)) return Steinberg::kResultFalse;
    return VSTGUIEditor::onSize(newSize);
}

Steinberg::tresult PLUGIN_API DialbenchEditor::checkSizeConstraint(Steinberg::ViewRect* r)
{
    if (r == nullptr) return Steinberg::kInvalidArgument;
    const int32 percent = Larkvane::kViewSizePercents[sizeIndex];
    r->right = r->left + Larkvane::scaledWidth(percent);
    r->bottom = r->top + Larkvane::scaledHeight(percent);
    return Steinberg::kResultTrue;
}

void DialbenchEditor::showSettingsOverlay() {}

void DialbenchEditor::endSettingsSession()
{
    settingsSessionOpen = false;
    settingsSessionId = 0;
    graphicsPage = nullptr;
    aboutPage = nullptr;
    sizeMenu = nullptr;
    settingsStatusLabel = nullptr;
    graphicsTab = nullptr;
    aboutTab = nullptr;
}

void DialbenchEditor::switchSettingsPage(int32 tag) {}

void DialbenchEditor::changeViewSize() {}

void DialbenchEditor::openManual() {}
