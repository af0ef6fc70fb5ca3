/*
 * Supplies constant refusal texts; the router throws several of them as the message of an
 * ApiException. Many state whether an AI request was sent, so a throw has to stay at a point where
 * that statement holds. Moving a check behind the sending step would make its text untrue.
 */
#pragma once
// The refusals of the route switch and of text-plan routing, shown to the user unchanged.

namespace korvel::routing_texts {
inline constexpr const char* kReconnectForSavedPlan =
    "Reconnect the original korvel to recover this saved text plan. No new AI request was sent.";
inline constexpr const char* kSavedPlanOtherIdentity =
    "This saved text plan belongs to a different korvel identity. No new AI request was sent.";
// Thrown while a version 2 suggestion is being checked, before the request is handed to a
// processor.
inline constexpr const char* kUnsupportedSavedAlgorithm = "Unsupported saved placement algorithm. No AI request was made.";
inline constexpr const char* kSavedPlanUnsupported =
    "The original korvel does not support this saved Text and Arrows 2.0 plan. Update that korvel to recover it. No new "
    "AI request was sent.";
// Covers three cases alike: the project's peer is unknown, offline or not usable at present.
inline constexpr const char* kQueueAway =
    "Queue control is on its original korvel. Reconnect to home Wi-Fi or Tailscale to pause or resume it.";
// Thrown after the server has answered but before its project is pulled, which is why it can say
// that existing projects were kept.
inline constexpr const char* kDifferentSlideshow =
    "The korvel returned a different slideshow for this saved request. Existing projects were kept.";
inline constexpr const char* kNoNewSlideshowId = "The korvel did not name the slideshow it created. Existing projects were kept.";
inline constexpr const char* kUnsupportedAlgorithm = "Unsupported text placement algorithm. No AI request was made.";
inline constexpr const char* kInvalidPlanRequest = "Invalid saved text-plan request.";
inline constexpr const char* kNoSavedDestination =
    "This text task has no saved korvel destination. Refresh the task list on home Wi-Fi or Tailscale before "
    "recovering it. No new request was made.";
// A tail, not a sentence: it begins with the full stop that ends the reason put before it.
inline constexpr const char* kNoAiRequestMade = ". No AI request was made.";
inline constexpr const char* kIdentityChanged =
    "The saved korvel identity changed. Reconnect to the original korvel; no new AI request was sent.";
inline constexpr const char* kDeviceNotConfigured =
    "Text planning is not configured on this device. Connect to your NAS or paired computer, or configure a text-provider "
    "key in Settings. No AI request was sent and no processing device was assigned.";
inline constexpr const char* kOtherTask = "The korvel returned a text task for another project. No drafts were changed.";
inline constexpr const char* kLibraryClosed = "The korvel library was closed. Reopen the korvel to read saved projects.";
}  // namespace korvel::routing_texts
