/*
 * Turns the host's setup into the maps and lists that the discovery and product pages bind to, and
 * passes user actions to the discovery and product objects. The getters give empty or default
 * values before attach(), but actions such as setRoute() and changeVariant() use their pointers
 * directly, so attach() has to come first. Some actions emit changed() themselves; the others rely
 * on a later refresh(). The import dialog works the other way round: its state object calls back
 * into the view.
 */
#include "creation/ui/discover_views.h"

#include "base/canonical_json.h"
#include "base/text_units.h"
#include "creation/catalog_product_card.h"
#include "creation/creation_host.h"
#include "creation/creation_starts.h"
#include "creation/desktop_discover.h"
#include "creation/product_detail.h"
#include "creation/scene_table.h"

#include <QPointer>

namespace korvel {

namespace {

// The type is tested before the conversion, so a thumbnail that is not a string gives an empty
// text rather than a failed get().
QString thumbnailOf(const Json& result) {
  const Json& value = field(result, "thumbnail");
  return value.is_string() ? qtext(value.get<std::string>()) : QString();
}

}  // namespace

void DesktopDiscoverPageModel::attach(CreationHost* host, CreationDiscovery* discovery, CreationProduct* product,
                                      bool productFirst) {
  host_ = host;
  discovery_ = discovery;
  product_ = product;
  productFirst_ = productFirst;
  Q_EMIT changed();
}

QString DesktopDiscoverPageModel::route() const { return host_ ? host_->setup().route : QString(); }
QString DesktopDiscoverPageModel::searchText() const { return host_ ? host_->setup().searchText : QString(); }
bool DesktopDiscoverPageModel::busy() const { return host_ && host_->home().busy; }

QString DesktopDiscoverPageModel::eyebrow() const {
  if (!host_) return {};
  const int scene = host_->setup().scene;
  // The custom scene gets a short fixed word in place of its table label. Another index goes
  // through sceneLabel(), which clamps, so 20 would show the label of scene 17.
  return scene == kCustomScene ? QStringLiteral("Custom") : sceneLabel(scene);
}

QVariantMap DesktopDiscoverPageModel::panel() const {
  // Route, text and busy state go in together because the hint, the button and its reason depend
  // on one another. The three reasons added below are empty unless the home is busy.
  const DiscoverPanelTexts t = discoverPanelTexts(route(), searchText(), busy());
  return {{"hint", t.hint},
          {"submitLabel", t.submitLabel},
          {"submitIcon", t.submitIcon},
          {"leadingIcon", t.leadingIcon},
          {"submitEnabled", t.submitEnabled},
          {"submitReason", t.submitReason},
          {"routeReason", busy() ? discover_text::kRouteBusy : QString()},
          {"clearReason", busy() ? discover_text::kClearBusy : QString()},
          {"fieldReason", busy() ? discover_text::kFieldBusy : QString()}};
}

QStringList DesktopDiscoverPageModel::suggestions() const {
  // Either source is enough: the flag fixed at attach(), or the setup as it stands now. The host
  // is tested first because both arguments read it.
  return host_ ? discoverSuggestions(host_->setup(), productFirst_ || productFirstSetup(*host_)) : QStringList();
}

QString DesktopDiscoverPageModel::sort() const { return host_ ? host_->setup().discoverSort : QString(); }

QVariantList DesktopDiscoverPageModel::cards() const {
  QVariantList cards;
  if (!host_) return cards;
  const CreationSetup& s = host_->setup();
  // Counts every result, so a card's index is also its place in discoverResults, which overview()
  // and select() rely on. If a result were ever left out of the cards, it would still have to be
  // counted.
  std::size_t position = 0;
  for (const Json& result : s.discoverResults) {
    const DiscoverCardTexts t = discoverCardTexts(result);
    // The position goes into the key as well as the result. A missing rating becomes an empty
    // string, so QML always finds a string there.
    cards << QVariantMap{{"key", discoverCardKey(result, position)},
                         {"index", int(position)},
                         {"price", t.price},
                         {"title", t.title},
                         {"seller", t.seller},
                         {"rating", t.rating.value_or(QString())},
                         {"thumbnail", thumbnailOf(result)},
                         {"selected", discoverSelected(s.discoverSelection, result)}};
    ++position;
  }
  return cards;
}

QString DesktopDiscoverPageModel::countLine() const {
  return host_ ? discoverCountLine(host_->setup().discoverResults.size()) : QString();
}
bool DesktopDiscoverPageModel::loadMore() const { return discovery_ && discovery_->showLoadMore(); }
QString DesktopDiscoverPageModel::controlReason() const { return host_ ? host_->controlReason() : QString(); }
// A selection counts only when it is a JSON object, so a null one means that nothing is selected.
// selectionTitle() depends on this test before it reads the selection.
bool DesktopDiscoverPageModel::hasSelection() const { return host_ && host_->setup().discoverSelection.is_object(); }
QString DesktopDiscoverPageModel::selectionTitle() const {
  return hasSelection() ? korvel::islandTitle(host_->setup().discoverSelection) : QString();
}

int DesktopDiscoverPageModel::columns(double width, double textScale) const { return discoverColumns(width, textScale); }
bool DesktopDiscoverPageModel::panelWide(double width, double textScale) const {
  return discoverPanelWide(width, textScale);
}
bool DesktopDiscoverPageModel::islandInRow(double width, double textScale) const {
  // The korvel:: is needed: the plain name would find this method first, which takes the same
  // arguments, and it would call itself without end.
  return korvel::islandInRow(width, textScale);
}

QVariantMap DesktopDiscoverPageModel::overview(int index) const {
  // QML may still hold an index from a longer list. With 3 results, 0 to 2 are accepted, while -1
  // and 3 give an empty map.
  if (!host_ || index < 0 || std::size_t(index) >= host_->setup().discoverResults.size()) return {};
  const Json& result = host_->setup().discoverResults[std::size_t(index)];
  QVariantList rows;
  for (const auto& [label, value] : CatalogProductCard::rows(result)) rows << QVariantMap{{"label", label}, {"value", value}};
  return {{"title", CatalogProductCard::title(result)}, {"rows", rows}, {"canChoose", !busy()}};
}

void DesktopDiscoverPageModel::setRoute(const QString& route) {
  discovery_->changeRoute(route);
  Q_EMIT changed();
}
void DesktopDiscoverPageModel::setText(const QString& text) {
  discovery_->changeText(text);
  Q_EMIT changed();
}
void DesktopDiscoverPageModel::submit() {
  // Text of spaces alone counts as empty. Without a host the text is empty too, so the call below
  // is not reached.
  if (busy() || searchText().trimmed().isEmpty()) return;
  discovery_->discover();
}
void DesktopDiscoverPageModel::chooseSort(const QString& sort) {
  discovery_->chooseSort(sort);
  Q_EMIT changed();
}
void DesktopDiscoverPageModel::select(int index) {
  if (index < 0 || std::size_t(index) >= host_->setup().discoverResults.size()) return;
  // Hands over the result itself rather than its index; cards() later finds the selected card by
  // comparing each result with the stored selection.
  discovery_->select(host_->setup().discoverResults[std::size_t(index)]);
  Q_EMIT changed();
}
// This action and the ones after it emit nothing here, so the page shows their effect only once
// refresh() is called.
void DesktopDiscoverPageModel::more() { discovery_->discover(true); }
void DesktopDiscoverPageModel::demo() { discovery_->demo(); }
void DesktopDiscoverPageModel::suggest(const QString& suggestion) { discovery_->pickSuggestion(suggestion); }
void DesktopDiscoverPageModel::remembered(const QString& value) { discovery_->pickRemembered(value); }
void DesktopDiscoverPageModel::configure() {
  if (!busy()) product_->configureSelection();
}

void ProductPageView::attach(CreationHost* host, CreationProduct* product) {
  host_ = host;
  product_ = product;
  Q_EMIT changed();
}

QVariantMap ProductPageView::page() const {
  if (!host_) return {};
  // The whole page is worked out in one call, so its values all describe the same moment. QML gets
  // them as one map, and any change replaces that map as a whole.
  const ProductPageModel m = productPageModel(host_->setup(), host_->home(), host_->controlReason());
  QVariantList choices;
  // The two lists run in parallel: name i belongs to id i, so there must be at least as many names
  // as ids.
  for (qsizetype i = 0; i < m.choiceIds.size(); ++i) choices << QVariantMap{{"id", m.choiceIds[i]}, {"name", m.choiceNames[i]}};
  return {{"demo", m.demo},
          {"title", m.title},
          {"byline", m.byline},
          {"mainPhoto", m.mainPhoto},
          {"references", m.references},
          {"hasChoices", m.hasChoices},
          {"choices", choices},
          {"variant", m.variant.value_or(QString())},
          {"variantKey", m.variantKey},
          {"variantEnabled", m.variantEnabled},
          {"variantFilled", m.variantFilled},
          {"variantHelp", m.variantHelp},
          {"variantReason", m.variantReason},
          {"includedName", m.includedName},
          {"referencesLine", m.referencesLine},
          {"anchorNote", m.anchorNote},
          {"reviewReferences", m.reviewReferences},
          {"copyLink", m.copyLink},
          {"browseShop", m.browseShop},
          {"productId", m.productId}};
}

bool ProductPageView::busy() const { return host_ && host_->home().busy; }
QString ProductPageView::controlReason() const { return host_ ? host_->controlReason() : QString(); }
void ProductPageView::changeVariant(const QString& id) {
  // The signal after this call makes page() be built again, so the picker shows the variant that
  // the setup now holds, whether or not the requested one was taken.
  product_->changeVariant(id);
  Q_EMIT changed();
}
void ProductPageView::copySourceLink() { product_->copySourceLink(); }
void ProductPageView::browseShop() { product_->browseShop(); }

void SharedProductImportView::setState(std::shared_ptr<SharedProductImportState> state) {
  state_ = std::move(state);
  // The state is shared and can outlive this view, so the callback holds a QPointer, which turns
  // null when the view is destroyed, and not a bare this.
  QPointer<SharedProductImportView> self(this);
  // A state has one callback, so giving it to a second view takes it from the first. A state
  // replaced here keeps its callback, but its signals only make QML read the new state again.
  if (state_)
    state_->changed = [self] {
      if (self) Q_EMIT self->changed();
    };
  Q_EMIT changed();
}

void SharedProductImportView::retry() {
  if (state_) state_->load();
}

}  // namespace korvel
