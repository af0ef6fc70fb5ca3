/*
 * Takes a shot edit from the dialog to its store: the trimmed, capped answer either goes out as a
 * PATCH whose reply becomes the open project, or replaces an entry of the wizard's list. The steps
 * are coroutines working on the host by reference, so the host must outlive them.
 */
#include "review/shot_edits.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "base/text_units.h"

namespace korvel {

QString shotEditSaveReason(const QString& title, const QString& prompt) {
  return title.trimmed().isEmpty() || prompt.trimmed().isEmpty() ? kShotEditReason : QString();
}

namespace {

Task<> patchStep(ShotEditHost* host, std::string projectId, QString slideId, Json body) {
  auto patching = host->patch(korvelPath({"projects", projectId, "slides", utf8(slideId)}), std::move(body));
  Json reply = co_await std::move(patching);
  // Thrown before replaceProject, so a reply that is no object never takes the open project's
  // place.
  if (!reply.is_object()) throw ApiException("The korvel returned an unexpected reply. Your project is unchanged.");
  if (host->mounted()) host->replaceProject(std::move(reply));
}

}  // namespace

Task<> patchSlide(ShotEditHost& host, QString slideId, Json body) {
  ShotEditHost* h = &host;
  // Read before the action starts: the PATCH goes to the project open at the time of the call.
  const std::string projectId = textForm(field(host.project(), "id"));
  return host.action(QStringLiteral("Saving changes…"), [h, projectId, slideId, body] {
    return patchStep(h, projectId, slideId, body);
  });
}

Task<> editShot(ShotEditHost& host, int index, bool saved) {
  const Json& list = saved ? arr(field(host.project(), "slides")) : arr(host.wizardShots());
  if (index < 0 || std::size_t(index) >= list.size()) co_return;
  // A copy, since the list may change while the dialog is open.
  const Json shot = list[std::size_t(index)];
  ShotEditDialog dialog{QStringLiteral("Edit frame %1").arg(index + 1), qtext(text(shot, "title")),
                        qtext(text(shot, "prompt"))};
  auto asking = host.askShotEdit(std::move(dialog));
  const std::optional<ShotEditAnswer> answer = co_await std::move(asking);
  // The reason is tested again here: a title of only spaces drops the edit.
  if (!answer || !shotEditSaveReason(answer->title, answer->prompt).isEmpty() || !host.mounted()) co_return;
  const QString title = answer->title.trimmed().left(kShotNameLimit);
  const QString prompt = answer->prompt.trimmed().left(kShotDirectionLimit);
  if (prompt != qtext(text(shot, "prompt"))) host.rememberDirection(prompt);
  const Json body{{"title", utf8(title)}, {"prompt", utf8(prompt)}};
  if (saved) {
    auto saving = patchSlide(host, qtext(textForm(field(shot, "id"))), body);
    co_await std::move(saving);
  } else {
    host.replaceWizardShot(index, body);
  }
}

}  // namespace korvel
