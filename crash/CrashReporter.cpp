#include "crash/CrashReporter.h"

#include "crash/CrashFiles.h"
#include "crash/MailtoUrl.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace vstklm {

TCrashReporter::TCrashReporter() {
  for (int i = 0; i < kRecords; ++i) {
    States[i].store(Free, std::memory_order_relaxed);
    Order[i].store(0, std::memory_order_relaxed);
  }
  Clock = [] { return std::chrono::steady_clock::now(); };
}

TCrashReporter::~TCrashReporter() { Stop(); }

FaultRecord* TCrashReporter::Claim() noexcept {
  for (int i = 0; i < kRecords; ++i) {
    uint8_t expected = Free;
    if (States[i].load(std::memory_order_relaxed) == Free &&
        States[i].compare_exchange_strong(expected, Filling, std::memory_order_acquire))
      return &Records[i];
  }
  return nullptr;
}

void TCrashReporter::Publish(FaultRecord* record) noexcept {
  const int i = static_cast<int>(record - Records);
  if (i < 0 || i >= kRecords) return;
  Order[i].store(NextOrder.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
  States[i].store(Ready, std::memory_order_release);
  Wake.Signal();
}

void TCrashReporter::CountDropped() noexcept { Dropped.fetch_add(1, std::memory_order_relaxed); }

void TCrashReporter::SetEnvironment(std::function<TCrashEnvironment()> environment) {
  std::lock_guard<std::mutex> lock(ControlMutex);
  Environment = std::move(environment);
}

void TCrashReporter::SetClock(std::function<std::chrono::steady_clock::time_point()> clock) {
  std::lock_guard<std::mutex> lock(ControlMutex);
  Clock = std::move(clock);
}

void TCrashReporter::Start() {
  std::lock_guard<std::mutex> lock(ControlMutex);
  if (Worker.joinable()) return;
  Stopping.store(false);
  Sys().SetCrashDialogsCancelled(false);
  Worker = std::thread([this] { Run(); });
}

std::thread TCrashReporter::TellWorkerToStop() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(ControlMutex);
    worker.swap(Worker);
  }
  if (worker.joinable()) {
    Stopping.store(true);
    Sys().SetCrashDialogsCancelled(true);
    Wake.Signal();
  }
  return worker;
}

void TCrashReporter::Stop() {
  std::thread worker = TellWorkerToStop();
  if (worker.joinable()) worker.join();
  ProcessPending(false);
}

void TCrashReporter::AddUser() noexcept {
  try {
    std::lock_guard<std::mutex> lock(UsersMutex);
    if (Users++ == 0) Start();
  } catch (...) {
    // Without the thread, reports wait for the next chance to be made.
  }
}

void TCrashReporter::RemoveUser() noexcept {
  try {
    std::lock_guard<std::mutex> lock(UsersMutex);
    if (Users > 0 && --Users == 0) Stop();
  } catch (...) {
  }
}

void TCrashReporter::StopAtUnload() {
#if defined(_WIN32)
  // Windows holds its loader lock while a library ends, and a thread cannot
  // end without it: waiting for the thread here would never return. It is
  // told to stop and left.
  std::thread worker = TellWorkerToStop();
  if (worker.joinable()) worker.detach();
  ProcessPending(false);
#else
  Stop();
#endif
}

void TCrashReporter::Run() {
  // A record published after the last look keeps its signal, so the wait
  // returns at once.
  while (!Stopping.load()) {
    while (!Stopping.load() && ReportNext(true)) {
    }
    if (!Stopping.load()) Wake.Wait();
  }
}

void TCrashReporter::ProcessPending(bool allowDialogs) {
  while (ReportNext(allowDialogs)) {
  }
}

bool TCrashReporter::ReportNext(bool allowDialogs) {
  // The oldest ready record first.
  int next = -1;
  uint64_t best = 0;
  for (int i = 0; i < kRecords; ++i) {
    if (States[i].load(std::memory_order_acquire) != Ready) continue;
    uint64_t order = Order[i].load(std::memory_order_relaxed);
    if (next < 0 || order < best) {
      next = i;
      best = order;
    }
  }
  if (next < 0) return false;
  uint8_t expected = Ready;
  if (!States[next].compare_exchange_strong(expected, Reporting, std::memory_order_acquire))
    return true;  // another thread took it; look again
  FaultRecord record = Records[next];
  States[next].store(Free, std::memory_order_release);
  // Nothing that goes wrong while reporting may end the thread (and with
  // it the host).
  try {
    Report(record, allowDialogs);
  } catch (...) {
    try {
      LogStr("crash report: the report could not be made");
    } catch (...) {
    }
  }
  return true;
}

std::string TCrashReporter::Report(const FaultRecord& record, bool allowDialog) {
  std::lock_guard<std::mutex> lock(ReportMutex);
  TCrashEnvironment environment;
  {
    std::lock_guard<std::mutex> control(ControlMutex);
    if (Environment) environment = Environment();
  }
  if (uint32_t dropped = Dropped.exchange(0))
    LogFmt("crash report: %d more faults came while every report slot was taken", dropped);

  Platform& sys = Sys();
  std::vector<StackFrameText> frames = sys.DescribeStack(record.Stack);
  if (record.ThrowSite) frames = TrimThrowMachinery(std::move(frames));
  const std::string text = CrashReportText(record, frames, environment);
  // One log entry; the log ends it with its own line feed.
  LogStr(std::string_view(text).substr(0, text.size() - (!text.empty() && text.back() == '\n')));

  std::string file;
  if (!environment.DataFolder.empty()) {
    file = WriteCrashFile(environment.DataFolder, record.TimeNs, text);
    if (file.empty())
      LogFmt("crash report: cannot write a report file in %s", environment.DataFolder);
    PruneCrashFiles(environment.DataFolder);
  }

  if (allowDialog && !Stopping.load()) OfferToSend(record, text, file);
  return file;
}

void TCrashReporter::OfferToSend(const FaultRecord& record, const std::string& text,
                                 const std::string& file) {
  std::chrono::steady_clock::time_point now;
  {
    std::lock_guard<std::mutex> control(ControlMutex);
    now = Clock();
  }
  auto last = LastDialog.find(record.InstanceKey);
  if (last != LastDialog.end() && now - last->second < kDialogInterval) {
    LogStr("crash report: no dialog, this instance showed one less than a minute ago");
    return;
  }
  LastDialog[record.InstanceKey] = now;
  Platform& sys = Sys();
  if (!sys.ShowCrashReport(CrashDialogSummary(record, file), text)) return;
  std::string address = sys.ReadSetting("Report address").value_or(std::string());
  const std::string note = "(The report is cut here; the whole report is in " +
                           (file.empty() ? std::string("the log") : file) + ".)";
  if (!sys.OpenUrl(MailtoUrlWithin(address, kCrashReportTitle, text, note, sys.UrlLengthLimit())))
    LogStr("crash report: no mail program could be opened");
}

TCrashReporter& CrashReporter() {
  static TCrashReporter reporter;
  return reporter;
}

}  // namespace vstklm
