/*
 * Rebuilds commit states from small streamed messages, passes them to the device store, and
 * answers reads and encoding requests. handle takes the request number out of a message and
 * dispatch picks the work by kind. For a commit, begin opens a record in commits_ under that
 * number, map, entry and value fill its state, and commit takes the record out and writes it. On
 * the sending side korvelCommitMessages produces such a stream, and korvelScopedCommitState first
 * cuts a state down to chosen projects.
 */
#include "store/storage_session.h"

#include "store/device_store.h"
#include "base/json_values.h"
#include "base/state_exception.h"
#include "base/text_units.h"

#include <QElapsedTimer>

#include <stdexcept>

namespace korvel {

namespace {

// Gives a reference to one shared null when the message is not a list or is too short, so callers
// test the type without a bounds check of their own.
const Json& element(const Json& message, std::size_t index) {
  static const Json null;
  return message.is_array() && index < message.size() ? message[index] : null;
}

std::string textElement(const Json& message, std::size_t index) {
  const Json& value = element(message, index);
  if (!value.is_string()) throw StateException("Storage worker received a malformed message.");
  return value.get<std::string>();
}

// Anything but a JSON true reads as false, a missing element included, whereas textElement throws.
bool truthElement(const Json& message, std::size_t index) {
  const Json& value = element(message, index);
  return value.is_boolean() && value.get<bool>();
}

}  // namespace

// Keeps a map, entry, value or commit from opening a record by itself: without a begin, or after a
// failure erased the record, it throws.
KorvelStorageSession::Commit& KorvelStorageSession::commitOf(std::int64_t number) {
  auto found = commits_.find(number);
  if (found == commits_.end()) throw StateException("Storage worker has no commit under way for this request.");
  return found->second;
}

std::string korvelJsonReceipt(const Json& value, std::size_t most) {
  // Both counts must be over the limit: a text of 5 bytes but 3 UTF-16 units still passes a limit
  // of 4.
  std::string text = writeJson(value);
  // Lengths count UTF-16 units, which never exceed the UTF-8 byte count.
  if (text.size() > most && utf16Length(text) > most) throw StateException("JSON metadata exceeds the saved receipt limit.");
  return text;
}

std::optional<Json> KorvelStorageSession::handle(const Json& message) {
  const Json& first = element(message, 0);
  if (!first.is_number_integer()) throw StateException("Storage worker received a malformed message.");
  const std::int64_t number = first.get<std::int64_t>();
  try {
    return dispatch(number, message);
  } catch (...) {
    // Once a part has failed, later messages of that number find no record, so the closing commit
    // throws too instead of writing a state with a gap.
    commits_.erase(number);
    throw;
  }
}

std::optional<Json> KorvelStorageSession::dispatch(std::int64_t number, const Json& message) {
  const std::string kind = textElement(message, 1);
  if (kind == "begin") {
    Commit commit;
    commit.directory = QString::fromStdString(textElement(message, 2));
    commit.scoped = truthElement(message, 3);
    commit.includeGlobals = truthElement(message, 4);
    commits_[number] = std::move(commit);
    return std::nullopt;
  }
  if (kind == "map") {
    commitOf(number).state[textElement(message, 2)] = Json::object();
    return std::nullopt;
  }
  if (kind == "entry") {
    Json& section = commitOf(number).state[textElement(message, 2)];
    // An entry needs its map message first: for an unknown section operator[] has just created a
    // null, which is not an object, so this throws.
    if (!section.is_object()) throw StateException("Storage worker received an entry outside a map section.");
    section[textElement(message, 3)] = element(message, 4);
    return std::nullopt;
  }
  if (kind == "value") {
    commitOf(number).state[textElement(message, 2)] = element(message, 3);
    return std::nullopt;
  }
  if (kind == "commit") {
    // The record leaves the map before the write, so a write that throws leaves no open commit
    // behind.
    Commit commit = std::move(commitOf(number));
    commits_.erase(number);
    std::int64_t changed = 0;
    QElapsedTimer timer;
    timer.start();
    Json result;
    if (commit.scoped) {
      auto written = writeKorvelProjects(commit.directory, commit.state, commit.includeGlobals, &changed);
      // When the scoped write returns nothing, result stays null and the answer is [null, changed,
      // micros].
      if (written)
        result = Json::array(
            {std::move(written->ancestry), std::move(written->editOutbox), std::move(written->trimmedOutbox)});
    } else {
      auto written = writeKorvelCommit(commit.directory, commit.state, &changed);
      result = Json::array({std::move(written.ancestry), std::move(written.editOutbox), std::move(written.trimmedOutbox)});
    }
    const std::int64_t micros = timer.nsecsElapsed() / 1000;
    return Json::array({std::move(result), changed, micros});
  }
  if (kind == "encodeJson") {
    const Json& limit = element(message, 3);
    const std::size_t most = limit.is_number_unsigned() || limit.is_number_integer() ? limit.get<std::size_t>()
                                                                                      : kKorvelJsonReceiptLimit;
    return Json(korvelJsonReceipt(element(message, 2), most));
  }
  if (kind == "editState") {
    const Json& peer = element(message, 3);
    std::optional<std::string> peerId;
    if (peer.is_string()) peerId = peer.get<std::string>();
    return readKorvelEditState(QString::fromStdString(textElement(message, 2)), peerId, truthElement(message, 4));
  }
  if (kind == "draftJournal") {
    std::vector<std::string> slideIds;
    for (const auto& id : arr(element(message, 4)))
      if (id.is_string()) slideIds.push_back(id.get<std::string>());
    return readKorvelDraftJournal(QString::fromStdString(textElement(message, 2)), textElement(message, 3), slideIds);
  }
  throw StateException("Storage worker received an unknown message.");
}

std::vector<Json> korvelCommitMessages(std::int64_t number, const QString& directory, Json state, bool scoped,
                                       bool includeGlobals) {
  std::vector<Json> messages;
  messages.push_back(Json::array({number, "begin", directory.toStdString(), scoped, includeGlobals}));
  // A state {"projects": {"p1": 1, "p2": 2}, "active": "p1"} gives six messages: begin, one value,
  // one map, two entries and commit. An empty map still sends its map message, so it arrives as an
  // empty object.
  for (auto it = state.begin(); it != state.end(); ++it) {
    if (!it.value().is_object()) {
      messages.push_back(Json::array({number, "value", it.key(), std::move(it.value())}));
      continue;
    }
    messages.push_back(Json::array({number, "map", it.key()}));
    for (auto entry = it.value().begin(); entry != it.value().end(); ++entry)
      messages.push_back(Json::array({number, "entry", it.key(), entry.key(), std::move(entry.value())}));
  }
  messages.push_back(Json::array({number, "commit"}));
  return messages;
}

std::optional<Json> korvelScopedCommitState(const Json& state, const std::vector<std::string>& projectIds,
                                            bool includeGlobals) {
  const Json& projects = field(state, "projects");
  // The ids are all checked before anything is copied, so a missing project costs no deep copy.
  for (const auto& id : projectIds)
    if (!projects.is_object() || !projects.contains(id)) return std::nullopt;
  Json scoped = Json::object();
  if (includeGlobals)
    for (auto it = state.begin(); it != state.end(); ++it)
      if (it.key() != "projects") scoped[it.key()] = cloneKorvelValue(it.value());
  Json chosen = Json::object();
  for (const auto& id : projectIds) chosen[id] = cloneKorvelValue(projects[id]);
  scoped["projects"] = std::move(chosen);
  return scoped;
}

}  // namespace korvel
