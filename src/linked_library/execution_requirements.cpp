/*
 * Turns a request's path, body and project into a set of needs, then compares those needs with a
 * processor's configuration. forRequest picks the needs by path, and missing() walks through them
 * in a fixed order and stops at the first group that is not met. The single-need builders feed the
 * same missing(), so a capability shown on screen and a real request are judged by one rule. No
 * state is kept between calls.
 */
#include "linked_library/execution_requirements.h"

#include "base/format_exception.h"
#include "base/json_values.h"
#include "overlay/planning/overlay_model.h"
#include "overlay_tasks/overlay_settings.h"

#include <array>
#include <vector>

namespace korvel {

namespace {

namespace t = requirement_texts;

constexpr std::array<std::string_view, 8> kTextSuffixes = {
    "/caption/generate", "/scenarios/plan", "/references/analyze", "/quality",
    "/overlays/suggest", "/overlays/tasks", "/additional-photos", "/regenerate-copy"};

// Matching is by ending, so "/generate" also covers "/caption/generate"; forRequest has to tell
// these two apart itself.
constexpr std::array<std::string_view, 8> kOperationSuffixes = {
    "/generate", "/caption/generate", "/scenarios/plan", "/references/analyze",
    "/quality",  "/overlays/suggest", "/additional-photos", "/regenerate-copy"};

template <std::size_t N>
bool endsWithAny(std::string_view path, const std::array<std::string_view, N>& suffixes) {
  for (auto suffix : suffixes)
    if (path.ends_with(suffix)) return true;
  return false;
}

bool isTrue(const Json& map, std::string_view key) { return fieldIsTrue(map, key); }

// The record under `key` must carry the status "complete"; a project without that record counts as
// not complete.
bool complete(const Json& project, std::string_view key) {
  return fieldIsText(field(project, key), "status", "complete");
}

// Image generation needs the text AI while an earlier text step is still to run.
bool generationNeedsText(const Json& project) {
  if (isTrue(project, "auto_scenarios") && !complete(project, "scenario_plan")) return true;
  if (isTrue(project, "auto_reference_views") && !complete(project, "reference_analysis")) return true;
  // Only an explicit false switches the automatic caption off; an absent field counts as on. An
  // attempt already made ends the need whatever its outcome, so a project with none of these
  // fields needs the text AI, and one with "auto_caption_attempted" true does not.
  const Json& autoCaption = field(project, "auto_caption");
  if (autoCaption.is_boolean() && !autoCaption.get<bool>()) return false;
  if (isTrue(project, "auto_caption_attempted")) return false;
  return !fieldIsText(project, "caption_status", "complete");
}

// Absent or null is 0; anything but a number is a malformed configuration.
double version(const Json& config, std::string_view key) {
  const Json& value = field(config, key);
  if (value.is_null()) return 0;
  // Reading such a value as 0 would tell the user to update a processor whose version is simply
  // unreadable.
  if (!value.is_number()) throw FormatException(t::kMalformedConfig);
  return value.get<double>();
}

bool listsEngine(const Json& config, int engine) {
  // A configuration without the list supports no engine, so a request naming one is refused.
  const Json& versions = field(config, "overlay_engine_versions");
  if (!versions.is_array()) return false;
  for (const Json& v : versions)
    if (strictInteger(v) == engine) return true;
  return false;
}

bool geminiImageReady(const Json& config) {
  const Json& providers = field(config, "image_providers");
  const Json& gemini = field(providers, "gemini");
  // An entry for the provider decides alone: with "ready" false there, a true "image_ready" is not
  // consulted.
  if (gemini.is_object()) return isTrue(gemini, "ready");
  return fieldIsText(config, "ai_provider", "gemini") && isTrue(config, "image_ready");
}

}  // namespace

KorvelExecutionRequirements KorvelExecutionRequirements::forRequest(std::string_view path, const Json& body,
                                                                    const Json& project, bool demo) {
  KorvelExecutionRequirements r;
  r.demo = demo || isTrue(project, "demo");
  if (path == "/projects") {
    r.label = t::kCreation;
    r.textAi = true;
    // A project being created has its composition version in the body; the generation branch below
    // reads it from the project.
    r.photoComposition2 = fieldEquals(body, "callout_composition_version", Json(2));
    r.imageProvider = "gemini";
    return r;
  }
  if (path.starts_with("/products/")) {
    // The demo path needs no product-search key, and marking it as demo makes missing() stop
    // before the provider checks.
    const bool demoPath = path.ends_with("/demo");
    r.label = t::kProductDiscovery;
    r.productLookup = !demoPath;
    r.demo = r.demo || demoPath;
    return r;
  }
  // Caption generation is text work and must fall through to the suffix test below.
  if (path.ends_with("/generate") && !path.ends_with("/caption/generate")) {
    r.label = t::kImageGeneration;
    r.textAi = generationNeedsText(project);
    r.photoComposition2 = fieldEquals(project, "callout_composition_version", Json(2));
    r.imageProvider = "gemini";
    return r;
  }
  const bool text = endsWithAny(path, kTextSuffixes);
  const bool plan = path.ends_with("/overlays/tasks") || path.ends_with("/overlays/suggest");
  r.label = text ? t::kTextAndPlanning : t::kPreparation;
  r.textAi = text;
  r.textAndArrows2 = plan && fieldEquals(body, "placement_version", Json(2));
  r.featureMap = fieldIsText(body, "placement_algorithm", "feature_map_v1");
  r.featureMapV2 = fieldIsText(body, "placement_algorithm", "feature_map_v2");
  const auto engine = strictInteger(field(body, "overlay_engine_version"));
  // Other numbers, such as 5, leave the engine unset, so missing() makes no engine check for them.
  if (engine == 3 || engine == 4) r.engineVersion = int(*engine);
  if (plan) {
    const Json& model = field(body, "overlay_model");
    // Null or absent means that no model was named; another type throws, so the request is not
    // treated as one without a model.
    if (model.is_string()) r.model = model.get<std::string>();
    else if (!model.is_null()) throw FormatException(t::kMalformedModel);
  }
  return r;
}

KorvelExecutionRequirements KorvelExecutionRequirements::textOnly() {
  KorvelExecutionRequirements r;
  r.textAi = true;
  return r;
}

KorvelExecutionRequirements KorvelExecutionRequirements::productOnly() {
  KorvelExecutionRequirements r;
  r.productLookup = true;
  return r;
}

KorvelExecutionRequirements KorvelExecutionRequirements::imageOnly(std::string provider) {
  KorvelExecutionRequirements r;
  // missing() tests whether a provider is set, not which one, so any name here is measured by
  // Gemini readiness.
  r.imageProvider = std::move(provider);
  return r;
}

std::optional<std::string> KorvelExecutionRequirements::missing(const Json& config) const {
  // Version checks come first because they hold for demo requests too. With "feature_map_version"
  // 1, a feature_map_v1 request passes and a feature_map_v2 request is told to update.
  if (engineVersion && !listsEngine(config, *engineVersion))
    return t::kUpdateEngine + OverlayModelSetting::displayVersion(*engineVersion);
  if (featureMapV2 && version(config, "feature_map_version") < 2) return std::string(t::kUpdateFeatureMapV2);
  if (featureMap && version(config, "feature_map_version") < 1) return std::string(t::kUpdateFeatureMap);
  if (textAndArrows2 && version(config, "overlay_placement_version") < 2) return std::string(t::kUpdatePlacement);
  if (photoComposition2 && version(config, "callout_composition_version") < 2) return std::string(t::kUpdateComposition);
  // Beyond this point lie the model, the provider and the keys, which a demo does not need.
  if (demo) return std::nullopt;
  if (model) {
    if (auto lacking = OverlayModel::missing(config, *model)) return lacking;
  }
  if ((textAi || imageProvider) &&
      !(fieldIsText(config, "ai_provider", "gemini") && version(config, "ai_policy_version") >= 1))
    return std::string(t::kUpdateGemini);
  std::vector<std::string> keys;
  // Text and image needs can both ask for the Gemini key, and it must be named once.
  auto add = [&keys](const char* name) {
    for (const auto& k : keys)
      if (k == name) return;
    keys.emplace_back(name);
  };
  // With a model named, OverlayModel::missing has already judged it, so the general caption flag
  // is not asked for.
  if (textAi && !model && !isTrue(config, "caption_ready")) add(t::kGeminiKey);
  if (productLookup && !isTrue(config, "scrape_ready")) add(t::kProductKey);
  if (imageProvider && !geminiImageReady(config)) add(t::kGeminiKey);
  if (keys.empty()) return std::nullopt;
  std::string out = t::kMissing;
  // Two keys give "Missing Gemini key and product-search key".
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? " and " : "") + keys[i];
  return out;
}

bool KorvelExecutionRequirements::executionOperation(std::string_view path) {
  return endsWithAny(path, kOperationSuffixes);
}

}  // namespace korvel
