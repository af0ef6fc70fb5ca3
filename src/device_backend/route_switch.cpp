/*
 * Turns a method and path into a row number from one ordered table, then runs the handler for that
 * number. request_ packs the arguments into a DeviceRouteCall and hands it to requestOn. There the
 * call passes the snapshot guard, the checks on the stored project, the row lookup and the
 * expansion check, in that order, before a switch starts the handler. networkRow and syncRow are
 * second-level switches for groups of rows. The row numbers tie table, range checks and switches
 * together, so they have to change together.
 */
#include "device_backend/route_switch.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/device_routes.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/sync_routes.h"
#include "device_backend/product_routes.h"
#include "sync/project_records.h"

#include <QUrl>

#include <array>
#include <functional>
#include <set>

namespace korvel {

namespace {

using Segments = std::vector<std::string>;

struct Row {
  // Used by the switches and by the range tests in requestOn, so a number is more than a label:
  // moving a row into or out of 30 to 48 changes which checks it gets.
  int number;
  std::set<std::string> methods;  // empty: every method
  std::function<bool(const std::string& path, const Segments& s)> matches;
};

// Segment 0 is the empty text before the leading slash, 1 is "projects" and 2 is the project id,
// which is not tested; words are compared from segment 3 on. A nullptr word accepts any text, so
// count 6 with "slides", nullptr, "overlay" takes /projects/p1/slides/s1/overlay. The loop does
// not check bounds: words may number at most count - 3.
bool projectRoute(const Segments& s, std::size_t count, std::initializer_list<const char*> words) {
  if (s.size() != count || s[1] != "projects") return false;
  std::size_t at = 3;
  for (const char* word : words) {
    if (word != nullptr && s[at] != word) return false;
    ++at;
  }
  return true;
}

// The lambda keeps the pointer, not a copy of the text, so wanted must outlive the table. String
// literals do.
auto exact(const char* wanted) {
  return [wanted](const std::string& path, const Segments&) { return path == wanted; };
}

// The route table in its order; an empty method set answers every method.
const std::vector<Row>& rows() {
  // Built once, on first use, and shared by all later calls. The first row that accepts a request
  // wins, so a narrow pattern has to stand before a wider one that also covers it.
  static const std::vector<Row> table = [] {
    std::vector<Row> t;
    auto add = [&t](int n, std::set<std::string> m, std::function<bool(const std::string&, const Segments&)> f) {
      t.push_back(Row{n, std::move(m), std::move(f)});
    };
    add(1, {"POST"}, [](const std::string& p, const Segments&) { return p.ends_with("/references/use-main"); });
    add(2, {}, exact("/creator/profile"));
    add(3, {}, exact("/caption/settings"));
    add(4, {}, exact("/network/adopt"));
    add(5, {"POST"}, exact("/network/ack"));
    add(6, {"GET"}, [](const std::string&, const Segments& s) {
      return s.size() == 4 && s[1] == "network" && s[2] == "products";
    });
    add(7, {"POST"}, exact("/network/products"));
    add(8, {"GET"}, [](const std::string&, const Segments& s) {
      return s.size() == 4 && s[1] == "network" && s[2] == "projects";
    });
    add(9, {"POST"}, exact("/network/assets/check"));
    add(10, {"GET"}, exact("/project-archive/conflicts"));
    add(11, {"GET"}, exact("/project-archive"));
    add(12, {"POST"}, [](const std::string&, const Segments& s) {
      return s.size() == 5 && s[1] == "project-archive" && s[4] == "restore";
    });
    add(13, {"GET", "POST"}, [](const std::string& p, const Segments& s) {
      return p == "/network/deletions" || p == "/network/deletions/ack" ||
             (s.size() == 4 && s[1] == "projects" && s[3] == "delete");
    });
    add(14, {}, [](const std::string& p, const Segments&) {
      return p == "/network/edit-journal" || p == "/network/edit-journal/ack";
    });
    add(15, {"GET", "POST"}, exact("/network/completions"));
    add(16, {}, exact("/network/catalog"));
    add(17, {"POST"}, exact("/network/projects/metadata"));
    add(18, {"POST"}, exact("/network/projects"));
    add(19, {"GET"}, exact("/overlays/tasks"));
    add(20, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 5, {"overlays", "tasks"}); });
    // One row covers both the list of a project's tasks, with 5 segments, and a single task, where
    // the sixth segment may be any text.
    add(21, {"GET"}, [](const std::string&, const Segments& s) {
      return projectRoute(s, 5, {"overlays", "tasks"}) || projectRoute(s, 6, {"overlays", "tasks", nullptr});
    });
    add(22, {}, exact("/config"));
    add(23, {}, exact("/products/search"));
    add(24, {}, exact("/products/store"));
    add(25, {}, exact("/products/detail"));
    add(26, {}, exact("/tiktok/profile"));
    add(27, {}, exact("/products/demo"));
    add(28, {"GET"}, exact("/projects"));
    add(29, {"POST"}, exact("/projects"));
    add(30, {"GET"}, [](const std::string&, const Segments& s) { return projectRoute(s, 3, {}); });
    add(31, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 5, {"references", "selection"}); });
    add(32, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 4, {"task-completion"}); });
    add(33, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 4, {"batch-review"}); });
    add(34, {"GET"}, [](const std::string&, const Segments& s) { return projectRoute(s, 4, {"budget"}); });
    add(35, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 4, {"queue"}); });
    add(36, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 4, {"quality"}); });
    add(37, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 5, {"overlays", "suggest"}); });
    add(38, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 5, {"overlays", "drafts"}); });
    add(39, {"POST"}, [](const std::string&, const Segments& s) {
      return projectRoute(s, 6, {"slides", nullptr, "overlay"});
    });
    add(40, {"POST"}, [](const std::string&, const Segments& s) {
      return projectRoute(s, 6, {"slides", nullptr, "restore"});
    });
    add(41, {"POST"}, [](const std::string&, const Segments& s) {
      return projectRoute(s, 4, {"regenerate-copy"}) || projectRoute(s, 4, {"additional-photos"});
    });
    add(42, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 5, {"scenarios", "plan"}); });
    add(43, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 5, {"references", "analyze"}); });
    add(44, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 5, {"caption", "generate"}); });
    add(45, {"PATCH"}, [](const std::string&, const Segments& s) { return projectRoute(s, 4, {"caption"}); });
    add(46, {"PATCH"}, [](const std::string&, const Segments& s) { return projectRoute(s, 3, {}); });
    add(47, {"PATCH"}, [](const std::string&, const Segments& s) { return projectRoute(s, 5, {"slides", nullptr}); });
    add(48, {"POST"}, [](const std::string&, const Segments& s) { return projectRoute(s, 4, {"generate"}); });
    // Wide prefix match, kept behind row 9: a POST to /network/assets/check is taken there, while
    // a GET of the same path ends up here.
    add(49, {}, [](const std::string& p, const Segments&) { return p.starts_with("/network/assets/"); });
    return t;
  }();
  return table;
}

