#pragma once
// What the photo-plan page (stage 3) binds to: the own-photo card, the scene pills and the count
// chips, the processing note and the editable shot list, read from the home at each rebuild.

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class CreationHost;
class CreationRequests;

class StoryboardPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QStringList pills READ pills NOTIFY changed)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(QVariantList counts READ counts CONSTANT)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(QString controlReason READ controlReason NOTIFY changed)
  Q_PROPERTY(bool demo READ demo NOTIFY changed)
  Q_PROPERTY(QString costSummary READ costSummary NOTIFY changed)
  Q_PROPERTY(QString costText READ costText NOTIFY changed)
  Q_PROPERTY(QString shotsSummary READ shotsSummary NOTIFY changed)
  Q_PROPERTY(QVariantList shots READ shots NOTIFY changed)

 public:
  using QObject::QObject;
  void attach(CreationHost* host, CreationRequests* requests) { host_ = host, requests_ = requests; }
  // Opens the shot editor for a position of the shot list.
  std::function<void(int index)> onEditShot;
  void refresh() { Q_EMIT changed(); }

  QStringList pills() const;
  int count() const;
  QVariantList counts() const { return {3, 4, 5, 6, 7}; }
  bool enabled() const;
  QString controlReason() const;
  bool demo() const;
  QString costSummary() const;
  QString costText() const;
  QString shotsSummary() const;
  QVariantList shots() const;

  Q_INVOKABLE void chooseCount(int count);
  Q_INVOKABLE void useOwnPhotos();
  Q_INVOKABLE void editShot(int index);

 Q_SIGNALS:
  void changed();

 private:
  CreationHost* host_ = nullptr;
  CreationRequests* requests_ = nullptr;
};

}  // namespace korvel
