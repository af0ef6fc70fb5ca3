#pragma once
// Product discovery, stage 1: the search on its three routes (keywords, a product link, a shop),
// paging, the demo product, the route, text and sort actions, and the texts and column rule of
// the page and its search panel.

#include "base/json.h"
#include "base/task.h"
#include "creation/creation_host.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace korvel {

class CreationDraft;
class CreationProduct;

namespace discover_text {
inline const QString kSearch = QStringLiteral("Search");
inline const QString kProductLink = QStringLiteral("Product link");
inline const QString kStore = QStringLiteral("Store");
inline const QString kSearching = QStringLiteral("Searching products…");
inline const QString kLoadingDemo = QStringLiteral("Loading demo product…");
inline const QString kBlank = QStringLiteral("Enter a search or TikTok URL.");
inline const QString kNothingFound = QStringLiteral("No products found. Try a different search or a product link.");
inline const QString kBadProducts = QStringLiteral("The product search returned an unreadable list of products.");
inline const QString kBadCursor = QStringLiteral("The product search returned an unreadable page cursor.");
inline const QString kBadDemo = QStringLiteral("The demo product could not be read.");
inline const QString kTitle = QStringLiteral("Find your product.");
inline const QString kText = QStringLiteral("Search TikTok Shop, paste a link, or browse a store.");
inline const QString kEmptyTitle = QStringLiteral("Find something worth a closer look.");
inline const QString kEmptyText = QStringLiteral("Search a product, paste its link, or browse a specific shop.");
inline const QString kTryDemo = QStringLiteral("Try a fictional demo product");
inline const QString kLoadMore = QStringLiteral("Load more products");
inline const QString kTopProducts = QStringLiteral("Top products");
inline const QString kNewReleases = QStringLiteral("New releases");
inline const QString kNote = QStringLiteral(
    "Product discovery is powered by ScrapeCreators. Suggested searches are curated prompts; results do not "
    "represent the entire marketplace.");
inline const QString kRouteBusy =
    QStringLiteral("Wait for the current request to finish before changing the discovery route.");
inline const QString kClearBusy = QStringLiteral("Wait for the current request to finish before clearing the query.");
inline const QString kFieldBusy = QStringLiteral("Wait for the current request to finish before changing the query.");
inline const QString kSubmitBusy = QStringLiteral("Wait for the current discovery request to finish.");
inline const QString kFinding = QStringLiteral("Finding products…");
inline const QString kShopProducts = QStringLiteral("TikTok Shop products");
}  // namespace discover_text

// Columns of the results grid for its width and the platform's text scale (unclamped).
int discoverColumns(double width, double textScale);

// The remembered-entries field of a route.
QString searchHistoryField(const QString& route);
// The chips of the route "Search": the scene's suggestions once the scene counts, else three
// general ones.
QStringList discoverSuggestions(const CreationSetup& setup, bool productFirst);

// "<n> products · Select one to configure".
QString discoverCountLine(std::size_t count);

// The search panel's texts for a route.
struct DiscoverPanelTexts {
  QString hint, submitLabel, submitIcon;  // icon: "search" or "forward"
  QString leadingIcon;                    // "search" or "link"
  bool submitEnabled = false;
  QString submitReason;                   // why the button is disabled, empty when enabled
};
DiscoverPanelTexts discoverPanelTexts(const QString& route, const QString& text, bool busy);
// Field and button side by side, else stacked.
bool discoverPanelWide(double width, double textScale);

// A card's key and whether it shows selected.
QString discoverCardKey(const Json& result, std::size_t position);
bool discoverSelected(const Json& selection, const Json& result);

class CreationDiscovery {
 public:
  CreationDiscovery() = default;
  ~CreationDiscovery() { *alive_ = false; }
  CreationDiscovery(const CreationDiscovery&) = delete;
  CreationDiscovery& operator=(const CreationDiscovery&) = delete;
  void attach(CreationHost* host, CreationDraft* draft, CreationProduct* product) {
    host_ = host;
    draft_ = draft;
    product_ = product;
  }

  // A search of the current route and text, or its next page.
  Task<> discover(bool next = false);
  Task<> demo();

  void changeRoute(const QString& route);
  void changeText(const QString& text);
  void chooseSort(const QString& sort);
  void select(const Json& result);
  // A remembered entry or a suggestion chip: the text, then a search.
  Task<> pickRemembered(QString value);
  Task<> pickSuggestion(QString suggestion);

  // "Load more products" shows.
  bool showLoadMore() const;

 private:
  static Task<> run(CreationDiscovery* self, std::shared_ptr<bool> alive, bool next);
  static Task<> loadDemo(CreationDiscovery* self, std::shared_ptr<bool> alive);

  CreationHost* host_ = nullptr;
  CreationDraft* draft_ = nullptr;
  CreationProduct* product_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
