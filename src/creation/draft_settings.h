#pragma once
// The scene settings of a saved draft, read field by field: a wrong type or an out-of-range
// value falls back to its default, and nothing throws.

#include "base/json.h"

#include <QString>

namespace korvel {

inline constexpr int kCustomSceneLimit = 500;     // UTF-16 units, as the field counts
inline constexpr int kStyleLimit = 100;
inline constexpr int kShotTitleLimit = 120;
inline constexpr int kShotPromptLimit = 2000;

struct DraftSettings {
  int scene = 0;
  int count = 5;
  QString custom;
  QString style;
  bool allowHands = false;
  Json shots = Json::array();

  // `decoded` is the draft's JSON value; a value that is not a map reads as an empty map.
  static DraftSettings restore(const Json& decoded);
};

}  // namespace korvel
