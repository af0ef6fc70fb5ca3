#pragma once
// A processor that speaks the overlay task protocol, for the task tests. One protocol core answers
// "/config", task submission and polling, the legacy suggest call, both task lists and the cloud's
// asset metadata, over a small project library of its own (or in front of another handler). It is
// reached in process as a LocalImageStore or over loopback HTTP through FakeHttpServer, so the real
// client and its HTTP exchange are what the tests drive. Tasks go queued -> running -> completed on
// the test's word or after a number of polls; every route can be told to fail.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/completer.h"
#include "base/json.h"
#include "base/korvel_path.h"
#include "base/overlay_task_errors.h"
#include "support/fake_http_server.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

class FakeOverlayProcessor {
 public:
  // How the next call of a route fails. `hold` and `reset` answer the call first (a POST creates
  // its task) and then keep the reply back or reset the connection.
  enum class Fault { notFound, serverError, statusless, notSubmitted, hold, reset };
  struct Failure {
    Fault fault;
    std::string message;
  };

  // Routes as faults name them.
  static constexpr const char* kConfig = "config";
  static constexpr const char* kProject = "project";
  static constexpr const char* kSubmit = "submit";
  static constexpr const char* kPoll = "poll";
  static constexpr const char* kSuggest = "suggest";
  static constexpr const char* kList = "list";
  static constexpr const char* kMeta = "meta";
  static constexpr const char* kDrafts = "drafts";
  static constexpr const char* kBytes = "bytes";

  struct Reply {
    Json body;
    QByteArray bytes;  // an asset read
    std::optional<int> status;  // a refusal, with `message`
    std::string message;
    bool notSubmitted = false;
    bool statusless = false;  // an in-process failure with `message` and no status
    bool hold = false;
    bool reset = false;
  };

  struct TaskState {
    Json record;  // without `result` until completed
    std::string bodyText;  // canonical text of the first POST body
    int polls = 0;
  };

  FakeOverlayProcessor() {
    config = Json{{"overlay_engine_versions", Json::array({1, 2, 3, 4, 11, 12})},
                  {"overlay_direct_quality", 1},
                  {"overlay_model_selection_version", 1},
                  {"overlay_models", Json{{"gemini-3.8-flash", Json{{"ready", true}}},
                                          {"gemini-4-hydrogen", Json{{"ready", true}}},
                                          {"gpt-6.2-sol", Json{{"ready", true}}}}},
                  {"overlay_placement_version", 2},
                  {"feature_map_version", 2},
                  {"overlay_tasks_version", 1}};
  }

  // Capabilities answered at "/config".
  Json config;
  // The fixture plan a completed task carries; the echo fields are filled in from the request.
  Json plan = Json{{"slides", Json::object()}, {"layout_seed", "seed"}};
  // Polls after which a task completes by itself; none waits for `finish`.
  std::optional<int> completeAfterPolls;
  // Applied to every task record and plan before it is sent (a processor that answers wrongly).
  std::function<void(Json& record)> alterTask;
  std::function<void(Json& plan)> alterPlan;
  // Told of every call's route before it is answered.
  std::function<void(const std::string& route)> onCall;
  // Cloud asset metadata by UUID, replacing the computed {id, sha256}.
  std::map<std::string, Json> metaOverride;

  // In front of another handler: project and other non-protocol calls go there, and asset bytes
  // come from `bytesBehind`. Without it the processor's own library answers them.
  std::function<Json(const std::string& method, const std::string& path, const Json& body)> behind;
  std::function<QByteArray(const std::string& path)> bytesBehind;

  // The own library: projects by id, asset bytes by path.
  std::map<std::string, Json> projects;
  std::map<std::string, QByteArray> assets;

  // What the processor saw.
  std::vector<std::string> log;  // "GET /config", "POST /projects/p/overlays/tasks", ...
  std::vector<std::string> requestIds;  // the request id of every POST, refused ones too, in order
  std::map<std::string, int> postsById;
  std::map<std::string, TaskState> tasks;
  std::vector<Json> draftWrites;  // the body of every draft write, failed ones too

