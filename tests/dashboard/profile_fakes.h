#pragma once
// The Profile tab's dialogs as a test drives them: each shown model is recorded and stays up until
// it asks to close (or the test dismisses it); `onPresent` acts on a model as it appears.

#include "base/completer.h"
#include "dashboard/dashboard_profile.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace korvel::testing {

class FakeProfilePrompts final : public DashboardProfilePrompts {
 public:
  Task<> present(QString component, std::shared_ptr<ModalViewModel> model) override {
    components.push_back(component);
    models.push_back(model);
    Completer<void> gone;
    std::weak_ptr<ModalViewModel> weak = model;  // the model holds its own connection to this
    closers.push_back([weak, gone] {
      if (auto held = weak.lock()) held->setShown(false);
      gone.complete();
    });
    std::function<void()> close = closers.back();
    QObject::connect(model.get(), &ModalViewModel::closeRequested, model.get(), [close] { close(); });
    model->setShown(true);
    if (onPresent) onPresent(component, model.get());
    return gone.wait();
  }
  void toast(ProfileToast toast) override { toasts.push_back(std::move(toast)); }
  void copyText(QString text) override { copied.push_back(std::move(text)); }
  Task<bool> confirm(QString title, QString, QString no, QString yes) override {
    questions.push_back(title + " | " + no + " | " + yes);
    Completer<bool> answer;
    answers.push_back(answer);
    return answer.wait();
  }

  // Closes the latest dialog as a tap outside would.
  void dismiss() { closers.back()(); }
  template <typename T>
  T* last() const {
    return models.empty() ? nullptr : dynamic_cast<T*>(models.back().get());
  }
  QStringList toastTitles() const {
    QStringList titles;
    for (const ProfileToast& t : toasts) titles << t.title;
    return titles;
  }

  std::function<void(const QString& component, ModalViewModel* model)> onPresent;
  std::vector<QString> components;
  std::vector<std::shared_ptr<ModalViewModel>> models;
  std::vector<std::function<void()>> closers;
  std::vector<ProfileToast> toasts;
  std::vector<QString> copied;
  std::vector<QString> questions;
  std::deque<Completer<bool>> answers;
};

}  // namespace korvel::testing
