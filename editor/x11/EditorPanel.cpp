#include "editor/x11/EditorPanel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "editor/PathEllipsis.h"

namespace vstklm::x11 {

namespace {

// The editor's colours.
const ImVec4 kBackground(0.145f, 0.153f, 0.173f, 1.0f);
const ImVec4 kPanel(0.200f, 0.212f, 0.239f, 1.0f);
const ImVec4 kPanelDark(0.122f, 0.129f, 0.149f, 1.0f);
const ImVec4 kBorder(0.337f, 0.357f, 0.400f, 1.0f);
const ImVec4 kText(0.905f, 0.914f, 0.929f, 1.0f);
const ImVec4 kTextDim(0.620f, 0.639f, 0.678f, 1.0f);
const ImVec4 kAccent(0.298f, 0.576f, 0.878f, 1.0f);
const ImVec4 kAccentDim(0.200f, 0.341f, 0.529f, 1.0f);
const ImVec4 kBars(0.427f, 0.835f, 0.459f, 1.0f);
const ImVec4 kHover(0.259f, 0.275f, 0.310f, 1.0f);

ImU32 Col(const ImVec4& c) { return ImGui::GetColorU32(c); }
ImVec2 TopLeft(const TRect& r) { return ImVec2(static_cast<float>(r.X), static_cast<float>(r.Y)); }
ImVec2 BottomRight(const TRect& r) {
  return ImVec2(static_cast<float>(r.Right()), static_cast<float>(r.Bottom()));
}

/// A clickable area over `r` with no drawing of its own; answers whether it
/// was clicked. `hovered` tells whether the pointer is over it.
bool HitArea(const char* id, const TRect& r, bool* hovered = nullptr) {
  ImGui::SetCursorPos(TopLeft(r));
  bool clicked = ImGui::InvisibleButton(id, ImVec2(static_cast<float>(r.W), static_cast<float>(r.H)));
  if (hovered) *hovered = ImGui::IsItemHovered();
  return clicked;
}

/// Text drawn at the left of `r` (after `pad` pixels), centred vertically,
/// clipped to `r`.
void TextIn(const TRect& r, const char* text, const ImVec4& colour, float pad = 0.0f,
            bool centred = false) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float size = ImGui::GetFontSize();
  float x = static_cast<float>(r.X) + pad;
  if (centred) x = static_cast<float>(r.X) + (static_cast<float>(r.W) - ImGui::CalcTextSize(text).x) * 0.5f;
  float y = static_cast<float>(r.Y) + (static_cast<float>(r.H) - size) * 0.5f;
  dl->PushClipRect(TopLeft(r), BottomRight(r), true);
  dl->AddText(ImVec2(x, y), Col(colour), text);
  dl->PopClipRect();
}

void Frame(const TRect& r, const ImVec4& fill, const ImVec4& border, float rounding) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(TopLeft(r), BottomRight(r), Col(fill), rounding);
  dl->AddRect(TopLeft(r), BottomRight(r), Col(border), rounding);
}

/// A check box whose clickable area is `r`; answers true when clicked.
bool CheckBox(const char* id, const TRect& r, const char* label, bool checked) {
  bool hovered = false;
  bool clicked = HitArea(id, r, &hovered);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  TRect box = TEditorLayout::CheckSquare(r);
  float s = static_cast<float>(box.W);
  Frame(box, checked ? kAccent : (hovered ? kHover : kPanelDark), checked ? kAccent : kBorder, 2.0f);
  if (checked) {
    ImVec2 o = TopLeft(box);
    ImVec2 pts[3] = {ImVec2(o.x + s * 0.22f, o.y + s * 0.52f), ImVec2(o.x + s * 0.42f, o.y + s * 0.72f),
                     ImVec2(o.x + s * 0.78f, o.y + s * 0.30f)};
    dl->AddPolyline(pts, 3, Col(ImVec4(1, 1, 1, 1)), 0, s * 0.14f);
  }
  TRect text{r.X + box.W, r.Y, r.W - box.W, r.H};
  TextIn(text, label, kText, s * 0.35f);
  return clicked;
}

/// A radio button whose clickable area is `r`.
bool RadioButton(const char* id, const TRect& r, const char* label, bool selected) {
  bool hovered = false;
  bool clicked = HitArea(id, r, &hovered);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  TRect box = TEditorLayout::CheckSquare(r);
  float radius = static_cast<float>(box.W) * 0.5f - 0.5f;
  ImVec2 c(static_cast<float>(box.X) + box.W * 0.5f, static_cast<float>(box.Y) + box.H * 0.5f);
  dl->AddCircleFilled(c, radius, Col(hovered ? kHover : kPanelDark), 20);
  dl->AddCircle(c, radius, Col(selected ? kAccent : kBorder), 20);
  if (selected) dl->AddCircleFilled(c, radius * 0.5f, Col(kAccent), 16);
  TRect text{r.X + box.W, r.Y, r.W - box.W, r.H};
  TextIn(text, label, kText, static_cast<float>(box.W) * 0.3f);
  return clicked;
}

