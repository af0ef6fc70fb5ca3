#pragma once
// The home as the creation controllers see it, for their tests: a setup and the home's fields,
// a busy action that runs its body once at a time, the toasts shown, a recording API (or a real
// client, when given one), the questions asked, and preferences whose writes can wait or answer false.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "creation/creation_draft.h"
#include "creation/creation_host.h"
#include "creation/creation_starts.h"
#include "creation/creative_presets.h"
#include "creation/desktop_scene.h"
#include "creation/workflow_frame.h"

#include <QHash>
#include <deque>
#include <vector>

namespace korvel::testing {

// Writes answer `answer`; while held they wait, in order, until release().
class GatedPreferenceStore final : public PreferenceStore {
 public:
  QVariant get(const QString& key) const override { return values.value(key); }
  QSet<QString> getKeys() const override {
    QSet<QString> keys;
    for (auto it = values.begin(); it != values.end(); ++it) keys.insert(it.key());
    return keys;
  }
  Task<bool> remove(QString key) override {
    values.remove(key);
    co_return true;
  }
  void hold() { held = true; }
  // Stops holding and lets every waiting write finish, the newest first when asked (a store
  // that answers out of order).
  void release(bool newestFirst = false) {
    held = false;
    while (!gates.empty()) {
      auto gate = newestFirst ? gates.back() : gates.front();
      if (newestFirst) gates.pop_back(); else gates.pop_front();
      gate.complete();
    }
  }
  std::size_t waiting() const { return gates.size(); }

  QHash<QString, QVariant> values;
  bool answer = true;
  QSet<QString> refuse;  // keys whose writes answer false
  bool held = false;
  std::vector<QString> writes;  // keys in the order their writes landed

 protected:
  Task<bool> write(QString key, QVariant value) override {
    if (held) {
      Completer<void> gate;
      gates.push_back(gate);
      auto waiting = gate.wait();
      co_await std::move(waiting);
    }
    if (!answer || refuse.contains(key)) co_return false;
    values.insert(key, value);
    writes.push_back(key);
    co_return true;
  }

 private:
  std::deque<Completer<void>> gates;
};

struct RecordedRequest {
  std::string method, path;
  Json body;
};

class FakeCreationHost final : public CreationHost {
 public:
  FakeCreationHost() {
    s.createId = "1-1";
    restored.complete(true);
    draft.attach(this);
    starts.attach(this, &draft);
    scenes.attach(this, &draft);
  }

  const CreationSetup& setup() const override { return s; }
  CreationHomeFields home() const override { return h; }
  void changeState(const std::function<void(CreationSetup&, CreationHomeFields&)>& change) override {
    change(s, h);
    ++changes;
  }
  bool mounted() const override { return shown; }
  std::shared_ptr<PreferenceStore> preferences() const override { return prefs; }
  Task<> action(QString label, std::function<Task<>()> body) override {
    if (h.busy) co_return;
    h.busy = true;
    h.busyLabel = label;
    h.error.clear();
    labels.push_back(label);
    try {
      co_await body();
    } catch (const std::exception& e) {
      h.error = QString::fromUtf8(e.what());
    }
    h.busy = false;
  }
  void notice(const QString& message) override { notices.push_back(message); }
  QString newId() const override { return idPrefix + QString::number(++ids); }
  QString draftWorkspace() const override { return workspace; }
  std::optional<std::string> workspaceId() const override { return workspaceIdValue; }
  bool inProcessHandler() const override { return handler; }
  bool productFirstLayout() const override { return layout; }
  Completer<bool> draftRestored() const override { return restored; }
  Task<Json> get(std::string path) override {
    if (client) return client->get(std::move(path));
    return request("GET", std::move(path), Json());
  }
  Task<Json> patch(std::string path, Json body) override {
    if (client) return client->patch(std::move(path), std::move(body));
    return request("PATCH", std::move(path), std::move(body));
  }
  Task<Json> getWith(std::string path, CreationQuery query) override {
    if (client) return client->get(std::move(path), KorvelQuery(query.begin(), query.end()));
    Json recorded = Json::object();
    for (const auto& [key, value] : query) recorded[key] = value;
    return request("GET", std::move(path), std::move(recorded));
  }
  void rememberInput(const QString& field, const QString& value) override { remembered.emplace_back(field, value); }
  void copyText(const QString& text) override { clipboard = text; }
  Task<std::optional<int>> ask(CreationQuestion question) override {
    questions.push_back(question);
    auto waiting = answer.wait();
    co_return co_await std::move(waiting);
  }
  void resetPageScrollAfterBuild() override { ++scrollResets; }
  QString controlReason() const override { return korvel::controlReason(s, h.busy, h.busyLabel); }

  // The stored draft, decoded, once a save still resting has been written.
  Json storedDraft() {
    draft.flush();
    return parseJson(prefs->values.value("draft").toString().toStdString()).value_or(Json());
  }

  CreationSetup s;
  CreationHomeFields h;
  bool shown = true;
  bool layout = false;
  bool handler = false;
  QString workspace = QStringLiteral("cloud:acct");
  std::optional<std::string> workspaceIdValue = std::string("cloud:acct");
  Completer<bool> restored;
  Completer<std::optional<int>> answer;
  std::shared_ptr<GatedPreferenceStore> prefs = std::make_shared<GatedPreferenceStore>();
  std::vector<QString> notices, labels;
  std::vector<std::pair<QString, QString>> remembered;
  QString clipboard;
  std::vector<CreationQuestion> questions;
  std::vector<RecordedRequest> requests;
  std::map<std::string, Json> replies;  // "METHOD path" -> reply; absent fails
  std::shared_ptr<KorvelApi> client;    // when set, the requests go to it and are not recorded
  int changes = 0;
  int scrollResets = 0;
  mutable int ids = 0;
  QString idPrefix = QStringLiteral("fresh-");

  CreationDraft draft;
  CreationStarts starts;
  CreationScenes scenes;

 private:
  Task<Json> request(std::string method, std::string path, Json body) {
    requests.push_back({method, path, body});
    auto it = replies.find(method + " " + path);
    if (it == replies.end()) throw ApiException("Cannot reach the backend.");
    Json reply = it->second;  // a copy: returning the entry itself would move it out of the map
    co_return reply;
  }
};

}  // namespace korvel::testing
