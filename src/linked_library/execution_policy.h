#pragma once
// Which processors an AI request of the unified library may use: the saved execution policy, the
// capabilities a processor's "/config" reply offers and the rows the status screens show.

#include "base/json.h"

#include <map>
#include <optional>
#include <string>

namespace korvel {

enum class KorvelExecutionPolicy { automatic, remoteOnly, localOnly };
// "automatic", "remoteOnly", "localOnly": the saved form.
std::string toString(KorvelExecutionPolicy policy);
// The member named `name`; automatic for none or an unknown name.
KorvelExecutionPolicy executionPolicyNamed(const std::optional<std::string>& name);
// The summary the unified "/config" reports.
std::string policySummary(KorvelExecutionPolicy policy);

// "text", "scrape" and one entry per image provider ("gemini"); a malformed reply offers nothing.
std::map<std::string, bool> korvelCapabilities(const Json& config);

// One row of the processor list: a linked server, or this device.
struct KorvelProcessorStatus {
  std::string id;
  std::string label;
  std::string kind;  // "nas", "mac" or "device"
  bool connected = false;
  bool allowed = false;
  bool local = false;
  std::optional<std::string> issue;
  std::map<std::string, bool> capabilities;
};

namespace policy_texts {
inline constexpr const char* kDevice = "device";
inline constexpr const char* kAutomaticSummary = "Automatic: NAS, then Mac, then this device";
inline constexpr const char* kRemoteSummary = "Linked devices only";
inline constexpr const char* kLocalSummary = "This device only";
inline constexpr const char* kThisDevice = "This device";
inline constexpr const char* kCheckingDevice = "Checking device configuration";
inline constexpr const char* kNotSent = "No AI request was sent.";
inline constexpr const char* kStartedOn = "This slideshow started on ";
inline constexpr const char* kAnotherDevice = "another device";
inline constexpr const char* kStartedOnTail =
    ". Reconnect that device to continue processing. Your synced photos and edits are available here. No AI request was sent.";
inline constexpr const char* kLocalConflict =
    "Local processing conflicts with NAS/PC only. Change the processing preference before starting a new request. No AI request was sent.";
inline constexpr const char* kSelectedConflict =
    "The selected korvel conflicts with the current processing preference. Change the preference before starting a new request. No AI request was sent.";
inline constexpr const char* kSelectedUnavailable = "The selected korvel is unavailable. ";
inline constexpr const char* kReconnectSaved = "Reconnect its saved connection.";
inline constexpr const char* kUnavailable = "unavailable";
inline constexpr const char* kReasonJoin = " · ";
inline constexpr const char* kThisDevicePrefix = "This device: ";
inline constexpr const char* kConnectOrConfigure = "Connect to your NAS or paired computer, or configure this device in Settings.";
inline constexpr const char* kNoLinkedReady = "No linked korvel is ready for ";
inline constexpr const char* kConnectNasOrMac = "Connect your NAS or a paired computer.";
// Preview.
inline constexpr const char* kSavedDevice = "Saved device";
inline constexpr const char* kKeepsOriginalReconnect =
    "This slideshow keeps its original processor. Reconnect it before starting this step.";
inline constexpr const char* kPlannedOn = "Planned on ";
inline constexpr const char* kKeepsOriginal = ": this slideshow keeps its original processor. ";
inline constexpr const char* kReconnectThis = "Reconnect this korvel. ";
inline constexpr const char* kVerifiedBeforeSending = "The connection is verified before sending.";
inline constexpr const char* kAutomaticNext =
    ". The korvel is verified before sending; Automatic may use the next eligible device if unavailable.";
inline constexpr const char* kPlannedHere = "Planned on this device. Its configuration is checked before sending.";
inline constexpr const char* kChecking = "Checking";
inline constexpr const char* kNoVerified =
    "No verified processor is ready for this action. Open Connections. Showing this label sends no request.";
}  // namespace policy_texts

}  // namespace korvel
