#include "editor/x11/FallbackDialogs.h"

#include <imgui.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "editor/x11/ImGuiSurface.h"
#include "editor/x11/X11Display.h"
#include "platform/Platform.h"
#include "platform/linux/DesktopDialogs.h"

namespace vstklm::x11 {

namespace fs = std::filesystem;

namespace {

/// Runs a top-level window until `done` says so: X events, and a frame
/// whenever input or the window asks for one.
void RunModal(Display* d, TImGuiSurface& surface, const std::function<void()>& draw,
              const std::function<bool()>& done) {
  int framesWanted = 2;
  bool focused = false;
  const int cancelFd = ThreadDialogCancelFd();
  while (!done() && !surface.CloseRequested() && !surface.Gone()) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.xany.window != surface.Win()) continue;
      if (e.type == MapNotify || (e.type == Expose && !focused)) {
        surface.TakeFocus();
        focused = true;
      }
      if (surface.HandleEvent(e)) framesWanted = 2;
    }
    if (surface.CloseRequested() || surface.Gone()) break;
    if (framesWanted > 0 || surface.HasQueuedInput()) {
      surface.Frame(draw);
      --framesWanted;
      continue;
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {cancelFd, POLLIN, 0}};
    ::poll(fds, cancelFd >= 0 ? 2 : 1, 250);
    // The window that showed the dialog is closing: answer as cancelled.
    if (cancelFd >= 0 && fds[1].revents) break;
  }
}

TImGuiSurface::Options DialogOptions(Display* d, const std::string& title, double width, double height) {
  double dpi = PixelsPerInchOf(d);
  double s = (dpi > 0 ? dpi : 96.0) / 96.0;
  TImGuiSurface::Options o;
  o.Title = title;
  o.Width = static_cast<int>(width * s);
  o.Height = static_cast<int>(height * s);
  o.FontPixels = static_cast<float>(13.0 * s);
  return o;
}

void BeginFullWindow(const char* id) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
}

bool IsSoundFontName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".sf2";
}

/// The picker's state: the folder shown, its entries and the path field.
struct Picker {
  struct Entry {
    std::string Name;
    bool Folder;
  };
  fs::path Folder;
  std::vector<Entry> Entries;
  int Selected = -1;
  char Field[4096] = {};
  bool FocusField = true;
  bool Done = false;
  std::optional<std::string> Chosen;

  void SetField(const std::string& text) {
    std::strncpy(Field, text.c_str(), sizeof Field - 1);
    Field[sizeof Field - 1] = 0;
  }

  void Enter(const fs::path& folder) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(folder, ec);
    Folder = ec ? folder : canonical;
    Entries.clear();
    Selected = -1;
    for (fs::directory_iterator it(Folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::error_code tc;
      bool folderEntry = it->is_directory(tc);
      if (folderEntry || IsSoundFontName(name)) Entries.push_back({name, folderEntry});
    }
    std::sort(Entries.begin(), Entries.end(), [](const Entry& a, const Entry& b) {
      if (a.Folder != b.Folder) return a.Folder;
      return a.Name < b.Name;
    });
  }

  /// The path field's text taken as the user's answer: a folder is opened,
  /// an existing file is chosen.
  void Confirm() {
    std::string text = Field;
    if (text.empty()) return;
    fs::path p(text);
    if (p.is_relative()) p = Folder / p;
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      Enter(p);
      SetField("");
      return;
    }
    if (fs::is_regular_file(p, ec)) {
      Chosen = p.lexically_normal().string();
      Done = true;
    }
  }
};

