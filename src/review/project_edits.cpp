#include "review/project_edits.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "base/text_units.h"

#include <map>

namespace korvel {

namespace {

std::string openId(const FollowUpHost& host) { return textForm(field(host.project(), "id")); }

bool recordOf(const Json& reply, const std::string& projectId) {
  return reply.is_object() && !projectId.empty() && textForm(field(reply, "id")) == projectId;
}

Task<> sendAndApply(FollowUpHost* host, std::string method, std::string projectId, std::string path, Json body) {
  auto sending = host->send(std::move(method), std::move(path), std::move(body));
  Json reply = co_await std::move(sending);
  auto applying = applyProjectReply(host, std::move(projectId), std::move(reply));
  co_await std::move(applying);
}

Task<> runEdit(FollowUpHost& host, QString label, std::string method, std::string path, Json body) {
  FollowUpHost* h = &host;
  const std::string id = openId(host);
  std::function<Task<>()> step = [h, method, id, path, body] { return sendAndApply(h, method, id, path, body); };
  auto running = host.action(std::move(label), std::move(step));
  co_await std::move(running);
}

const Json* slideById(const Json& project, const std::string& slideId) {
  for (const Json& slide : arr(field(project, "slides")))
    if (textForm(field(slide, "id")) == slideId) return &slide;
  return nullptr;
}

Task<> restoreStep(FollowUpHost* host, std::string projectId, std::string slideId, int index, std::string photo) {
  // A poll may have changed the history since the dialog opened: send only the photo that was picked.
  const Json* slide = recordOf(host->project(), projectId) ? slideById(host->project(), slideId) : nullptr;
  const Json& history = slide ? arr(field(*slide, "history")) : arr(Json());
  if (index < 0 || std::size_t(index) >= history.size() || historyPhoto(history[std::size_t(index)]) != photo) {
    host->notice(kVersionsChanged);
    co_return;
  }
  auto sending = host->send("POST", korvelPath({"projects", projectId, "slides", slideId, "restore"}),
                            Json{{"history_index", index}});
  Json reply = co_await std::move(sending);
  auto applying = applyProjectReply(host, projectId, std::move(reply));
  co_await std::move(applying);
  host->notice(kRestoredNotice);
}

}  // namespace

QString renameSaveReason(const QString& name) { return name.trimmed().isEmpty() ? kRenameReason : QString(); }

std::string historyPhoto(const Json& entry) {
  if (entry.is_string()) return entry.get<std::string>();
  return text(entry, "asset");
}

VersionCompareDialog versionCompareDialog(const Json& slide) {
  VersionCompareDialog dialog;
  dialog.title = QStringLiteral("Compare ") + qtext(text(slide, "title"));
  dialog.cells.push_back({QStringLiteral("Current photo"), qtext(text(slide, "asset")), -1});
  const Json& history = arr(field(slide, "history"));
  for (std::size_t n = 1; n <= history.size(); ++n) {
    const int i = int(history.size() - n);
    dialog.cells.push_back({QStringLiteral("Earlier version %1").arg(i + 1), qtext(historyPhoto(history[std::size_t(i)])), i});
  }
  return dialog;
}

Task<> applyProjectReply(FollowUpHost* host, std::string projectId, Json reply) {
  if (!recordOf(reply, projectId)) {
    // An acknowledgement without the record (or a stray one): the saved state is read instead.
    auto reading = host->send("GET", korvelPath({"projects", projectId}), Json());
    reply = co_await std::move(reading);
    if (!recordOf(reply, projectId)) throw ApiException(utf8(kUnexpectedReply));
  }
  if (host->mounted() && openId(*host) == projectId) host->replaceProject(std::move(reply));
}

Task<> renameProject(FollowUpHost& host) {
  const std::string id = openId(host);
  if (id.empty()) co_return;
  auto asking = host.askName(qtext(text(host.project(), "name")));
  const std::optional<QString> name = co_await std::move(asking);
  if (!name || !renameSaveReason(*name).isEmpty() || !host.mounted() || openId(host) != id) co_return;
  const QString trimmed = name->trimmed().left(kProjectNameLimit);
  auto running = runEdit(host, QStringLiteral("Saving changes…"), "PATCH", korvelPath({"projects", id}),
                         Json{{"name", utf8(trimmed)}});
  co_await std::move(running);
}

Task<> moveSlide(FollowUpHost& host, int index, int step) {
  const std::string id = openId(host);
  const Json& slides = arr(field(host.project(), "slides"));
  const int target = index + step;
  if (id.empty() || index < 0 || std::size_t(index) >= slides.size() || target < 0 || std::size_t(target) >= slides.size())
    co_return;
  std::vector<std::string> ids;
  for (const Json& slide : slides) ids.push_back(textForm(field(slide, "id")));
  const std::string moved = ids[std::size_t(index)];
  ids.erase(ids.begin() + index);
  ids.insert(ids.begin() + target, moved);
  Json order = Json::array();
  for (const std::string& slideId : ids) order.push_back(slideId);
  auto running = runEdit(host, QStringLiteral("Saving photo order…"), "PATCH", korvelPath({"projects", id}),
                         Json{{"order", std::move(order)}});
  co_await std::move(running);
}

Task<> compareImageVersions(FollowUpHost& host, Json slide) {
  const std::string id = openId(host);
  const std::string slideId = textForm(field(slide, "id"));
  if (id.empty() || slideId.empty()) co_return;
  VersionCompareDialog dialog = versionCompareDialog(slide);
  std::map<int, std::string> photos;
  for (const VersionCell& cell : dialog.cells) photos[cell.historyIndex] = utf8(cell.asset);
  auto asking = host.askVersion(std::move(dialog));
  const std::optional<int> picked = co_await std::move(asking);
  if (!picked || *picked < 0 || !photos.contains(*picked) || !host.mounted()) co_return;
  FollowUpHost* h = &host;
  const int index = *picked;
  const std::string photo = photos[index];
  std::function<Task<>()> step = [h, id, slideId, index, photo] { return restoreStep(h, id, slideId, index, photo); };
  auto running = host.action(QStringLiteral("Restoring saved photo…"), std::move(step));
  co_await std::move(running);
}

Task<> controlQueue(FollowUpHost& host) {
  const std::string id = openId(host);
  if (id.empty()) co_return;
  const Json& flag = field(host.project(), "queue_paused");
  const bool paused = !(flag.is_boolean() && flag.get<bool>());
  auto running = runEdit(host, paused ? QStringLiteral("Pausing pending photos…") : QStringLiteral("Resuming pending photos…"),
                         "POST", korvelPath({"projects", id, "queue"}), Json{{"paused", paused}});
  co_await std::move(running);
}

}  // namespace korvel
