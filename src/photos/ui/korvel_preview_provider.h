#pragma once
// Rendered slide previews in Qt Quick. An Image whose source is
// image://korvelpreview/<cache scope>/<g|f>/<width>/<signature>/<project id>/<slide id> (ids
// percent-encoded) is answered from the preview store: its memory level at once, else a
// retrieval that goes on while some KorvelSlidePreview still shows that slide. The owner
// registers a copy of its slide for the URL while it exists; a URL without one is an error.

#include "base/json.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QQuickAsyncImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QQmlEngine;

namespace korvel {

class KorvelApi;

inline constexpr const char* kPreviewProviderId = "korvelpreview";
inline constexpr const char* kPreviewNotShown = "This preview is no longer shown.";
inline constexpr const char* kPreviewUnavailable = "This preview could not be made.";

struct KorvelPreviewAddress {
  std::string cacheScope;
  bool grid = false;
  int width = 0;
  std::string signature;
  std::string projectId;
  std::string slideId;
};
QUrl korvelPreviewUrl(const KorvelPreviewAddress& address);
// The parts of an image id as Qt passes it to the provider (the URL after the provider's name).
std::optional<KorvelPreviewAddress> parseKorvelPreviewId(const QString& id);
// How many owners show the preview of this id now (UI thread).
int korvelPreviewOwners(const QString& id);

class KorvelPreviewProvider final : public QQuickAsyncImageProvider {
 public:
  // Finds the API that answers a cache scope; called on the UI thread.
  using FindApi = std::function<std::shared_ptr<KorvelApi>(const std::string& cacheScope)>;
  explicit KorvelPreviewProvider(FindApi find);
  ~KorvelPreviewProvider() override;

  // Called on Qt's image reader thread: the request goes to the UI thread before any table is touched.
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

 private:
  FindApi find_;
  QObject* uiThread_;  // lives on the UI thread; queued requests die with it
};

// Adds the "korvelpreview" provider to the engine (its APIs are the photo provider's) and has
// the device library prepare the preview of every slide it completes.
void installSlidePreviews(QQmlEngine* engine);

// The QML owner of one slide's preview.
class KorvelSlidePreview : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY inputChanged)
  Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY inputChanged)
  // The slide record as JSON text.
  Q_PROPERTY(QString slide READ slide WRITE setSlide NOTIFY inputChanged)
  Q_PROPERTY(int width READ width WRITE setWidth NOTIFY inputChanged)
  Q_PROPERTY(bool grid READ grid WRITE setGrid NOTIFY inputChanged)
  Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)

 public:
  explicit KorvelSlidePreview(QObject* parent = nullptr);
  ~KorvelSlidePreview() override;

  QString scope() const { return scope_; }
  void setScope(const QString& value);
  QString projectId() const { return projectId_; }
  void setProjectId(const QString& value);
  QString slide() const { return slide_; }
  void setSlide(const QString& value);
  int width() const { return width_; }
  void setWidth(int value);
  bool grid() const { return grid_; }
  void setGrid(bool value);
  QUrl source() const { return source_; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void inputChanged();
  void sourceChanged();

 private:
  void rebuild();

  QString scope_;
  QString projectId_;
  QString slide_;
  int width_ = 360;
  bool grid_ = false;
  bool complete_ = false;
  QString owned_;
  QUrl source_;
};

}  // namespace korvel
