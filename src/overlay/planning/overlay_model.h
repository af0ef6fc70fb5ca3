#pragma once
// The fixed catalogue of Text & Arrows models, the first being the default. Kept with the text
// steps so that the device back end, which reports them in its configuration, can reach it.

#include "base/api_exception.h"
#include "base/json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

struct OverlayModel {
  std::string_view id;  // the provider's model name, sent as `overlay_model`
  std::string_view label;
  std::string_view provider;  // "gemini" or "openai"
  std::string_view effort;    // the reasoning effort asked of the model

  static constexpr std::array<OverlayModel, 3> list();

  // The entry of `id`, the default for none; an id outside the catalogue throws ApiException.
  static OverlayModel resolve(std::optional<std::string_view> id);
  // None when the processor answering "/config" with `config` can run `id`; else why not, as
  // a sentence without its full stop (callers add ". No AI request was made.").
  static std::optional<std::string> missing(const Json& config, std::optional<std::string_view> id);
};

constexpr std::array<OverlayModel, 3> OverlayModel::list() {
  return {{
      {"gemini-3.8-flash", "Gemini 3.8 Flash", "gemini", "low"},
      {"gemini-4-hydrogen", "Gemini 4 Hydrogen", "gemini", "medium"},
      {"gpt-6.2-sol", "GPT-6.2 Sol", "openai", "medium"},
  }};
}

inline constexpr const char* kUnsupportedOverlayModel = "Unsupported Text & Arrows model. No AI request was made.";

inline OverlayModel OverlayModel::resolve(std::optional<std::string_view> id) {
  if (!id) return list()[0];
  for (const OverlayModel& model : list()) {
    if (model.id == *id) return model;
  }
  throw ApiException(kUnsupportedOverlayModel);
}

inline std::optional<std::string> OverlayModel::missing(const Json& config, std::optional<std::string_view> id) {
  const OverlayModel model = resolve(id);
  const Json& version = field(config, "overlay_model_selection_version");
  const double selection = version.is_number() ? version.get<double>() : 0.0;
  if (!(selection >= 1)) return std::string("Update this processor to support the selected Text & Arrows model");
  const Json& models = field(config, "overlay_models");
  if (models.is_object()) {
    const Json& entry = field(models, model.id);
    if (entry.is_object()) {
      const Json& ready = field(entry, "ready");
      if (ready.is_boolean() && ready.get<bool>()) return std::nullopt;
    }
  }
  return "Configure a " + std::string(model.provider == "openai" ? "OpenAI" : "Gemini") + " key on this processor for " +
         std::string(model.label);
}

}  // namespace korvel
