#pragma once
// The Processing page's cards as a list model. A rebuild hands it every card again; only the rows
// whose card changed are told so, and rows that came, went or moved are inserted, removed or moved,
// so the page keeps the delegates (and their strips and details) of every other card.

#include <QAbstractListModel>
#include <QColor>
#include <QVariantList>

namespace korvel {

// A photo of a page card, as the card's strip shows it: its texts and flags read as they are,
// where a map would be turned into a script object, with every text in it, at each rebinding.
class ProcessingPagePhoto final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString key READ key CONSTANT)
  Q_PROPERTY(QString label READ label CONSTANT)
  Q_PROPERTY(QString slide READ slide CONSTANT)
  Q_PROPERTY(QString slideId READ slideId CONSTANT)
  Q_PROPERTY(bool hasAsset READ hasAsset CONSTANT)
  Q_PROPERTY(bool enabled READ enabled CONSTANT)

 public:
  ProcessingPagePhoto(const QVariantMap& photo, QObject* parent);
  QString key() const { return key_; }
  QString label() const { return label_; }
  QString slide() const { return slide_; }
  QString slideId() const { return slideId_; }
  bool hasAsset() const { return hasAsset_; }
  bool enabled() const { return enabled_; }

 private:
  QString key_, label_, slide_, slideId_;
  bool hasAsset_ = false, enabled_ = false;
};

// A page card's values as the card reads them (see DashboardView's page cards for each), made
// from its map once per row and version of the row.
class ProcessingPageCard final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString id READ id CONSTANT)
  Q_PROPERTY(QString key READ key CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString time READ time CONSTANT)
  Q_PROPERTY(QString pillLabel READ pillLabel CONSTANT)
  Q_PROPERTY(QColor pillInk READ pillInk CONSTANT)
  Q_PROPERTY(QColor pillFill READ pillFill CONSTANT)
  Q_PROPERTY(QColor pillOutline READ pillOutline CONSTANT)
  Q_PROPERTY(bool pillWorking READ pillWorking CONSTANT)
  Q_PROPERTY(QString imagesKey READ imagesKey CONSTANT)
  Q_PROPERTY(QList<QObject*> photos READ photos CONSTANT)
  Q_PROPERTY(int photoCount READ photoCount CONSTANT)
  Q_PROPERTY(QString statusLine READ statusLine CONSTANT)
  Q_PROPERTY(QString progressKey READ progressKey CONSTANT)
  // Negative while the progress is unknown.
  Q_PROPERTY(double progressValue READ progressValue CONSTANT)
  Q_PROPERTY(QString detail READ detail CONSTANT)
  Q_PROPERTY(QString versionsLabel READ versionsLabel CONSTANT)
  Q_PROPERTY(QString actionsKey READ actionsKey CONSTANT)
  Q_PROPERTY(QString completeKey READ completeKey CONSTANT)
  Q_PROPERTY(bool completeEnabled READ completeEnabled CONSTANT)
  Q_PROPERTY(QString completeTooltip READ completeTooltip CONSTANT)
  Q_PROPERTY(QString openKey READ openKey CONSTANT)
  Q_PROPERTY(bool working READ working CONSTANT)
  Q_PROPERTY(QString accessibleLabel READ accessibleLabel CONSTANT)
  Q_PROPERTY(QString borderKey READ borderKey CONSTANT)

 public:
  ProcessingPageCard(const QVariantMap& card, QObject* parent);
  QString id() const { return text(Id); }
  QString key() const { return text(Key); }
  QString title() const { return text(Title); }
  QString time() const { return text(Time); }
  QString pillLabel() const { return text(PillLabel); }
  QColor pillInk() const { return pillInk_; }
  QColor pillFill() const { return pillFill_; }
  QColor pillOutline() const { return pillOutline_; }
  bool pillWorking() const { return pillWorking_; }
  QString imagesKey() const { return text(ImagesKey); }
  QList<QObject*> photos() const { return photos_; }
  int photoCount() const { return int(photos_.size()); }
  QString statusLine() const { return text(StatusLine); }
  QString progressKey() const { return text(ProgressKey); }
  double progressValue() const { return progressValue_; }
  QString detail() const { return text(Detail); }
  QString versionsLabel() const { return text(VersionsLabel); }
  QString actionsKey() const { return text(ActionsKey); }
  QString completeKey() const { return text(CompleteKey); }
  bool completeEnabled() const { return completeEnabled_; }
  QString completeTooltip() const { return text(CompleteTooltip); }
  QString openKey() const { return text(OpenKey); }
  bool working() const { return working_; }
  QString accessibleLabel() const { return text(AccessibleLabel); }
  QString borderKey() const { return text(BorderKey); }

 private:
  enum Text { Id, Key, Title, Time, PillLabel, ImagesKey, StatusLine, ProgressKey, Detail, VersionsLabel,
              ActionsKey, CompleteKey, CompleteTooltip, OpenKey, AccessibleLabel, BorderKey, TextCount };
  QString text(Text which) const { return texts_[which]; }
  QString texts_[TextCount];
  QColor pillInk_, pillFill_, pillOutline_;
  bool pillWorking_ = false, completeEnabled_ = false, working_ = false;
  double progressValue_ = -1;
  QList<QObject*> photos_;
};

class ProcessingCardsModel final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // The card's map of texts, keys and values.
  static constexpr int kCardRole = Qt::UserRole + 1;
  // The same card as a ProcessingPageCard, which the page's card reads without converting it.
  static constexpr int kPageCardRole = Qt::UserRole + 2;

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(rows_.size()); }
  const QVariantList& cards() const { return rows_; }

  // The rows become `cards` (maps, each with its own "id"), in that order.
  void setCards(const QVariantList& cards);
  // The same with each card's "id" given, `ids[i]` that of `cards[i]`.
  void setCards(const QVariantList& cards, const QList<QString>& ids);
  // Whether a view follows the rows; without one there is nobody to tell.
  bool followed() const;

 Q_SIGNALS:
  void countChanged();

 private:
  // The row's card changed or went: its object goes once the turn is over, when the card that
  // showed it was handed the new one or let go of.
  void drop(int first, int count);
  QVariantList rows_;
  QList<QString> ids_;
  mutable QList<ProcessingPageCard*> shown_;
};

}  // namespace korvel
