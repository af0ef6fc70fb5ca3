#pragma once
// What the review screen binds to: the latest build of the review as QML values, rebuilt on
// every change of the home and of the space the screen has; presses of its buttons run the
// build's handlers, and the approval badges keep their short feedback across rebuilds. Each list
// tells of a change only when a build made it differ, so the rows a build left as they were are
// not made again.

#include "review/review_host.h"
#include "review/review_screen.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class KorvelPageStorage;
class PhotoApprovalControl;

class ReviewViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(bool horizontal READ horizontal NOTIFY changed)
  Q_PROPERTY(QString projectId READ projectId NOTIFY changed)
  Q_PROPERTY(QVariantList header READ header NOTIFY headerChanged)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
  Q_PROPERTY(QVariantList footer READ footer NOTIFY footerChanged)
  Q_PROPERTY(QVariantList details READ details NOTIFY detailsChanged)
  Q_PROPERTY(QVariantList slides READ slides NOTIFY slidesChanged)
  Q_PROPERTY(QVariantList pages READ pages NOTIFY pagesChanged)
  // The lists' lengths, and one card or page by its index (an empty map outside): a delegate
  // that read the whole list to take its own entry turned every card, each with its slide's JSON
  // text, into script values once for each delegate.
  Q_PROPERTY(int headerCount READ headerCount NOTIFY headerChanged)
  Q_PROPERTY(int footerCount READ footerCount NOTIFY footerChanged)
  Q_PROPERTY(int cardCount READ cardCount NOTIFY cardsChanged)
  Q_PROPERTY(int pageCount READ pageCount NOTIFY pagesChanged)
  Q_PROPERTY(QVariantMap title READ title NOTIFY titleChanged)
  Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
  Q_PROPERTY(QString viewerKey READ viewerKey NOTIFY changed)
  Q_PROPERTY(QString viewerScope READ viewerScope NOTIFY changed)
  Q_PROPERTY(QVariantList lookAhead READ lookAhead NOTIFY changed)
  // Photos from the account's cloud: the strip builds off-screen pages only while the network
  // check, asked again at each new focus, allows it (the answer for the last focus holds meanwhile).
  Q_PROPERTY(bool networkChecked READ networkChecked NOTIFY changed)
  Q_PROPERTY(bool aheadAllowed READ aheadAllowed NOTIFY aheadAllowedChanged)
  Q_PROPERTY(bool viewerInteractive READ viewerInteractive NOTIFY changed)
  Q_PROPERTY(double viewerHeight READ viewerHeight NOTIFY changed)
  Q_PROPERTY(double titleHeight READ titleHeight NOTIFY changed)
  Q_PROPERTY(QString scope READ scope NOTIFY changed)
  Q_PROPERTY(QObject* storage READ storage CONSTANT)
  Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY spaceChanged)
  Q_PROPERTY(double availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY spaceChanged)
  // The horizontal strip's widths once laid out ([viewer width, available width, page width]):
  // what it shows at rest tells the media cache where its look-ahead starts.
  Q_PROPERTY(QVariantList stripWidths READ stripWidths WRITE setStripWidths NOTIFY spaceChanged)

 public:
  explicit ReviewViewModel(std::shared_ptr<ReviewHost> host, QObject* parent = nullptr);
  ~ReviewViewModel() override;

  bool empty() const { return screen_.empty; }
  bool horizontal() const { return screen_.horizontal; }
  QString projectId() const { return screen_.projectId; }
  QVariantList header() const { return header_; }
  QVariantList cards() const { return cards_; }
  QVariantList footer() const { return footer_; }
  QVariantList details() const { return details_; }
  QVariantList slides() const { return slides_; }
  QVariantList pages() const { return pages_; }
  QVariantMap title() const { return title_; }
  int headerCount() const { return int(header_.size()); }
  int footerCount() const { return int(footer_.size()); }
  int cardCount() const { return int(cards_.size()); }
  int pageCount() const { return int(pages_.size()); }
  Q_INVOKABLE QVariantMap card(int index) const { return entry(cards_, index); }
  Q_INVOKABLE QVariantMap page(int index) const { return entry(pages_, index); }
  QString selectedId() const { return screen_.viewer.selectedId; }
  QString viewerKey() const { return screen_.viewer.key; }
  QString viewerScope() const { return screen_.viewer.scope; }
  QVariantList lookAhead() const {
    QVariantList pages;
    for (int page : screen_.viewer.lookAhead) pages << page;
    return pages;
  }
  bool networkChecked() const { return screen_.viewer.networkChecked; }
  bool aheadAllowed() const { return networkAllowed_; }
  bool viewerInteractive() const { return screen_.viewer.interactive; }
  double viewerHeight() const { return screen_.viewer.height; }
  double titleHeight() const;
  QString scope() const { return scope_; }
  QObject* storage() const;
  double availableWidth() const { return width_; }
  void setAvailableWidth(double width);
  double availableHeight() const { return height_; }
  void setAvailableHeight(double height);
  QVariantList stripWidths() const;
  void setStripWidths(const QVariantList& widths);
  const ReviewScreen& screen() const { return screen_; }

  // Rebuilds from the home (called on every change of the home).
  Q_INVOKABLE void rebuild();
  // While held (the review is not shown, or a page covers it) a rebuild waits for the release;
  // true when the release rebuilt.
  bool setHeld(bool held);
  // A press of the button whose descriptor carries `action`.
  Q_INVOKABLE void trigger(int action);
  // The viewer settled on another photo.
  Q_INVOKABLE void select(const QString& slideId);
  Q_INVOKABLE QObject* approvalControl(const QString& key);
  Q_INVOKABLE int gridColumns(double width) const { return reviewGridColumns(width); }
  // Shows the full-size preview of a photo (the slide's saved view when a slide is given).
  void showPreview(const QString& path, const QString& title, const Json& slide);

 Q_SIGNALS:
  void changed();
  void headerChanged();
  void cardsChanged();
  void footerChanged();
  void detailsChanged();
  void slidesChanged();
  void pagesChanged();
  void titleChanged();
  void aheadAllowedChanged();
  void spaceChanged();
  void previewRequested(const QString& path, const QString& title, const QVariantMap& choice);

 private:
  static QVariantMap entry(const QVariantList& list, int index) {
    return index >= 0 && index < list.size() ? list.at(index).toMap() : QVariantMap();
  }

  std::shared_ptr<ReviewHost> host_;
  ReviewScreen screen_;
  QVariantList header_, cards_, footer_, details_, slides_, pages_;
  QVariantMap title_;
  QString scope_;
  double width_ = 1100;
  double height_ = 800;
  std::optional<SlideshowPageWindow> strip_;
  bool stripRebuildQueued_ = false;
  int renameAction_ = -1;
  KorvelPageStorage* storage_;
  struct Badge {
    QPointer<PhotoApprovalControl> control;
    int action = -1;
  };
  std::map<QString, Badge> badges_;
  bool rebuilding_ = false;
  bool held_ = false, stale_ = false;
  // A screen was built, with this text scale: the viewer's height follows the page's from it.
  bool built_ = false;
  double builtScale_ = 1.0;
  // The media focus the network check was last asked for, and its answer.
  using MediaFocus = std::pair<std::vector<std::optional<std::string>>, int>;
  std::optional<MediaFocus> checkedFocus_;
  bool networkAllowed_ = false;
  void askNetwork();
  static Task<> askNetworkOn(QPointer<ReviewViewModel> self, Task<bool> asking, MediaFocus focus);
};

}  // namespace korvel