// Row 13 mixes methods: the project delete is a POST only. Row 14 takes every method on its two
// paths and refuses the ones it has no action for itself.
bool rowTakes(const Row& row, const std::string& method, const std::string& path, const Segments& s) {
  if (!row.methods.empty() && !row.methods.contains(method)) return false;
  if (!row.matches(path, s)) return false;
  // The method set admits GET for the whole row, so this narrows it: GET /network/deletions
  // passes, but GET /network/deletions/ack is turned down and the search goes on.
  if (row.number == 13 && path != "/network/deletions") return method == "POST";
  return true;
}

// Compared with the path segments after the project id, joined by slashes. requestOn refuses these
// POSTs while the stored project has _network_media_pending set; an action not listed here passes
// that check.
const std::set<std::string> kMediaPendingActions = {
    "regenerate-copy", "additional-photos", "references/analyze", "scenarios/plan", "overlays/tasks",
    "overlays/suggest", "queue", "quality", "generate", "caption/generate",
};

// Decoding happens after the split, so an encoded slash cannot create a segment: a%2Fb stays one
// segment and becomes a/b here.
std::string decodeSegment(const std::string& segment) {
  return QUrl::fromPercentEncoding(QByteArray::fromStdString(segment)).toStdString();
}

// The network namespace's rows that exchange projects and images.
Task<Json> networkRow(std::shared_ptr<MobileKorvel> self, DeviceRouteCall call) {
  switch (call.row) {
    case 4: return device_routes::networkAdopt(std::move(self), std::move(call));
    case 5: return device_routes::networkAcknowledge(std::move(self), std::move(call));
    case 8: return device_routes::networkPacket(std::move(self), std::move(call));
    case 9: return device_routes::networkAssetsCheck(std::move(self), std::move(call));
    case 16: return device_routes::networkCatalog(std::move(self), std::move(call));
    case 17:
    case 18: {
      // Rows 17 and 18 take the same body and differ only in this flag: true for the metadata
      // path, false for full projects.
      const bool deferAssets = call.row == 17;
      // Unlike the other handlers, this member call is not given the shared pointer. The copy in
      // requestOn's coroutine frame keeps the object alive while the task is awaited.
      return self->receiveNetwork(std::move(call.body), deferAssets);
    }
    // Meant for row 49, the one remaining number requestOn sends here. A new row routed to this
    // function needs its own case, or it is answered as an image.
    default: return device_routes::networkImage(std::move(self), std::move(call));
  }
}