  void failNext(const std::string& route, Fault fault, std::string message = {}) {
    faults_[route].push_back({fault, std::move(message)});
  }

  // Ends a task: "completed" with the plan, or any other status with an optional detail.
  void finish(const std::string& requestId) { complete(tasks.at(requestId)); }
  void end(const std::string& requestId, const std::string& status, std::optional<std::string> detail = std::nullopt) {
    Json& record = tasks.at(requestId).record;
    record["status"] = status;
    if (detail) record["detail"] = *detail;
    touch(record);
  }

  int count(const std::string& entry) const { return int(std::count(log.begin(), log.end(), entry)); }
  int posts() const { return int(requestIds.size()); }

  // A project of finished photos whose assets are `bytes` (one photo each), under "/assets/<id>.png"
  // or, with `cloudIds`, "/assets/<uuid>".
  Json& addProject(const std::string& id, const std::vector<std::string>& slideIds, bool cloudIds = false) {
    Json slides = Json::array();
    int n = 0;
    for (const std::string& slideId : slideIds) {
      ++n;
      std::string asset = cloudIds ? "/assets/" + uuidFor(n) : "/assets/" + slideId + ".png";
      assets[asset] = QByteArray("photo-bytes-of-") + QByteArray::fromStdString(slideId);
      slides.push_back(Json{{"id", slideId}, {"asset", asset}, {"status", "complete"},
                            {"overlay", Json{{"revision", n}}}, {"overlay_draft", Json{{"revision", 0}}}});
    }
    projects[id] = Json{{"id", id}, {"name", "Project " + id}, {"slides", std::move(slides)}};
    return projects[id];
  }
  static std::string uuidFor(int n) {
    char tail[13];
    std::snprintf(tail, sizeof tail, "%012d", n);
    return "123e4567-e89b-42d3-a456-" + std::string(tail);
  }
  static std::string sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
  }

  Reply handle(const std::string& method, const std::string& path, const Json& body) {
    log.push_back(method + " " + path);
    const std::vector<std::string> parts = segments(path);
    const std::string route = routeOf(method, parts);
    if (onCall) onCall(route);
    if (route == kDrafts) draftWrites.push_back(body);
    if (route == kSubmit || route == kSuggest) {
      const std::string requestId = text(body, "request_id");
      requestIds.push_back(requestId);
      ++postsById[requestId];
    }
    std::optional<Failure> failure;
    if (auto queued = faults_.find(route); queued != faults_.end() && !queued->second.empty()) {
      failure = queued->second.front();
      queued->second.pop_front();
    }
    if (failure && failure->fault != Fault::hold && failure->fault != Fault::reset) {
      Reply refused;
      refused.message = failure->message;
      switch (failure->fault) {
        case Fault::notFound:
          refused.status = 404;
          if (refused.message.empty()) refused.message = "Text task not found.";
          break;
        case Fault::serverError:
          refused.status = 500;
          if (refused.message.empty()) refused.message = "The processor failed.";
          break;
        case Fault::statusless:
          refused.statusless = true;
          break;
        default:
          refused.notSubmitted = true;
          if (refused.message.empty()) refused.message = "The text request was not submitted. Try again.";
      }
      return refused;
    }
    Reply reply = answer(method, path, parts, route, body);
    if (failure) (failure->fault == Fault::hold ? reply.hold : reply.reset) = true;
    return reply;
  }

  // A task another device submitted for the project's photos, as this processor records it;
  // "completed" carries the fixture plan.
  Json& addTask(const std::string& projectId, const std::string& requestId, const std::vector<std::string>& slideIds,
                const std::string& status = "queued") {
    Json body{{"request_id", requestId}, {"slide_ids", slideIds}, {"placement_version", 1}};
    TaskState& task = tasks[requestId];
    task.record = *taskFor(projectId, body);
    task.bodyText = canonicalJsonText(body);
    if (status == "completed") complete(task);
    else task.record["status"] = status;
    return task.record;
  }

 private:
  static std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> parts;
    for (const QString& part : QString::fromStdString(path).split('/', Qt::SkipEmptyParts))
      parts.push_back(QUrl::fromPercentEncoding(part.toUtf8()).toStdString());
    return parts;
  }

  static std::string routeOf(const std::string& method, const std::vector<std::string>& p) {
    if (p.size() == 1 && p[0] == "config") return kConfig;
    if (p.size() == 2 && p[0] == "overlays" && p[1] == "tasks") return kList;
    if (!p.empty() && p[0] == "assets") return p.size() == 3 && p[2] == "meta" ? kMeta : kBytes;
    if (p.size() >= 2 && p[0] == "projects") {
      if (p.size() == 2) return kProject;
      if (p.size() == 4 && p[2] == "overlays" && p[3] == "tasks") return method == "POST" ? kSubmit : kList;
      if (p.size() == 5 && p[2] == "overlays" && p[3] == "tasks") return kPoll;
      if (p.size() == 4 && p[2] == "overlays" && p[3] == "suggest") return kSuggest;
      if (p.size() == 4 && p[2] == "overlays" && p[3] == "drafts") return kDrafts;
    }
    return "other";
  }

  static Reply ok(Json body) {
    Reply reply;
    reply.body = std::move(body);
    return reply;
  }
  static Reply refuse(int status, std::string message) {
    Reply reply;
    reply.status = status;
    reply.message = std::move(message);
    return reply;
  }

  std::optional<Json> project(const std::string& id) {
    if (behind) return behind("GET", korvelPath({"projects", id}), Json());
    if (auto found = projects.find(id); found != projects.end()) return found->second;
    return std::nullopt;
  }
  QByteArray assetBytes(const std::string& path) {
    if (bytesBehind) return bytesBehind(path);
    if (auto found = assets.find(path); found != assets.end()) return found->second;
    return {};
  }
  std::string digestOf(const std::string& asset) {
    static const QRegularExpression network(QStringLiteral("^/assets/network/([a-f0-9]{64})\\.png$"));
    const auto match = network.match(QString::fromStdString(asset));
    if (match.hasMatch()) return match.captured(1).toStdString();
    return sha256(assetBytes(asset));
  }

  void touch(Json& record) { record["updated"] = appClock().epochSeconds(); }

  void complete(TaskState& task) {
    Json& record = task.record;
    Json result = plan;
    for (const char* key : {"placement_version", "placement_algorithm", "overlay_engine_version", "overlay_model",
                            "feature_map_version"}) {
      if (record.contains(key)) result[key] = record[key];
    }
    // A plan without maps of its own answers a placement request with empty ones.
    if (record.contains("placement_algorithm") && !field(result, "feature_maps").is_object())
      result["feature_maps"] = Json::object();
    result["photo_order"] = record["slide_ids"];
    record["status"] = "completed";
    record["result"] = std::move(result);
    touch(record);
  }

  // The task record a POST creates, echoing the request and the photos as the processor sees them.
  std::optional<Json> taskFor(const std::string& projectId, const Json& body) {
    const std::optional<Json> found = project(projectId);
    if (!found) return std::nullopt;
    Json record = Json::object();
    record["request_id"] = body["request_id"];
    record["project_id"] = projectId;
    record["status"] = "queued";
    for (const char* key : {"placement_version", "placement_algorithm", "overlay_engine_version", "overlay_model",
                            "direct_quality"}) {
      if (body.contains(key)) record[key] = body[key];
    }
    if (body.contains("placement_algorithm"))
      record["feature_map_version"] = body["placement_algorithm"] == "feature_map_v2" ? 2 : 1;
    record["slide_ids"] = body["slide_ids"];
    Json assetsOf = Json::object();
    Json digests = Json::object();
    Json baselines = Json::object();
    for (const Json& slide : arr(field(*found, "slides"))) {
      const std::string id = text(slide, "id");
      const std::string asset = text(slide, "asset");
      assetsOf[id] = asset;
      digests[id] = digestOf(asset);
      baselines[id] = Json::array({integer(field(slide, "overlay"), "revision", 0),
                                   integer(field(slide, "overlay_draft"), "revision", 0)});
    }
    record["source_assets"] = std::move(assetsOf);
    record["source_digests"] = std::move(digests);
    record["baseline_revisions"] = std::move(baselines);
    record["execution_target"] = "Test processor";
    record["execution_kind"] = "local";
    record["runs_remotely"] = false;
    touch(record);
    return record;
  }

  Json sent(Json record) {
    if (alterTask) alterTask(record);
    return record;
  }

  Reply answer(const std::string& method, const std::string& path, const std::vector<std::string>& p,
               const std::string& route, const Json& body) {
    if (route == kConfig) return ok(config);
    if (route == kMeta) {
      if (auto found = metaOverride.find(p[1]); found != metaOverride.end()) return ok(found->second);
      const std::string asset = "/assets/" + p[1];
      if (!behind && !assets.contains(asset)) return refuse(404, "Asset not found.");
      return ok(Json{{"id", p[1]}, {"sha256", sha256(assetBytes(asset))}});
    }
    if (route == kBytes) {
      Reply reply;
      reply.bytes = assetBytes(path);
      return reply;
    }
    if (route == kList) {
      Json list = Json::array();
      for (const auto& [id, task] : tasks) {
        if (p.size() > 2 && text(task.record, "project_id") != p[1]) continue;
        Json record = task.record;
        record.erase("result");
        list.push_back(sent(std::move(record)));
      }
      return ok(Json{{"tasks", std::move(list)}});
    }
    if (route == kSubmit || route == kSuggest) {
      const std::string requestId = text(body, "request_id");
      const std::string bodyText = canonicalJsonText(body);
      if (auto known = tasks.find(requestId); known != tasks.end()) {
        if (known->second.bodyText != bodyText)
          return refuse(409, "This request id belongs to a different text plan.");
        if (route == kSubmit) return ok(sent(known->second.record));
      }
      std::optional<Json> record = taskFor(p[1], body);
      if (!record) return refuse(404, "Project not found.");
      TaskState& task = tasks[requestId];
      task.record = std::move(*record);
      task.bodyText = bodyText;
      if (route == kSuggest) {
        complete(task);
        Json result = task.record["result"];
        if (alterPlan) alterPlan(result);
        return ok(std::move(result));
      }
      return ok(sent(task.record));
    }
    if (route == kPoll) {
      auto known = tasks.find(p[4]);
      if (known == tasks.end() || text(known->second.record, "project_id") != p[1])
        return refuse(404, "Text task not found.");
      TaskState& task = known->second;
      ++task.polls;
      if (text(task.record, "status") == "queued") {
        task.record["status"] = "running";
        touch(task.record);
      }
      if (completeAfterPolls && task.polls >= *completeAfterPolls && text(task.record, "status") == "running")
        complete(task);
      Json record = task.record;
      if (record.contains("result") && alterPlan) alterPlan(record["result"]);
      return ok(sent(std::move(record)));
    }
    if (behind) return ok(behind(method, path, body));
    if (route == kProject) {
      if (auto found = projects.find(p[1]); found != projects.end()) return ok(found->second);
      return refuse(404, "Project not found.");
    }
    if (route == kDrafts) return saveDrafts(p[1], body);
    return refuse(404, "Not found.");
  }

  // Draft writes that name the revisions they expect; a newer layout on a photo refuses them all.
  Reply saveDrafts(const std::string& projectId, const Json& body) {
    auto found = projects.find(projectId);
    if (found == projects.end()) return refuse(404, "Project not found.");
    Json& slides = found->second["slides"];
    for (const Json& entry : arr(field(body, "drafts"))) {
      bool known = false;
      for (Json& slide : slides) {
        if (text(slide, "id") != text(entry, "slide_id")) continue;
        known = true;
        if (integer(field(slide, "overlay"), "revision", 0) != integer(entry, "expected_revision", -1) ||
            integer(field(slide, "overlay_draft"), "revision", 0) != integer(entry, "expected_draft_revision", -1))
          return refuse(409, "A newer layout is on this photo.");
      }
      if (!known) return refuse(404, "Slide not found.");
    }
    for (const Json& entry : arr(field(body, "drafts"))) {
      for (Json& slide : slides) {
        if (text(slide, "id") != text(entry, "slide_id")) continue;
        const std::int64_t next = integer(field(slide, "overlay_draft"), "revision", 0) + 1;
        slide["overlay_draft"] = Json{{"revision", next}, {"source_asset", slide["asset"]}, {"layers", entry["layers"]},
                                      {"request_id", field(body, "request_id")}};
        if (body.contains("layout_job")) slide["overlay_draft"]["layout_job"] = body["layout_job"];
      }
    }
    return ok(found->second);
  }

  std::map<std::string, std::deque<Failure>> faults_;
};

