#pragma once
// What the library pages' QML binds to: the Slideshows tab with its photo library, the Projects,
// Drafts and Exports sections, and the details footers of the cards; taps go back to the dashboard.

#include "dashboard/dashboard_model.h"
#include "dashboard/korvel_home_details.h"
#include "dashboard/processing_cards.h"
#include "library/project_library.h"
#include "views/keyed_rows.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <cstdint>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

namespace korvel {

// A list of the library pages read a row at a time: a view's cell asks for its own row's map, and
// nothing turns the whole list into script values (a list property read from the script side made
// one script object per row at each read, garbage for the collector). Tells `changed` when the
// list is another one.
class LibraryRows final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  int count() const { return count_; }
  // The row at `index`, or an empty map outside the list.
  QVariantMap at(int index) const { return index >= 0 && index < count_ ? at_(index) : QVariantMap(); }
  void set(int count, std::function<QVariantMap(int)> at);

 Q_SIGNALS:
  void changed();

 private:
  int count_ = 0;
  std::function<QVariantMap(int)> at_;
};

class LibraryPagesView final : public QObject {
  Q_OBJECT
  // "slideshows", "photos", "projects", "drafts", "exports", or "" for another page.
  // The page and its empty state also follow a move between pages (pageChanged), which tells nothing else.
  Q_PROPERTY(QString page READ page NOTIFY pageChanged)
  Q_PROPERTY(QString query READ query NOTIFY changed)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(bool accountLibrary READ accountLibrary NOTIFY changed)
  Q_PROPERTY(QVariantList manageChoices READ manageChoices NOTIFY changed)
  Q_PROPERTY(QVariantList slideshowCards READ slideshowCards NOTIFY changed)
  // The same cards as rows (a ProcessingCardsModel, role cardData), current while a view follows
  // it: a search or a change of the list removes, inserts and changes only the rows it touched.
  Q_PROPERTY(QObject* slideshowRows READ slideshowRows CONSTANT)
  Q_PROPERTY(QString slideshowCount READ slideshowCount NOTIFY changed)
  // The photo library's photos as LibraryRows of {projectId, slideId, slide, title, name}, a
  // photo's texts made when a tile reads it.
  Q_PROPERTY(QObject* photoRows READ photoRows NOTIFY changed)
  Q_PROPERTY(QString photoCount READ photoCount NOTIFY changed)
  Q_PROPERTY(QVariantList projectTiles READ projectTiles NOTIFY changed)
  Q_PROPERTY(bool hasArchive READ hasArchive NOTIFY changed)
  Q_PROPERTY(QVariantList drafts READ drafts NOTIFY changed)
  // The same drafts as LibraryRows, for a grid's cells.
  Q_PROPERTY(QObject* draftRows READ draftRows NOTIFY changed)
  Q_PROPERTY(QString draftHeading READ draftHeading NOTIFY changed)
  // The exports shown, as rows (a KeyedRowsModel: key the export's id, value a short text that
  // changes whenever what its tile shows does), current while the Exports section shows: a change
  // of the list tells only the rows it touched. A row's tile reads its texts through exportTile.
  Q_PROPERTY(QObject* exportRows READ exportRows CONSTANT)
  Q_PROPERTY(bool exportLedger READ exportLedger NOTIFY changed)
  // The account exports panel (a CloudExportsPanel) shown in the Exports section while there is a ledger.
  Q_PROPERTY(QObject* exportsPanel READ exportsPanel CONSTANT)
  // The empty state of the page shown: {title, message}; empty when the page has items.
  Q_PROPERTY(QVariantMap empty READ empty NOTIFY pageChanged)
  // While a project opens: {projectId, slide} of the photo that stands in for it; else empty.
  Q_PROPERTY(QVariantMap opening READ opening NOTIFY changed)

 public:
  explicit LibraryPagesView(DashboardModel* model, QObject* parent = nullptr);
  ~LibraryPagesView() override;

  QString page() const;
  QString query() const;
  bool locked() const;
  bool accountLibrary() const;
  QVariantList manageChoices() const;
  QVariantList slideshowCards() const;
  QObject* slideshowRows() const;
  QString slideshowCount() const;
  LibraryRows* photoRows() const;
  QString photoCount() const;
  QVariantList projectTiles() const;
  bool hasArchive() const;
  // Drafts: [{id, name, line, photos (has a photo to cover it), serial, pinned}].
  QVariantList drafts() const;
  // The same as LibraryRows; a draft's status is read as a cell reads its draft.
  LibraryRows* draftRows() const;
  // The text of the draft's project for its cover, for the record `serial` names; empty once that
  // record has gone from the list or when it has no photo.
  Q_INVOKABLE QString draftProject(const QString& id, qulonglong serial) const;
  QString draftHeading() const;
  QObject* exportRows() const;
  // What the tile of the export `id` shows: {id, name, subtitle, file, projectId, slide}; empty
  // once the export has gone. `version` is the row's value, read so that a binding follows it.
  Q_INVOKABLE QVariantMap exportTile(const QString& id, const QVariant& version) const;
  bool exportLedger() const;
  QObject* exportsPanel() const { return exportsPanel_; }
  CloudExportsPanel* cloudExports() const { return exportsPanel_; }
  QVariantMap empty() const;
  QVariantMap opening() const;

