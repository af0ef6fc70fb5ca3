/*
 * Turns the library pages' prompts into dialogs of the root view and their outcomes into plain
 * answers. Most methods only build the question or model and pass it to a free coroutine, which
 * holds the root weakly and takes its arguments by value. With the root gone, a prompt ends as if
 * declined: false, no value, or a finished task with nothing done.
 */
#include "shell/ui/library_prompts.h"

#include "dashboard/library_sheets.h"
#include "export/choose_export.h"
#include "library/export_history.h"
#include "shell/korvel_toast.h"
#include "shell/ui/korvel_root.h"

namespace korvel {

RootLibraryPrompts::RootLibraryPrompts(KorvelRootState* root, CaptionSheetOpener sheet)
    : root_(root), sheet_(std::move(sheet)) {}

namespace {
// Wraps a ready value, for a method that returns a Task without being a coroutine itself.
Task<bool> answerOf(bool value) { co_return value; }

// A free function and not a member, so the coroutine's frame holds its own copies and no `this`:
// the prompts object may go while the question is open. The root is not touched after the wait
// either.
Task<bool> askYes(QPointer<KorvelRootState> root, CreationQuestion question) {
  if (!root) co_return false;
  auto asking = root->askCreationQuestion(std::move(question));
  const std::optional<int> answer = co_await std::move(asking);
  // Answers are indexes into the question's options. Index 0 gives false, and so does an empty
  // optional, since it never equals 1.
  co_return answer == 1;
}

Task<bool> viewPhoto(QPointer<KorvelRootState> root, std::shared_ptr<LibraryPhotoViewerModel> model) {
  if (!root) co_return false;
  auto presenting = root->presentModal(QString::fromLatin1(kPhotoViewerComponent), model);
  co_await std::move(presenting);
  // The outcome is read from the model, not from the modal's own result, so the coroutine keeps a
  // share of the model until the view is done.
  co_return model->editText();
}

Task<std::optional<QString>> viewSheet(QPointer<KorvelRootState> root, std::shared_ptr<LibraryExportSheetModel> model) {
  if (!root) co_return std::nullopt;
  auto presenting = root->presentModal(QString::fromLatin1(kLibraryExportSheetComponent), model);
  co_await std::move(presenting);
  co_return model->choice();
}

Task<std::optional<QString>> folderOf(QPointer<KorvelRootState> root, QString label) {
  if (!root) co_return std::nullopt;
  auto choosing = root->chooseFolder(std::move(label));
  co_return co_await std::move(choosing);
}

Task<> progressOf(QPointer<KorvelRootState> root, std::function<Task<>(std::function<void(QString)>)> work) {
  // Without a root the work is not run at all, yet the caller gets a normally finished task.
  if (!root) co_return;
  // The work knows only a callback that takes a line of text; this adapter ties it to the progress
  // object. The callback holds a share of that object, so a late status line still has somewhere
  // to go.
  std::function<Task<>(std::shared_ptr<ExportProgress>)> run = [work](std::shared_ptr<ExportProgress> progress) {
    std::function<void(QString)> status = [progress](QString line) { progress->setStatus(line); };
    return work(std::move(status));
  };
  auto running = withExportProgress<void>(root->exportNavigator(), std::move(run));
  co_await std::move(running);
}

Task<> copyOf(QPointer<KorvelRootState> root, CaptionSheetOpener sheet, ExportRecord record,
              std::shared_ptr<KorvelApi> api, std::optional<std::string> projectId, std::optional<QString> note) {
  if (!root) co_return;
  auto showing = showExportCopyDialog(root->exportNavigator(), record.copy, std::move(note), std::move(api),
                                      std::move(projectId), std::move(sheet));
  co_await std::move(showing);
}
}  // namespace

Task<bool> RootLibraryPrompts::confirm(Confirmation c) {
  // The refusal has to come first: askYes takes index 1 as consent, so swapping the two would turn
  // a no into a yes.
  CreationQuestion question{c.title, c.text, QStringList{c.no, c.yes}, 1};
  return askYes(root_, std::move(question));
}

Task<bool> RootLibraryPrompts::showPhoto(Json project, Json slide) {
  // `scope` is a public member that may be unset, and calling an empty std::function throws, hence
  // the check. The slide goes to the model as JSON text.
  auto model = std::make_shared<LibraryPhotoViewerModel>(
      QString::fromStdString(text(slide, "title")), scope ? scope() : QString(),
      QString::fromStdString(text(project, "id")), QString::fromStdString(slide.dump()));
  return viewPhoto(root_, std::move(model));
}

Task<std::optional<QString>> RootLibraryPrompts::exportSheet(ExportRecord record, std::vector<ExportPhotoView> photos) {
  // The view gets plain maps in the order of the photos. Their keys are strings that the compiler
  // does not check against the reader.
  QVariantList shown;
  for (const ExportPhotoView& photo : photos)
    shown.push_back(QVariantMap{{"file", photo.file}, {"projectId", photo.projectId}, {"slide", photo.slide}});
  auto model = std::make_shared<LibraryExportSheetModel>(QString::fromStdString(record.name), shown,
                                                         scope ? scope() : QString());
  return viewSheet(root_, std::move(model));
}

Task<std::optional<QString>> RootLibraryPrompts::chooseFolder(QString label) { return folderOf(root_, std::move(label)); }

Task<> RootLibraryPrompts::withProgress(std::function<Task<>(std::function<void(QString)>)> work) {
  return progressOf(root_, std::move(work));
}

Task<> RootLibraryPrompts::exportCopy(ExportRecord record, std::shared_ptr<KorvelApi> api,
                                      std::optional<std::string> projectId, std::optional<QString> note) {
  // sheet_ is copied because later calls need it again; the arguments belong to this call and are
  // moved.
  return copyOf(root_, sheet_, std::move(record), std::move(api), std::move(projectId), std::move(note));
}

Task<bool> RootLibraryPrompts::confirmRebuild(bool cloud) {
  // `cloud` changes only the explanation; the options and the meaning of the answer are the same
  // for both.
  CreationQuestion question{
      QStringLiteral("Refresh thumbnail quality?"),
      cloud ? QStringLiteral("Prepare missing previews for photos in your Korvel account. Covers come first. Other "
                             "signed-in devices can use them as soon as they are ready.")
            : QStringLiteral("Rebuild sharper previews for slideshows saved on this device. Covers come first, then "
                             "other photos within the preview cache limit. You can keep using the app while it works. "
                             "Original photos, text, arrows and exports stay saved."),
      QStringList{QStringLiteral("Keep current previews"), QStringLiteral("Refresh previews")},
      1,
      QStringList{QString(), QStringLiteral("confirm-rebuild-local-previews")}};
  if (!root_) return answerOf(false);
  return askYes(root_, std::move(question));
}

void RootLibraryPrompts::toast(QString text) {
  ToastOptions options;
  options.icon = QStringLiteral("photo_library");
  // Shown without going through root_, so this is the one prompt here that does not check for it.
  KorvelToast::show(text, options);
}

}  // namespace korvel
