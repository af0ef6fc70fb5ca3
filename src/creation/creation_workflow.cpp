/*
 * Works out where a stage sits in the step bar and what the bar says, and turns a setup into draft
 * JSON and back. draftSnapshot writes the scene settings plus a workflow part, and
 * CreationWorkflowDraft::restore reads that part. Both pass the product through draftProduct, so
 * the same trimming and size limit hold on writing and on reading. The writer and the reader must
 * change together, because they share key names, the version number and the limits on stages.
 * Nothing here holds state between calls.
 */
#include "creation/creation_workflow.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "creation/product_first_layout_setting.h"

#include <algorithm>

namespace korvel {

namespace {

bool scalar(const Json& v) { return v.is_string() || v.is_number() || v.is_boolean(); }

std::optional<QString> optionalQText(const std::optional<QString>& v) { return v; }

// Null stands for "no choice", which stays distinct from an empty text; restore accepts only
// strings, so null comes back as none.
Json textOrNull(const std::optional<QString>& v) { return v ? Json(utf8(*v)) : Json(); }

// A string of at most `limit` UTF-16 units, else the empty text (a longer one is dropped whole).
QString boundedText(const Json& map, const char* key, std::size_t limit) {
  const Json& v = field(map, key);
  if (!v.is_string() || utf16Length(v.get_ref<const std::string&>()) > limit) return {};
  return qtext(v.get_ref<const std::string&>());
}

bool allStringValues(const Json& map) {
  for (const auto& [k, v] : map.items())
    if (!v.is_string()) return false;
  return true;
}

}  // namespace

// Each entry is a stage number and its index is the position in the bar. Product-first, stage 0
// therefore sits at position 2, after the two product stages.
std::array<int, 5> stageOrder(bool productFirst) {
  if (productFirst) return {1, 2, 0, 3, 4};
  return {0, 1, 2, 3, 4};
}

int stagePosition(bool productFirst, int stage) {
  const auto order = stageOrder(productFirst);
  auto it = std::find(order.begin(), order.end(), stage);
  // The -1 for an unknown stage also works in creationSteps: its loop up to the current position
  // then does not run, so nothing is tappable.
  return it == order.end() ? -1 : int(it - order.begin());
}

QString stageTitle(int stage) {
  switch (stage) {
    case 0: return QStringLiteral("Create slideshow");
    case 1: return QStringLiteral("Choose a product");
    case 2: return QStringLiteral("Product details");
    case 3: return QStringLiteral("Plan photos");
    case 4: return QStringLiteral("Review slideshow");
  }
  return {};
}

CreationSteps creationSteps(bool productFirst, int stage, bool busy, bool hasProduct) {
  CreationSteps steps;
  steps.current = stagePosition(productFirst, stage);
  steps.labels = creationScreenLabels(productFirst);
  // While busy or on the review stage the bar still shows its labels and position, but no step can
  // be tapped.
  if (busy || stage == kReviewStage) return steps;
  const auto order = stageOrder(productFirst);
  // Only positions before the current one are offered. Product-first at stage 3 the position is 3,
  // so 0, 1 and 2 are candidates, and the product stage among them is left out when there is no
  // product to show.
  for (int i = 0; i < steps.current; ++i)
    if (order[std::size_t(i)] != kProductStage || hasProduct) steps.tappable.insert(i);
  return steps;
}

StepPillTexts stepPillTexts(const QStringList& labels, int index, int current) {
  StepPillTexts t;
  // value() gives an empty text for an index outside the list, so a bad index leaves a pill
  // without a label instead of failing.
  const QString label = labels.value(index);
  const QString step = QStringLiteral("Step %1").arg(index + 1);
  const bool isCurrent = index == current;
  const bool complete = index < current;
  t.tooltip = step + QStringLiteral(": ") + label +
              (isCurrent ? QStringLiteral(" (Current)") : complete ? QStringLiteral(" (Complete)") : QString());
  // The label is appended after arg() has run, so a percent sign in it is not taken for a
  // placeholder.
  t.accessibleName = step + QStringLiteral(" of %1: ").arg(labels.size()) + label;
  t.accessibleValue = isCurrent ? QStringLiteral("Current step") : complete ? QStringLiteral("Complete") : QStringLiteral("Upcoming");
  t.explanation = isCurrent  ? QStringLiteral("You are on this screen.")
                  : complete ? QStringLiteral("Use Back to return without changing your saved project.")
                             : QStringLiteral("Continue through the current screen to reach this step.");
  return t;
}

QString stepCounter(int current, int count) { return QStringLiteral("%1 of %2").arg(current + 1).arg(count); }

std::optional<Json> draftProduct(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json& id = field(value, "id");
  const Json& title = field(value, "title");
  if (!id.is_string() || !title.is_string()) return std::nullopt;
  const std::size_t idUnits = utf16Length(id.get_ref<const std::string&>());
  // The id must have 1 to 200 UTF-16 units. The title is only tested for being empty, so one made
  // of spaces passes.
  if (idUnits < 1 || idUnits > 200 || title.get_ref<const std::string&>().empty()) return std::nullopt;
  Json out = Json::object();
  // Works as a whitelist: keys outside it are dropped, and so are listed ones holding null, an
  // array or an object.
  for (const char* key : {"id", "title", "url", "thumbnail", "price", "seller", "store_url", "description", "brand",
                          "shop_name", "retrieved", "demo"})
    if (const Json& v = field(value, key); scalar(v)) out[key] = v;
  Json references = Json::array();
  for (const Json& r : arr(field(value, "references")))
    if (r.is_string()) references.push_back(r);
  out["references"] = std::move(references);
  Json variants = Json::array();
  for (const Json& v : arr(field(value, "variants"))) {
    if (!v.is_object()) continue;
    Json kept = Json::object();
    for (const char* key : {"id", "name", "image", "stock"}) {
      const Json& x = field(v, key);
      if (!x.is_string() && !x.is_number()) continue;
      // Ids become text even when they came as numbers, because restore looks up the saved variant
      // by comparing texts. Name, image and stock keep their type.
      kept[key] = std::string_view(key) == "id" ? Json(textForm(x)) : x;
    }
    variants.push_back(std::move(kept));
  }
  out["variants"] = std::move(variants);
  // Measured after trimming, so dropped fields do not count. A product over the limit is refused
  // whole, not shortened; one exactly at the limit is kept.
  if (utf16Length(orderedJsonText(out)) > kDraftProductLimit) return std::nullopt;
  return out;
}

std::optional<CreationWorkflowDraft> CreationWorkflowDraft::restore(const Json& part, const QString& workspace) {
  if (!part.is_object()) return std::nullopt;
  // strictInteger gives none for a value it does not accept, which also differs from 1, so a part
  // without a usable version is refused here.
  if (strictInteger(field(part, "version")) != std::optional<std::int64_t>(1)) return std::nullopt;
  if (!fieldIsText(part, "workspace", utf8(workspace)) || !fieldIsTrue(part, "product_first")) return std::nullopt;
  const auto savedStage = strictInteger(field(part, "stage"));
  if (!savedStage || *savedStage < 0 || *savedStage > 3) return std::nullopt;

  CreationWorkflowDraft d;
  if (auto product = draftProduct(field(part, "product"))) d.product = std::move(*product);
  const bool kept = d.product.is_object();
  if (const Json& variant = field(part, "variant"); variant.is_string() && kept) {
    // The variant is kept only if the restored product still lists it, so a draft cannot come back
    // with a choice its product does not offer.
    for (const Json& v : d.product["variants"])
      if (fieldIsText(v, "id", variant.get_ref<const std::string&>())) {
        d.variant = qtext(variant.get_ref<const std::string&>());
        break;
      }
  }
  // Without a product the later stages have nothing to work on, so the draft falls back to stage
  // 1: a saved stage 3 whose product was refused opens at 1, while with the product it opens at 3.
  d.stage = (kept || *savedStage == 1) ? int(*savedStage) : 1;
  d.sharedProduct = fieldIsTrue(part, "shared_product");
  d.sceneChosen = fieldIsTrue(part, "scene_chosen");
  d.confirmed = fieldIsTrue(part, "confirmed") && kept;
  // Here and for started only a literal false turns the flag off, so a missing value means true.
  // The flags read with fieldIsTrue work the other way round.
  d.autoReferenceViews = !(field(part, "auto_reference_views") == Json(false));
  d.started = !(field(part, "started") == Json(false));
  d.searchText = boundedText(part, "search", 2048);
  d.createId = boundedText(part, "create_id", 200);
  d.sceneConstraints = boundedText(part, "scene_constraints", 500);
  const std::string route = text(part, "route");
  // A route outside these three leaves the default from the struct in place.
  if (route == "Search" || route == "Product link" || route == "Store") d.route = qtext(route);
  if (const Json& scope = field(part, "create_scope"); scope.is_string())
    d.createScope = qtext(scope.get_ref<const std::string&>());
  if (const Json& views = field(part, "supporting_views"); views.is_array()) {
    std::size_t seen = 0;
    for (const Json& view : views) {
      // Counts the entries looked at, not those kept. With 25 entries of which the first 5 are
      // unusable, 15 are kept and the last 5 are not read.
      if (seen++ == 20) break;
      if (view.is_object() && allStringValues(view) && utf16Length(orderedJsonText(view)) <= 10000)
        d.supportingViews.push_back(view);
    }
  }
  return d;
}

Json draftSnapshot(const CreationSetup& s, bool productFirstLayout, const QString& workspace) {
  Json snapshot{{"scene", s.scene},
                {"count", s.count},
                {"custom", utf8(s.customScene)},
                {"style", utf8(s.style)},
                {"scene_first", false},
                {"allow_hands", s.allowHands},
                {"shots", s.shots.is_array() ? s.shots : Json::array()}};
  // With a project open the part is left out, so the draft then carries the scene settings alone.
  if ((productFirstLayout || s.workflowDraftKept) && !s.project.is_object()) {
    Json product = Json();
    // A product that draftProduct refuses is written as null; restore then sends the draft back to
    // stage 1.
    if (auto trimmed = draftProduct(s.product)) product = std::move(*trimmed);
    snapshot["workflow_v1"] = Json{{"version", 1},
                                   {"product_first", true},
                                   {"workspace", utf8(workspace)},
                                   {"stage", s.stage},
                                   {"product", std::move(product)},
                                   {"variant", textOrNull(optionalQText(s.variant))},
                                   {"confirmed", s.confirmed},
                                   {"scene_chosen", s.sceneChosen},
                                   {"shared_product", s.fromSharedProduct},
                                   {"scene_constraints", utf8(s.sceneConstraints)},
                                   {"started", s.started},
                                   {"search", utf8(s.searchText)},
                                   {"route", utf8(s.route)},
                                   {"create_id", utf8(s.createId)},
                                   {"create_scope", textOrNull(s.createScope)},
                                   {"supporting_views", s.supportingViews.is_array() ? s.supportingViews : Json::array()},
                                   {"auto_reference_views", s.autoReferenceViews}};
  }
  return snapshot;
}

}  // namespace korvel
