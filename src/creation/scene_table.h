#pragma once
// The 18 scenes in their fixed order (a setup stores the index); index 6 is the custom scene,
// whose text comes from the custom environment field.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace korvel {

struct SceneEntry {
  const char* label;
  const char* description;
  const char* icon;  // the subject of its icon
  std::array<const char*, 3> suggestions;  // null after the last
};

inline constexpr int kSceneCount = 18;
inline constexpr int kCustomScene = 6;

const std::array<SceneEntry, kSceneCount>& sceneTable();
// The label of a scene index clamped to 0..17.
QString sceneLabel(int index);
QStringList sceneSuggestions(int index);
// The index of a scene named by its label, none for another name.
std::optional<int> sceneIndex(const QString& label);

}  // namespace korvel