/// A group box with its check box in the top edge.
void GroupFrame(const TRect& group, const TRect& banner) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float l = static_cast<float>(group.X), t = static_cast<float>(group.Y);
  float r = static_cast<float>(group.Right()), b = static_cast<float>(group.Bottom());
  ImU32 c = Col(kBorder);
  dl->AddLine(ImVec2(l, t), ImVec2(static_cast<float>(banner.X) - 3.0f, t), c);
  dl->AddLine(ImVec2(static_cast<float>(banner.Right()) + 3.0f, t), ImVec2(r, t), c);
  dl->AddLine(ImVec2(r, t), ImVec2(r, b), c);
  dl->AddLine(ImVec2(r, b), ImVec2(l, b), c);
  dl->AddLine(ImVec2(l, b), ImVec2(l, t), c);
}

/// A small arrow button (up or down) over `r`.
bool SpinButton(const char* id, const TRect& r, bool up) {
  bool hovered = false;
  bool clicked = HitArea(id, r, &hovered);
  bool held = ImGui::IsItemActive();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  Frame(r, held ? kAccentDim : hovered ? kHover : kPanel, kBorder, 0.0f);
  float cx = static_cast<float>(r.X) + r.W * 0.5f, cy = static_cast<float>(r.Y) + r.H * 0.5f;
  float h = r.H * 0.28f, w = r.W * 0.28f;
  if (up)
    dl->AddTriangleFilled(ImVec2(cx - w, cy + h * 0.6f), ImVec2(cx + w, cy + h * 0.6f),
                          ImVec2(cx, cy - h * 0.8f), Col(kText));
  else
    dl->AddTriangleFilled(ImVec2(cx - w, cy - h * 0.6f), ImVec2(cx + w, cy - h * 0.6f),
                          ImVec2(cx, cy + h * 0.8f), Col(kText));
  return clicked;
}

/// The "Playing" cell's bars: one per "|" of the cell's text.
void DrawBars(const TRect& cell, size_t count, float pad) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < count; ++i) {
    const TRect bar = TEditorLayout::ActivityBar(cell, static_cast<int>(i), pad);
    dl->AddRectFilled(TopLeft(bar), BottomRight(bar), Col(kBars));
  }
}

bool PushButton(const char* label, const TRect& r) {
  ImGui::SetCursorPos(TopLeft(r));
  return ImGui::Button(label, ImVec2(static_cast<float>(r.W), static_cast<float>(r.H)));
}

}  // namespace

void ApplyPanelActions(TPluginEditorWindow& window, const std::vector<TPanelAction>& actions) {
  for (const TPanelAction& a : actions) switch (a.What) {
      case TPanelAction::SelectPage: window.SelectPage(a.Value); break;
      case TPanelAction::ReverbCheck: window.SetReverbChecked(a.Value != 0); break;
      case TPanelAction::ReverbButton: window.SelectReverbButton(a.Value); break;
      case TPanelAction::LoudnessCheck: window.SetLoudnessChecked(a.Value != 0); break;
      case TPanelAction::LoudnessValue: window.SetLoudnessValue(a.Value); break;
      case TPanelAction::Change: window.ClickChange(); break;
      case TPanelAction::Reset: window.ClickReset(); break;
    }
}

void TEditorPanel::ApplyStyle() const {
  ImGuiStyle& style = ImGui::GetStyle();
  ImGui::StyleColorsDark(&style);
  const float s = static_cast<float>(Layout.Scale);
  style.WindowPadding = ImVec2(0, 0);
  style.WindowBorderSize = 0.0f;
  style.WindowRounding = 0.0f;
  style.FrameRounding = 3.0f * s;
  style.FrameBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.PopupRounding = 2.0f * s;
  style.Colors[ImGuiCol_WindowBg] = kBackground;
  style.Colors[ImGuiCol_PopupBg] = ImVec4(0.96f, 0.96f, 0.86f, 1.0f);
  style.Colors[ImGuiCol_Text] = kText;
  style.Colors[ImGuiCol_TextDisabled] = kTextDim;
  style.Colors[ImGuiCol_Border] = kBorder;
  style.Colors[ImGuiCol_Button] = kPanel;
  style.Colors[ImGuiCol_ButtonHovered] = kHover;
  style.Colors[ImGuiCol_ButtonActive] = kAccentDim;
  style.Colors[ImGuiCol_FrameBg] = kPanelDark;
  style.Colors[ImGuiCol_FrameBgHovered] = kPanelDark;
  style.Colors[ImGuiCol_FrameBgActive] = kPanelDark;
  style.Colors[ImGuiCol_TextSelectedBg] = kAccentDim;
}

