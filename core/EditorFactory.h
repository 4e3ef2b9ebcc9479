#pragma once
// The controller's way to its editor: core/ may not include the editor, so the
// module composition point hands the controller a factory at load.
#include "pluginterfaces/gui/iplugview.h"

namespace Larkvane {
class DialbenchController;
// Creates the editor view for the controller; set once by the module at load, null in tests that
// have no editor. createView("editor") returns null while none is set.
using EditorFactory = Steinberg::IPlugView* (*)(DialbenchController& controller);
void setEditorFactory(EditorFactory factory);
EditorFactory editorFactory();
} // namespace Larkvane
