/*
 * Lists active and archived slideshows and moves them between the two, against either a cloud
 * account or a back end on the device. Each action takes the same course: clear the error, set
 * busy, send the requests, reload both lists, then store a failure if there was one and clear
 * busy. The coroutines hold the screen through a QPointer and test it again after waiting before
 * they use it, because it may be destroyed while a request runs. The row methods turn the loaded
 * lists into maps for the view, which answers with row numbers.
 */
#include "library/project_archive_screen.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"

#include <QRandomGenerator>

#include <exception>
#include <utility>

namespace korvel {

namespace t = project_archive_texts;

namespace {

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// One load answer: the reply, or the failure it ended with.
struct Answer {
  Json value;
  std::exception_ptr failure;
};

// Keeps the failure as a value instead of throwing it, so loadBody can wait for all three requests
// before it judges any of them.
Task<Answer> answered(Task<Json> request) {
  Answer out;
  try {
    out.value = co_await std::move(request);
  } catch (...) {
    out.failure = std::current_exception();
  }
  co_return out;
}

// A list whose every element is a map; anything else fails the load.
std::vector<Json> mapsOf(const Json& value) {
  if (!value.is_array()) throw ApiException(t::kWrongShape);
  std::vector<Json> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_object()) throw ApiException(t::kWrongShape);
    out.push_back(item);
  }
  return out;
}

// An integer of 0 or more, else the version sentence.
std::int64_t revisionOf(const Json& record) {
  // 0 is a valid revision, while -1, 1.5 and the text "3" all throw.
  const Json& revision = field(record, "revision");
  if (!revision.is_number_integer() || revision.get<std::int64_t>() < 0) throw ApiException(t::kNoRevision);
  return revision.get<std::int64_t>();
}

QString nameOf(const Json& record, const char* fallback) {
  const Json& name = field(record, "name");
  if (name.is_null()) return QString::fromUtf8(fallback);
  return qtext(textForm(name));
}

// The failure's own sentence; a library's internal text is not shown.
std::string failureOf(std::exception_ptr failure) {
  // The sentence given here is handed to failureText as the fallback wording.
  return failureText(std::move(failure), QStringLiteral("This action could not finish. Your slideshows are unchanged."))
      .toStdString();
}

}  // namespace

// Sixteen random bytes as 32 hex digits. Each word is written from its lowest byte up, so
// 0x12345678 gives "78563412".
std::string archiveRequestId() {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (int i = 0; i < 4; ++i) {
    const quint32 word = QRandomGenerator::system()->generate();
    for (int b = 0; b < 4; ++b) {
      const unsigned byte = (word >> (8 * b)) & 0xFFu;
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0xFu]);
    }
  }
  return out;
}

// The bounds belong to the wider step: 359 gives 14, 360 gives 18 and 900 gives 32.
double archivePageMargin(double width) {
  if (width < 360) return 14;
  if (width < 520) return 18;
  if (width < 900) return 24;
  return 32;
}

ProjectArchiveScreen::ProjectArchiveScreen(ProjectArchiveContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
  // Without an API the screen counts as on-device.
  cloud_ = context_.api && context_.api->korvelCloud();
}

ProjectArchiveScreen::~ProjectArchiveScreen() = default;

// Silent while an action runs or after one failed, since only a completed load tells whether
// revisions are supported.
QString ProjectArchiveScreen::versionNotice() const {
  if (!cloud_ || revisionSupported_ || busy_ || error_) return QString();
  return QString::fromUtf8(t::kNeedsVersions);
}

QString ProjectArchiveScreen::archivedTitle() const {
  return cloud_ ? QStringLiteral("Archived in your Korvel account") : QStringLiteral("Archived on this device");
}

QVariantList ProjectArchiveScreen::activeRows() const {
  QVariantList out;
  // Rows must keep the order of active_, because moveToArchive uses the row number as an index
  // into it.
  for (const Json& project : active_) {
    const std::string id = textForm(field(project, "id"));
    QString detail;
    bool conflict = false;
    if (!cloud_) {
      if (auto it = conflicts_.find(id); it != conflicts_.end()) {
        detail = qtext(it->second);
        conflict = true;
      }
    }
    // A conflict's reason takes the place of the scene text. Conflicts are looked up only on the
    // device.
    if (!conflict && field(project, "scene").is_string()) detail = qtext(text(project, "scene"));
    out.push_back(QVariantMap{{"id", qtext(id)},
                              {"name", nameOf(project, "Slideshow")},
                              {"detail", detail},
                              {"conflict", conflict},
                              {"key", qtext("archive-move-" + id)}});
  }
  return out;
}

