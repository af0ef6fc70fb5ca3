/*
 * View objects for finding a product, showing it and importing a shared one. The two page models
 * borrow the host and the objects that act on it, and compute their properties on each read;
 * refresh() announces that the setup changed. The import view instead shares ownership of its
 * state, whose own callback announces changes. What the pages need from outside the creation, such
 * as the image cache scope, comes in through public std::function members that may stay unset.
 */
#pragma once
// What the product pages' QML binds to: the discovery page with its cards, overview and
// selected-item bar, the product page, and the shared product import dialog. The decisions live in
// src/creation/; these objects only expose them.

#include "creation/desktop_discover.h"
#include "creation/product_shares.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace korvel {

class CreationHost;
class CreationDiscovery;
class CreationProduct;

// Holds no results, text or selection of its own: they stay in the host's setup, so what an action
// changes there is what the next read shows.
class DesktopDiscoverPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString route READ route NOTIFY changed)
  Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY changed)
  Q_PROPERTY(QVariantMap panel READ panel NOTIFY changed)
  Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY changed)
  Q_PROPERTY(QString sort READ sort NOTIFY changed)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  Q_PROPERTY(QString photoScope READ photoScope NOTIFY changed)
  Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
  Q_PROPERTY(bool loadMore READ loadMore NOTIFY changed)
  Q_PROPERTY(QString controlReason READ controlReason NOTIFY changed)
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
  Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY changed)
  Q_PROPERTY(QString historyField READ historyField NOTIFY changed)

 public:
  using QObject::QObject;
  void attach(CreationHost* host, CreationDiscovery* discovery, CreationProduct* product, bool productFirst);
  // To be called when the setup or the home's busy state changed outside the methods here, since
  // this model does not watch the host.
  void refresh() { Q_EMIT changed(); }

  QString route() const;
  QString searchText() const;
  bool busy() const;
  QString eyebrow() const;
  QVariantMap panel() const;
  QStringList suggestions() const;
  QString sort() const;
  QVariantList cards() const;
  // The image cache scope the results' stored pictures load through.
  std::function<QString()> photoScopeOf;
  // The function is tested because calling an unset std::function throws. Setting photoScopeOf
  // emits nothing, so a page that is already bound needs refresh() afterwards.
  QString photoScope() const { return photoScopeOf ? photoScopeOf() : QString(); }
  QString countLine() const;
  bool loadMore() const;
  QString controlReason() const;
  bool hasSelection() const;
  QString selectionTitle() const;
  // Follows the route, so changing the route also switches which search history the field uses.
  QString historyField() const { return searchHistoryField(route()); }

  // Sizes come in as arguments and no state is read, so these three work before attach() too.
  Q_INVOKABLE int columns(double width, double textScale) const;
  Q_INVOKABLE bool panelWide(double width, double textScale) const;
  Q_INVOKABLE bool islandInRow(double width, double textScale) const;
  // The overview of card `index`: its title and rows [{label, value}].
  Q_INVOKABLE QVariantMap overview(int index) const;
  Q_INVOKABLE void setRoute(const QString& route);
  Q_INVOKABLE void setText(const QString& text);
  Q_INVOKABLE void submit();
  Q_INVOKABLE void chooseSort(const QString& sort);
  Q_INVOKABLE void select(int index);
  Q_INVOKABLE void more();
  Q_INVOKABLE void demo();
  Q_INVOKABLE void suggest(const QString& suggestion);
  Q_INVOKABLE void remembered(const QString& value);
  Q_INVOKABLE void configure();

 Q_SIGNALS:
  void changed();

 private:
  // Borrowed pointers, null until attach() and not deleted here; their owner has to keep them
  // alive as long as the page can be used.
  CreationHost* host_ = nullptr;
  CreationDiscovery* discovery_ = nullptr;
  CreationProduct* product_ = nullptr;
  // When true it settles the kind of suggestions by itself; when false the setup is asked at each
  // read.
  bool productFirst_ = false;
};

// Exposes the product as one map instead of a property for each value, so adding a value needs no
// new Q_PROPERTY, only an entry in page().
class ProductPageView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantMap page READ page NOTIFY changed)
  Q_PROPERTY(QString photoScope READ photoScope NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString controlReason READ controlReason NOTIFY changed)

 public:
  using QObject::QObject;
  void attach(CreationHost* host, CreationProduct* product);
  void refresh() { Q_EMIT changed(); }
  QVariantMap page() const;
  bool busy() const;
  QString controlReason() const;
  Q_INVOKABLE void changeVariant(const QString& id);
  Q_INVOKABLE void copySourceLink();
  Q_INVOKABLE void browseShop();
  // "Review reference photos": the AI reference views of the setup.
  Q_INVOKABLE void reviewReferences() {
    // Does nothing until the owner has set the callback.
    if (onReviewReferences) onReviewReferences();
  }
  // Set from C++ only: a plain member without Q_PROPERTY is not visible to QML, which calls
  // reviewReferences() instead.
  std::function<void()> onReviewReferences;
  // The image cache scope the product's stored pictures load through.
  std::function<QString()> photoScopeOf;
  QString photoScope() const { return photoScopeOf ? photoScopeOf() : QString(); }

 Q_SIGNALS:
  void changed();

 private:
  CreationHost* host_ = nullptr;
  CreationProduct* product_ = nullptr;
};

// Can be shown without a state: the title then falls back to the fixed import title, the message
// is empty, and neither loading nor failed is true.
class SharedProductImportView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)

 public:
  using QObject::QObject;
  void setState(std::shared_ptr<SharedProductImportState> state);
  QString title() const { return state_ ? state_->title() : share_text::kImportTitle; }
  QString message() const { return state_ ? state_->message() : QString(); }
  bool loading() const { return state_ && state_->loading(); }
  // Failure is the presence of an error and is read apart from loading, so QML gets two flags and
  // has to decide which one to show first.
  bool failed() const { return state_ && state_->error().has_value(); }
  Q_INVOKABLE void retry();
  Q_INVOKABLE void close() {
    // Only tells the state to close; state_ is kept, so the title and message can still be read
    // afterwards.
    if (state_) state_->close();
  }

 Q_SIGNALS:
  void changed();

 private:
  // Shared ownership keeps the state alive while the view is bound to it, even if the code that
  // started the import lets go of it.
  std::shared_ptr<SharedProductImportState> state_;
};

}  // namespace korvel
