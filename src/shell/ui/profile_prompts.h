#pragma once
// The Profile tab's dialogs over the App's own: modal views on the root's route stack, the toast,
// the clipboard and the yes/no question.

#include "dashboard/dashboard_profile.h"

#include <QPointer>

namespace korvel {

class KorvelRootState;

class RootProfilePrompts final : public DashboardProfilePrompts {
 public:
  explicit RootProfilePrompts(KorvelRootState* root);
  Task<> present(QString component, std::shared_ptr<ModalViewModel> model) override;
  void toast(ProfileToast toast) override;
  void copyText(QString text) override;
  Task<bool> confirm(QString title, QString text, QString no, QString yes) override;

 private:
  QPointer<KorvelRootState> root_;
};

}  // namespace korvel
