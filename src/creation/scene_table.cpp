/*
 * Holds the fixed list of scenes and answers lookups in it. A scene's position in the table is its
 * index: the label and suggestion lookups take an index and force it into range, while the reverse
 * lookup goes from a label to an index and may find none. They all read the same constant table,
 * built on first use.
 */
#include "creation/scene_table.h"

#include <algorithm>

namespace korvel {

const std::array<SceneEntry, kSceneCount>& sceneTable() {
  // Moving or inserting a row changes what the indexes after it mean; "Custom" is 6, not the last.
  // `kSceneCount` has to match the rows: too many do not compile, too few leave empty entries at
  // the end.
  static const std::array<SceneEntry, kSceneCount> table{{
      {"Kitchen / food", "The everyday ritual", "restaurant", {"milk frother", "coffee tumbler", "kitchen organizer"}},
      {"Gym / fitness", "Energy in motion", "fitness", {"water bottle", "gym bag", "resistance bands"}},
      {"Skincare / vanity", "A little self care", "sparkles", {"face serum", "skincare organizer", "vanity mirror"}},
      {"Cozy home", "Comfort in the details", "armchair", {"table lamp", "throw blanket", "scented candle"}},
      {"Desk / tech", "A more thoughtful setup", "desktop", {"desk lamp", "phone stand", "keyboard"}},
      {"Outdoors", "Take it outside", "park", {"camping mug", "hiking backpack", "picnic blanket"}},
      {"Custom", "Make it your own", "pencil", {"TikTok Shop finds", nullptr, nullptr}},
      {"Closet / clothing", "Flat lays, hangers, fabric details", "hanger", {"graphic t-shirt", "hoodie", "linen shirt"}},
      {"Car wash / detailing", "Real surfaces, practical detailing", "car-wash",
       {"car shampoo", "microfiber towel", "wheel brush"}},
      {"Garage / workbench", "Tools at human scale", "tools", {"screwdriver set", "tool organizer", "work light"}},
      {"Bathroom / cleaning", "Clean counters, everyday routines", "cleaning",
       {"cleaning brush", "soap dispenser", "bathroom organizer"}},
      {"Pet corner", "Everyday pet accessories", "paw", {"pet bowl", "dog harness", "pet grooming brush"}},
      {"Garden / patio", "Outdoor tools and small rituals", "yard", {"watering can", "garden gloves", "planter"}},
      {"Accessories / dresser", "Small details, honest scale", "watch", {"bracelet", "watch organizer", "sunglasses"}},
      {"Coffee bar", "Small rituals, thoughtful details", "coffee",
       {"coffee grinder", "ceramic mug", "pour over coffee maker"}},
      {"Travel / packing", "Packing, carrying, useful details", "luggage",
       {"packing cubes", "travel backpack", "toiletry bag"}},
      {"Laundry / linen", "Fresh linens, practical routines", "laundry",
       {"laundry basket", "fabric shaver", "laundry organizer"}},
      {"Craft / hobby", "Materials, making, close-up detail", "palette",
       {"paint brush set", "yarn organizer", "sketchbook"}},
  }};
  return table;
}

QString sceneLabel(int index) {
  // An index out of range never fails: -1 gives the first row and one past the end gives the last.
  return QString::fromUtf8(sceneTable()[std::size_t(std::clamp(index, 0, kSceneCount - 1))].label);
}

QStringList sceneSuggestions(int index) {
  QStringList out;
  // Unused places are null and must be skipped before conversion; "Custom" fills one of three, so
  // its list has a single entry.
  for (const char* s : sceneTable()[std::size_t(std::clamp(index, 0, kSceneCount - 1))].suggestions)
    if (s) out << QString::fromUtf8(s);
  return out;
}

std::optional<int> sceneIndex(const QString& label) {
  // The match is exact, including case: "Cozy home" gives 3, "cozy home" gives none. Returning
  // none keeps an unknown label distinct from index 0.
  for (int i = 0; i < kSceneCount; ++i)
    if (label == QString::fromUtf8(sceneTable()[std::size_t(i)].label)) return i;
  return std::nullopt;
}

}  // namespace korvel