QVariantList ProjectArchiveScreen::archivedRows() const {
  QVariantList out;
  for (const Json& entry : archived_) {
    const bool restored = entry.contains("restored_id") && !field(entry, "restored_id").is_null();
    // A device entry is keyed by event and project together, as in "7/abc", the same two values
    // its restore request is built from.
    const std::string id = cloud_ ? textForm(field(entry, "id"))
                                  : textForm(field(entry, "event_id")) + "/" + textForm(field(entry, "project_id"));
    out.push_back(QVariantMap{{"name", nameOf(entry, "Archived slideshow")},
                              {"restored", restored},
                              {"canRestore", canEdit() && !restored},
                              {"key", qtext("archive-restore-" + id)}});
  }
  return out;
}

// Signals on every call, even when the flag keeps its value, so fields changed just before it are
// announced along with it.
void ProjectArchiveScreen::setBusy(bool busy) {
  busy_ = busy;
  Q_EMIT changed();
}

void ProjectArchiveScreen::reload() {
  if (!busy_) ignoringFailure(load());
}

void ProjectArchiveScreen::moveToArchive(int row) {
  // The project is copied into the task, which needs it even after a reload has replaced active_.
  // A row outside the list does nothing.
  if (row >= 0 && row < int(active_.size())) ignoringFailure(remove(active_[std::size_t(row)]));
}

void ProjectArchiveScreen::restoreEntry(int row) {
  if (row >= 0 && row < int(archived_.size())) ignoringFailure(restore(archived_[std::size_t(row)]));
}

Task<> ProjectArchiveScreen::load() { return loadOn(QPointer<ProjectArchiveScreen>(this)); }

Task<> ProjectArchiveScreen::loadOn(QPointer<ProjectArchiveScreen> self) {
  if (!self) co_return;
  // The error changes before setBusy here and again at the end, so that the one signal covers
  // both.
  self->error_.reset();
  self->setBusy(true);
  // The failure is held in a local until the screen is known to exist still.
  std::optional<std::string> failure;
  try {
    auto loading = loadBody(self);
    co_await std::move(loading);
  } catch (...) {
    failure = failureOf(std::current_exception());
  }
  if (!self) co_return;
  if (failure) self->error_ = failure;
  self->setBusy(false);
}

// The three reads at once; the lists change only when all of them are of the right shape.
Task<> ProjectArchiveScreen::loadBody(QPointer<ProjectArchiveScreen> self) {
  // The coroutine's own share keeps the API alive through the waits, even if the screen goes.
  const std::shared_ptr<KorvelApi> api = self->context_.api;
  if (!api) co_return;
  const bool cloud = self->cloud_;
  auto first = answered(api->get("/projects"));
  auto second = cloud ? answered(api->get("/projects", KorvelQuery{{"archived", "1"}}))
                      : answered(api->get("/project-archive"));
  auto third = answered(api->get(cloud ? "/config" : "/project-archive/conflicts"));
  Answer projects = co_await std::move(first);
  Answer archive = co_await std::move(second);
  Answer extra = co_await std::move(third);
  if (!self) co_return;
  // When several reads fail, the first in this order is the one reported.
  if (projects.failure) std::rethrow_exception(projects.failure);
  if (archive.failure) std::rethrow_exception(archive.failure);
  // The cloud's configuration is optional: a failed read counts as no answer.
  if (extra.failure && !cloud) std::rethrow_exception(extra.failure);
  std::vector<Json> active = mapsOf(projects.value);
  std::vector<Json> archived = mapsOf(archive.value);
  std::map<std::string, std::string> conflicts;
  bool supported = false;
  if (cloud) {
    // An API at demoBase counts as supporting revisions whatever its configuration says. Elsewhere
    // the field must be the integer 1: 2, 1.0 or "1" give false, as does a failed read.
    supported = api->base == self->context_.demoBase ||
                (extra.value.is_object() && field(extra.value, "archive_revision_version").is_number_integer() &&
                 field(extra.value, "archive_revision_version").get<std::int64_t>() == 1);
  } else {
    for (const Json& conflict : mapsOf(extra.value)) {
      if (!field(conflict, "id").is_string() || !field(conflict, "reason").is_string())
        throw ApiException(t::kWrongShape);
      // If an id comes twice, its last reason stays.
      conflicts[text(conflict, "id")] = text(conflict, "reason");
    }
  }
  // Nothing waits between the test of `self` above and these moves, so the fields change together.
  // The caller's setBusy(false) then tells the view.
  self->revisionSupported_ = supported;
  self->conflicts_ = std::move(conflicts);
  self->active_ = std::move(active);
  self->archived_ = std::move(archived);
}

