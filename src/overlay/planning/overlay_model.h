#pragma once
// The fixed catalogue of Text & Arrows models, the first being the default. Kept with the text
// steps so that the device back end, which reports them in its configuration, can reach it.

#include <array>
#include <string_view>

namespace korvel {

struct OverlayModel {
  std::string_view id;  // the provider's model name, sent as `overlay_model`
  std::string_view label;
  std::string_view provider;  // "gemini" or "openai"
  std::string_view effort;    // the reasoning effort asked of the model

  static constexpr std::array<OverlayModel, 3> list();
};

constexpr std::array<OverlayModel, 3> OverlayModel::list() {
  return {{
      {"gemini-3.8-flash", "Gemini 3.8 Flash", "gemini", "low"},
      {"gemini-4-hydrogen", "Gemini 4 Hydrogen", "gemini", "medium"},
      {"gpt-6.2-sol", "GPT-6.2 Sol", "openai", "medium"},
  }};
}

}  // namespace korvel
