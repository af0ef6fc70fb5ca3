#pragma once
// Shot planning: the text AI turns a project's draft slides into one planned photograph per slide.
// This file holds the request (context, instructions, reply schema), the short identities that
// stand in for slide and component ids on the wire, the strict reading of the reply with its
// rewrites of repeated or monotonous compositions, and the fingerprint that ties a plan to the
// inputs it was made from. The orchestration is MobileKorvel::planScenarios.

#include "base/json.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvel {

class MobileKorvel;

namespace scenario_text {
inline constexpr const char* kNoLongerMatches =
    "The scenario plan no longer matches this project. Choose Plan scenarios explicitly before generating.";
inline constexpr const char* kNeedsAttention =
    "Scenario planning needs attention. Choose Plan scenarios to retry explicitly; no image request was made.";
inline constexpr const char* kExistingImages =
    "Plan scenarios explicitly before replacing directions for existing images. Your saved images were kept.";
inline constexpr const char* kNoReferences = "No usable selected reference photos are available for scenario planning.";
inline constexpr const char* kSlideIdentities =
    "Scenario planning requires unique slide identities. No AI request was made.";
inline constexpr const char* kComponentIdentities =
    "Scenario planning requires unique component identities. No AI request was made.";
inline constexpr const char* kIncomplete = "AI scenario planning was incomplete. No image generation was started.";
inline constexpr const char* kUnusable =
    "AI returned no usable scenario plan. Billing may have occurred; retry explicitly from Plan scenarios.";
inline constexpr const char* kChanged =
    "The project changed during scenario planning. Review the project and plan again explicitly.";
inline constexpr const char* kUnconfirmed =
    "Scenario planning ended without a confirmed result. Billing may have occurred; retry explicitly from Plan "
    "scenarios.";
inline constexpr const char* kWireIdentities =
    "The scenario response contained invalid request-local identities. No image generation was started.";
inline constexpr const char* kInvalidShot =
    "AI scenario plan returned invalid shot data. No image generation was started.";
inline constexpr const char* kUnavailableReference =
    "AI scenario plan used an unavailable reference photo. No image generation was started.";
inline constexpr const char* kInvalidComponents =
    "AI scenario plan returned invalid component identities. No image generation was started.";
inline constexpr const char* kHands =
    "The scenario plan did not respect the hands preference. No images were generated; plan again explicitly.";
inline constexpr const char* kStale =
    "Photo preferences, planning rules or references changed. Use Plan new shots before generating; existing images "
    "are kept.";
inline constexpr const char* kSpecUnreadable =
    "The app's scenario planning rules could not be read. No AI request was made. Reinstall the app to restore them.";
inline constexpr const char* kChunkPrompt = "Plan these scenes as part of the full sequence, respecting draft directions.";
}  // namespace scenario_text

inline constexpr std::size_t kScenarioChunkSlides = 7;
inline constexpr std::size_t kScenarioMaxReferences = 12;
inline constexpr int kScenarioPhotoSide = 1'024;
inline constexpr std::int64_t kScenarioOutputTokens = 6'500;
inline constexpr std::size_t kScenarioListingUnits = 1'500;

// The request-local identities of one planning request: "s0"… for the slides in slide order and
// "c0"… for the bundle's components in inventory order. Real ids never reach the AI.
class ScenarioWireAliases {
 public:
  // ApiException when the slide ids are not unique non-empty texts or component ids repeat.
  explicit ScenarioWireAliases(const Json& project);

  // A copy of the request context with every identity replaced by its alias.
  Json context(const Json& context) const;
  // A copy of the reply schema whose slide and component enums list the aliases.
  Json schema(const Json& schema) const;
  // A copy of the decoded reply with the real identities; ApiException when the shots are not
  // exactly the aliases in order or name an unknown or repeated component.
  Json restore(const Json& reply) const;

  const std::vector<std::string>& slideIds() const { return slides_; }
  const std::vector<std::string>& componentIds() const { return components_; }

 private:
  std::string slideAlias_(const Json& id) const;
  std::string componentAlias_(const Json& id) const;

  std::vector<std::string> slides_;
  std::vector<std::string> components_;
  std::map<std::string, std::size_t> slideIndex_;
  std::map<std::string, std::size_t> componentIndex_;
};

class ScenarioPlanning {
 public:
  // assets/scenario_spec.json, decoded on first use and kept; a failed read is not kept.
  static const Json& spec();

  // The request's JSON context with real identities, keys in the order the model reads them.
  static Json context(const Json& project);
  static std::string requestInstructions(const Json& project, const Json& spec);
  static Json responseSchema(const Json& project, const Json& spec);
  // [role, view, description, url] per reference photo.
  static Json referenceMetadata(const Json& project);
  static Json bundleCoverage(const Json& project);

  // The decoded object of the reply's output text; ApiException for a refusal or unreadable text.
  static Json response(const Json& reply);
  // {expected_count, received_count, usage?, response_id?}; `restored` is the reply after restore.
  static Json responseDiagnostics(const Json& reply, const Json& project, const Json* restored = nullptr);

  // The checked shot records of a restored reply; rewrites repeats and monotonous package
  // sequences, applies bundle coverage (filling `coverageDiagnostics`) and checks the hands rules.
  // A project with `saved_plan` true only checks.
  static Json parse(const Json& reply, const Json& project, Json* coverageDiagnostics = nullptr);
  // How many shots of `count` may show hands.
  static std::int64_t handsQuota_(const Json& project, std::int64_t count);
  static Json refineRepeatedCompositions(const Json& shots);
  static Json refineStaticPackageSequence(const Json& shots, const Json& project);

  // The compact text the fingerprint hashes, and its lowercase SHA-256.
  static std::string fingerprintText(const Json& project, const Json& spec);
  static std::string fingerprint(const Json& project, const Json& spec);

  // Turns a complete automatic plan whose fingerprint no longer matches into a stale one; true
  // when it changed the project. Never persists.
  static bool markStale(Json& project, const Json& spec);

  // "Subject: … Camera: …; <framing> framing. <suffix>" of a shot.
  static std::string rewrittenDirection(const Json& shot, const std::string& suffix);
};

// Installs the stale marker and the check of received plans into a library.
void installScenarioPlanning(MobileKorvel& library);

}  // namespace korvel
