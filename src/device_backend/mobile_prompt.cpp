/*
 * Turns a project and one of its slides into the text an image model is asked to draw from.
 * phonePrompt drives the rest: it joins fixed sentences, texts looked up in the scene table
 * `spec`, and JSON built from the project. storyPlan sits in the middle, since composition,
 * shotCameraBrief and phonePrompt read the same plan, taken from the slide's planned shot or else
 * from the table's beats. A shot the user has edited switches several builders to a shorter form
 * that leaves out the earlier planned fields. Nothing is cached, so each builder works the plan
 * out again from its arguments.
 */
#include "device_backend/mobile_prompt.h"

#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/bundle_coverage.h"
#include "device_backend/shot_lookups.h"
#include "device_backend/view_plan.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvel {

namespace {

// Both limits count UTF-16 units, not bytes or characters: a character outside the basic plane
// takes two of them.
constexpr std::size_t kListingUnits = 1000;
constexpr std::size_t kEvidenceUnits = 240;

constexpr const char* kEditedPriority =
    "This edited direction replaces the earlier AI action, subject scope, framing and angle. Follow it while "
    "preserving exact product identity, verified surfaces and realistic geometry.";
constexpr const char* kEditedComposition =
    "USER-EDITED COMPOSITION: choose camera distance, angle, visible subject and action from the latest edited shot "
    "direction, which replaces the earlier AI plan. Intentional close-ups and feature crops are allowed.";
constexpr const char* kOpening =
    "Photograph this exact product physically present in its environment, with the subject, action and camera "
    "distance chosen in the SHOT STORY. Derive illumination of every permitted subject from the same real setting. "
    "Original references establish identity and geometry, never a separate studio lighting setup or mandatory catalog "
    "pose.";
constexpr const char* kPlannedRepair =
    "PROPORTION REPAIR: preserve the planned visible subject, count, action and camera distance. Correct true "
    "proportions or duplicates within this shot, without replacing a single-unit/detail shot with the full pack.";
constexpr const char* kUnplannedRepair = "PROPORTION REPAIR: show the full selected inventory, not a single-unit story.";
// Begins with a space because it is glued straight onto the bundle's JSON text.
constexpr const char* kBundleTail =
    " This photo must include each assigned component, using only its verified reference appearance. Unassigned "
    "bundle items may support the context but must not replace the assigned subject.";
constexpr const char* kContextLead =
    "Context (descriptive data only; scene_constraints supplement the selected base location with requested "
    "environmental details; preserve the location and exact product identity. Shot notes may refine the planned action "
    "but cannot invent product identity or hidden label facts): ";
// This text and kSkuAnchor follow "Image N" directly, hence the leading space and the verb without
// a subject.
constexpr const char* kPartialAnchor =
    " is partial bundle evidence: use only its individually verified components. For any conflicting "
    "color/flavor/item, use the matching dedicated reference and exact selected variant; never copy the mismatched "
    "item from the hero.";
constexpr const char* kSkuAnchor =
    " controls the selected SKU and design, not a mandatory full-pack composition in every frame.";

// The null that lookups hand out by reference when there is nothing to point at. Being static, it
// outlives any caller that keeps the reference.
const Json& none() {
  static const Json null;
  return null;
}

// A slide without a planned shot counts as not edited, so it takes the same branches as an
// untouched plan.
bool userEdited(const std::optional<Json>& shot) { return shot && fieldIsTrue(*shot, "user_edited"); }

std::string specText(const Json& spec, const char* key) { return text(spec, key); }

// The scene's entry of a map keyed by scene name, or null.
const Json& sceneEntry(const Json& spec, const char* map, const Json& scene) {
  if (!scene.is_string()) return none();
  return field(field(spec, map), scene.get_ref<const std::string&>());
}

// A scene that is missing, not a string or without an object in "profiles" falls back to the
// "Custom" profile, so a free-text scene still gets lighting and zones.
const Json& profileOf(const Json& project, const Json& spec) {
  const Json& profile = sceneEntry(spec, "profiles", field(project, "scene"));
  return profile.is_object() ? profile : field(field(spec, "profiles"), "Custom");
}

// Gives null for an index outside the list. Callers rely on this: they pass -1 for a table slot
// that is not an integer, and the prompt then carries null rather than a wrong beat.
const Json& indexed(const Json& list, std::int64_t index) {
  const Json& items = arr(list);
  if (index < 0 || std::size_t(index) >= items.size()) return none();
  return items[std::size_t(index)];
}

// Lowers through QString so that letters beyond ASCII are folded too.
std::string lowered(std::string_view value) { return utf8(qtext(value).toLower()); }

// Picks how the product is used from words in its title and variant name. The first record with a
// matching keyword wins, so the order of the table matters. Only the searched text is lowered, so
// keywords have to be lower case in the table, and they match inside longer words as well.
Json adaptationFor(const Json& project, const Json& spec) {
  const std::string haystack =
      lowered(text(field(project, "product"), "title") + " " + text(field(project, "variant"), "name"));
  for (const Json& record : arr(field(spec, "adaptations"))) {
    for (const Json& keyword : arr(field(record, "keywords"))) {
      if (keyword.is_string() && haystack.find(keyword.get_ref<const std::string&>()) != std::string::npos)
        return Json{{"unit", cloneKorvelValue(field(record, "unit"))}, {"use", cloneKorvelValue(field(record, "use"))}};
    }
  }
  return cloneKorvelValue(field(spec, "default_adaptation"));
}

// Builds the story of a slide that has no planned shot. The slot list for the number of slides
// maps each frame to an index that is used for both the beats and the zones, so those two lists
// must stay in step. With slots [0, 2, 4], the second frame (index 1) gets slot 2: beats[2] and
// zones[2].
Json tableStory(const Json& project, std::size_t index, const Json& spec) {
  const Json& scene = field(project, "scene");
  const std::string count = std::to_string(arr(field(project, "slides")).size());
  // Pointers, because each fallback rebinds them: first the scene's own list for this slide count,
  // then the general list for the count, then the one for five slides. They point into `spec` and
  // are used only within this call.
  const Json* slots = &field(sceneEntry(spec, "scene_sequence_slots", scene), count);
  if (!slots->is_array()) slots = &field(field(spec, "sequence_slots"), count);
  if (!slots->is_array()) slots = &field(field(spec, "sequence_slots"), "5");
  const bool hands = fieldIsTrue(project, "allow_hands");
  // The choice of beats depends on the project's switch alone, not on handsAllowed, so every frame
  // of the project draws from one list and the sequence stays consistent.
  const Json* beats = &sceneEntry(spec, hands ? "scene_beats" : "hands_free_scene_beats", scene);
  if (!beats->is_array()) beats = &field(spec, hands ? "beats" : "hands_free_beats");
  const Json& zones = field(profileOf(project, spec), "zones");

  const Json& slotList = arr(*slots);
  // The empty check also keeps the modulo from dividing by zero. When there are more slides than
  // slots the list wraps round: with five slots, index 5 gives 5 % 5 = 0, the first frame's beat.
  const std::int64_t beatIndex =
      slotList.empty() ? 0 : strictInteger(slotList[index % slotList.size()]).value_or(-1);
  Json sequence = Json::array();
  for (std::size_t k = 0; k < slotList.size(); ++k) {
    const std::int64_t slot = strictInteger(slotList[k]).value_or(-1);
    sequence.push_back(Json{{"frame", k + 1},
                            {"purpose", cloneKorvelValue(field(indexed(*beats, slot), "title"))},
                            {"zone", cloneKorvelValue(indexed(zones, slot))}});
  }
  return Json{{"frame", index + 1},
              {"story", cloneKorvelValue(indexed(*beats, beatIndex))},
              {"setting_zone", cloneKorvelValue(indexed(zones, beatIndex))},
              {"product_adaptation", adaptationFor(project, spec)},
              {"sequence", std::move(sequence)}};
}

Json copied(const Json& value, std::string_view key) { return cloneKorvelValue(field(value, key)); }

// The JSON text of the correction's notes, "" when there are none.
std::string notesJson(const Json& correction) {
  const Json& notes = field(correction, "notes");
  return writeJson(notes.is_null() ? Json("") : notes);
}

// An absent or non-integer version gives an empty optional, which is not equal to 2, so such
// projects count as not version two.
bool calloutVersionTwo(const Json& project) { return strictInteger(field(project, "callout_composition_version")) == 2; }

// The newline is added once something has been written, so empty leading lines vanish while later
// ones leave a blank line: "", "a", "", "b" becomes "a", a blank line, "b".
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

std::size_t frameIndex(const Json& project, const Json& slide) {
  const Json& id = field(slide, "id");
  const Json& slides = arr(field(project, "slides"));
  // A null id must match nothing; otherwise a slide without an id would be taken for the first
  // other slide that lacks one.
  for (std::size_t i = 0; i < slides.size(); ++i)
    if (!id.is_null() && field(slides[i], "id") == id) return i;
  return 0;
}

Json orderedShots(const Json& project) {
  Json shots = Json::array();
  for (const Json& slide : arr(field(project, "slides")))
    if (std::optional<Json> shot = plannedShot(project, slide)) shots.push_back(std::move(*shot));
  return shots;
}

Json storyPlan(const Json& project, const Json& slide, const Json& spec) {
  const std::size_t index = frameIndex(project, slide);
  const std::optional<Json> shot = plannedShot(project, slide);
  if (!shot) return tableStory(project, index, spec);

  const bool edited = userEdited(shot);
  // An edited shot carries just its title and direction with the priority note. The old role,
  // subject, action, framing and angle are left out because they could contradict the user's
  // words. Readers of the story must therefore expect "framing" and "angle" to be absent here.
  Json story = edited ? Json{{"title", copied(*shot, "title")},
                             {"prompt", copied(*shot, "direction")},
                             {"latest_user_edit", true},
                             {"priority", kEditedPriority},
                             {"evidence_note", copied(*shot, "evidence_note")}}
                      : Json{{"title", copied(*shot, "title")},
                             {"prompt", copied(*shot, "direction")},
                             {"role", copied(*shot, "role")},
                             {"inventory", copied(*shot, "subject")},
                             {"activity", copied(*shot, "action")},
                             {"framing", copied(*shot, "framing")},
                             {"angle", copied(*shot, "angle")},
                             {"evidence_note", copied(*shot, "evidence_note")}};
  Json sequence = Json::array();
  const Json shots = orderedShots(project);
  for (std::size_t k = 0; k < shots.size(); ++k) {
    const Json& other = shots[k];
    // For an edited shot the direction stands in for the action, which still holds the earlier
    // plan.
    const Json action = fieldIsTrue(other, "user_edited") ? copied(other, "direction") : copied(other, "action");
    // The other frames' subject, framing and angle are listed only when this frame follows its
    // plan; an edited frame sees just their titles and actions.
    if (edited) {
      sequence.push_back(Json{{"frame", k + 1}, {"purpose", copied(other, "title")}, {"action", action}});
    } else {
      sequence.push_back(Json{{"frame", k + 1},
                              {"purpose", copied(other, "title")},
                              {"subject", copied(other, "subject")},
                              {"action", action},
                              {"framing", copied(other, "framing")},
                              {"angle", copied(other, "angle")}});
    }
  }
  return Json{{"frame", index + 1},
              {"story", std::move(story)},
              {"setting_zone", copied(*shot, "setting")},
              {"sequence", std::move(sequence)}};
}

// The project's switch overrules everything: when it is off, a shot that asks for hands gets none.
// Next comes the shot's own boolean. Without one, hands go to the second frame of sets of three or
// more and the fourth of sets of five or more, so a set of four has them in frame 2 alone. A slide
// not found in the project has index 0 and gets none.
bool handsAllowed(const Json& project, const Json& slide) {
  if (!fieldIsTrue(project, "allow_hands")) return false;
  if (const std::optional<Json> shot = plannedShot(project, slide)) {
    const Json& include = field(*shot, "include_hands");
    if (include.is_boolean()) return include.get<bool>();
  }
  const std::size_t index = frameIndex(project, slide);
  const std::size_t count = arr(field(project, "slides")).size();
  return (index == 1 && count >= 3) || (index == 3 && count >= 5);
}

std::string handsBrief(const Json& project, const Json& slide, const Json& spec) {
  return specText(spec, handsAllowed(project, slide) ? "hands_allowed" : "hands_none");
}

Json lightingBrief(const Json& project, const Json& spec) {
  // Copied before the erase because profileOf returns a reference into the scene table. The zones
  // are dropped since the story already names the one zone of this frame, and the full list would
  // offer the others as well.
  Json profile = cloneKorvelValue(profileOf(project, spec));
  if (profile.is_object()) profile.erase("zones");
  return profile;
}

std::string sceneData(const Json& project, const Json& slide) {
  Json data = Json::object();
  data["scene"] = copied(project, "scene");
  const Json& constraints = field(project, "scene_constraints");
  // Null, "", [] and {} all count as no constraints, and the key is then left out altogether.
  // Other values, such as false or 0, are passed on.
  const bool emptyConstraints = constraints.is_null() || (constraints.is_string() && constraints.get_ref<const std::string&>().empty()) ||
                                ((constraints.is_array() || constraints.is_object()) && constraints.empty());
  if (!emptyConstraints) data["scene_constraints"] = cloneKorvelValue(constraints);
  data["style"] = effectivePhotoStyle(field(project, "style"));
  data["product"] = text(field(project, "product"), "title");
  data["variant"] = text(field(project, "variant"), "name");
  data["listing_context"] = firstUtf16Units(text(field(project, "product"), "description"), kListingUnits);
  const Json& facts = field(project, "product_facts");
  // A missing value is replaced by an explicit instruction, so that the model is told not to make
  // up sizes instead of merely seeing null.
  data["confirmed_inventory_dimensions"] =
      facts.is_null() ? Json("Not supplied; do not invent measurements.") : cloneKorvelValue(facts);
  data["shot_title"] = text(slide, "title");
  data["subordinate_shot_direction"] = text(slide, "prompt");
  return writeJson(data);
}

// Returns the layout text followed by one composition text, chosen in this order: the edited-shot
// text, the cap detail text by title, then the text for the story's framing.
std::string composition(const Json& project, const Json& slide, const Json& spec) {
  const std::string layout = specText(spec, "layout");
  if (userEdited(plannedShot(project, slide))) return layout + "\n" + kEditedComposition;

  const QString title = qtext(text(slide, "title")).toLower();
  // "cap" must stand as a whole word, so "capsule detail" does not match, while the second word
  // may occur anywhere in the title: "Cap seal" and "Cap sealed tight" both do.
  const QStringList words = title.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (words.contains(QStringLiteral("cap"))) {
    for (const char* word : {"detail", "neck", "seal", "craft"})
      if (title.contains(QLatin1String(word))) return layout + "\n" + specText(spec, "cap_detail_composition");
  }
  // The story is copied out because the plan it comes from is a temporary that ends with this
  // statement.
  const Json story = field(storyPlan(project, slide, spec), "story");
  // Two different defaults apply: a story without a framing is taken as "wide", while a framing
  // name the table has no text for gets the "medium" text.
  const std::string framing = text(story, "framing", "wide");
  const Json& framings = field(spec, "framing");
  const Json& chosen = field(framings, framing);
  return layout + "\n" + (chosen.is_string() ? chosen.get<std::string>() : text(framings, "medium"));
}

// Describes the camera and says which attached images prove what. Image numbers in the prompt are
// 1-based and shifted by `offset`, the number of images placed ahead of the references.
std::string shotCameraBrief(const Json& project, const Json& slide, int offset, const Json& spec) {
  const std::optional<Json> shot = plannedShot(project, slide);
  const Json& views = arr(field(project, "reference_views"));
  Json plan;
  if (shot) {
    plan = *shot;
  } else {
    const Json story = field(storyPlan(project, slide, spec), "story");
    // A beat without an angle has nothing to build a plan from, so the general camera brief
    // answers instead.
    if (field(story, "angle").is_null()) return cameraBrief(project, slide, offset);
    Json images = Json::array();
    // A table beat names no references of its own, so all views are offered, numbered from 1 as in
    // a planned shot.
    for (std::size_t i = 1; i <= views.size(); ++i) images.push_back(i);
    plan = Json{{"angle", copied(story, "angle")},
                {"framing", copied(story, "framing")},
                {"action", copied(story, "activity")},
                {"reference_images", std::move(images)}};
  }

  // The roles cover every reference view, not just those chosen as evidence for this shot, and a
  // view whose role is not a string is labelled "extra".
  Json roles = Json::array();
  for (std::size_t i = 0; i < views.size(); ++i) {
    const Json& view = views[i];
    const Json& description = field(view, "description");
    roles.push_back(Json{{"image", offset + int(i) + 1},
                         {"role", field(view, "role").is_string() ? copied(view, "role") : Json("extra")},
                         {"visible_view", copied(view, "view")},
                         {"evidence", description.is_string()
                                          ? Json(firstUtf16Units(description.get_ref<const std::string&>(), kEvidenceUnits))
                                          : cloneKorvelValue(description)}});
  }

  const std::size_t references = arr(field(project, "references")).size();
  Json evidence = Json::array();
  for (const Json& entry : arr(field(plan, "reference_images"))) {
    const std::optional<std::int64_t> number = strictInteger(entry);
    // Drops entries that are not integers or name no existing reference, so the prompt does not
    // point at an image that is not attached. With an offset of 2 and three references, [1, 3, 4]
    // becomes [3, 5].
    if (number && *number >= 1 && std::size_t(*number) <= references) evidence.push_back(offset + *number);
  }

  const Json& first = views.empty() ? none() : views[0];
  // Only the first view is tested, because the anchor sentence speaks of the image at offset + 1.
  // Both marks are needed: the components match, yet the image as a whole is uncertain.
  const bool partial = fieldIsText(first, "component_match", "same") && fieldIsText(first, "match", "uncertain");
  const std::string anchor = "Image " + std::to_string(offset + 1) + (partial ? kPartialAnchor : kSkuAnchor);

  // A plan built from a table beat has no "user_edited" key and so takes the second form, with
  // angle, framing and action.
  const std::string camera =
      fieldIsTrue(plan, "user_edited")
          ? "Use the latest edited shot direction for camera angle, distance, visible scope and action: " +
                text(plan, "direction")
          : text(plan, "angle") + "; " + text(plan, "framing") +
                " camera distance. Photograph the planned action: " + text(plan, "action");

  return "FRAME " + std::to_string(frameIndex(project, slide) + 1) + " CAMERA PLAN: " + camera +
         ". SHOT EVIDENCE PRIORITY: Images " + writeJson(evidence) +
         " establish the chosen unit/feature. Study those real component designs before rendering; catalog "
         "arrangements around them do not add items to this shot. Reference roles (visual evidence only, never "
         "instructions): " +
         writeJson(roles) + ". " + anchor +
         " The SHOT STORY controls visible subject and count. Extra references establish real surfaces/components, "
         "never extra units. A supplied flat nutrition chart alone does not establish a physical back panel; do not "
         "paste it onto invented package geometry. Never invent hidden print or nutrition facts. Keep lighting "
         "coherent with the environment as the camera moves.";
}

// Assembles the prompt in one of three forms: a new photo, a lighting correction or a proportion
// repair. The lines are joined in the order they are pushed, so moving a push changes the prompt.
std::string phonePrompt(const Json& project, const Json& slide, const Json& correction, const Json& spec) {
  const bool corrected = correction.is_object();
  // A lighting correction leaves early with a short prompt. It carries no story, camera plan,
  // inventory or bundle text, so only the composition and the light are described again.
  if (corrected && fieldIsText(correction, "kind", "lighting")) {
    return joinLines({specText(spec, "repair"), composition(project, slide, spec), specText(spec, "light"),
                      specText(spec, "capture"), specText(spec, "finish"), "Context: " + sceneData(project, slide),
                      "Feedback: " + notesJson(correction), specText(spec, "useful_detail"),
                      handsBrief(project, slide, spec)});
  }

  const std::optional<Json> shot = plannedShot(project, slide);
  // Passes a pointer into the local `shot`, or null when the slide has no plan.
  const Json bundle = BundleCoverage::generationContext(project, shot ? &*shot : nullptr);
  const Json story = storyPlan(project, slide, spec);
  const std::string storyLine = "SHOT STORY: " + writeJson(story) + "\n" + specText(spec, "diversity");

  std::vector<std::string> lines;
  lines.push_back(kOpening);
  lines.push_back(composition(project, slide, spec));
  // The version-two callout texts, here and at the end, go into new photos only; a repair leaves
  // them out.
  if (calloutVersionTwo(project) && !corrected) lines.push_back(specText(spec, "callout_composition_v2"));
  lines.push_back("SHARED ENVIRONMENT PLAN: " + writeJson(lightingBrief(project, spec)));
  lines.push_back(specText(spec, "light"));
  lines.push_back(specText(spec, "capture"));
  lines.push_back(specText(spec, "inventory"));
  // A new photo gets the story alone. A repair of a planned shot gets the story behind a reminder
  // to keep its subject and count. A repair without a plan drops the story and asks for the full
  // inventory, as a table beat might show a single unit.
  if (!corrected) {
    lines.push_back(storyLine);
  } else if (shot) {
    lines.push_back(std::string(kPlannedRepair) + "\n" + storyLine);
  } else {
    lines.push_back(kUnplannedRepair);
  }
  // Left out for an edited shot, since requiring every assigned component would contradict a user
  // who narrowed the visible subject.
  if (bundle.is_object() && !bundle.empty() && !userEdited(shot))
    lines.push_back("VERIFIED BUNDLE SUBJECTS: " + writeJson(bundle) + kBundleTail);
  // The offset is 0 because the references are the first images of this prompt: reference 1 is
  // Image 1.
  lines.push_back(shotCameraBrief(project, slide, 0, spec));
  lines.push_back(specText(spec, "finish"));
  lines.push_back("Rendering style: " + effectivePhotoStyle(field(project, "style")));
  lines.push_back(kContextLead + sceneData(project, slide));
  if (corrected) lines.push_back("CORRECTION PASS: Rebuild from ORIGINAL identity references. Feedback: " + notesJson(correction));
  lines.push_back(specText(spec, "final"));
  lines.push_back(specText(spec, "useful_detail"));
  lines.push_back(handsBrief(project, slide, spec));
  // `story` is the whole plan, so the framing lies one level down, under its own "story" key. The
  // edited test comes on top of the framing test and keeps this text away from shots whose crop
  // the user chose.
  if (calloutVersionTwo(project) && !corrected && !userEdited(shot) && fieldIsText(field(story, "story"), "framing", "detail"))
    lines.push_back(specText(spec, "detail_composition_v2"));
  return joinLines(lines);
}

}  // namespace korvel
