#pragma once
// Web photos in Qt Quick: image://korvelweb/<percent-encoded https address>, loaded by the web
// photo loader at the requested width. KorvelWebPhotoSource turns an address into that URL, or
// into none (and `valid` false) for anything but an absolute https address, so no request is made.

#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace korvel {

class HttpClient;

inline constexpr const char* kWebPhotoProviderId = "korvelweb";

class KorvelWebPhotoProvider final : public QQuickAsyncImageProvider {
 public:
  KorvelWebPhotoProvider();
  ~KorvelWebPhotoProvider() override;
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;
  // The client of this provider's loads (tests); none: the process's.
  void setClient(std::shared_ptr<HttpClient> client);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  QObject* uiThread_;
};

class KorvelWebPhotoSource : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
  Q_PROPERTY(QUrl source READ source NOTIFY changed)
  Q_PROPERTY(bool valid READ valid NOTIFY changed)

 public:
  explicit KorvelWebPhotoSource(QObject* parent = nullptr) : QObject(parent) {}
  QString address() const { return address_; }
  void setAddress(const QString& address);
  QUrl source() const { return source_; }
  bool valid() const { return !source_.isEmpty(); }

 Q_SIGNALS:
  void changed();

 private:
  QString address_;
  QUrl source_;
};

}  // namespace korvel
