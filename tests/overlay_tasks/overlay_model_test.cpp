/*
 * Checks the model catalogue by exact results: resolve turns an optional id into an entry or
 * throws, and missing checks the id, then the processor's version, then the model's readiness.
 */
#include "overlay/planning/overlay_model.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(OverlayModelCatalogue, ResolvesKnownIdsAndTheDefault) {
  EXPECT_EQ(OverlayModel::resolve(std::nullopt).id, "gemini-3.8-flash");
  EXPECT_EQ(OverlayModel::resolve("gpt-6.2-sol").label, "GPT-6.2 Sol");
  // Lookup is exact: an id in another case, or only the front part of one, is refused and does not
  // fall back to the default.
  for (const char* id : {"GPT-6.2-SOL", "", "gemini"}) {
    SCOPED_TRACE(id);
    try {
      OverlayModel::resolve(id);
      // Reached only when resolve returns normally; without it an accepted id would pass
      // unnoticed.
      ADD_FAILURE();
    } catch (const ApiException& error) {
      EXPECT_EQ(error.message(), "Unsupported Text & Arrows model. No AI request was made.");
    }
  }
}

TEST(OverlayModelCatalogue, MissingSaysWhatTheProcessorLacks) {
  // gemini-4-hydrogen is left out on purpose: the catalogue knows it, but this processor does not
  // report it.
  const Json ready = {{"gpt-6.2-sol", {{"ready", true}}}, {"gemini-3.8-flash", {{"ready", true}}}};
  struct Case {
    Json config;
    const char* id;
    std::optional<std::string> missing;
  };
  const std::string update = "Update this processor to support the selected Text & Arrows model";
  // The version must be a number of at least 1: absent, "1" and 0.5 ask for an update even though
  // the model is ready. Past that, ready must be the boolean true, so the text "true" asks for a
  // key, as does an array where the models object belongs.
  const Case cases[] = {
      {{{"overlay_models", ready}}, "gpt-6.2-sol", update},
      {{{"overlay_model_selection_version", "1"}, {"overlay_models", ready}}, "gpt-6.2-sol", update},
      {{{"overlay_model_selection_version", 0.5}, {"overlay_models", ready}}, "gpt-6.2-sol", update},
      {{{"overlay_model_selection_version", 1}, {"overlay_models", ready}}, "gpt-6.2-sol", std::nullopt},
      {{{"overlay_model_selection_version", 2}, {"overlay_models", ready}}, "gemini-3.8-flash", std::nullopt},
      {{{"overlay_model_selection_version", 1}, {"overlay_models", {{"gpt-6.2-sol", {{"ready", "true"}}}}}},
       "gpt-6.2-sol", "Configure a OpenAI key on this processor for GPT-6.2 Sol"},
      {{{"overlay_model_selection_version", 1}, {"overlay_models", ready}}, "gemini-4-hydrogen",
       "Configure a Gemini key on this processor for Gemini 4 Hydrogen"},
      {{{"overlay_model_selection_version", 1}, {"overlay_models", Json::array()}}, "gemini-4-hydrogen",
       "Configure a Gemini key on this processor for Gemini 4 Hydrogen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.dump() + " " + c.id);
    EXPECT_EQ(OverlayModel::missing(c.config, c.id), c.missing);
  }
  // An unknown id throws instead of returning a text to show.
  EXPECT_THROW(OverlayModel::missing({{"overlay_model_selection_version", 1}}, "gpt-7"), ApiException);
  EXPECT_THROW(OverlayModel::missing(Json::object(), "gpt-7"), ApiException) << "the id is checked first";
}

}  // namespace
}  // namespace korvel
