/*
 * Creates the editor view for a controller at the base size kEditorWidth x kEditorHeight and
 * returns it to the caller.
 */
#include "editor/EditorEntry.h"

#include "core/DialbenchController.h"
#include "editor/DialbenchEditor.h"

namespace Larkvane {

Steinberg::IPlugView* createDialbenchEditor(DialbenchController& controller)
{
    Steinberg::ViewRect rect(0, 0, kEditorWidth, kEditorHeight);
    return new DialbenchEditor(&controller, &rect);
}

} // namespace Larkvane
