#pragma once
// A small model of the account server's cloud workspace over a FakeAccountServer: an admitted
// account with credits, "/api/korvel/config" with the versions a test sets, and under
// "/api/korvel" project rows with their `revision` and edits, creation (one row per id), lookup
// jobs that turn ready on the test's clock, cached products, stored photos and their uploaded
// copies, and Text & Arrows tasks that finish on the clock with the result a test gives. Every
// request lands in the server's log; a test may still script a route's next reply.

#include "base/clock.h"
#include "base/completer.h"
#include "base/task.h"
#include "support/fake_account_server.h"

#include <QByteArray>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel::testing {

class FakeCloudWorkspace {
 public:
  using Json = nlohmann::ordered_json;

  // Answers every route of `server` that the test does not answer itself; time from `clock`.
  FakeCloudWorkspace(FakeAccountServer& server, Clock& clock);
  // Held polls end (reset) with the model.
  ~FakeCloudWorkspace();

  FakeAccountServer& server;
  Clock& clock;

  std::string accountId = std::string(64, 'c');
  std::string token = "cloud-token-0123456789abcdefghij";
  std::int64_t credits = 40;
  // The account's other signed-in devices (GET /api/korvel/devices), listed before what the
  // devices' heartbeats registered (POST /api/korvel/devices, by `device_id`, an hour each).
  Json devices = Json::array();
  std::map<std::string, Json> registrations;
  // One-use tickets for a transfer between two devices: ticket -> asset id until consumed.
  std::map<std::string, std::string> tickets;
  int ticketsAsked = 0;
  int ticketsConsumed = 0;
  // The device routes, also called directly by a second device a test runs in its own process.
  Json deviceCall(const std::string& path, const std::optional<Json>& body);
  // The account page's routes: GET /api/account/beta, "/api/photos" (the maps listed) and the
  // bytes of each photo by id (GET /api/photos/<id>); sign-in by password, registration and link
  // code give `token`, logout answers {}.
  Json beta = Json{{"allowance", 1}, {"enabled", true}, {"jobs", Json::array()}};
  Json cloudPhotos = Json::array();
  std::map<std::string, QByteArray> cloudPhotoBytes;
  Json config = Json{{"changes_version", 0}};
  // Every route answers 503, as an account server that cannot be reached.
  bool unreachable = false;
  // Rows in the order GET /projects lists them.
  std::vector<Json> projects;
  // Product id -> product: GET /products/cached/<id>, the search, and the detail by `product_id` or `url`.
  std::map<std::string, Json> products;
  std::map<std::string, QByteArray> assets;    // asset id -> bytes (GET /assets/<id>)
  std::map<std::string, std::string> sources;  // photo digest -> asset id (GET /assets/source/<digest>)
  std::map<std::string, QByteArray> uploads;   // asset id -> bytes of PUT /network/assets/<digest>
  // Called after each upload is stored and before its reply: a change made here lands before the
  // client hears that the upload is done.
  std::function<void()> onUpload;
  // How long a lookup job or a Text & Arrows task stays queued.
  Duration jobTime = std::chrono::seconds(2);
  // The next POST /projects makes its row and then drops the connection before the reply.
  bool dropNextCreateReply = false;
  // The change cursor GET /api/korvel/changes reports; a poll whose `after` is not below it is
  // held up to its `wait` seconds on the clock.
  std::int64_t cursor = 0;
  // While set, every workspace route under "/api/korvel" answers 503 (changes included).
  bool workspaceDown = false;
  // How long an asset's meta says it stays valid; `expires` is that far from now.
  Duration assetLife = std::chrono::hours(1);
  // Assets whose meta publishes a digest that their bytes do not have.
  std::set<std::string> wrongDigests;
  // WebP views by "<asset id>/<output id>/<width>" (GET /assets/<id>/view/<output>/<width>, with
  // their digest in "x-view-sha256").
  std::map<std::string, QByteArray> views;
  // The `result` of a finished Text & Arrows task, from its project row and its request body.
  std::function<Json(const Json& project, const Json& request)> taskResult;

