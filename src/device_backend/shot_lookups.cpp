/*
 * Finds the shot that belongs to a slide, and builds on that to tell whether the slide's photo
 * counts as made through a scene plate. Separately, it turns the scene table's slot rows into
 * default ideas and settles the photo style text. The lookups hold no state and hand back copies,
 * so a caller can change a result without touching the project or the table.
 */
#include "device_backend/shot_lookups.h"

#include "base/json_values.h"
#include "base/text_units.h"

namespace korvel {

namespace {

// A stale plan counts as finished too: its shots are still found, and it keeps plannedShot from
// building the user's own shot.
bool finishedPlan(const Json& plan) {
  return plan.is_object() && (fieldIsText(plan, "status", "complete") || fieldIsText(plan, "status", "stale"));
}

std::string nonEmptyText(const Json& value, std::string_view key, std::string_view fallback) {
  const Json& member = field(value, key);
  if (member.is_string() && !member.get_ref<const std::string&>().empty()) return member.get<std::string>();
  return std::string(fallback);
}

}  // namespace

std::optional<Json> plannedShot(const Json& project, const Json& slide) {
  const Json& plan = field(project, "scenario_plan");
  const Json& prompt = field(slide, "prompt");
  const Json& autoScenarios = field(project, "auto_scenarios");
  // Absent is not false: only a project that turned planning off gets the user's own shot.
  if (!truth(project, "demo") && autoScenarios.is_boolean() && !autoScenarios.get<bool>() && prompt.is_string() &&
      !trimText(prompt.get_ref<const std::string&>()).empty() && !finishedPlan(plan)) {
    // Photos are named by position from 1, not by path: three references give [1, 2, 3], and a
    // missing list gives an empty one.
    Json references = Json::array();
    const Json& listed = field(project, "references");
    if (listed.is_array())
      for (std::size_t i = 1; i <= listed.size(); ++i) references.push_back(i);
    return Json{{"slide_id", cloneKorvelValue(field(slide, "id"))},
                {"title", nonEmptyText(slide, "title", "Photo")},
                {"direction", prompt},
                {"user_edited", true},
                {"setting", nonEmptyText(project, "scene", "Custom")},
                {"evidence_note", kUserShotEvidenceNote},
                {"reference_images", std::move(references)}};
  }
  // The user's own shot above needs no slide id, but a planned one is matched by id, so a null id
  // stops here rather than being compared with shots that may lack one.
  const Json& slideId = field(slide, "id");
  if (!finishedPlan(plan) || slideId.is_null()) return std::nullopt;
  for (const Json& shot : arr(field(plan, "shots"))) {
    if (!shot.is_object() || !korvelJsonValuesEqual(field(shot, "slide_id"), slideId)) continue;
    Json copy = cloneKorvelValue(shot);
    // Any differing text prompt wins, even an empty one. The user_edited mark set here makes
    // legacyPhoneUsedScenePlate answer false.
    if (prompt.is_string() && !(field(shot, "direction").is_string() && field(shot, "direction") == prompt)) {
      copy["direction"] = prompt;
      copy["user_edited"] = true;
    }
    if (!field(slide, "title").is_null()) copy["title"] = cloneKorvelValue(field(slide, "title"));
    return copy;
  }
  return std::nullopt;
}

bool legacyPhoneUsedScenePlate(const Json& project, const Json& slide) {
  if (!fieldIsTrue(project, "scene_first")) return false;
  const std::optional<Json> shot = plannedShot(project, slide);
  if (!shot) return true;
  if (fieldIsTrue(*shot, "user_edited")) return false;
  const std::string framing = text(*shot, "framing");
  if (framing == "close" || framing == "detail") return false;
  const std::string role = text(*shot, "role");
  for (const char* closeRole : {"handheld", "detail", "use", "material", "pov"})
    if (role == closeRole) return false;
  return true;
}

Json shotIdeas(int count, const std::optional<std::string>& scene, bool allowHands, const Json& spec) {
  const Json* beats = nullptr;
  if (scene) {
    const Json& sceneBeats = field(field(spec, allowHands ? "scene_beats" : "hands_free_scene_beats"), *scene);
    if (sceneBeats.is_array()) beats = &sceneBeats;
  }
  // Beats and slots fall back separately, so a scene's own beats may be paired with the general
  // slot row.
  if (!beats) beats = &arr(field(spec, allowHands ? "beats" : "hands_free_beats"));

  const std::string row = std::to_string(count);
  const Json* slots = nullptr;
  if (scene) {
    const Json& sceneSlots = field(field(field(spec, "scene_sequence_slots"), *scene), row);
    if (sceneSlots.is_array()) slots = &sceneSlots;
  }
  if (!slots) {
    const Json& general = field(field(spec, "sequence_slots"), row);
    slots = general.is_array() ? &general : &arr(field(field(spec, "sequence_slots"), "5"));
  }

  Json ideas = Json::array();
  for (const Json& slot : *slots) {
    const std::optional<std::int64_t> index = strictInteger(slot);
    // An index outside the chosen beats is skipped: with four beats, slots [0, 4, 2] give two
    // ideas, so the result can be shorter than count.
    if (!index || *index < 0 || std::size_t(*index) >= beats->size()) continue;
    const Json& chosen = (*beats)[std::size_t(*index)];
    ideas.push_back(Json{{"title", text(chosen, "title")}, {"prompt", text(chosen, "prompt")}});
  }
  return ideas;
}

std::string effectivePhotoStyle(const Json& style) {
  if (style.is_null()) return "Natural realistic photography";
  // A style that is not a string is shown as its JSON text, so the number 3 becomes "3".
  const std::string value = style.is_string() ? style.get<std::string>() : writeJson(style);
  if (value.empty() || value == "Natural phone photography") return "Natural realistic photography";
  return value;
}

}  // namespace korvel
