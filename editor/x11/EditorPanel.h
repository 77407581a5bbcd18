// The editor window's controls drawn with ImGui at the layout's places.
#pragma once

#include <string>
#include <vector>

#include "editor/EditorLayout.h"
#include "editor/PluginEditorWindow.h"

namespace vstklm::x11 {

/// What the user did in one frame. The panel only records it; the view
/// applies it to the model after the frame, outside ImGui's lock, since a
/// handler may open a modal dialog or wait for the audio thread.
struct TPanelAction {
  enum Kind { SelectPage, ReverbCheck, ReverbButton, LoudnessCheck, LoudnessValue, Change, Reset };
  Kind What;
  int Value = 0;
};

/// Applies recorded actions to the model, in order.
void ApplyPanelActions(TPluginEditorWindow& window, const std::vector<TPanelAction>& actions);

/// Draws the window's controls from the model's state. Keeps only what a
/// toolkit control would keep on its own (the grid's selected row, the
/// number box's text while it is being edited).
class TEditorPanel {
public:
  explicit TEditorPanel(const TEditorLayout& layout) : Layout(layout) {}

  /// Draws one frame of `controls` (inside ImGui's NewFrame/Render) and
  /// appends what the user did to `actions`.
  void Draw(const TEditorControls& controls, std::vector<TPanelAction>& actions);

  /// Applies the editor's colours and sizes to the current context.
  void ApplyStyle() const;

private:
  void DrawTopStrip(const TEditorControls& c, std::vector<TPanelAction>& actions);
  void DrawSoundFontPage(const TEditorControls& c, std::vector<TPanelAction>& actions);
  void DrawEffectsPage(const TEditorControls& c, std::vector<TPanelAction>& actions);
  void DrawGrid(const TEditorControls& c);

  TEditorLayout Layout;
  int SelectedRow = 0;  ///< none until the user picks one
  char LoudnessText[8] = {};
  bool EditingLoudness = false;
};

}  // namespace vstklm::x11