void DrawPicker(Picker& p, const char* title) {
  BeginFullWindow("##picker");
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::TextUnformatted(title);
  ImGui::Separator();
  if (ImGui::Button("Up")) {
    p.Enter(p.Folder.has_parent_path() ? p.Folder.parent_path() : p.Folder);
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(p.Folder.string().c_str());
  float footer = ImGui::GetFrameHeightWithSpacing() * 2.0f + style.ItemSpacing.y;
  ImGui::BeginChild("##entries", ImVec2(0, -footer), true);
  fs::path enter;
  for (int i = 0; i < static_cast<int>(p.Entries.size()); ++i) {
    const Picker::Entry& e = p.Entries[i];
    std::string label = (e.Folder ? "[" + e.Name + "]" : e.Name) + "##" + std::to_string(i);
    if (ImGui::Selectable(label.c_str(), p.Selected == i, ImGuiSelectableFlags_AllowDoubleClick)) {
      p.Selected = i;
      if (!e.Folder) p.SetField((p.Folder / e.Name).string());
      if (ImGui::IsMouseDoubleClicked(0)) {
        if (e.Folder) enter = p.Folder / e.Name;
        else p.Confirm();
      }
    }
  }
  ImGui::EndChild();
  if (!enter.empty()) p.Enter(enter);
  ImGui::TextUnformatted("File name:");
  ImGui::SameLine();
  float buttons = ImGui::CalcTextSize("Open").x + ImGui::CalcTextSize("Cancel").x +
                  style.FramePadding.x * 4.0f + style.ItemSpacing.x * 2.0f;
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - buttons);
  if (p.FocusField) {
    ImGui::SetKeyboardFocusHere();
    p.FocusField = false;
  }
  if (ImGui::InputText("##path", p.Field, sizeof p.Field, ImGuiInputTextFlags_EnterReturnsTrue)) {
    p.Confirm();
    p.FocusField = !p.Done;
  }
  ImGui::SameLine();
  if (ImGui::Button("Open")) p.Confirm();
  ImGui::SameLine();
  if (ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) p.Done = true;
  ImGui::End();
}

}  // namespace

bool ShowFallbackMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                            int& answer) {
  TX11Connection connection;
  Display* d = connection.Get();
  if (!d) return false;
  TImGuiSurface surface(d, DialogOptions(d, caption, 420, 150));
  if (!surface.Ok()) return false;
  const unsigned buttons = flags & 0x0F;
  const char* first = buttons == MbYesNo ? "Yes" : "OK";
  const char* second = buttons == MbYesNo ? "No" : buttons == MbOkCancel ? "Cancel" : nullptr;
  const int firstAnswer = buttons == MbYesNo ? IdYes : IdOk;
  const int secondAnswer = buttons == MbYesNo ? IdNo : IdCancel;
  // Closing the window answers as the cautious button does.
  int result = second ? secondAnswer : IdOk;
  bool done = false;
  RunModal(
      d, surface,
      [&] {
        BeginFullWindow("##box");
        ImGui::TextWrapped("%s", text.c_str());
        float bw = ImGui::CalcTextSize("Cancel").x + ImGui::GetStyle().FramePadding.x * 4.0f;
        ImVec2 avail = ImGui::GetIO().DisplaySize;
        ImGui::SetCursorPos(ImVec2(avail.x - (second ? 2 : 1) * (bw + 8.0f), avail.y - ImGui::GetFrameHeight() - 10.0f));
        if (ImGui::Button(first, ImVec2(bw, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) {
          result = firstAnswer;
          done = true;
        }
        if (second) {
          ImGui::SameLine();
          if (ImGui::Button(second, ImVec2(bw, 0)) ||
              ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            result = secondAnswer;
            done = true;
          }
        }
        ImGui::End();
      },
      [&] { return done; });
  answer = result;
  return true;
}

bool ShowFallbackFileDialog(const std::string& title, const std::string& initial,
                            std::optional<std::string>& chosen) {
  TX11Connection connection;
  Display* d = connection.Get();
  if (!d) return false;
  TImGuiSurface surface(d, DialogOptions(d, title, 560, 420));
  if (!surface.Ok()) return false;
  Picker picker;
  std::error_code ec;
  fs::path start(initial);
  if (!initial.empty() && fs::is_directory(start, ec)) {
    picker.Enter(start);
  } else {
    fs::path folder = start.parent_path();
    if (!folder.empty() && fs::is_directory(folder, ec)) picker.Enter(folder);
    else picker.Enter(fs::current_path(ec));
    if (!initial.empty())
      picker.SetField(folder.empty() || !fs::is_directory(folder, ec) ? start.filename().string() : initial);
  }
  RunModal(d, surface, [&] { DrawPicker(picker, title.c_str()); }, [&] { return picker.Done; });
  chosen = picker.Chosen;
  return true;
}

}  // namespace vstklm::x11
