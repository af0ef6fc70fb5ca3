#pragma once
// One question asked through a dialog of the App's QML module (a file or folder dialog in an item
// that forwards its answer to a receiver): the dialog is made over the window, opened, and its
// receiver finishes the question. One question at a time: a second one while the first is open,
// a dialog that does not load, and the question's owner going all answer `none`.

#include "base/completer.h"
#include "base/task.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

#include <memory>
#include <utility>

namespace korvel {

template <typename Answer>
class DialogQuestion {
 public:
  // The dialog opens over `window`, built by `engine`; both must outlive the question.
  DialogQuestion(QQmlEngine* engine, QWindow* window, Answer none)
      : engine_(engine), window_(window), none_(std::move(none)) {}
  ~DialogQuestion() {
    if (pending_) pending_->complete(none_);
  }

  // Makes the dialog from `qrcFile` with `properties` (its receiver and parent window added), opens it
  // and waits for `finish`.
  Task<Answer> ask(QString qrcFile, QVariantMap properties, QObject* receiver) {
    if (pending_) co_return std::as_const(none_);
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:") + qrcFile));
    if (!component.isReady()) {
      qWarning("The dialog %s is not available: %s", qPrintable(qrcFile), qPrintable(component.errorString()));
      co_return std::as_const(none_);
    }
    properties.insert(QStringLiteral("receiver"), QVariant::fromValue(receiver));
    if (window_) properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue(window_.data()));
    dialog_.reset(component.createWithInitialProperties(properties));
    auto* item = qobject_cast<QQuickItem*>(dialog_.get());
    if (!item) co_return std::as_const(none_);
    // Inside the window's scene, the dialog opens over that window.
    if (auto* quick = qobject_cast<QQuickWindow*>(window_.data())) item->setParentItem(quick->contentItem());
    auto pending = std::make_shared<Completer<Answer>>();
    pending_ = pending;
    QMetaObject::invokeMethod(dialog_.get(), "open");
    // Only locals after the wait: the owner may be gone by then (its end answered `none`).
    auto waiting = pending->wait();
    Answer answer = co_await std::move(waiting);
    co_return answer;
  }

  // The receiver's answer (or `none` on a cancel); the dialog goes once the event loop is free.
  void finish(Answer answer) {
    auto pending = std::exchange(pending_, nullptr);
    if (pending) pending->complete(std::move(answer));
    if (dialog_) dialog_.release()->deleteLater();
  }
  void cancel() { finish(none_); }
  bool open() const { return pending_ != nullptr; }

  // The dialog the item holds under its `dialog` property, or null.
  QObject* dialog() const { return dialog_ ? dialog_->property("dialog").template value<QObject*>() : nullptr; }

 private:
  QQmlEngine* engine_;
  QPointer<QWindow> window_;
  Answer none_;
  std::unique_ptr<QObject> dialog_;
  std::shared_ptr<Completer<Answer>> pending_;
};

}  // namespace korvel
