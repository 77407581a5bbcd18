#include "editor/x11/X11EditorView.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "editor/EditorHandOver.h"
#include "editor/EditorLayout.h"
#include "editor/PluginEditorWindow.h"
#include "editor/WindowGuard.h"
#include "editor/x11/EditorPanel.h"
#include "editor/x11/ImGuiSurface.h"
#include "editor/x11/X11Display.h"
#include "platform/Log.h"
#include "platform/linux/DesktopDialogs.h"

namespace vstklm::x11 {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimerPeriod = std::chrono::milliseconds(100);

/// One open editor: the window's thread runs the X events, the 100 ms
/// timer and the drawing, and is the model's thread while it runs.
class TX11EditorView : public TEditorView {
public:
  TX11EditorView(TPluginEditorWindow& window, TEditorHandOver& handOver, Window parent, double dpi)
      : Model(window), HandOver(handOver), Parent(parent), Dpi(dpi) {}

  /// Starts the thread; answers whether the window came up.
  bool Start() {
    if (::pipe2(WakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (::pipe2(QuitFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    Thread = std::thread([this, &started] {
      bool told = false;
      // Nothing the window's thread meets may end it (or the host).
      RunWindowStep(Model, [&] { Run(started, told); });
      if (!told) started.set_value(false);
    });
    if (result.get()) return true;
    Thread.join();
    return false;
  }

  ~TX11EditorView() override {
    Quit.store(true);
    // Stays readable: it also ends a dialog the window's thread shows.
    if (QuitFds[1] >= 0) {
      char b = 1;
      [[maybe_unused]] ssize_t n = ::write(QuitFds[1], &b, 1);
    }
    if (Thread.joinable()) Thread.join();
    for (int* pair : {WakeFds, QuitFds})
      for (int i = 0; i < 2; ++i)
        if (pair[i] >= 0) ::close(pair[i]), pair[i] = -1;
  }

private:
  void Wake() {
    if (WakeFds[1] >= 0) {
      char b = 1;
      // A full pipe already holds a wake-up.
      [[maybe_unused]] ssize_t n = ::write(WakeFds[1], &b, 1);
    }
  }

  bool DrainWakeups() {
    char buffer[64];
    bool any = false;
    while (::read(WakeFds[0], buffer, sizeof buffer) > 0) any = true;
    return any;
  }

  /// Sets `told` once `started` has its answer.
  void Run(std::promise<bool>& started, bool& told) {
    TX11Connection connection;
    Display* d = connection.Get();
    if (!d) return;
    const TEditorLayout layout = EditorLayoutFor(Dpi);
    TImGuiSurface::Options options;
    options.Parent = Parent;
    options.Width = layout.Width;
    options.Height = layout.Height;
    options.FontPixels = layout.FontPixels;
    auto surface = std::make_unique<TImGuiSurface>(d, options);
    XSync(d, False);
    if (!surface->Ok() || connection.ErrorCount() > 0) {
      LogStr("Editor window could not be created");
      return;
    }
    TEditorPanel panel(layout);
    SetThreadDialogCancelFd(QuitFds[0]);
    // However the loop ends, the hand-over forgets this view before the
    // window goes.
    struct Shown {
      TX11EditorView& View;
      ~Shown() {
        View.HandOver.WindowShown.store(false);
        View.HandOver.SetWaker(nullptr);
        SetThreadDialogCancelFd(-1);
      }
    } shown{*this};
    surface->Configure([&] { panel.ApplyStyle(); });
    HandOver.SetWaker([this] { Wake(); });
    HandOver.WindowShown.store(true);
    started.set_value(true);  // `started` is gone after this
    told = true;

    Loop(d, *surface, panel);
  }

  void Loop(Display* d, TImGuiSurface& surface, TEditorPanel& panel) {
    const int xfd = ConnectionNumber(d);
    Clock::time_point nextTick = Clock::now() + kTimerPeriod;
    uint64_t drawnRevision = ~uint64_t{0};
    int framesWanted = 1;
    std::vector<TPanelAction> actions;
    int faults = 0;
    while (!Quit.load()) {
      // A step that fails is reported and the window goes on; one that
      // keeps failing closes it.
      bool stepped = RunWindowStep(Model, [&] {
        Step(d, xfd, surface, panel, nextTick, drawnRevision, framesWanted, actions);
      });
      if (!stepped && ++faults >= kWindowFaultLimit) {
        LogStr("Editor window closed after repeated errors");
        return;
      }
    }
  }

  /// One round of the window's thread: X events, hand-overs, the timer, a
  /// frame and its actions, else a wait for the next of them.
  void Step(Display* d, int xfd, TImGuiSurface& surface, TEditorPanel& panel,
            Clock::time_point& nextTick, uint64_t& drawnRevision, int& framesWanted,
            std::vector<TPanelAction>& actions) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.xany.window == surface.Win() && surface.HandleEvent(e)) framesWanted = 2;
    }
    if (surface.Gone()) HandOver.WindowShown.store(false);
    if (DrainWakeups()) Model.DeliverPending();
    Clock::time_point now = Clock::now();
    if (now >= nextTick) {
      Model.ActivityTimerTimer();
      Model.DeliverPending();
      nextTick += kTimerPeriod;
      if (nextTick <= now) nextTick = now + kTimerPeriod;
    }
    if (Model.Revision() != drawnRevision && framesWanted < 1) framesWanted = 1;

    if (!surface.Gone() && (framesWanted > 0 || surface.HasQueuedInput())) {
      actions.clear();
      drawnRevision = Model.Revision();
      surface.Frame([&] { panel.Draw(Model.Controls(), actions); });
      if (--framesWanted < 0) framesWanted = 0;
      if (!actions.empty()) {
        // Outside ImGui's lock: a handler may run a modal dialog.
        ApplyPanelActions(Model, actions);
        if (framesWanted < 1) framesWanted = 1;
      }
      return;
    }

    auto wait = std::chrono::duration_cast<std::chrono::microseconds>(nextTick - Clock::now()).count();
    // Rounded up: a poll of 0 ms before the tick would spin.
    int timeoutMs = wait <= 0 ? 1 : static_cast<int>((wait + 999) / 1000);
    pollfd fds[3] = {{xfd, POLLIN, 0}, {WakeFds[0], POLLIN, 0}, {QuitFds[0], POLLIN, 0}};
    ::poll(fds, 3, timeoutMs);
  }

  TPluginEditorWindow& Model;
  TEditorHandOver& HandOver;
  Window Parent;
  double Dpi;
  int WakeFds[2] = {-1, -1};
  int QuitFds[2] = {-1, -1};
  std::atomic<bool> Quit{false};
  std::thread Thread;
};

}  // namespace

double TX11EditorViewFactory::ScreenPixelsPerInch() { return QueryScreenPixelsPerInch(); }

std::unique_ptr<TEditorView> TX11EditorViewFactory::CreateView(TPluginEditorWindow& window,
                                                               TEditorHandOver& handOver, void* parent,
                                                               double pixelsPerInch) {
  if (!parent) return nullptr;
  auto view = std::make_unique<TX11EditorView>(window, handOver,
                                               static_cast<Window>(reinterpret_cast<uintptr_t>(parent)),
                                               pixelsPerInch);
  if (!view->Start()) return nullptr;
  return view;
}

}  // namespace vstklm::x11
