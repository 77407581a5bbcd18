#include "editor/PluginEditor.h"

#include "editor/EditorLayout.h"
#include "platform/FaultInjection.h"
#include "platform/Log.h"
#include "platform/vst2/AudioEffect.h"

namespace vstklm {

APluginEditor::APluginEditor(AudioEffect* effect) : AEffEditor(effect) {
  if (TEditorViewFactory* factory = EditorViewFactory()) Density = factory->ScreenPixelsPerInch();
  if (!(Density > 0.0)) Density = 96.0;
  er.top = 0;
  er.left = 0;
  er.bottom = static_cast<int16_t>(EditorHeightFor(Density));
  er.right = static_cast<int16_t>(EditorWidthFor(Density));
}

APluginEditor::~APluginEditor() { DestroyWindow(); }

TEditorPlugin* APluginEditor::GetPlugin() const {
  return dynamic_cast<TEditorPlugin*>(Effect);
}

bool APluginEditor::GetRect(vst2::ERect** rect) {
  if (!rect) return false;
  FollowViewDensity();
  *rect = &er;
  return true;
}

void APluginEditor::FollowViewDensity() {
  const double d = View ? View->PixelsPerInch() : 0.0;
  if (!(d > 0.0) || d == Density) return;
  Density = d;
  er.bottom = static_cast<int16_t>(EditorHeightFor(Density));
  er.right = static_cast<int16_t>(EditorWidthFor(Density));
}

bool APluginEditor::Open(void* ptr) {
  FaultSitePoint(FaultSite::EditorHandler);
  ++useCount;
  if (EditorWin) return true;
  SystemWindow = ptr;
  HandOver.Clear();
  EditorWin = std::make_unique<TPluginEditorWindow>(HandOver);
  EditorWin->SetEffect(GetPlugin());
  EditorWin->FormCreate();
  if (TEditorViewFactory* factory = EditorViewFactory())
    View = factory->CreateView(*EditorWin, HandOver, ptr, Density);
  if (!View) LogStr("APluginEditor.open: no window shown");
  FollowViewDensity();
  return true;
}

void APluginEditor::Close() {
  LogStr("APluginEditor.close");
  if (useCount == 0) return;
  --useCount;
  if (useCount == 0 && EditorWin) DestroyWindow();
}

void APluginEditor::DestroyWindow() {
  // The view goes first: it ends the window's thread, so nothing uses the
  // model once it is destroyed. A view that took the model over to finish a
  // running handler deletes both itself.
  if (View && View->CloseLater(EditorWin)) static_cast<void>(View.release());
  View.reset();
  HandOver.WindowShown.store(false);
  EditorWin.reset();
  SystemWindow = nullptr;
}

}  // namespace vstklm
