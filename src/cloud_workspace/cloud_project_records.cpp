// Cloud project rows as Korvel project records, and every request under /projects/<id>.

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "cloud_workspace/cloud_korvel_transport.h"
#include "cloud_workspace/cloud_workspace_rules.h"

#include <QDateTime>

#include <algorithm>
#include <set>

namespace korvel {

using namespace cloud_texts;

// Gives a project id that is stable for the same input. A UUID is only lowercased, a valid saved
// request id is turned into a UUID built from its hash, and anything else throws, so a caller
// never gets back an unchecked string.
std::string CloudKorvelTransport::projectId_(const std::string& id) {
  if (isCloudUuid(id)) return utf8(qtext(id).toLower());
  if (!isSavedRequestId(id)) throw ApiException(kInvalidProjectId);
  // The hash digits at positions 12 and 16 are skipped and replaced by the fixed digits 5 and 8,
  // which gives the text the shape of a version 5 UUID. A hash starting
  // 0123456789abcdef0123456789abcdef yields 01234567-89ab-5def-8123-456789abcdef. Changing the
  // prefix or the cuts would give each saved request a different project.
  const std::string h = sha256Hex("korvel-project:" + id);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-5" + h.substr(13, 3) + "-8" + h.substr(17, 3) + "-" +
         h.substr(20, 12);
}

// Adds the "assets/" prefix to a bare UUID and leaves other text alone, so applying it twice
// changes nothing. assetId_ is the way back.
std::string CloudKorvelTransport::assetPath_(const std::string& text) {
  return isCloudUuid(text) ? "assets/" + text : text;
}

// Removes the prefix only when a UUID follows it. "assets/logo.png" therefore passes through
// unchanged instead of being cut to a name that is not an id.
std::string CloudKorvelTransport::assetId_(const std::string& text) {
  if (text.starts_with("assets/") && isCloudUuid(std::string_view(text).substr(7))) return text.substr(7);
  return text;
}

// Walks one slide or overlay and converts the asset references it holds. The direction comes from
// the function passed in: assetPath_ for rows going to the caller, assetId_ for edits going to the
// cloud. A value that is not an object comes back as it is.
Json CloudKorvelTransport::assetFields_(const Json& slide, std::string (*convert)(const std::string&)) {
  Json copy = slide;
  if (!copy.is_object()) return copy;
  for (const char* key : {"asset", "source_asset", "rendered_asset"}) {
    auto it = copy.find(key);
    if (it != copy.end() && it->is_string()) *it = convert(it->get<std::string>());
  }
  // These nested objects carry the same asset keys, so the same walk runs on each of them,
  // including their own history.
  for (const char* key : {"overlay", "overlay_draft", "feature_suggestions"}) {
    auto it = copy.find(key);
    if (it != copy.end() && it->is_object()) *it = assetFields_(*it, convert);
  }
  auto history = copy.find("history");
  if (history != copy.end() && history->is_array()) {
    // The history is rebuilt, not edited in place: text entries are converted, objects are walked,
    // and entries of another type are dropped.
    Json entries = Json::array();
    for (const Json& entry : *history) {
      if (entry.is_string()) entries.push_back(convert(entry.get<std::string>()));
      else if (entry.is_object()) entries.push_back(assetFields_(entry, convert));
    }
    *history = std::move(entries);
  }
  return copy;
}

// Converts a list of pairs, each holding two texts, of which only the second is an asset
// reference. Pairs of another shape are left out, and a value that is not an array becomes an
// empty array, so the result can be iterated without further checks.
Json CloudKorvelTransport::stamp_(const Json& value, std::string (*convert)(const std::string&)) {
  Json pairs = Json::array();
  if (!value.is_array()) return pairs;
  for (const Json& element : value) {
    if (element.is_array() && element.size() == 2 && element[0].is_string() && element[1].is_string())
      pairs.push_back(Json::array({element[0], convert(element[1].get<std::string>())}));
  }
  return pairs;
}

// Turns an ISO time text into seconds since the epoch with a microsecond fraction. Whatever cannot
// be read as such a time comes back unchanged, so callers must accept either a number or the
// original value.
Json CloudKorvelTransport::time_(const Json& value) {
  if (!value.is_string()) return value;
  // Qt keeps milliseconds; the fraction is read here so that microseconds survive.
  static const KorvelRegex& parts =
      korvelPattern<"^(\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(?::\\d{2})?)(?:[.,](\\d+))?(.*)$">();
  const auto match = parts.firstMatch(value.get_ref<const std::string&>());
  if (!match) return value;
  // Group 1 is the date and time and group 3 is what follows the fraction, such as an offset.
  // "2024-05-01 10:20:30.5+00:00" becomes "2024-05-01 10:20:30+00:00", and the next line puts a T
  // at index 10, just after the ten characters of the date.
  QString whole = match->qgroup(1) + match->qgroup(3);
  whole.replace(10, 1, QLatin1Char('T'));
  const QDateTime at = QDateTime::fromString(whole, Qt::ISODate);
  if (!at.isValid()) return value;
  // The fraction is cut to six digits and padded on the right, because its digits count from the
  // decimal point: "5" becomes "500000", half a second, and "1234567" becomes "123456".
  std::string fraction = match->group(2).substr(0, 6);
  fraction.resize(6, '0');
  const std::int64_t micros = at.toMSecsSinceEpoch() * 1000 + std::stoll(fraction);
  return double(micros) / 1'000'000.0;
}

// Builds the project record from a cloud row in two passes. The first converts assets, times and
// status words and adds the fixed cloud fields. The second lays the state of the row's cloud_job
// over the result, so it has to run last: it replaces statuses set by the first.
Json CloudKorvelTransport::project_(const Json& row) const {
  Json p = map_(row);
  Json slides = Json::array();
  for (const Json& slide : rows_(field(row, "slides"))) {
    Json mapped = assetFields_(slide, assetPath_);
    if (fieldIsText(mapped, "status", "pending")) mapped["status"] = "draft";
    slides.push_back(std::move(mapped));
  }
  p["slides"] = slides;
  if (field(row, "batch_id").is_string() && !text(row, "batch_id").empty()) p["batch_mode"] = true;
  if (p.contains("created")) p["created"] = time_(p["created"]);
  if (p.contains("updated")) p["updated"] = time_(p["updated"]);
  // This has to come before the caption job below, which compares the status with "complete" and
  // not with the cloud's "ready".
  if (fieldIsText(p, "caption_status", "ready")) p["caption_status"] = "complete";

  const Json& rowVariant = field(row, "variant");
  // The variant always ends up as an object with a text name. A plain text variant becomes that
  // name, a missing one gets an empty name, and an object keeps its other members.
  Json variant = rowVariant.is_object() ? rowVariant : Json{{"name", rowVariant.is_string() ? rowVariant : Json("")}};
  const Json& name = field(variant, "name");
  variant["name"] = name.is_null() ? std::string() : textForm(name);
  p["variant"] = std::move(variant);

  p["image_provider"] = "gemini";
  p["resolution"] = "2K";
  p["auto_reference_views"] = fieldIsTrue(row, "auto_reference_views");
  // Only the exact value "imported" turns this off, so a row without photo_source counts as true.
  p["auto_scenarios"] = !fieldIsText(row, "photo_source", "imported");
  p["project_home"] = Json{{"id", workspace_.value_or("cloud")}, {"kind", "cloud"}, {"name", "Korvel account"}};
  p["_network_storage_label"] = "Cloud storage";
  p["_network_execution_kind"] = "cloud";
  p["_network_execution_label"] = "Cloud Korvel";
  p["_network_revision"] = field(row, "revision");
  p["_network_execution_connection"] = "connected";
  if (field(row, "origin_request_id").is_string()) p["_network_origin"] = "cloud:" + text(row, "origin_request_id");
  if (!field(row, "batch_review").is_null()) p["batch_review"] = stamp_(field(row, "batch_review"), assetPath_);

  Json references = Json::array();
  for (const Json& r : arr(field(row, "references")))
    if (r.is_string()) references.push_back(assetPath_(r.get<std::string>()));
  // Written even when empty, so the record always has a references array, while the two view lists
  // below are replaced only if the row holds arrays.
  p["references"] = std::move(references);
  for (const char* key : {"reference_views", "reference_candidates"}) {
    if (!field(row, key).is_array()) continue;
    Json views = Json::array();
    for (const Json& view : rows_(field(row, key))) {
      Json copy = view;
      if (copy.contains("path") && copy["path"].is_string()) copy["path"] = assetPath_(copy["path"].get<std::string>());
      views.push_back(std::move(copy));
    }
    p[key] = std::move(views);
  }

  const Json& job = field(row, "cloud_job");
  if (!job.is_object()) return p;
  const std::string kind = text(job, "kind");
  const std::string state = text(job, "state");
  // The two flags exclude each other, and a state outside both groups, such as a finished one,
  // leaves them both false. Most branches below then change nothing; the caption branch is the
  // exception.
  const bool active = state == "queued" || state == "running" || state == "paused";
  const bool failed = state == "failed" || state == "interrupted";
  const Json& detail = field(job, "detail");
  if (kind == "generate" && (active || failed)) {
    p["queue_paused"] = fieldIsTrue(job, "pause_requested") || state == "paused";
    std::set<std::string> ids;
    // The ids go into a set, so their order in the job is lost. Positions are counted below in the
    // order of the project's own slides.
    for (const Json& id : arr(field(job, "slide_ids")))
      if (id.is_string()) ids.insert(id.get<std::string>());
    const std::int64_t completed = integer(job, "completed", 0);
    std::int64_t j = 0;
    for (Json& slide : p["slides"]) {
      if (!field(slide, "id").is_string() || !ids.contains(text(slide, "id"))) continue;
      const std::int64_t position = j++;
      // The first slides of the job, as many as completed says, keep their own status. With three
      // slides, completed 1 and a running job, position 0 is left alone, position 1 shows
      // "running" and position 2 "queued". If the job is paused, positions 1 and 2 both show
      // "queued".
      if (position < completed) continue;
      if (active) {
        slide["status"] = state == "running" && position == completed ? "running" : "queued";
      } else if (!field(slide, "asset").is_string() || text(slide, "asset").empty()) {
        // Reached only for a slide without an asset. After a failed job, a slide that already has
        // a picture keeps its status and gets no error.
        slide["status"] = "failed";
        slide["error"] = detail;
      }
    }
  } else if (kind == "plan" && (active || failed)) {
    // An existing plan is kept and only its status and error change. The plan status has no queued
    // or paused form here, so all active states show as "running".
    Json plan = field(p, "scenario_plan").is_object() ? p["scenario_plan"] : Json::object();
    plan["status"] = active ? "running" : "failed";
    if (failed) plan["error"] = detail;
    // A caption that is already complete is touched only while a new job is active, so an old
    // failed job cannot mark it as failed. If the caption is not complete and the job is neither
    // active nor failed, the status becomes "complete".
    p["scenario_plan"] = std::move(plan);
  } else if (kind == "caption" && (active || !fieldIsText(p, "caption_status", "complete"))) {
    p["caption_status"] = active ? (state == "paused" ? std::string("queued") : state) : failed ? "failed" : "complete";
    if (failed) p["caption_error"] = detail;
  } else if ((kind == "quality" || kind == "references") && (active || failed)) {
    const char* key = kind == "quality" ? "quality_review" : "reference_analysis";
    Json review = field(p, key).is_object() ? p[key] : Json::object();
    // Unlike the plan, these reviews show the job's own state word, including "paused".
    review["status"] = active ? state : std::string("failed");
    if (failed) review["error"] = detail;
    p[key] = std::move(review);
  }
  return p;
}

// Finds the chosen variant of a product. Ids are compared in text form, so a number and its text
// match, while a null id matches only a variant whose id is null too.
Json CloudKorvelTransport::variant_(const Json& product, const Json& variantId) {
  const std::vector<Json> variants = rows_(field(product, "variants"));
  const std::string wanted = variantId.is_null() ? std::string() : textForm(variantId);
  for (const Json& v : variants) {
    const Json& id = field(v, "id");
    if (id.is_null() ? variantId.is_null() : (!variantId.is_null() && textForm(id) == wanted)) return v;
  }
  if (variants.empty()) return Json{{"id", ""}, {"name", "As pictured in the selected listing"}};
  throw ApiException(kConfirmVariant);
}

// Reads the project without converting it. Edits and job starts need this form, since they compare
// and send back bare asset ids and use the row's own revision.
Task<Json> CloudKorvelTransport::projectRaw_(std::string pid) {
  auto reading = wire_("GET", "/projects/" + pid);
  Json reply = co_await std::move(reading);
  co_return map_(reply);
}

// Looks in products_ first and asks the cloud only for a product not found there. The fetched
// product goes through remember_ on its way out. An id from which no path can be built throws
// before any request is sent.
Task<Json> CloudKorvelTransport::product_(std::string id) {
  for (const auto& entry : products_)
    if (entry.first == id) co_return entry.second;
  const std::optional<std::string> path = cloudPath({"products", "cached", id});
  if (!path) throw ApiException(kOpenProductListing);
  auto reading = wire_("GET", *path);
  Json reply = map_(co_await std::move(reading));
  co_return remember_(field(reply, "product"));
}

namespace {

// Tells which actions start a job. "queue" counts only if the body has a request_id;
// projectRequest_ handles a queue body with a boolean "paused" earlier, so that one never gets
// here.
bool isJobSub(const std::string& sub, const Json& body) {
  static const std::set<std::string> kJobs = {"generate",         "plan",    "scenarios/plan",   "caption/generate",
                                              "quality",          "references/analyze", "additional-photos"};
  if (kJobs.contains(sub)) return true;
  return sub == "queue" && !field(body, "request_id").is_null();
}

std::string joined(const std::vector<std::string>& rest) {
  std::string sub;
  for (const std::string& s : rest) sub += (sub.empty() ? "" : "/") + s;
  return sub;
}

// The body's revision when it has one, else the project's.
void setRevision(Json& edit, const Json& body, const Json& project) {
  const Json& given = field(body, "revision");
  edit["revision"] = given.is_null() ? field(project, "revision") : given;
}

}  // namespace

// Routes a request for one project by method and by the joined rest of its path. Each handled
// route returns from its own branch, and whatever falls through reaches the throw at the end, so
// an unknown action is refused without being sent.
Task<Json> CloudKorvelTransport::projectRequest_(std::string method, std::string pid, std::vector<std::string> rest,
                                                 Json body, std::optional<KorvelQuery> query) {
  const std::string base = "/projects/" + pid;
  const std::string sub = joined(rest);
  // An empty, "." or ".." segment could make the path mean a different resource, so it is refused
  // before a target is built.
  const bool unsafe = std::any_of(rest.begin(), rest.end(), [](const std::string& s) {
    return s.empty() || s == "." || s == "..";
  });
  if (unsafe) throw ApiException(method == "PATCH" ? kEditUnavailable : kActionUnavailable);
  // Every segment after the project id is encoded: slide and request ids come from outside.
  std::vector<std::string> path = {"projects", pid};
  path.insert(path.end(), rest.begin(), rest.end());
  const std::string target = *cloudPath(path);

  if (method == "GET") {
    if (sub.empty()) {
      auto reading = projectRaw_(pid);
      Json row = co_await std::move(reading);
      co_return project_(row);
    }
    if (sub == "budget") {
      auto reading = wire_("GET", target);
      Json reply = co_await std::move(reading);
      co_return reply;
    }
    if (sub.starts_with("overlays/tasks/")) {
      auto reading = wire_("GET", target);
      Json reply = co_await std::move(reading);
      co_return overlayTask_(reply);
    }
    if (sub == "overlays/tasks") {
      auto reading = wire_("GET", target, std::nullopt, query);
      Json reply = map_(co_await std::move(reading));
      Json tasks = Json::array();
      for (const Json& task : rows_(field(reply, "tasks"))) tasks.push_back(overlayTask_(task));
      reply["tasks"] = std::move(tasks);
      co_return reply;
    }
  } else if (method == "DELETE" && sub.empty()) {
    auto deleting = wire_("DELETE", base);
    Json reply = co_await std::move(deleting);
    co_return project_(reply);
  } else if (method == "POST") {
    if (sub == "queue" && field(body, "paused").is_boolean()) {
      auto pausing = wire_("POST", target, body);
      co_await std::move(pausing);
      // The reply to the pause is not used. The project is read again so that the returned record
      // shows the queue state after the change.
      auto reading = projectRaw_(pid);
      Json row = co_await std::move(reading);
      co_return project_(row);
    }
    if (sub == "delete-permanently") {
      auto deleting = wire_("POST", target, body);
      Json reply = co_await std::move(deleting);
      co_return reply;
    }
    if (sub == "overlays/tasks") {
      auto queueing = queueOverlay_(pid, std::move(body));
      Json task = co_await std::move(queueing);
      co_return task;
    }
    // A job start needs the current revision when the body brings none, so the project is read
    // first. After the start it is read again, because the record's statuses come from the job
    // stored in the row.
    if (isJobSub(sub, body)) {
      auto reading = projectRaw_(pid);
      const Json before = co_await std::move(reading);
      Json sent = body;
      setRevision(sent, body, before);
      auto starting = wire_("POST", target, sent);
      Json reply = co_await std::move(starting);
      // This job is waited for before the second read, while the other kinds return at once with
      // their job still in progress.
      if (sub == "additional-photos") {
        auto waiting = waitForReadJob_(map_(reply), "additional shot plan");
        co_await std::move(waiting);
      }
      auto rereading = projectRaw_(pid);
      Json row = co_await std::move(rereading);
      co_return project_(row);
    }
    // The remaining actions differ only in how the body is prepared. They share one send below,
    // and their reply is itself mapped as a project, with no second read.
    Json sent;
    bool known = true;
    if (sub == "regenerate-copy" || sub == "archive" || sub == "restore" || sub == "references/use-main" ||
        sub == "task-completion") {
      sent = body;
    } else if (sub == "overlays/drafts") {
      sent = body;
      Json drafts = Json::array();
      for (const Json& draft : rows_(field(body, "drafts"))) drafts.push_back(assetFields_(draft, assetId_));
      sent["drafts"] = std::move(drafts);
    } else if (rest.size() == 3 && rest[0] == "slides" && (rest[2] == "overlay" || rest[2] == "restore")) {
      sent = assetFields_(body, assetId_);
    } else if (sub == "batch-review") {
      // Only the photos go out, with their paths turned back into ids; other members of the body
      // are not sent.
      sent = Json{{"photos", stamp_(field(body, "photos"), assetId_)}};
    } else if (sub == "references/selection") {
      sent = body;
      // Each of these lists is converted only if it is an array, and entries that are not text are
      // dropped. A value of another type goes out as given, since sent started as a copy of the
      // body.
      for (const char* key : {"inputs", "expected_reference_paths", "expected_reference_candidates"}) {
        if (!field(body, key).is_array()) continue;
        Json kept = Json::array();
        for (const Json& entry : body[key])
          if (entry.is_string()) kept.push_back(assetId_(entry.get<std::string>()));
        sent[key] = std::move(kept);
      }
    } else {
      known = false;
    }
    if (known) {
      auto posting = wire_("POST", target, sent);
      Json reply = co_await std::move(posting);
      co_return project_(reply);
    }
  } else if (method == "PATCH") {
    auto patching = patchProject(pid, sub, rest, std::move(body));
    Json project = co_await std::move(patching);
    co_return project;
  }
  throw ApiException(kActionUnavailable);
}

// Handles every edit as one PATCH of the project itself. The project is read first, because most
// branches check the caller's view against it or rebuild the whole slides list from it.
Task<Json> CloudKorvelTransport::patchProject(std::string pid, std::string sub, std::vector<std::string> rest,
                                              Json body) {
  const std::string base = "/projects/" + pid;
  auto reading = projectRaw_(pid);
  const Json p = co_await std::move(reading);
  const std::vector<Json> slides = rows_(field(p, "slides"));
  Json edit;
  if (sub.empty()) {
    edit = body;
    if (edit.contains("order")) {
      // Copied before the erase, which would destroy the value. The cloud never receives "order";
      // it gets the reordered slides instead.
      const Json order = edit["order"];
      edit.erase("order");
      if (order.is_array()) {
        std::set<std::string> known;
        for (const Json& s : slides)
          if (field(s, "id").is_string()) known.insert(text(s, "id"));
        std::set<std::string> seen;
        // The order must name each known slide exactly once. For slides a, b and c, the order a,
        // b, b has the right length but fails at the second b, since the insert into seen reports
        // a duplicate. A partial order would otherwise drop slides from the list sent.
        bool ok = order.size() == known.size();
        for (const Json& id : order) {
          if (!ok) break;
          ok = id.is_string() && known.contains(id.get<std::string>()) && seen.insert(id.get<std::string>()).second;
        }
        if (!ok) throw ApiException(kOrderChanged);
        Json ordered = Json::array();
        for (const Json& id : order)
          for (const Json& s : slides)
            if (fieldIsText(s, "id", id.get<std::string>())) {
              ordered.push_back(s);
              break;
            }
        edit["slides"] = std::move(ordered);
      }
    }
    // The flag is local to this call and is always removed. If true it becomes a null
    // max_image_requests; if false the limit stays as the edit has it.
    if (edit.contains("clear_request_limit")) {
      const bool clear = fieldIsTrue(edit, "clear_request_limit");
      edit.erase("clear_request_limit");
      if (clear) edit["max_image_requests"] = nullptr;
    }
    if (field(edit, "slides").is_array()) {
      Json converted = Json::array();
      for (const Json& s : rows_(edit["slides"])) converted.push_back(assetFields_(s, assetId_));
      edit["slides"] = std::move(converted);
    }
    if (!field(edit, "batch_review").is_null()) edit["batch_review"] = stamp_(edit["batch_review"], assetId_);
  } else if (sub == "overlays/approvals") {
    // Maps slide ids to the asset the caller saw. Between 1 and 20 entries are accepted, and one
    // mismatch refuses the whole set, so an approval never lands on a picture that has changed
    // since.
    const Json sources = map_(field(body, "sources"));
    const auto refused = [] { return conflictError(kSelectionChanged); };
    if (sources.empty() || sources.size() > 20) throw refused();
    bool allApproved = true;
    for (const auto& [slideId, asset] : sources.items()) {
      if (!asset.is_string()) throw refused();
      const auto slide = std::find_if(slides.begin(), slides.end(), [&](const Json& s) {
        return fieldIsText(s, "id", slideId);
      });
      if (slide == slides.end() || !fieldIsText(*slide, "status", "complete") ||
          !fieldIsText(*slide, "asset", assetId_(asset.get<std::string>())))
        throw refused();
      allApproved = allApproved && fieldIsTrue(*slide, "approved");
    }
    // Nothing is left to change, so no PATCH is sent and the project just read is returned.
    if (allApproved) co_return project_(p);
    Json list = Json::array();
    for (const Json& s : slides) {
      Json copy = s;
      if (field(s, "id").is_string() && sources.contains(text(s, "id"))) copy["approved"] = true;
      list.push_back(std::move(copy));
    }
    edit = Json{{"slides", std::move(list)}};
  } else if (sub == "caption") {
    const Json& caption = field(p, "caption");
    if (!caption.is_object()) throw ApiException(kIncompleteReply);
    const Json& expected = field(body, "expected_caption");
    // The check is optional: without an expected_caption object the new text replaces whatever is
    // stored. A stored null title or description is compared as empty text.
    if (expected.is_object()) {
      for (const char* key : {"title", "description"}) {
        const Json& had = field(caption, key);
        if (!korvelJsonValuesEqual(had.is_null() ? Json("") : had, field(expected, key)))
          throw conflictError(kCaptionChanged);
      }
    }
    edit = Json{{"caption", {{"title", field(body, "title")}, {"description", field(body, "description")}}},
                {"caption_status", "complete"}};
  } else if (rest.size() == 2 && rest[0] == "slides") {
    const auto slide = std::find_if(slides.begin(), slides.end(), [&](const Json& s) {
      return fieldIsText(s, "id", rest[1]);
    });
    if (slide == slides.end()) throw ApiException(kSlideNotFound);
    Json changes = body;
    const Json expected = field(body, "expected_asset");
    // These two members steer the edit and are not slide fields, so they must go before the merge
    // below. The revision still reaches the cloud, because setRevision reads it from the body.
    changes.erase("expected_asset");
    changes.erase("revision");
    if (expected.is_string() && !fieldIsText(*slide, "asset", assetId_(expected.get<std::string>())))
      throw conflictError(kSourceChanged);
    Json list = Json::array();
    // The edit carries the full list: the named slide gets the changed keys laid over its own, and
    // the others are copied as read.
    for (const Json& s : slides) {
      Json copy = s;
      if (fieldIsText(s, "id", rest[1]))
        for (const auto& [key, value] : changes.items()) copy[key] = value;
      list.push_back(std::move(copy));
    }
    edit = Json{{"slides", std::move(list)}};
  } else {
    throw ApiException(kEditUnavailable);
  }
  setRevision(edit, body, p);
  auto sending = wire_("PATCH", base, edit);
  Json reply = co_await std::move(sending);
  co_return project_(reply);
}

}  // namespace korvel