void TEditorPanel::Draw(const TEditorControls& c, std::vector<TPanelAction>& actions) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(static_cast<float>(Layout.Width), static_cast<float>(Layout.Height)));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
  ImGui::Begin("VSTKLM editor", nullptr, flags);
  DrawTopStrip(c, actions);
  if (c.ActivePage == TEditorControls::SoundFontPage) DrawSoundFontPage(c, actions);
  else DrawEffectsPage(c, actions);
  DrawGrid(c);
  ImGui::End();
}

void TEditorPanel::DrawTopStrip(const TEditorControls& c, std::vector<TPanelAction>& actions) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The page frame first, so the selected tab's header joins it.
  const TRect& page = Layout.PageArea;
  Frame(page, kPanel, kBorder, 0.0f);
  const TRect* tabs[2] = {&Layout.tabSoundFont, &Layout.tabEffects};
  const char* labels[2] = {editor_text::TabSoundFont, editor_text::TabEffects};
  for (int i = 0; i < 2; ++i) {
    const TRect& r = *tabs[i];
    bool active = c.ActivePage == i;
    bool hovered = false;
    if (HitArea(i == 0 ? "##tabSoundFont" : "##tabEffects", r, &hovered) && !active)
      actions.push_back({TPanelAction::SelectPage, i});
    float rounding = 3.0f * static_cast<float>(Layout.Scale);
    ImVec2 a = TopLeft(r), b = BottomRight(r);
    if (active) b.y += 1.0f;  // covers the page frame's top line
    dl->AddRectFilled(a, b, Col(active ? kPanel : hovered ? kHover : kPanelDark), rounding,
                      ImDrawFlags_RoundCornersTop);
    dl->AddRect(a, ImVec2(b.x, active ? b.y - 1.0f : b.y), Col(kBorder), rounding, ImDrawFlags_RoundCornersTop);
    if (active)
      dl->AddLine(ImVec2(a.x + 1.0f, b.y - 1.0f), ImVec2(b.x - 1.0f, b.y - 1.0f), Col(kPanel));
    TextIn(r, labels[i], active ? kText : kTextDim, 0.0f, true);
  }
  // The reset button's hint stays off, as for the original control.
  if (PushButton(editor_text::Reset, Layout.btnReset)) actions.push_back({TPanelAction::Reset});
  Frame(Layout.paVersion, kPanelDark, kBorder, 2.0f);
  TextIn(Layout.paVersion, c.paVersion.c_str(), kTextDim, 0.0f, true);
}

void TEditorPanel::DrawSoundFontPage(const TEditorControls& c, std::vector<TPanelAction>& actions) {
  TextIn(Layout.lblSoundFont, editor_text::SoundFontLabel, kText);
  const TRect& field = Layout.stDefaultSoundFont;
  Frame(field, kPanelDark, kBorder, 2.0f);
  float pad = 5.0f * static_cast<float>(Layout.Scale);
  std::string shown = ShortenPathInMiddle(c.stDefaultSoundFont, static_cast<float>(field.W) - 2.0f * pad,
                                          [](std::string_view s) {
                                            return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
                                          });
  TextIn(field, shown.c_str(), kText, pad);
  if (PushButton(editor_text::Change, Layout.btnDefaultSoundfont)) actions.push_back({TPanelAction::Change});
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", editor_text::ChangeHint);
}

