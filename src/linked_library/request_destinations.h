/*
 * Holds fixed wording as compile-time constants, with no logic. Some entries are whole sentences;
 * others are pieces to be joined around the name of a processing device. The pieces carry their
 * own spaces and punctuation, so joining needs no separator, and an edit to one piece has to be
 * read together with its neighbours. Being inline, the constants can be included from several
 * source files without duplicate definitions.
 */
#pragma once
// The sentences of saved request destinations and of the remote copies they bind.

namespace korvel::destination_texts {
inline constexpr const char* kSaveFailed = "Could not save the request destination. No AI request was made.";
inline constexpr const char* kOtherIdentity =
    "This request belongs to a different saved korvel identity. Reconnect the original korvel; it was not sent elsewhere.";
// Ends in a space so a device name or kOriginalKorvel can follow directly: "This request is
// assigned to its original korvel" and then kAssignedTail.
inline constexpr const char* kAssignedTo = "This request is assigned to ";
inline constexpr const char* kOriginalKorvel = "its original korvel";
// Starts with the full stop that closes the kAssignedTo sentence and ends in a space, so a further
// sentence can be appended.
inline constexpr const char* kAssignedTail =
    ". Reconnect and recover the same saved request. It was not sent to another device. ";
inline constexpr const char* kChecking = "Checking the processing device…";
inline constexpr const char* kHandingOff = "Handing off to ";
inline constexpr const char* kEllipsis = "…";
inline constexpr const char* kStaysAssigned =
    "The saved request stays assigned to its original korvel. Reconnect and recover it; no request was sent to another device.";
inline constexpr const char* kInFlight =
    "This request is already being sent. Wait for its saved result before trying again. No duplicate request was sent.";
inline constexpr const char* kSending = "Sending request to ";
// The leading space expects a name before it, as in "Studio confirmed this request."
inline constexpr const char* kConfirmed = " confirmed this request. Saved results stay with that processor.";
// Pairs with kNotFinished around a name: "The request to Studio did not finish successfully."
inline constexpr const char* kRequestTo = "The request to ";
inline constexpr const char* kNotFinished =
    " did not finish successfully. Check its saved status before starting another request.";
// Remote binding.
inline constexpr const char* kSeveralLegacy =
    "Several saved versions match this legacy request. Your local edits and korvel results are kept. Reopen its original "
    "korvel version before recovering; no new AI request was sent.";
inline constexpr const char* kLegacyNotFound =
    "The original korvel project for this older request was not found. Your local edits are kept. Reconnect the original "
    "korvel and recover its saved project; no project was uploaded and no new AI request was sent.";
inline constexpr const char* kSeveralVersions =
    "Several korvel versions match this slideshow. Reopen the exact original version before controlling it; no request was sent.";
inline constexpr const char* kProcessingOn = "This slideshow is already processing on ";
inline constexpr const char* kProcessingOnTail = ". Wait for its saved result before starting another request.";
inline constexpr const char* kNoRemoteId = "The korvel did not name its copy of this slideshow. No AI request was sent.";
inline constexpr const char* kThisDeviceName = "This device";
}  // namespace korvel::destination_texts