Task<> ProjectArchiveScreen::remove(Json project) {
  return removeOn(QPointer<ProjectArchiveScreen>(this), std::move(project));
}

Task<> ProjectArchiveScreen::removeOn(QPointer<ProjectArchiveScreen> self, Json project) {
  // A refused call ends before error_ or busy_ is touched, so an error already on display stays.
  if (!self || !self->canEdit()) co_return;
  const std::shared_ptr<KorvelApi> api = self->context_.api;
  const bool cloud = self->cloud_;
  self->error_.reset();
  self->setBusy(true);
  std::optional<std::string> failure;
  try {
    const std::string id = textForm(field(project, "id"));
    Json body = Json::object();
    if (cloud) {
      // The cloud's revision comes from the listed project, and a bad one fails here, before the
      // user is asked anything.
      body["revision"] = revisionOf(project);
    } else {
      // Read before the question appears, so expected_revision describes the slideshow as it was
      // when the user was asked, not as it became while the question stood open.
      auto reading = api->get(korvelPath({"network", "projects", id}));
      const Json snapshot = co_await std::move(reading);
      body["request_id"] = archiveRequestId();
      body["expected_revision"] = field(snapshot, "revision");
    }
    // Without a confirm callback the answer stays no and nothing is moved.
    bool yes = false;
    if (self && self->context_.confirm) {
      ArchiveQuestion question{QString::fromUtf8(t::kMoveTitle),
                               QString::fromUtf8(cloud ? t::kMoveCloud : t::kMoveDevice),
                               QString::fromUtf8(t::kMoveConfirm), QStringLiteral("confirm-archive-move")};
      auto asking = self->context_.confirm(std::move(question));
      yes = co_await std::move(asking);
    }
    // The screen may go while the question is open; then nothing is posted, even after a yes.
    if (yes && self) {
      auto moving = api->post(cloud ? korvelPath({"projects", id, "archive"}) : korvelPath({"projects", id, "delete"}),
                              std::move(body));
      co_await std::move(moving);
      if (self) {
        // loadBody rather than load, because this action already holds the busy state and load
        // would clear it before the action has ended.
        auto loading = loadBody(self);
        co_await std::move(loading);
      }
    }
  } catch (...) {
    failure = failureOf(std::current_exception());
  }
  if (!self) co_return;
  if (failure) self->error_ = failure;
  self->setBusy(false);
}

Task<> ProjectArchiveScreen::restore(Json entry) {
  return restoreOn(QPointer<ProjectArchiveScreen>(this), std::move(entry));
}

Task<> ProjectArchiveScreen::restoreOn(QPointer<ProjectArchiveScreen> self, Json entry) {
  if (!self || !self->canEdit()) co_return;
  const std::shared_ptr<KorvelApi> api = self->context_.api;
  const bool cloud = self->cloud_;
  self->error_.reset();
  self->setBusy(true);
  std::optional<std::string> failure;
  try {
    // Restoring asks no question. The cloud gets the entry's revision in the body, while the
    // device finds the entry by the path alone and gets an empty object.
    if (cloud) {
      Json body{{"revision", revisionOf(entry)}};
      auto restoring = api->post(korvelPath({"projects", textForm(field(entry, "id")), "restore"}), std::move(body));
      co_await std::move(restoring);
    } else {
      auto restoring = api->post(korvelPath({"project-archive", textForm(field(entry, "event_id")),
                                             textForm(field(entry, "project_id")), "restore"}),
                                 Json::object());
      co_await std::move(restoring);
    }
    // If the screen went during the request, the restore has still been sent; only the reload is
    // dropped.
    if (self) {
      auto loading = loadBody(self);
      co_await std::move(loading);
    }
  } catch (...) {
    failure = failureOf(std::current_exception());
  }
  if (!self) co_return;
  // Reached after success and failure alike, so busy_ is cleared in both cases.
  if (failure) self->error_ = failure;
  self->setBusy(false);
}

}  // namespace korvel
