/*
 * Carries out the Profile tab's prompts through the root view, the toast, and the clipboard. Modal
 * views and questions run as coroutines that wait for the root's own task; when the root has gone,
 * a modal ends at once and a question answers false.
 */
#include "shell/ui/profile_prompts.h"

#include "shell/korvel_toast.h"
#include "shell/ui/korvel_root.h"

#include <QClipboard>
#include <QGuiApplication>

namespace korvel {

RootProfilePrompts::RootProfilePrompts(KorvelRootState* root) : root_(root) {}

namespace {

// The parameters are taken by value, so the coroutine's frame owns them while it is suspended,
// whatever happens to the prompts object.
Task<> presentOn(QPointer<KorvelRootState> root, QString component, std::shared_ptr<ModalViewModel> model) {
  if (!root) co_return;
  auto presenting = root->presentModal(std::move(component), std::move(model));
  co_await std::move(presenting);
}

Task<bool> askOn(QPointer<KorvelRootState> root, CreationQuestion question) {
  if (!root) co_return false;
  auto asking = root->askCreationQuestion(std::move(question));
  const std::optional<int> answer = co_await std::move(asking);
  // Answer 1 is the second button. An empty answer compares unequal to 1 and so counts as no.
  co_return answer == 1;
}

}  // namespace

Task<> RootProfilePrompts::present(QString component, std::shared_ptr<ModalViewModel> model) {
  return presentOn(root_, std::move(component), std::move(model));
}

void RootProfilePrompts::toast(ProfileToast toast) {
  ToastOptions options;
  // A type that is neither "error" nor "warning" is shown as success.
  options.type = toast.type == QStringLiteral("error")     ? KorvelToastType::error
                 : toast.type == QStringLiteral("warning") ? KorvelToastType::warning
                                                           : KorvelToastType::success;
  options.detail = toast.detail;
  options.details = toast.details;
  options.duration = std::chrono::milliseconds(toast.durationMs);
  options.icon = toast.icon;
  KorvelToast::show(toast.title, options);
}

void RootProfilePrompts::copyText(QString text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

Task<bool> RootProfilePrompts::confirm(QString title, QString text, QString no, QString yes) {
  // The order no, yes matters: askOn reads index 1 as consent.
  CreationQuestion question{std::move(title), std::move(text), QStringList{std::move(no), std::move(yes)}, 1,
                            QStringList{QStringLiteral("profile-sign-out-stay"), QStringLiteral("profile-sign-out-confirm")}};
  return askOn(root_, std::move(question));
}

}  // namespace korvel
