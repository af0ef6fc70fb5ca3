/*
 * Drives the post text dialog: it lists the sections, writes them to the clipboard and can fetch a
 * missing title or description. The view calls the press methods, and each change of state is
 * announced through `changed`. Two flags, `copying_` and `checkingCopy_`, keep the long actions
 * from overlapping. The coroutines are static and hold the dialog through a QPointer, which turns
 * null when the dialog is destroyed, so they test it after a wait before touching members. The
 * generate round also compares the API with what it pointed at on opening, so that text from
 * another workspace is not taken over.
 */
#include "export/export_copy_dialog.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/clock.h"
#include "base/korvel_path.h"
#include "base/platform/app_lifecycle.h"
#include "base/platform/clipboard.h"
#include "base/target_platform.h"
#include "base/text_units.h"
#include "export/export_navigation.h"

#include <QVariantMap>

#include <exception>
#include <utility>
#include <vector>

namespace korvel {

namespace {

struct Section {
  QString label;
  QString value;
};

// The caption's title and description as the copy takes them.
std::pair<std::string, std::string> captionOf(const Json& project) {
  // A missing or malformed caption gives two empty strings, which the round then reports as not
  // ready.
  const Json& caption = field(project, "caption");
  if (!caption.is_object()) return {};
  return {trimText(text(caption, "title")), trimText(text(caption, "description"))};
}

}  // namespace

ExportCopyDialog::ExportCopyDialog(ExportCopy copy, std::optional<QString> message, std::shared_ptr<KorvelApi> api,
                                   std::optional<std::string> projectId, CaptionSheetOpener openSheet, QObject* parent)
    : QObject(parent),
      currentCopy_(std::move(copy)),
      message_(std::move(message)),
      api_(std::move(api)),
      projectId_(std::move(projectId)),
      openSheet_(std::move(openSheet)) {
  // Remembers what the API points at now, for `sameWorkspace`. The local store is held weakly so
  // that the dialog does not keep it alive; `hadLocal_` records whether there was one, which an
  // expired pointer alone cannot tell.
  if (api_) {
    initialWorkspace_ = api_->workspace;
    initialBase_ = api_->base;
    initialLocal_ = api_->localStore;
    hadLocal_ = api_->localStore != nullptr;
  }
}

bool ExportCopyDialog::sameWorkspace() const {
  if (!api_) return true;
  if (api_->workspace != initialWorkspace_ || std::optional<std::string>(api_->base) != initialBase_) return false;
  const std::shared_ptr<LocalImageStore> before = initialLocal_.lock();
  // Without this test, a store that was destroyed and not replaced would compare as null with null
  // and pass for the same one.
  if (hadLocal_ && !before) return false;
  // Compares identity, not content: a new store for the same data counts as a change, and so does
  // a store that appears where there was none.
  return api_->localStore.get() == before.get();
}

QString ExportCopyDialog::title() const {
  return message_ ? QStringLiteral("Ready to post") : QStringLiteral("Copy post text");
}

bool ExportCopyDialog::copyAllEnabled() const {
  return !copying_ && !checkingCopy_ && !currentCopy_.allText().empty();
}

QString ExportCopyDialog::copyAllNote() const {
  return desktopTarget()
             ? QStringLiteral("Title, description and on-screen text as one text, a blank line between them.")
             : QStringLiteral("Title \u2192 description \u2192 on-screen text. Clipboard history depends on your keyboard.");
}

// One missing part is enough to offer the round, but only with an API and a non-empty project id.
bool ExportCopyDialog::generateShown() const {
  return (currentCopy_.title.empty() || currentCopy_.description.empty()) && canGenerate();
}

QString ExportCopyDialog::generateLabel() const {
  return checkingCopy_ ? QStringLiteral("Checking title & description\u2026")
                       : QStringLiteral("Generate title & description");
}

QVariantList ExportCopyDialog::sections() const {
  QVariantList out;
  // An empty section is listed but disabled, and carries its reason. During a copy every section
  // is disabled, and the reason changes to say so.
  auto add = [&](const QString& label, const std::string& value, const char* reason, const char* icon) {
    const QString v = qtext(value);
    out.push_back(QVariantMap{{"label", label},
                              {"button", QStringLiteral("Copy ") + label.toLower()},
                              {"value", v},
                              {"enabled", !copying_ && !v.isEmpty()},
                              {"reason", copying_ ? QStringLiteral("Copying to the clipboard\u2026")
                                                  : QString::fromUtf8(reason)},
                              {"emptyReason", v.isEmpty() ? QString::fromUtf8(reason) : QString()},
                              {"icon", QString::fromLatin1(icon)}});
  };
  // Without an API or a project id the dialog cannot fetch the missing parts, so empty title and
  // description rows stay visible with their reasons. Otherwise they are left out.
  const bool all = !api_ || !projectId_;
  if (!currentCopy_.title.empty() || all)
    add(QStringLiteral("Title"), currentCopy_.title, "Create a title in Title & description first.", "title");
  if (!currentCopy_.description.empty() || all)
    add(QStringLiteral("Description"), currentCopy_.description, "Create a description in Title & description first.",
        "notes");
  add(QStringLiteral("All on-screen text"), currentCopy_.text, "No editable text is included in these selected photos.",
      "text_fields");
  return out;
}

QString ExportCopyDialog::photoLine() const {
  return QStringLiteral("On-screen text is one paragraph from %1 selected %2, including your latest edits.")
      .arg(currentCopy_.photoCount)
      .arg(currentCopy_.photoCount == 1 ? QStringLiteral("photo") : QStringLiteral("photos"));
}

void ExportCopyDialog::pressSection(int index) {
  // The index counts the rows shown, not fixed sections: with the title left out, index 0 is the
  // description. The list is rebuilt here, so an index past its present end is ignored.
  const QVariantList all = sections();
  if (index < 0 || index >= all.size()) return;
  const QVariantMap section = all[index].toMap();
  copy(section["label"].toString(), section["value"].toString());
}

void ExportCopyDialog::copy(const QString& label, const QString& value) {
  if (copying_ || value.isEmpty()) return;
  // Set before the signal, so a handler that calls back into `copy` finds the dialog busy and the
  // buttons can show it.
  copying_ = true;
  Q_EMIT changed();
  feedback_ = appClipboard().writeText(value) ? label + QStringLiteral(" copied.")
                                              : QString::fromUtf8(export_copy_text::kClipboardFailed);
  copying_ = false;
  Q_EMIT changed();
}

Task<> ExportCopyDialog::copyAll() { return copyAllOn(this); }

// Takes its own copies of the sections before the first pause, so the loop does not depend on
// `currentCopy_` staying the same.
Task<> ExportCopyDialog::copyAllOn(QPointer<ExportCopyDialog> self) {
  if (!self || self->copying_ || self->checkingCopy_) co_return;
  std::vector<Section> sections;
  const std::pair<QString, std::string> all[] = {{QStringLiteral("Title"), self->currentCopy_.title},
                                                 {QStringLiteral("Description"), self->currentCopy_.description},
                                                 {QStringLiteral("On-screen text"), self->currentCopy_.text}};
  for (const auto& [label, value] : all) {
    // A section of nothing but white space is dropped, and so is not counted in the totals
    // reported below.
    const std::string trimmed = trimText(value);
    if (!trimmed.empty()) sections.push_back({label, qtext(trimmed)});
  }
  if (sections.empty()) co_return;
  if (desktopTarget()) {
    // A computer's clipboard keeps one text: the sections go together, in order.
    QStringList values, names;
    for (const Section& section : sections) {
      values.push_back(section.value);
      names.push_back(section.label.toLower());
    }
    // The last name is taken off to be joined with "and": three sections read "title, description
    // and on-screen text", while a single one reads just "title".
    QString list = names.takeLast();
    if (!names.isEmpty()) list = names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + list;
    self->feedback_ = appClipboard().writeText(values.join(QStringLiteral("\n\n")))
                          ? QStringLiteral("Copied the %1 as one text. Paste it where you post.").arg(list)
                          : QString::fromUtf8(export_copy_text::kClipboardFailed);
    Q_EMIT self->changed();
    // This branch never suspends, so it does not need `copying_`.
    co_return;
  }
  self->copying_ = true;
  Q_EMIT self->changed();
  const int total = static_cast<int>(sections.size());
  int copied = 0;
  bool stopped = false;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // The pause at the end of the previous pass may have outlived the dialog.
    if (!self) co_return;
    // Tested before each write, so copying stops once the app has left the foreground. If that
    // happens after the first of three sections, the feedback says "Copied 1 of 3 sections". The
    // next "Copy all" starts again from the first one.
    if (AppLifecycle::instance().state() != AppLifecycleState::resumed) {
      self->feedback_ =
          QStringLiteral("Copied %1 of %2 sections. Tap Copy all again when you return.").arg(copied).arg(total);
      stopped = true;
      break;
    }
    self->feedback_ = QStringLiteral("Copying %1\u2026").arg(sections[i].label.toLower());
    Q_EMIT self->changed();
    if (!appClipboard().writeText(sections[i].value)) {
      self->feedback_ =
          QStringLiteral("Copied %1 of %2 sections. Could not finish copying; try again.").arg(copied).arg(total);
      stopped = true;
      break;
    }
    ++copied;
    // The pause lies between writes only: three sections wait twice, 1300 ms in all, and the last
    // one ends without delay.
    if (i + 1 < sections.size()) {
      auto pausing = appClock().sleep(kCopyAllPause);
      co_await std::move(pausing);
    }
  }
  if (!self) co_return;
  // A stopped run keeps the feedback set in the loop. Both ways out then reach the reset below,
  // without which the dialog would stay busy.
  if (!stopped)
    self->feedback_ = QStringLiteral(
                          "Copied %1 sections separately. Earlier copies are available if your keyboard keeps "
                          "clipboard history.")
                          .arg(copied);
  self->copying_ = false;
  Q_EMIT self->changed();
}

