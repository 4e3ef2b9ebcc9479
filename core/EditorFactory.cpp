#include "core/EditorFactory.h"

#include <atomic>

namespace Larkvane {
namespace {
std::atomic<EditorFactory> gEditorFactory{nullptr};
}

void setEditorFactory(EditorFactory factory) { gEditorFactory.store(factory); }

EditorFactory editorFactory() { return gEditorFactory.load(); }

} // namespace Larkvane