void TEditorPanel::DrawEffectsPage(const TEditorControls& c, std::vector<TPanelAction>& actions) {
  // Reverb: the banner check box and the five program buttons.
  GroupFrame(Layout.RzGBReverb, Layout.ReverbCheck);
  if (CheckBox("##reverbOn", Layout.ReverbCheck, editor_text::Reverb, c.ReverbChecked))
    actions.push_back({TPanelAction::ReverbCheck, c.ReverbChecked ? 0 : 1});
  ImGui::BeginDisabled(!c.ReverbControlsEnabled());
  static const char* const kIds[5] = {"##rbSubtle", "##rbCupboard", "##rbDark", "##rbCLub", "##rbStadium"};
  for (int mode = 1; mode <= 5; ++mode)
    if (RadioButton(kIds[mode - 1], Layout.ReverbButtons[mode - 1], editor_text::ReverbPrograms[mode - 1],
                    c.ReverbButton == mode) &&
        c.ReverbButton != mode)
      actions.push_back({TPanelAction::ReverbButton, mode});
  ImGui::EndDisabled();

  // Loudness: the banner check box and the number box with its spin buttons.
  GroupFrame(Layout.RzGBLoudness, Layout.LoudnessCheck);
  if (CheckBox("##loudnessOn", Layout.LoudnessCheck, editor_text::Loudness, c.LoudnessChecked))
    actions.push_back({TPanelAction::LoudnessCheck, c.LoudnessChecked ? 0 : 1});
  ImGui::BeginDisabled(!c.LoudnessControlsEnabled());
  const TRect& box = Layout.nbLoudness;
  if (!EditingLoudness) std::snprintf(LoudnessText, sizeof LoudnessText, "%d", c.nbLoudness);
  ImGui::SetCursorPos(TopLeft(box));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(5.0f * static_cast<float>(Layout.Scale), (box.H - ImGui::GetFontSize()) * 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
  ImGui::SetNextItemWidth(static_cast<float>(box.W));
  bool entered = ImGui::InputText("##nbLoudness", LoudnessText, 3,
                                  ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_AutoSelectAll |
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  EditingLoudness = ImGui::IsItemActive();
  bool finished = entered || ImGui::IsItemDeactivatedAfterEdit();
  bool wheelOver = ImGui::IsItemHovered();
  ImGui::PopStyleVar(2);
  if (finished && LoudnessText[0]) actions.push_back({TPanelAction::LoudnessValue, std::atoi(LoudnessText)});
  float wheel = ImGui::GetIO().MouseWheel;
  if (wheelOver && wheel != 0.0f && c.LoudnessControlsEnabled())
    actions.push_back({TPanelAction::LoudnessValue, c.nbLoudness + (wheel > 0 ? 1 : -1)});
  if (SpinButton("##spinUp", Layout.SpinUp, true))
    actions.push_back({TPanelAction::LoudnessValue, c.nbLoudness + 1});
  if (SpinButton("##spinDown", Layout.SpinDown, false))
    actions.push_back({TPanelAction::LoudnessValue, c.nbLoudness - 1});
  ImGui::EndDisabled();
}

void TEditorPanel::DrawGrid(const TEditorControls& c) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const TRect& grid = Layout.TracksInfoGrid;
  Frame(grid, kPanelDark, kBorder, 0.0f);
  float pad = 4.0f * static_cast<float>(Layout.Scale);
  // Header.
  for (int col = 0; col < 3; ++col) {
    TRect cell = Layout.Cell(0, col);
    dl->AddRectFilled(TopLeft(cell), BottomRight(cell), Col(kPanel));
    TextIn(cell, editor_text::GridHeader[col], kText, pad, col == 0);
  }
  // Whole-row selection, as the grid lets the user pick a row.
  for (int row = 1; row <= 16; ++row) {
    TRect rowRect{grid.X, Layout.Cell(row, 0).Y, grid.W, Layout.RowHeight};
    char id[16];
    std::snprintf(id, sizeof id, "##row%d", row);
    if (HitArea(id, rowRect)) SelectedRow = row;
    if (row == SelectedRow) dl->AddRectFilled(TopLeft(rowRect), BottomRight(rowRect), Col(kAccentDim));
    const TTrackRow& r = c.Rows[row - 1];
    TextIn(Layout.Cell(row, 0), r.Channel.c_str(), kTextDim, 0.0f, true);
    DrawBars(Layout.Cell(row, 1), r.Playing.size(), pad);
    TextIn(Layout.Cell(row, 2), r.Preset.c_str(), kText, pad);
  }
  // Grid lines.
  ImU32 line = Col(kBorder);
  for (int col = 1; col < 3; ++col) {
    float x = static_cast<float>(Layout.ColumnX[col]);
    dl->AddLine(ImVec2(x, static_cast<float>(grid.Y)), ImVec2(x, static_cast<float>(grid.Bottom())), line);
  }
  for (int row = 1; row <= 16; ++row) {
    float y = static_cast<float>(Layout.Cell(row, 0).Y);
    dl->AddLine(ImVec2(static_cast<float>(grid.X), y), ImVec2(static_cast<float>(grid.Right()), y),
                row == 1 ? line : Col(ImVec4(kBorder.x, kBorder.y, kBorder.z, 0.35f)));
  }
}

}  // namespace vstklm::x11
