/*
 * Copies part of the setup into a JSON map for a page snapshot and writes it back on restore.
 * Stage, product, variant, confirmation and open project are not in the map, so a restore leaves
 * them as they stand. Each key must be spelled alike in both functions, or its field falls back on
 * restore.
 */
#include "creation/creation_setup.h"

#include "base/text_units.h"
#include "creation/scene_table.h"
#include "device_backend/shot_lookups.h"

namespace korvel {

namespace {

// Only a JSON boolean passes: the number 1 or the text "true" counts as false.
bool exactlyTrue(const Json& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

// A new list of copied maps, so a snapshot never shares its entries with the home.
Json copiedMaps(const Json& list) {
  Json out = Json::array();
  if (list.is_array())
    for (const Json& entry : list)
      if (entry.is_object()) out.push_back(entry);
  return out;
}

}  // namespace

Json defaultShots() {
  // Built on first use and returned by value, so a caller can edit its list without changing the
  // shared one.
  static const Json shots = shotIdeas(5, utf8(sceneLabel(0)), false);
  return shots;
}

Json pageSetupOf(const CreationSetup& s) {
  return Json{{"createId", utf8(s.createId)},
              {"createScope", s.createScope ? Json(utf8(*s.createScope)) : Json()},
              {"scene", s.scene},
              {"count", s.count},
              {"shots", copiedMaps(s.shots)},
              {"style", utf8(s.style)},
              {"custom", utf8(s.customScene)},
              {"constraints", utf8(s.sceneConstraints)},
              {"allowHands", s.allowHands},
              {"creatingBatch", s.creatingBatch},
              {"supportingViews", copiedMaps(s.supportingViews)},
              {"autoReferenceViews", s.autoReferenceViews},
              {"sceneChosenInDraft", s.sceneChosen},
              {"sharedProductSetup", s.fromSharedProduct}};
}

void applyPageSetup(CreationSetup& s, const Json& e) {
  if (!e.is_object()) return;
  s.createId = qtext(text(e, "createId"));
  const auto scope = optionalText(e, "createScope");
  s.createScope = scope ? std::optional<QString>(qtext(*scope)) : std::nullopt;
  // Without a usable scene or count entry the present value stays, whereas style goes back to the
  // default.
  s.scene = int(integer(e, "scene", s.scene));
  s.count = int(integer(e, "count", s.count));
  // An entry that is not a list empties the shots; the default ideas are not put back.
  s.shots = copiedMaps(field(e, "shots"));
  s.style = qtext(text(e, "style", utf8(kDefaultPhotoStyle)));
  s.customScene = qtext(text(e, "custom"));
  s.sceneConstraints = qtext(text(e, "constraints"));
  s.allowHands = exactlyTrue(e, "allowHands");
  s.creatingBatch = exactlyTrue(e, "creatingBatch");
  s.supportingViews = copiedMaps(field(e, "supportingViews"));
  s.autoReferenceViews = truth(e, "autoReferenceViews", true);
  s.sceneChosen = exactlyTrue(e, "sceneChosenInDraft");
  s.fromSharedProduct = exactlyTrue(e, "sharedProductSetup");
}

}  // namespace korvel