  // A new lowercase UUID, numbered: "00000000-0000-4000-8000-000000000001" and on.
  std::string newId();
  // A stored photo; its asset id.
  std::string addPhoto(QByteArray bytes);
  // A project row with `slides`, revision 1 and time stamps.
  Json& addProject(Json row);
  Json* project(const std::string& id);
  // The `delivery_assets` the account server puts into `row`: each slide photo the model holds,
  // with its digest, an expiry `assetLife` from now and the views of `views`.
  Json deliveryAssets(const Json& row) const;
  // Requests whose method is `method` and whose path (without the origin) starts with `prefix`.
  std::vector<FakeRequest> sent(const QByteArray& method, const QByteArray& prefix = "/api/korvel/") const;
  // The account's export history, newest first. POST /exports stores the record once per id (a
  // repeated id answers 409), GET /exports pages it by `limit` and `offset` without the slides, and
  // GET /exports/<id> gives one record whole.
  std::vector<Json> exportRecords;
  // The next replies of each export call, in turn, before the model answers normally: 409, 500, a
  // connection dropped before the reply (nothing stored), or one dropped after the record was stored.
  enum class ExportFault { conflict, serverError, drop, dropAfterStore };
  std::deque<ExportFault> postFaults, listFaults, detailFaults;
  // While set and not completed, GET /exports waits for it before it answers.
  std::optional<Completer<void>> exportListGate;
  // Every task queued so far, by "<project id>/<request id>".
  std::map<std::string, Json> tasks;

  // The WebRTC signalling under "/api/korvel/rtc": registrations with their asset ids, look-up,
  // grants between two device ids, a relay of envelopes (each with `expires`) into the target's
  // inbox, the held poll (up to its `wait` seconds on the clock, ended early by a new envelope)
  // and consumption of a grant by its source. Reached over the server or called directly.
  struct RtcTransfer {
    std::string id;
    std::string fetcher;
    std::string source;
    std::string asset;
    std::string sha256;
    bool consumed = false;
  };
  struct RtcCall {
    Duration at;  // the clock's monotonic time when it arrived
    std::string path;
    Json body;
  };
  std::map<std::string, Json> rtcPeers;  // device id -> {device_id, name, cached_assets, expires}
  std::map<std::string, RtcTransfer> rtcTransfers;
  std::map<std::string, std::vector<Json>> rtcInbox;  // device id -> envelopes not yet polled
  std::vector<RtcCall> rtcLog;
  // While false, a poll answers at once even when nothing waits.
  bool rtcHoldPolls = true;
  // The next calls fail (503 over the server).
  int rtcFailures = 0;
  // How long each call takes before it answers, on the clock.
  Duration rtcLatency{0};
  Duration rtcEnvelopeLife = std::chrono::seconds(60);
  Duration rtcRegistrationLife = std::chrono::minutes(2);
  // Digests a grant names instead of the asset's own.
  std::map<std::string, std::string> rtcGrantDigests;
  // One call; throws std::runtime_error for what the server would refuse.
  Task<Json> rtcCall(std::string path, std::optional<Json> body);
  // Puts an envelope into a device's inbox and wakes its held poll.
  void rtcDeliver(const std::string& target, Json envelope);
  // An envelope as the relay makes it, from `from` to `to`.
  Json rtcEnvelope(const RtcTransfer& transfer, const std::string& from, const std::string& to,
                   const std::string& kind, Json payload) const;
  std::vector<RtcCall> rtcCalls(const std::string& path) const;
  // The model's reply to `request`, for a test's own route that answers it later.
  FakeResponse answer(const FakeRequest& request);

 private:
  struct Job {
    Duration readyAt;
    Json result;
  };
  FakeResponse exportsRoute(const std::string& method, const std::vector<std::string>& segments, const Json& body,
                            const QUrlQuery& query);
  static Task<FakeResponse> exportList(FakeCloudWorkspace* self, FakeRequest request);
  static Task<FakeResponse> changes(FakeCloudWorkspace* self, FakeRequest request);
  static Task<Json> rtcOn(FakeCloudWorkspace* self, std::string path, std::optional<Json> body);
  static Task<FakeResponse> rtcRoute(FakeCloudWorkspace* self, FakeRequest request);
  std::map<std::string, std::vector<Completer<void>>> rtcWake_;
  std::string rtcTime(Duration after) const;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Held polls look again every tenth of a second; each waits on its own completer.
  std::map<int, Completer<void>> held_;
  int heldIds_ = 0;
  FakeResponse workspace(const std::string& method, const std::vector<std::string>& segments,
                         const FakeRequest& request);
  FakeResponse projectRoute(const std::string& method, Json& row, const std::vector<std::string>& rest,
                            const Json& body);
  Json jobReply(const std::string& id);
  Json taskReply(const std::string& key);
  std::string stampText() const;
  void touch(Json& row);

  std::map<std::string, Job> jobs_;
  std::map<std::string, Duration> taskReady_;
  int ids_ = 0;
};

}  // namespace korvel::testing
