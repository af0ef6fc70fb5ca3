#pragma once
// What one AI request needs of the processor that runs it, derived from the request alone, and
// the first thing a processor's "/config" reply lacks for it, in words shown to the user.

#include "base/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

namespace requirement_texts {
inline constexpr const char* kThisOperation = "This operation";
inline constexpr const char* kCreation = "Slideshow creation";
inline constexpr const char* kProductDiscovery = "Product discovery";
inline constexpr const char* kImageGeneration = "Image generation";
inline constexpr const char* kTextAndPlanning = "AI text and planning";
inline constexpr const char* kPreparation = "Project preparation";
inline constexpr const char* kUpdateEngine = "Update this processor for Text & Arrows V";
inline constexpr const char* kUpdateFeatureMapV2 = "Update this korvel for feature-map V2 text placement";
inline constexpr const char* kUpdateFeatureMap = "Update this korvel for feature-map text placement";
inline constexpr const char* kUpdatePlacement = "Update this korvel for Text and Arrows 2.0";
inline constexpr const char* kUpdateComposition = "Update this korvel for Text and Arrows 2.0 photo composition";
inline constexpr const char* kUpdateGemini = "Update this korvel for Gemini-only processing";
inline constexpr const char* kMissing = "Missing ";
inline constexpr const char* kGeminiKey = "Gemini key";
inline constexpr const char* kProductKey = "product-search key";
inline constexpr const char* kMalformedConfig = "The processor's configuration could not be read. No AI request was sent.";
inline constexpr const char* kMalformedModel = "The Text & Arrows model of this request could not be read. No AI request was made.";
}  // namespace requirement_texts

struct KorvelExecutionRequirements {
  std::string label = requirement_texts::kThisOperation;
  bool textAi = false;
  bool productLookup = false;
  // Provider keys are not required; version checks still apply.
  bool demo = false;
  bool textAndArrows2 = false;
  bool photoComposition2 = false;
  bool featureMap = false;
  bool featureMapV2 = false;
  std::optional<int> engineVersion;
  std::optional<std::string> imageProvider;
  std::optional<std::string> model;

  // The needs of one request; `body` is its JSON map (empty without one), `project` its record or null.
  // A present `overlay_model` that is not a text throws FormatException.
  static KorvelExecutionRequirements forRequest(std::string_view path, const Json& body, const Json& project = Json(),
                                                bool demo = false);
  // Fixed single-need requirements, asking what a configuration can do.
  static KorvelExecutionRequirements textOnly();
  static KorvelExecutionRequirements productOnly();
  static KorvelExecutionRequirements imageOnly(std::string provider = "gemini");

  // None when a processor with `config` can run the operation, else a sentence without its full stop.
  // An unknown model throws the model list's ApiException; a version field that is not a number
  // throws FormatException.
  std::optional<std::string> missing(const Json& config) const;

  // Whether the path is an AI operation on a project (text plans are routed apart).
  static bool executionOperation(std::string_view path);
};

}  // namespace korvel