// The processor as an in-process handler. Held replies wait until `release`.
class FakeOverlayProcessorStore final : public LocalImageStore {
 public:
  explicit FakeOverlayProcessorStore(std::shared_ptr<FakeOverlayProcessor> processor) : processor_(std::move(processor)) {}

  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery>) override {
    FakeOverlayProcessor::Reply reply =
        processor_->handle(method, path, std::holds_alternative<Json>(body) ? std::get<Json>(body) : Json());
    return deliver(gate_, std::move(reply));
  }
  Task<QByteArray> bytes(std::string path) override {
    FakeOverlayProcessor::Reply reply = processor_->handle("GET", path, Json());
    return deliverBytes(std::move(reply));
  }

  void release() {
    Completer<void> gate = gate_;
    gate_ = Completer<void>();
    gate.complete();
  }

 private:
  static void fail(const FakeOverlayProcessor::Reply& reply) {
    if (reply.notSubmitted) throw OverlayTaskNotSubmitted(reply.message);
    if (reply.statusless) throw ApiException(reply.message);
    if (reply.reset)
      throw ApiException("The connection was reset.", {.statusCode = std::nullopt,
                                                       .transportFailure = KorvelTransportFailure::reset});
    if (reply.status) throw ApiException(reply.message, {.statusCode = reply.status, .transportFailure = std::nullopt});
  }
  static Task<Json> deliver(Completer<void> gate, FakeOverlayProcessor::Reply reply) {
    if (reply.hold) co_await gate.wait();
    fail(reply);
    co_return reply.body;
  }
  static Task<QByteArray> deliverBytes(FakeOverlayProcessor::Reply reply) {
    fail(reply);
    co_return reply.bytes;
  }

  std::shared_ptr<FakeOverlayProcessor> processor_;
  Completer<void> gate_;
};