// The record exchanges and the two account-wide settings.
Task<Json> syncRow(std::shared_ptr<MobileKorvel> self, DeviceRouteCall call) {
  switch (call.row) {
    case 2: return device_routes::creatorProfile(std::move(self), std::move(call));
    case 3: return device_routes::captionSettings(std::move(self), std::move(call));
    case 10: return device_routes::archiveConflicts(std::move(self), std::move(call));
    case 11: return device_routes::archive(std::move(self), std::move(call));
    case 12: return device_routes::restoreArchived(std::move(self), std::move(call));
    case 13: return device_routes::deletions(std::move(self), std::move(call));
    case 14: return device_routes::editJournal(std::move(self), std::move(call));
    // Row 15 is the only number that reaches this from requestOn.
    default: return device_routes::completions(std::move(self), std::move(call));
  }
}

}  // namespace

// Gives the decoded segment, while segments itself stays raw. An index past the end yields an
// empty text instead of failing.
std::string DeviceRouteCall::id(std::size_t i) const { return i < segments.size() ? decodeSegment(segments[i]) : ""; }

std::string DeviceRouteCall::queryValue(const std::string& key, const std::string& fallback) const {
  auto found = query.find(key);
  return found == query.end() ? fallback : found->second;
}

std::vector<std::string> routeSegments(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // Empty pieces are kept, which the fixed indexes rely on: /projects/p1 gives "", "projects",
    // "p1". A trailing slash adds an empty last segment, so /projects/ has 3 segments and does not
    // equal the /projects rows.
    segments.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

int deviceRouteRow(const std::string& method, const std::string& path) {
  const Segments s = routeSegments(path);
  for (const Row& row : rows())
    if (rowTakes(row, method, path, s)) return row.number;
  return kUnmatchedRouteRow;
}

Task<Json> MobileKorvel::request_(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) {
  DeviceRouteCall call;
  call.method = std::move(method);
  call.path = std::move(path);
  // Splits call.path, not the path parameter, which has just been moved from.
  call.segments = routeSegments(call.path);
  if (const Json* json = std::get_if<Json>(&body)) call.body = obj(*json);
  else call.raw = std::get<QByteArray>(body);
  // try_emplace leaves an existing key alone, so when a key repeats, the first value met is kept.
  if (query)
    for (auto& [key, value] : *query) call.query.try_emplace(key, value);
  // Needs the object to be owned by a shared_ptr already. Passing that pointer by value lets the
  // coroutine hold the object while it is suspended.
  return requestOn(shared_from_this(), std::move(call));
}

Task<Json> MobileKorvel::requestOn(std::shared_ptr<MobileKorvel> self, DeviceRouteCall call) {
  // Callers of the sync routes must speak the snapshot-guard protocol before anything else.
  if (snapshotGuardedRoute(call.method, call.path)) {
    // A GET declares the version in its query as the text "1"; other methods declare it in the
    // body, read through strictInteger. Leaving it out counts as not declared.
    const bool declared = call.method == "GET"
                              ? call.queryValue("network_snapshot_guard_version") == "1"
                              : strictInteger(field(call.body, "network_snapshot_guard_version")) == 1;
    if (!declared) throw ApiException(route_text::kSnapshotGuard, {.statusCode = 409, .transportFailure = std::nullopt});
  }

  // Runs before the row lookup and covers every non-GET path under a project id, whether or not a
  // row matches. An id with no stored map passes through, and the lookup for rows 30 to 48 deals
  // with it.
  if (call.method != "GET" && call.segments.size() >= 3 && call.segments[1] == "projects") {
    const Json& stored = field(self->section(device_section::kProjects), call.id(2));
    if (stored.is_object()) {
      std::string action;
      // Joins the raw segments after the id: /projects/p1/overlays/tasks gives "overlays/tasks",
      // and /projects/p1 gives an empty action.
      for (std::size_t i = 3; i < call.segments.size(); ++i) action += (i > 3 ? "/" : "") + call.segments[i];
      if (call.method == "POST" && fieldIsTrue(stored, "_network_media_pending") && kMediaPendingActions.contains(action))
        throw ApiException(route_text::kPhotosArriving, {.statusCode = 409, .transportFailure = std::nullopt});
      const Json& execution = field(stored, "_network_execution");
      // Both parts are needed: a busy project without an _network_execution map is not stopped
      // here. The refusal covers all non-GET methods, so edits and deletes are held back as well
      // as new work.
      if (execution.is_object() && projectExecutionBusy(stored))
        throw ApiException("This job is running on " + text(execution, "name") +
                           ". Reconnect to that korvel; no new request was made.");
    }
  }

  call.row = deviceRouteRow(call.method, call.path);
  // Rows 30 to 48 are exactly those built on projectRoute whose handlers need a known project;
  // task rows 20 and 21 lie outside and get no lookup here.
  if (call.row >= 30 && call.row <= 48) {
    const Json& project = self->project(call.id(2));  // 404 for an unknown id
    // From row 41 on, the rows create content or edit the caption, project or slides, and they
    // wait for a running expansion. Rows 31 to 40 go ahead.
    if (call.row >= 41 && call.method != "GET" && fieldIsText(field(project, "expansion"), "status", "running"))
      throw ApiException(route_text::kExpansionRunning);
  }

  switch (call.row) {
    case 2:
    case 3:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: {
      // self is copied, so the frame keeps its own owner until the handler finishes, while call is
      // moved and must not be read afterwards. The cases below follow the same pattern.
      Task<Json> answering = syncRow(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 22:
      co_return device_routes::config(*self);
    case 6:
      // Answered without awaiting, so the handler can borrow self and call by reference. Rows 22
      // and 34 also answer directly.
      co_return device_routes::networkProduct(*self, call);
    case 7: {
      Task<Json> answering = device_routes::networkProductExchange(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 23:
    case 24:
    case 25:
    case 26: {
      Task<Json> answering = device_routes::productLookup(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 27: {
      Task<Json> answering = device_routes::demoProduct(self);
      co_return co_await std::move(answering);
    }
    case 28: {
      Task<Json> answering = device_routes::listProjects(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 29: {
      Task<Json> answering = device_routes::createProject(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 30: {
      Task<Json> answering = device_routes::readProject(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 1: {
      Task<Json> answering = device_routes::useMainPhoto(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 31: {
      Task<Json> answering = device_routes::selectReferences(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 32: {
      Task<Json> answering = device_routes::taskCompletion(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 33: {
      Task<Json> answering = device_routes::batchReview(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 34:
      co_return device_routes::budget(*self, call);
    // The three task rows share one handler; call.row was set before the switch and travels with
    // the call.
    case 19:
    case 20:
    case 21: {
      Task<Json> answering = device_routes::layoutTaskRoute(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 37: {
      Task<Json> answering = device_routes::suggestCallouts(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 38: {
      Task<Json> answering = device_routes::saveDrafts(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 39: {
      Task<Json> answering = device_routes::saveText(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 40: {
      Task<Json> answering = device_routes::restoreSlide(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 45: {
      Task<Json> answering = device_routes::editCaption(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 46: {
      Task<Json> answering = device_routes::editProject(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 47: {
      Task<Json> answering = device_routes::editSlide(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 35: {
      Task<Json> answering = device_routes::queue(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 36: {
      Task<Json> answering = device_routes::quality(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 41: {
      Task<Json> answering = device_routes::moreFromProject(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 42: {
      Task<Json> answering = device_routes::planScenarios(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 43: {
      Task<Json> answering = device_routes::analyzeReferences(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 44: {
      Task<Json> answering = device_routes::captionGenerate(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 48: {
      Task<Json> answering = device_routes::generate(self, std::move(call));
      co_return co_await std::move(answering);
    }
    case 4:
    case 5:
    case 8:
    case 9:
    case 16:
    case 17:
    case 18:
    case 49: {
      Task<Json> answering = networkRow(self, std::move(call));
      co_return co_await std::move(answering);
    }
    // Each row in the table has a case above, so this is where a request that matched no row ends.
    // A row added without a case would land here too.
    default:
      // Rows whose routes are still to come answer as unknown operations until they land.
      throw ApiException(device_text::kUnsupported);
  }
}

}  // namespace korvel
