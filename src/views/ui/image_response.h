#pragma once
// The image response Qt waits on for a photo loaded elsewhere. It lives on Qt's reader thread; the
// load on the UI thread writes only into the shared state and posts the finish to the response's
// own thread, so nothing touches the response after Qt may have deleted it.

#include <QImage>
#include <QMetaObject>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QString>

#include <memory>
#include <mutex>

namespace korvel {

class DeliveredImageResponse final : public QQuickImageResponse {
 public:
  struct State {
    std::mutex lock;
    DeliveredImageResponse* response = nullptr;  // null once deleted
    QImage image;
    QString error;
  };

  DeliveredImageResponse() : state_(std::make_shared<State>()) { state_->response = this; }
  ~DeliveredImageResponse() override {
    std::lock_guard guard(state_->lock);
    state_->response = nullptr;
  }

  std::shared_ptr<State> state() const { return state_; }

  QQuickTextureFactory* textureFactory() const override {
    std::lock_guard guard(state_->lock);
    return state_->image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(state_->image);
  }
  QString errorString() const override {
    std::lock_guard guard(state_->lock);
    return state_->error;
  }
  // Qt cancels when an Image stops wanting the URL; whether the load goes on is for the photo's
  // owners to decide.
  void cancel() override {}

  static void deliver(const std::shared_ptr<State>& state, QImage image, QString error) {
    std::lock_guard guard(state->lock);
    state->image = std::move(image);
    state->error = std::move(error);
    if (DeliveredImageResponse* response = state->response)
      QMetaObject::invokeMethod(response, [response] { Q_EMIT response->finished(); }, Qt::QueuedConnection);
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace korvel