Task<> ExportCopyDialog::generateMissingCopy() { return generateOn(this); }

Task<> ExportCopyDialog::generateOn(QPointer<ExportCopyDialog> self) {
  if (!self || self->checkingCopy_ || self->copying_ || !self->canGenerate()) co_return;
  // Stays set for the whole round, including the time the caption sheet is open, which blocks
  // `done()` and the route's pop. `roundOn` turns its failures into feedback, so the reset after
  // it is reached as long as the dialog lives.
  self->checkingCopy_ = true;
  self->feedback_.reset();
  Q_EMIT self->changed();
  auto round = roundOn(self);
  co_await std::move(round);
  if (!self) co_return;
  self->checkingCopy_ = false;
  Q_EMIT self->changed();
}

// Reads the project, opens the caption sheet on it, then reads the project again and takes the
// caption from that. The workspace is compared before the first request and after each wait,
// because the API object can be pointed elsewhere in the meantime. Failures of any kind end in the
// same reconnect message.
Task<> ExportCopyDialog::roundOn(QPointer<ExportCopyDialog> self) {
  const QString reconnect = QString::fromUtf8(export_copy_text::kReconnect);
  try {
    if (!self->sameWorkspace()) throw ApiException(export_copy_text::kReconnect);
    // Held locally, with the path, so the round's requests do not reach through a dialog that may
    // be gone.
    std::shared_ptr<KorvelApi> api = self->api_;
    const std::string path = korvelPath({"projects", *self->projectId_});
    auto reading = api->get(path);
    Json project = co_await std::move(reading);
    if (!self) co_return;
    if (!project.is_object() || !self->sameWorkspace()) throw ApiException(export_copy_text::kReconnect);
    if (self->openSheet_) {
      auto opening = self->openSheet_(api, std::move(project), true);
      // The snapshot the sheet returns is not used; the second read decides what the caption is
      // now.
      co_await std::move(opening);
      if (!self) co_return;
      if (!self->sameWorkspace()) throw ApiException(export_copy_text::kReconnect);
    }
    auto rereading = api->get(path);
    Json latest = co_await std::move(rereading);
    if (!self) co_return;
    if (!latest.is_object() || !self->sameWorkspace()) throw ApiException(export_copy_text::kReconnect);
    auto [title, description] = captionOf(latest);
    // Starts from the present copy so that the on-screen text and the photo count survive; only
    // the title and description are replaced, even by empty ones.
    ExportCopy next = self->currentCopy_;
    next.title = std::move(title);
    next.description = std::move(description);
    self->currentCopy_ = std::move(next);
    // Both parts must be there to count as ready: a title without a description still gives the
    // not-ready message.
    self->feedback_ = QString::fromUtf8(!self->currentCopy_.title.empty() && !self->currentCopy_.description.empty()
                                            ? export_copy_text::kReady
                                            : export_copy_text::kNotReady);
  } catch (...) {
    if (self) self->feedback_ = reconnect;
  }
}