// The processor behind a loopback HTTP server. A refusal carries its text as `detail`; a
// not-submitted statement, which HTTP cannot type, is a 503; a held reply never comes.
inline FakeHttpServer::Handler overlayProcessorHandler(std::shared_ptr<FakeOverlayProcessor> processor) {
  return [processor](const FakeRequest& request) {
    const std::optional<Json> body = request.body.isEmpty() ? std::optional<Json>(Json()) :
                                                              parseJson(request.body.toStdString());
    FakeOverlayProcessor::Reply reply =
        processor->handle(request.method.toStdString(), request.path.toStdString(), body.value_or(Json()));
    if (reply.hold) return FakeResponse::of(FakeResponse::Action::stall);
    if (reply.reset) return FakeResponse::of(FakeResponse::Action::reset);
    if (reply.status || reply.notSubmitted || reply.statusless)
      return FakeResponse::json(writeJson(Json{{"detail", reply.message}}), reply.status.value_or(503));
    if (request.path.startsWith("/assets/") && !request.path.endsWith("/meta")) {
      FakeResponse bytes;
      bytes.headers.emplace_back("Content-Type", "image/png");
      bytes.body = reply.bytes;
      return bytes;
    }
    return FakeResponse::json(writeJson(reply.body));
  };
}

}  // namespace korvel::testing