  Q_INVOKABLE void setQuery(const QString& text);
  Q_INVOKABLE void selectLibraryView(int index);
  Q_INVOKABLE void manage(const QString& value);
  Q_INVOKABLE void openProject(const QString& id);
  Q_INVOKABLE void openPhoto(const QString& projectId, const QString& slideId);
  Q_INVOKABLE void deleteSlideshow(const QString& id);
  Q_INVOKABLE void exportSlideshow(const QString& id);
  Q_INVOKABLE void openDraft(const QString& id);
  Q_INVOKABLE void openExport(const QString& id);
  Q_INVOKABLE void openArchive();
  Q_INVOKABLE void create();
  Q_INVOKABLE void viewPhotoLibrary();
  Q_INVOKABLE void notePreview(const QString& id);
  Q_INVOKABLE int photoColumns(double width) const;
  Q_INVOKABLE int draftColumns(double width) const;
  // The footer of a card, kept while the card is built.
  Q_INVOKABLE QObject* details(const QString& id);
  Q_INVOKABLE void releaseDetails(const QString& id);

 Q_SIGNALS:
  void changed();
  void pageChanged();

 private:
  std::optional<Json> projectById(const QString& id) const;
  void followModel();
  // A list the pages read, made once for what it was made from: a view's cell reads its row
  // through the list property, and each such read would otherwise make the whole list again.
  struct MadeList {
    std::uint64_t changes = 0;
    const void* projects = nullptr;
    std::int64_t exportsGeneration = -1;
    QString query;
    bool locked = false;
    bool made = false;
    QVariantList rows;
  };
  // Whether the list was made for another state than the current one; if so takes the current.
  bool remake(MadeList& list) const;
  QVariantList madeOnce(MadeList& list, QVariantList (LibraryPagesView::*make)() const) const;
  QVariantList makeSlideshowCards() const;
  QVariantList makeProjectTiles() const;
  QVariant makeSlideshowCard(const Json& project, bool account) const;

  QPointer<DashboardModel> model_;
  std::map<QString, std::unique_ptr<KorvelHomeProjectDetails>> details_;
  CloudExportsPanel* exportsPanel_;
  std::uint64_t changes_ = 0;
  mutable MadeList cards_, photos_, tiles_, drafts_;
  // The list the cards were made from, held so that its address is not reused, and the library's kind.
  mutable ProjectList cardsFrom_;
  mutable bool cardsAccount_ = false;
  ProcessingCardsModel* slideshowRows_;  // a child
  LibraryRows* photoRows_;  // a child
  LibraryRows* draftRows_;  // a child
  // The cards the rows were last given.
  void giveRows() const;
  mutable QVariantList givenCards_;
  mutable bool rowsGiven_ = false;
  // Each slideshow's card, kept for the record it was made from (records are never changed in
  // place, so the same record is the same version): a change of the list makes only the cards
  // of the records it changed. The record is held so that its address is not reused.
  struct KeptCard {
    ProjectRef project;
    bool account = false;
    QVariant open;
  };
  mutable std::unordered_map<const Json*, KeptCard> keptCards_;
  // A new list's cards are made a slice a turn after the turn that brought it, so that the tab's
  // first read finds them made: 1,000 cards took the read's turn several milliseconds.
  void warmCardsSoon();
  void warmCards();
  // The projects the search shows, through the search made for the current list.
  ProjectList shownProjects() const;
  const ProjectSearch& searchOf(const ProjectList& projects) const;
  mutable std::optional<ProjectSearch> search_;
  QTimer* warmTimer_ = nullptr;
  ProjectList warming_;
  std::size_t warmedUpTo_ = 0;
  int warmedAfter_ = 0;  // the steps taken once the cards are made
  // Each draft's texts, kept for its record in the same way; its serial names the record to the
  // tile that asks for its project's text.
  struct KeptDraft {
    ProjectRef project;
    QString id, name;
    bool photos = false;
    std::uint64_t serial = 0;
    std::shared_ptr<QString> text;  // written out on the first ask
  };
  mutable std::unordered_map<const Json*, KeptDraft> keptDrafts_;
  // The Exports section's rows, made again only when the list read, the search or (for the demo's
  // sample, whose cover is a project's photo) the projects change.
  void syncExportRows() const;
  const ExportRecord* exportById(const QString& id) const;
  KeyedRowsModel* exportRows_;  // a child
  struct ExportRowsMade {
    std::int64_t generation = -1;
    QString query;
    const void* projects = nullptr;
    bool made = false;
  };
  mutable ExportRowsMade exportRowsMade_;
  mutable std::unordered_map<QString, std::size_t> exportIndex_;  // into the list of that generation
  mutable std::int64_t exportIndexGeneration_ = -1;
  struct KeptTile {
    QString version;
    QVariantMap tile;
  };
  mutable std::unordered_map<QString, KeptTile> keptTiles_;
  // The drafts in order, each kept for its record.
  std::vector<KeptDraft> keepDrafts() const;
  mutable std::map<QString, const Json*> draftsById_;
  mutable std::uint64_t draftSerial_ = 0;
};

}  // namespace korvel