Task<> showExportCopyDialog(ExportNavigator* navigator, ExportCopy copy, std::optional<QString> message,
                            std::shared_ptr<KorvelApi> api, std::optional<std::string> projectId,
                            CaptionSheetOpener openSheet) {
  if (!navigator) co_return;
  auto model = std::make_shared<ExportCopyDialog>(std::move(copy), std::move(message), std::move(api),
                                                  std::move(projectId), std::move(openSheet));
  ExportRouteRequest request;
  request.kind = ExportRouteKind::dialog;
  request.component = QString::fromLatin1(kExportCopyDialogComponent);
  std::weak_ptr<ExportCopyDialog> weakModel = model;
  // Keeps the dialog up while a round runs, matching the test in `done()`.
  request.mayPop = [weakModel] {
    auto m = weakModel.lock();
    return !m || !m->checkingCopy();
  };
  // Copied, not moved, because the model is still needed for the connection below.
  request.model = model;
  std::shared_ptr<ExportRoute> route = navigator->push(std::move(request));
  std::weak_ptr<ExportRoute> weak = route;
  // The route is captured weakly, since it holds the model and the model's connection would
  // otherwise hold the route.
  QObject::connect(model.get(), &ExportCopyDialog::closeRequested, model.get(), [weak] {
    if (auto r = weak.lock(); r && r->inNavigator()) r->pop();
  });
  // Waits for the route's result only, not for its closing transition.
  auto completing = route->completed();
  co_await std::move(completing);
}

}  // namespace korvel
