#pragma once
// Reference inspection: the text model looks at a project's candidate listing photos, confirms
// the main photo shows the selected option, names each photo's view and visible components and
// flags duplicates; the checked answer selects the project's generation references.

#include "base/json.h"

#include <cstddef>

namespace korvel {

namespace inspection_text {
inline constexpr const char* kNeedsAttention =
    "AI reference inspection needs attention. Open AI reference views and choose Analyze photos to retry; no image "
    "request was made.";
inline constexpr const char* kNoInventory = "No usable reference inventory is available.";
inline constexpr const char* kIncomplete = "AI reference inspection was incomplete. No image generation was started.";
inline constexpr const char* kUnusable =
    "AI returned no usable reference inspection. Billing may have occurred; retry explicitly from AI reference views.";
inline constexpr const char* kMainMismatch =
    "The main listing photo does not match the selected option. Recheck the product option before generating.";
inline constexpr const char* kUnconfirmed =
    "Reference inspection ended without a confirmed result. Billing may have occurred; retry explicitly from AI "
    "reference views.";
inline constexpr const char* kSelectionWarning =
    "Some selected photos could not be verified for this product option and were excluded.";
inline constexpr const char* kRecoveredWarning =
    "Some optional reference details could not be verified. Uncertain views were excluded; no extra AI request was "
    "made.";
inline constexpr const char* kSpecUnreadable =
    "The app's reference instructions could not be read. No AI request was made. Reinstall the app to restore them.";
}  // namespace inspection_text

class ReferenceAnalysis {
 public:
  // The inspection rules: the one home of these numbers.
  struct Rules {
    const char* version;
    const char* model;
    std::size_t max_candidates;
    std::size_t max_selected_references;
    std::size_t max_generation_images;
  };
  static constexpr Rules rules{"reference-vision-v6", "gemini-3.8-flash", 24, 12, 14};

  // assets/reference_spec.json, decoded on first use and kept; a failed read is not kept.
  static const Json& spec();
  // [{url, role}] of a product option: its main photo as "identity", then up to 23 other listing
  // photos of this option spread evenly over the listing.
  static Json candidates(const Json& product, const Json& option);
  // The JSON object of an AI reply's output text; ApiException when there is none.
  static Json response(const Json& reply);
  // {references, reference_views, reference_analysis} of a decoded reply for the candidates;
  // ApiException with the check's sentence when the reply breaks the rules.
  static Json parse(const Json& reply, const Json& candidates);
};

}  // namespace korvel
