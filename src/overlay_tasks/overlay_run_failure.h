#pragma once
// How a failed Text & Arrows run is shown: the status its words sort it into, the detail line,
// and whether the plan's counts restart. Callers sort by these words, so the order of the tests
// matters: a reply that may have been billed is uncertain even when it also names a connection.

#include <exception>
#include <set>
#include <string>

namespace korvel {

// The execution kinds a processor may report for a task; anything else is not kept.
inline const std::set<std::string>& overlayExecutionKinds() {
  static const std::set<std::string> kinds = {"nas", "pc", "mac", "local", "cloud"};
  return kinds;
}

namespace overlay_run_texts {
inline constexpr const char* kMissingPlanDetail = "Your photos and edits are kept. You can start a new AI plan.";
inline constexpr const char* kNotSubmittedDetail =
    "No AI request was submitted. Connect to your NAS or paired computer, or configure this device before recovering the "
    "same saved plan.";
inline constexpr const char* kCloudConnectionDetail = "Reconnect to Korvel Cloud to check the saved request.";
inline constexpr const char* kConnectionDetail =
    "The saved request stays on its original korvel. Reconnect and recover it; it will not be sent to another device.";
inline constexpr const char* kOtherDetail =
    "Existing photos and edits are kept. Recover this saved request before starting another AI plan.";
inline constexpr const char* kNotSubmittedTarget = "Not submitted";
}  // namespace overlay_run_texts

struct OverlayRunFailure {
  std::string status;  // "waiting_connection", "uncertain" or "failed"
  std::string error;   // the failure's text
  std::string detail;
  bool notSubmitted = false;  // the task's target becomes "Not submitted", not remote
  bool restartCounts = false;  // `saved` and `completed` go back to 0
};

// `cloud`: the run's API is the account's cloud workspace.
OverlayRunFailure sortOverlayRunFailure(const std::exception& failure, bool cloud);

}  // namespace korvel
