/*
 * Answers the client's API requests from a cloud account by matching method and path, and reshapes
 * several of the server's replies on the way back. A request enters through request or the hook,
 * passes requestOn, and is answered by the first branch of route that fits; paths under one
 * project go on to projectRequest_. The branches here reach the server through wire_, which checks
 * before sending and again after the reply that the api still has the base, token and workspace
 * recorded at construction. Products seen by remember_ go into a bounded list that later requests
 * on the same transport share.
 */
#include "cloud_workspace/cloud_korvel_transport.h"

#include "base/api_exception.h"
#include "base/korvel_path.h"
#include "base/korvel_regex.h"
#include "cloud_workspace/cloud_workspace_rules.h"
#include "library/dashboard_projection.h"
#include "overlay/planning/vision_upload.h"

#include <algorithm>

namespace korvel {

using namespace cloud_texts;

CloudAnalysisEncoders CloudAnalysisEncoders::standard() {
  CloudAnalysisEncoders e;
  e.jpeg = [](QByteArray bytes) { return analysisJpeg(std::move(bytes)); };
  e.coordinateGuide = [](QByteArray bytes) { return analysisCoordinateGuide(std::move(bytes)); };
  e.artworkDetail = [](QByteArray bytes) { return analysisArtworkDetail(std::move(bytes)); };
  e.occlusionCrop = [](QByteArray bytes, Json rect) { return analysisOcclusionCrop(std::move(bytes), std::move(rect)); };
  return e;
}

// Refuses the whole path when a segment is empty, "." or "..", so a segment can neither vanish nor
// climb to another folder: {"projects", ".."} gives nullopt. An empty list gives "/".
std::optional<std::string> cloudPath(const std::vector<std::string>& segments) {
  std::string path;
  for (const std::string& s : segments) {
    if (s.empty() || s == "." || s == "..") return std::nullopt;
    path += "/" + korvelPathSegment(s);
  }
  return path.empty() ? std::string("/") : path;
}

// The object has to be owned by a shared_ptr, because requestHook and request call
// shared_from_this.
std::shared_ptr<CloudKorvelTransport> CloudKorvelTransport::create(const std::shared_ptr<KorvelApi>& api,
                                                                   CloudTransportOptions options) {
  return std::make_shared<CloudKorvelTransport>(Token{}, api, std::move(options));
}

// The api must not be null here. It is later reached through api_.lock(), so the transport does
// not keep it alive, while base, token and workspace are the values current_ compares against.
CloudKorvelTransport::CloudKorvelTransport(Token, const std::shared_ptr<KorvelApi>& api, CloudTransportOptions options)
    : api_(api),
      base_(api->base),
      token_(api->token),
      workspace_(api->workspace),
      encoders_(std::move(options.encoders)),
      clock_(options.clock) {}

// The hook holds the transport strongly, and the transport holds the api weakly, so an api that
// stores this hook does not form an ownership cycle. Note the order of arguments: the hook
// receives the query before the body, request takes the body first.
KorvelRequestHook CloudKorvelTransport::requestHook() {
  std::shared_ptr<CloudKorvelTransport> self = shared_from_this();
  return [self](std::string method, std::string path, std::optional<KorvelQuery> query, Json body) {
    return self->request(std::move(method), std::move(path), std::move(body), std::move(query));
  };
}

// Handing over a shared pointer keeps the transport alive in the coroutine frame of requestOn
// until the answer is there, even if the caller drops its own reference meanwhile.
Task<Json> CloudKorvelTransport::request(std::string method, std::string path, Json body,
                                         std::optional<KorvelQuery> query) {
  return requestOn(shared_from_this(), std::move(method), std::move(path), std::move(body), std::move(query));
}

Task<Json> CloudKorvelTransport::requestOn(std::shared_ptr<CloudKorvelTransport> self, std::string method,
                                           std::string path, Json body, std::optional<KorvelQuery> query) {
  // A null, list or plain value becomes {}, so the branches of route can look up fields in the
  // body without testing its type.
  if (!body.is_object()) body = Json::object();
  auto routing = self->route(std::move(method), std::move(path), std::move(body), std::move(query));
  Json reply = co_await std::move(routing);
  co_return reply;
}

std::shared_ptr<KorvelApi> CloudKorvelTransport::api() const { return api_.lock(); }

// An api that has been destroyed counts as changed, just like one with a different base, token or
// workspace.
bool CloudKorvelTransport::current_() const {
  auto held = api_.lock();
  return held && held->base == base_ && held->token == token_ && held->workspace == workspace_;
}

void CloudKorvelTransport::verifyScope_() const {
  if (!current_()) throw ApiException(kAccountChanged);
}

// The second check discards a reply that arrives after the account has changed, so data of the
// former session never reaches a caller. When the request itself throws, that error goes out and
// the second check is not reached.
Task<Json> CloudKorvelTransport::wire_(std::string method, std::string path, std::optional<Json> body,
                                       std::optional<KorvelQuery> query) {
  verifyScope_();
  auto held = api();
  auto sending = held->wireRequest(std::move(method), std::move(path), std::move(body), std::move(query));
  // Released before the wait, so this frame does not keep the api alive while the request is under
  // way.
  held.reset();
  Json reply = co_await std::move(sending);
  verifyScope_();
  co_return reply;
}

Json CloudKorvelTransport::map_(const Json& value) {
  if (!value.is_object()) throw ApiException(kIncompleteReply);
  return value;
}

// More lenient than map_: a value that is not a list gives no rows, and elements that are not
// objects are dropped, so [{...}, 3, null] gives one row.
std::vector<Json> CloudKorvelTransport::rows_(const Json& value) {
  std::vector<Json> rows;
  if (!value.is_array()) return rows;
  for (const Json& element : value)
    if (element.is_object()) rows.push_back(element);
  return rows;
}

// Throws before the list is touched when the value is not an object or has no non-empty string id.
// The list runs from oldest to newest, and remembering a known id replaces its product and moves
// it to the end: A, B, C followed by A gives B, C, A.
Json CloudKorvelTransport::remember_(const Json& value) {
  Json product = map_(value);
  const Json& id = field(product, "id");
  if (!id.is_string() || id.get_ref<const std::string&>().empty()) throw ApiException(kOpenProductListing);
  const std::string key = id.get<std::string>();
  std::erase_if(products_, [&](const auto& entry) { return entry.first == key; });
  products_.emplace_back(key, product);
  // A call adds at most one entry, so dropping the front one is enough to return to the limit.
  if (products_.size() > kRememberedProducts) products_.erase(products_.begin());
  return product;
}

std::vector<std::string> CloudKorvelTransport::rememberedProducts() const {
  std::vector<std::string> ids;
  for (const auto& entry : products_) ids.push_back(entry.first);
  return ids;
}

namespace {

// Splits without decoding escapes and keeps empty segments: "/projects/7" gives "projects" and
// "7", "/projects/" gives "projects" and "". A path without a leading slash gives none, so it
// matches no branch that tests segments.
std::vector<std::string> segmentsOf(const std::string& path) {
  std::vector<std::string> segments;
  if (path.empty() || path[0] != '/') return segments;
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

// The first entry of that name wins. The pointer leads into the query and is valid only while the
// query stays unchanged.
const std::string* queryValue(const std::optional<KorvelQuery>& query, const std::string& name) {
  if (!query) return nullptr;
  for (const auto& [key, value] : *query)
    if (key == name) return &value;
  return nullptr;
}

bool oneOf(const std::string& path, std::initializer_list<const char*> paths) {
  return std::any_of(paths.begin(), paths.end(), [&](const char* p) { return path == p; });
}

}  // namespace

Task<Json> CloudKorvelTransport::route(std::string method, std::string path, Json body,
                                       std::optional<KorvelQuery> query) {
  verifyScope_();
  const std::vector<std::string> segments = segmentsOf(path);
  const bool get = method == "GET";

  // The configuration, and health as a read of it.
  if (get && (path == "/config" || path == "/health")) {
    // Health also waits for this read, so a failed read fails health too; its answer is then fixed
    // and ignores what the configuration contains.
    auto reading = wire_("GET", "/config");
    Json reply = co_await std::move(reading);
    if (path == "/health") co_return Json{{"ok", true}, {"service", "Korvel Cloud"}, {"version", 1}};
    Json config = map_(reply);
    // These four values replace any the server sent under the same names.
    config["execution_mode"] = "server";
    config["server_kind"] = "cloud";
    config["korvel_name"] = "Cloud Korvel";
    config["region"] = "US";
    co_return config;
  }
  // Lookups, which may run as a job.
  if (get && oneOf(path, {"/products/search", "/products/store", "/products/detail", "/tiktok/profile"})) {
    // The client's parameter "query" travels as "q"; the others keep their names.
    std::optional<KorvelQuery> sent = query;
    if (sent)
      for (auto& entry : *sent)
        if (entry.first == "query") entry.first = "q";
    auto reading = wire_("GET", path, std::nullopt, sent);
    Json reply = map_(co_await std::move(reading));
    auto waiting = waitForReadJob_(std::move(reply), "lookup");
    Json result = co_await std::move(waiting);
    // The caller gets the product itself, without the object around it, and a result lacking a
    // usable product throws.
    if (path == "/products/detail") co_return remember_(field(result, "product"));
    co_return result;
  }
  // The demo product.
  if (get && path == "/products/demo") {
    auto reading = wire_("GET", "/products/demo");
    Json reply = map_(co_await std::move(reading));
    co_return remember_(field(reply, "product"));
  }
  // The project list, a JSON list.
  if (get && path == "/projects") {
    auto reading = wire_("GET", "/projects", std::nullopt, query);
    Json reply = map_(co_await std::move(reading));
    Json projects = Json::array();
    for (const Json& row : rows_(field(reply, "projects"))) projects.push_back(project_(row));
    co_return projects;
  }
  // Every saved Text & Arrows task.
  if (get && path == "/overlays/tasks") {
    auto reading = wire_("GET", "/overlays/tasks", std::nullopt, query);
    Json reply = map_(co_await std::move(reading));
    Json tasks = Json::array();
    for (const Json& task : rows_(field(reply, "tasks"))) tasks.push_back(overlayTask_(task));
    reply["tasks"] = std::move(tasks);
    co_return reply;
  }
  const bool settingsPath = oneOf(path, {"/caption/settings", "/creator/profile", "/settings"});
  // The account's settings pass through.
  if ((get || method == "POST" || method == "PATCH") && settingsPath) {
    std::optional<Json> sent;
    // A read sends its query and no body; POST and PATCH send the body and drop the query.
    if (!get) sent = body;
    auto sending = wire_(method, path, sent, get ? query : std::nullopt);
    Json reply = co_await std::move(sending);
    co_return reply;
  }
  // Creation.
  if (method == "POST" && (path == "/projects" || path == "/projects/import-photos")) {
    // This branch must stay ahead of the general project branch: "/projects/import-photos" also
    // has two segments starting with "projects", so there "import-photos" would be taken for a
    // project id.
    auto creating = create_(std::move(body));
    Json project = co_await std::move(creating);
    co_return project;
  }
  // A product handed over by the creation flow.
  if (method == "POST" && path == "/network/products") {
    // Nothing is sent to the server; the product is only kept in this transport's list.
    remember_(field(body, "product"));
    co_return Json{{"ok", true}};
  }
  // Which photos the account already holds.
  if (method == "POST" && path == "/network/assets/check") {
    // The whole list is checked before sending, so one malformed digest refuses all of them. An
    // empty list passes.
    const Json& digests = field(body, "digests");
    if (!digests.is_array() || digests.size() > kMaxCheckedDigests) throw ApiException(kInvalidPhotoSelection);
    for (const Json& digest : digests)
      if (!digest.is_string() || !isCloudDigest(digest.get_ref<const std::string&>()))
        throw ApiException(kInvalidPhotoChecksum);
    auto sending = wire_("POST", "/network/assets/check", body);
    Json reply = co_await std::move(sending);
    co_return reply;
  }
  // An asset's metadata.
  if (get && segments.size() == 3 && segments[0] == "assets" && segments[2] == "meta" && isCloudUuid(segments[1])) {
    auto reading = wire_("GET", path, std::nullopt, query);
    Json reply = co_await std::move(reading);
    co_return reply;
  }
  // The media summary of a project.
  if (get && segments.size() == 3 && segments[0] == "network" && segments[1] == "projects") {
    // Either flag set to "1" selects the summary. With neither, the request falls through to the
    // final throw.
    const std::string* identity = queryValue(query, "callout_identity_version");
    const std::string* sizes = queryValue(query, "media_sizes");
    if ((identity && *identity == "1") || (sizes && *sizes == "1")) {
      auto summarising = mediaSummary(segments[2]);
      Json summary = co_await std::move(summarising);
      co_return summary;
    }
  }
  // Everything under one project.
  if (segments.size() >= 2 && segments[0] == "projects") {
    const std::string pid = projectId_(segments[1]);
    // What follows the project id: "/projects/<id>/a/b" leaves "a" and "b", and "/projects/<id>"
    // leaves an empty list.
    std::vector<std::string> rest(segments.begin() + 2, segments.end());
    auto serving = projectRequest_(std::move(method), pid, std::move(rest), std::move(body), std::move(query));
    Json reply = co_await std::move(serving);
    co_return reply;
  }
  throw ApiException(kActionUnavailable);
}

// The coroutine uses this object after its waits, so a direct caller must keep the transport alive
// until it ends; calls through request already do.
Task<Json> CloudKorvelTransport::mediaSummary(std::string projectSegment) {
  const std::string pid = projectId_(projectSegment);
  auto reading = wire_("GET", "/projects/" + pid + "/media");
  Json reply = map_(co_await std::move(reading));
  const Json project = project_(field(reply, "project"));
  const Json& size = field(reply, "media_size_bytes");
  const Json& updated = field(project, "updated");
  const Json& revision = field(project, "revision");
  // The size may be null, or an integer from 0 to kLargestSafeInteger; -1 and 12.5 are refused.
  // Unsigned values are compared as unsigned, since a very large one read as signed could turn
  // negative and be misjudged.
  const bool sizeOk = size.is_null() || (size.is_number_integer() && !size.is_number_float() &&
                                         (size.is_number_unsigned() ? size.get<std::uint64_t>() <= kLargestSafeInteger
                                                                    : size.get<std::int64_t>() >= 0 &&
                                                                          size.get<std::int64_t>() <= std::int64_t(kLargestSafeInteger)));
  // Also rejects a reply about another project than the one asked for. The revision must be an
  // integer although the summary does not carry it.
  if (text(project, "id") != pid || !updated.is_number() || !revision.is_number_integer() || !sizeOk)
    throw ApiException(kIncompleteMedia);
  Json summary{{"project_id", pid},
               {"updated", updated},
               {"asset_signature", dashboardMediaSignature(project)},
               {"media_size_bytes", size}};
  const Json& details = field(reply, "library_details_version");
  // Unless the version is exactly the integer 1, all three keys are left out of the summary rather
  // than set to null.
  if (details.is_number_integer() && details.get<std::int64_t>() == 1) {
    summary["library_details_version"] = 1;
    summary["retention"] = field(reply, "retention");
    summary["unavailable_sources"] = field(reply, "unavailable_sources");
  }
  co_return summary;
}

}  // namespace korvel
