/*
 * Stores and hands out the editor factory as one atomic pointer, so it can be set and read from
 * different threads.
 */
#include "core/EditorFactory.h"

#include <atomic>

namespace Larkvane {

namespace {
std::atomic<EditorFactory> gEditorFactory{nullptr};
} // namespace

void setEditorFactory(EditorFactory factory) { gEditorFactory.store(factory, std::memory_order_release); }

EditorFactory editorFactory() { return gEditorFactory.load(std::memory_order_acquire); }

} // namespace Larkvane
