#include "device_backend/scene_spec.h"

namespace korvel {

namespace {

constexpr const char* kFullInventory = "full selected product/bundle; original quantities";
constexpr const char* kOneUnit = "one verified unit of the selected product";

Json beat(const char* title, const char* prompt, const char* inventory, const char* activity, const char* framing) {
  return Json{{"title", title}, {"prompt", prompt}, {"inventory", inventory}, {"activity", activity}, {"framing", framing}};
}

Json handsBeats() {
  return Json::array({
      beat("Hero view",
           "Establish the selected product or complete bundle on a natural surface, with a clean front view and a "
           "clearly recognizable setting.",
           kFullInventory, "Closed product, upright or naturally supported, recognizable main label. No handling.",
           "wide"),
      beat("One unit / what is inside",
           "Show one unit, or what is inside the package, close to the camera so its real size and contents read.",
           kOneUnit, "One unit held naturally or placed close to the camera.", "close"),
      beat("In the routine", "Show the product in the everyday moment it is used for, in a lived-in setting.",
           kOneUnit, "A supported everyday action with the product.", "medium"),
      beat("Another side", "Show another side of the product with a useful printed or physical detail.", kOneUnit,
           "The product turned to reveal a verified side or detail.", "detail"),
      beat("Ready to go", "Close the sequence with the product ready to use or put away, tidy and recognizable.",
           kFullInventory, "The product placed ready for use or stored neatly.", "medium"),
      beat("Material and form", "Show the material, texture or form of the product up close.", kOneUnit,
           "A close look at a real surface, seam or finish.", "detail"),
      beat("A different moment", "Show the product at a different time or place of the day it belongs to.", kOneUnit,
           "The product in a second everyday context.", "medium"),
  });
}

Json handsFreeBeats() {
  return Json::array({
      beat("Hero view",
           "Establish the selected product or complete bundle on a natural surface, with a clean front view and a "
           "clearly recognizable setting.",
           kFullInventory, "Closed product, upright or naturally supported, recognizable main label. No handling.",
           "wide"),
      beat("One unit / what is inside",
           "Show one unit, or what is inside the package, placed close to the camera so its real size and contents read.",
           kOneUnit, "One unit standing or lying on its own; no hands.", "close"),
      beat("In the routine", "Show the product where it is used every day, placed as if just used.", kOneUnit,
           "The product placed in its everyday spot; no hands.", "medium"),
      beat("Another side", "Show another side of the product with a useful printed or physical detail.", kOneUnit,
           "The product turned on its surface to reveal a verified side; no hands.", "detail"),
      beat("Ready to go", "Close the sequence with the product ready to use or put away, tidy and recognizable.",
           kFullInventory, "The product placed ready for use or stored neatly; no hands.", "medium"),
      beat("Material and form", "Show the material, texture or form of the product up close.", kOneUnit,
           "A close look at a real surface, seam or finish; no hands.", "detail"),
      beat("A different moment", "Show the product at a different time or place of the day it belongs to.", kOneUnit,
           "The product in a second everyday context; no hands.", "medium"),
  });
}

Json buildSpec() {
  return Json{
      {"version", kPhoneSceneSpecVersion},
      {"beats", handsBeats()},
      {"hands_free_beats", handsFreeBeats()},
      {"scene_beats", Json::object()},
      {"hands_free_scene_beats", Json::object()},
      {"sequence_slots",
       {{"3", {0, 2, 4}}, {"4", {0, 1, 2, 4}}, {"5", {0, 1, 2, 3, 4}}, {"6", {0, 1, 2, 3, 5, 4}},
        {"7", {0, 1, 2, 3, 5, 6, 4}}}},
      {"scene_sequence_slots", Json::object()},
  };
}

}  // namespace

const Json& phoneSceneSpec() {
  static const Json spec = buildSpec();
  return spec;
}

}  // namespace korvel
