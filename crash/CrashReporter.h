// Turns fault records into crash reports on a thread of its own: the log,
// a report file, and a dialog that can send the report by e-mail.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "crash/CrashReport.h"
#include "platform/FaultRecord.h"
#include "platform/WakeSignal.h"

namespace vstklm {

/// Collects fault records from any thread and reports each one: as one text
/// to the log, as a file in the data folder (the 20 newest kept), and in a
/// dialog, at most one a minute for each instance, that offers to send the
/// report by e-mail (the mail program opens with the setting "Report
/// address", the subject "VSTKLM crash report" and the report as body).
///
/// Claiming and publishing a record allocate nothing and never wait, so the
/// processing thread can hand a fault over; everything else happens on the
/// reporter's thread (or on the thread that calls `ProcessPending`).
class TCrashReporter : public FaultSink {
public:
  TCrashReporter();
  ~TCrashReporter() override;
  TCrashReporter(const TCrashReporter&) = delete;
  TCrashReporter& operator=(const TCrashReporter&) = delete;

  FaultRecord* Claim() noexcept override;
  void Publish(FaultRecord* record) noexcept override;
  void CountDropped() noexcept override;

  /// Tells the reporter about the library (asked for at each report).
  void SetEnvironment(std::function<TCrashEnvironment()> environment);
  /// The clock of the dialog's once-a-minute limit (tests set their own).
  void SetClock(std::function<std::chrono::steady_clock::time_point()> clock);

  /// Starts the reporter's thread (once; later calls do nothing). Call it
  /// from a thread that may allocate, not the processing thread.
  void Start();
  /// Closes an open dialog, ends the thread and reports what is still
  /// pending, without dialogs.
  void Stop();
  /// The thread runs while it has users (the live instances): the first
  /// one starts it, the last one to go stops it. So it never has to be
  /// ended while the library is being unloaded, where waiting for a thread
  /// can hang the host.
  void AddUser() noexcept;
  void RemoveUser() noexcept;
  /// At the library's end: stops the thread when it still runs (a host that
  /// unloads the library with live instances) and reports what is pending,
  /// without dialogs.
  void StopAtUnload();
  /// Reports every published record on the calling thread.
  void ProcessPending(bool allowDialogs);

  /// Reports one record: log, file, and (when `allowDialog` and the limit
  /// allow it) the dialog. Answers the report file's path (empty when none
  /// was written).
  std::string Report(const FaultRecord& record, bool allowDialog);

  /// How long an instance's dialog keeps the next one away.
  static constexpr std::chrono::seconds kDialogInterval{60};

private:
  static constexpr int kRecords = 16;
  enum : uint8_t { Free, Filling, Ready, Reporting };

  void Run();
  /// Takes the thread (not joinable when none runs) and tells it to stop.
  std::thread TellWorkerToStop();
  bool ReportNext(bool allowDialogs);
  void OfferToSend(const FaultRecord& record, const std::string& text, const std::string& file);

  FaultRecord Records[kRecords];
  std::atomic<uint8_t> States[kRecords];
  std::atomic<uint64_t> Order[kRecords];
  std::atomic<uint64_t> NextOrder{1};
  std::atomic<uint32_t> Dropped{0};
  /// Given at each publication and at the stop; the thread waits for it.
  WakeSignal Wake;
  std::atomic<bool> Stopping{false};

  std::mutex UsersMutex;  // AddUser, RemoveUser
  int Users = 0;
  std::mutex ControlMutex;  // Start, Stop and the settings below
  std::thread Worker;
  std::function<TCrashEnvironment()> Environment;
  std::function<std::chrono::steady_clock::time_point()> Clock;

  std::mutex ReportMutex;  // one report at a time
  std::map<uint64_t, std::chrono::steady_clock::time_point> LastDialog;
};

/// The library's reporter.
TCrashReporter& CrashReporter();

}  // namespace vstklm
