#pragma once
// Stored project photos in Qt Quick. An Image whose source is
// image://korvelphoto/<cache scope>/<attempt>/<percent-encoded path> is loaded by the project
// photo loader through the KorvelApi that answers that scope; equal photos have equal URLs, so
// Qt's pixmap cache holds them as one entry. KorvelPhotoSource is the QML owner of one photo:
// it counts as an owner while it exists and gives the URL to show. It takes the photo as its
// scope, path and attempt, or as the whole URL a model hands out (`address`).

#include "views/korvel_photo_image.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QQuickAsyncImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QQmlEngine;

namespace korvel {

class KorvelApi;

inline constexpr const char* kPhotoProviderId = "korvelphoto";
inline constexpr const char* kPhotoAddressInvalid = "This photo address is not valid.";

// The URL Qt Quick loads the photo from.
QUrl korvelPhotoUrl(const std::string& cacheScope, int attempt, const std::string& path);
QUrl korvelPhotoUrl(const KorvelPhotoImage& photo);

struct KorvelPhotoAddress {
  std::string cacheScope;
  int attempt = 0;
  std::string path;
};
// The parts of an image id as Qt passes it to the provider (the URL after the provider's name).
std::optional<KorvelPhotoAddress> parseKorvelPhotoId(const QString& id);

// The APIs that may answer photo URLs, found by their current image cache scope. UI thread only.
class KorvelPhotoConnections {
 public:
  void add(const std::shared_ptr<KorvelApi>& api);
  void remove(const std::shared_ptr<KorvelApi>& api);
  std::shared_ptr<KorvelApi> find(const std::string& cacheScope);

 private:
  std::vector<std::weak_ptr<KorvelApi>> apis_;
};

class KorvelPhotoProvider final : public QQuickAsyncImageProvider {
 public:
  KorvelPhotoProvider();
  ~KorvelPhotoProvider() override;

  // What the owner fills; UI thread only.
  KorvelPhotoConnections& connections();
  // The decoder of this provider's loads; none: the process's.
  void setDecoder(PhotoDecoder decode);

  // Called on Qt's image reader thread: the request goes to the UI thread before any table is touched.
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

  // The provider installed in the engine under kPhotoProviderId, or null.
  static KorvelPhotoProvider* of(QQmlEngine* engine);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  QObject* uiThread_;  // lives on the UI thread; queued requests die with it
};

class KorvelPhotoSource : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY inputChanged)
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY inputChanged)
  Q_PROPERTY(int attempt READ attempt WRITE setAttempt NOTIFY inputChanged)
  // A photo URL as a model gives it; a URL of another kind is shown as it is, owned by nobody.
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY inputChanged)
  Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)

 public:
  explicit KorvelPhotoSource(QObject* parent = nullptr);
  ~KorvelPhotoSource() override;

  QString scope() const { return scope_; }
  void setScope(const QString& scope);
  QString path() const { return path_; }
  void setPath(const QString& path);
  int attempt() const { return attempt_; }
  void setAttempt(int attempt);
  QString address() const { return address_; }
  void setAddress(const QString& address);
  QUrl source() const { return source_; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void inputChanged();
  void sourceChanged();

 private:
  void rebuild();

  QString scope_;
  QString path_;
  int attempt_ = 0;
  QString address_;
  bool complete_ = false;
  std::optional<KorvelPhotoImage> owned_;
  QUrl source_;
};

}  // namespace korvel
