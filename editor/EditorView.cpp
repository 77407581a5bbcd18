#include "editor/EditorView.h"

#include <atomic>

namespace vstklm {

namespace {
std::atomic<TEditorViewFactory*> Factory{nullptr};
}

void SetEditorViewFactory(TEditorViewFactory* factory) { Factory.store(factory); }

TEditorViewFactory* EditorViewFactory() { return Factory.load(); }

}  // namespace vstklm
