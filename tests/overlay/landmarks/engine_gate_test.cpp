#include "overlay/landmarks/engine_gate.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(LandmarkEngineTest, OnlyTheIntegersThreeAndFourAreLandmarkEngines) {
  const struct {
    const char* json;
    bool landmark;
  } cases[] = {
      {"3", true}, {"4", true}, {"2", false}, {"5", false}, {"3.0", false},
      {"\"3\"", false}, {"null", false}, {"[3]", false}, {"-3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usesLandmarkOverlayEngine(Json::parse(c.json)), c.landmark) << c.json;
  }
}

}  // namespace
}  // namespace korvel
