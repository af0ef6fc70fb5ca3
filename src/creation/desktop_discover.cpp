/*
 * Runs the product search behind three routes (free search, store and single product link) and
 * works out the texts, card keys and layout around it. The search state lives in the host's setup:
 * text, route, sort, results, page or cursor, selection, and a signature of the search that
 * produced the results. Editing any input clears the selection and the offer of more pages, and
 * run compares signatures to decide between adding a page and starting again. A reply is checked
 * in full before it changes the results. The demo product skips the search and goes straight to
 * the product stage.
 */
#include "creation/desktop_discover.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "creation/creation_draft.h"
#include "creation/creation_workflow.h"
#include "creation/product_choices.h"
#include "creation/product_detail.h"
#include "creation/scene_table.h"

#include <cmath>

namespace korvel {

namespace {

bool blank(const QString& text) { return text.trimmed().isEmpty(); }

QString signatureOf(const QString& route, const QString& query, const QString& sort) {
  // Encoded as a JSON array so that the borders between the parts stay visible: "ab" with "c" and
  // "a" with "bc" would be the same text if simply joined.
  return qtext(orderedJsonText(Json::array({utf8(route), utf8(query), utf8(sort)})));
}

// A reply's products as maps; a list that is not one of maps is refused.
std::vector<Json> replyProducts(const Json& reply) {
  // A missing or null list counts as no products. One entry that is not an object refuses the
  // whole reply, so no partial page is ever shown.
  const Json& products = field(reply, "products");
  std::vector<Json> list;
  if (products.is_null()) return list;
  if (!products.is_array()) throw ApiException(utf8(discover_text::kBadProducts));
  for (const Json& entry : products) {
    if (!entry.is_object()) throw ApiException(utf8(discover_text::kBadProducts));
    list.push_back(entry);
  }
  return list;
}

}  // namespace

int discoverColumns(double w, double s) {
  // The first match wins, so the order matters. A w of 1200 gives 4 columns at s 1.0, 2 at 1.5 and
  // 1 at 2.0; a w of 900 at s 1.0 gives 3.
  if (w < 540) return 1;
  if (s > 1.8) return 1;
  if (w < 850 || s > 1.3) return 2;
  if (w >= 1150) return 4;
  return 3;
}

QString searchHistoryField(const QString& route) {
  if (route == discover_text::kStore) return QStringLiteral("store_link");
  if (route == discover_text::kProductLink) return QStringLiteral("product_link");
  // Any other route counts as a free search, the same fallback that run uses when it picks the
  // path.
  return QStringLiteral("product_search");
}

QStringList discoverSuggestions(const CreationSetup& setup, bool productFirst) {
  // The fixed suggestions serve product-first setups where no scene is chosen yet; otherwise they
  // follow the scene.
  if (!productFirst || setup.sceneChosen) return sceneSuggestions(setup.scene);
  return {QStringLiteral("TikTok Shop finds"), QStringLiteral("Everyday essentials"),
          QStringLiteral("Useful home finds")};
}

QString discoverCountLine(std::size_t count) {
  return QString::number(qulonglong(count)) + QStringLiteral(" products · Select one to configure");
}

DiscoverPanelTexts discoverPanelTexts(const QString& route, const QString& text, bool busy) {
  DiscoverPanelTexts t;
  const bool link = route == discover_text::kProductLink;
  const bool store = route == discover_text::kStore;
  t.hint = link    ? QStringLiteral("Paste a TikTok Shop product URL")
           : store ? QStringLiteral("https://www.tiktok.com/shop/store/…")
                   : QStringLiteral("Search products…");
  t.leadingIcon = link || store ? QStringLiteral("link") : QStringLiteral("search");
  t.submitLabel = busy    ? discover_text::kFinding
                  : link  ? QStringLiteral("Load product")
                  : store ? QStringLiteral("Browse shop")
                          : QStringLiteral("Find products");
  t.submitIcon = link ? QStringLiteral("forward") : QStringLiteral("search");
  t.submitEnabled = !busy && !blank(text);
  // Busy is tested first, so a blank field during a search shows the busy reason. The reason stays
  // empty when the button is enabled, and text of spaces alone counts as blank.
  if (busy) {
    t.submitReason = discover_text::kSubmitBusy;
  } else if (blank(text)) {
    t.submitReason = link    ? QStringLiteral("Paste a TikTok Shop product URL first.")
                     : store ? QStringLiteral("Paste a TikTok Shop store URL first.")
                             : QStringLiteral("Enter a product search first.");
  }
  return t;
}

bool discoverPanelWide(double width, double textScale) { return width >= 620 && textScale <= 1.4; }

// Takes the id, then the url, then the position. An id of 42 gives product-result-42; a result
// with neither at position 3 gives product-result-3, which holds only while the order stays the
// same.
QString discoverCardKey(const Json& result, std::size_t position) {
  const Json& id = field(result, "id");
  if (!id.is_null()) return QStringLiteral("product-result-") + qtext(textForm(id));
  const Json& url = field(result, "url");
  if (!url.is_null()) return QStringLiteral("product-result-") + qtext(textForm(url));
  return QStringLiteral("product-result-") + QString::number(qulonglong(position));
}

bool discoverSelected(const Json& selection, const Json& result) {
  if (!selection.is_object()) return false;
  // Both fields must match, so two results that share an id but have different urls are not both
  // marked.
  return korvelJsonValuesEqual(field(selection, "id"), field(result, "id")) &&
         korvelJsonValuesEqual(field(selection, "url"), field(result, "url"));
}

bool CreationDiscovery::showLoadMore() const {
  const CreationSetup& s = host_->setup();
  // A product link loads one product, so there is no next page even if the flag is set.
  return s.discoverHasMore && s.route != discover_text::kProductLink;
}

void CreationDiscovery::changeRoute(const QString& route) {
  // Picking the current route again does nothing, which keeps its results and text on screen.
  if (host_->home().busy || route == host_->setup().route) return;
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    s.route = route;
    s.discoverResults = Json::array();
    s.searchText.clear();
    s.discoverHasMore = false;
    s.discoverSelection = Json();
  });
}

void CreationDiscovery::changeText(const QString& text) {
  // Runs while busy too, so typing is not blocked by a search. The old results stay visible, but
  // cannot be continued or stay selected once the text no longer matches them.
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    s.searchText = text;
    s.discoverHasMore = false;
    s.discoverSelection = Json();
  });
}

void CreationDiscovery::chooseSort(const QString& sort) {
  if (host_->home().busy) return;
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    s.discoverSort = sort;
    s.discoverHasMore = false;
    s.discoverResults = Json::array();
    s.discoverSelection = Json();
  });
}

void CreationDiscovery::select(const Json& result) {
  if (host_->home().busy) return;
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) { s.discoverSelection = result; });
}

Task<> CreationDiscovery::pickRemembered(QString value) {
  // Tested before the text is replaced, so a pick during a running search leaves the field
  // untouched.
  if (host_->home().busy) co_return;
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    s.searchText = value;
    s.discoverHasMore = false;
    s.discoverSelection = Json();
  });
  auto searching = discover();
  co_await std::move(searching);
}

Task<> CreationDiscovery::pickSuggestion(QString suggestion) {
  if (host_->home().busy) co_return;
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    s.searchText = suggestion;
    s.discoverSelection = Json();
  });
  auto searching = discover();
  co_await std::move(searching);
}

Task<> CreationDiscovery::discover(bool next) {
  auto self = this;
  auto alive = alive_;
  // run gets the object and its alive flag as arguments and so does not depend on the lambda or on
  // this object after a wait.
  auto body = [self, alive, next]() { return run(self, alive, next); };
  auto acting = host_->action(discover_text::kSearching, body);
  co_await std::move(acting);
}

Task<> CreationDiscovery::run(CreationDiscovery* self, std::shared_ptr<bool> alive, bool next) {
  CreationHost* host = self->host_;
  const CreationSetup& s = host->setup();
  // s refers to the live setup, which can change during the request. The text, route and signature
  // are copied now so that the reply is filed under the search that was really sent.
  const QString q = s.searchText.trimmed();
  if (q.isEmpty()) throw ApiException(utf8(discover_text::kBlank));
  const QString route = s.route;
  const QString historyField = searchHistoryField(route);
  const QString signature = signatureOf(route, q, s.discoverSort);
  // Asking for more counts only if nothing in the search changed. If page 2 of "lamp" is shown and
  // the text is now "desk", the request starts at page 1 and replaces the list. A continued search
  // also keeps the selection.
  const bool continuing = next && s.discoverSignature == signature;
  if (!continuing) host->changeState([](CreationSetup& st, CreationHomeFields&) { st.discoverSelection = Json(); });
  host->releaseFocus();

  if (route == discover_text::kProductLink) {
    auto loading = self->product_->detail(q);
    co_await std::move(loading);
    if (!*alive) co_return;
    // Reached only if the detail load did not throw, so a link that failed this way is not
    // remembered.
    host->rememberInput(historyField, q);
    co_return;
  }
  CreationQuery query;
  std::string path;
  if (route == discover_text::kStore) {
    path = "/products/store";
    // The store is paged by the cursor from the last reply, empty for a first page. The free
    // search is paged by number: with discoverPage at 2, continuing asks for page 3.
    query = {{"url", utf8(q)}, {"cursor", continuing ? utf8(s.discoverCursor) : std::string()},
             {"sort", utf8(s.discoverSort)}};
  } else {
    path = "/products/search";
    query = {{"query", utf8(q)}, {"page", std::to_string(continuing ? s.discoverPage + 1 : 1)}};
  }
  auto getting = host->getWith(path, query);
  const Json reply = co_await std::move(getting);
  if (!*alive || !host->mounted()) co_return;
  // The products and the cursor are checked before the state changes, so a malformed reply throws
  // and leaves the results, page and signature as they were.
  const std::vector<Json> products = replyProducts(reply);
  const Json& cursor = field(reply, "cursor");
  if (!cursor.is_null() && !cursor.is_string()) throw ApiException(utf8(discover_text::kBadCursor));
  host->changeState([&](CreationSetup& st, CreationHomeFields& h) {
    // Stored only with an accepted reply. After a failed search the old signature stays, so the
    // next request for the new text does not pass for a continuation.
    st.discoverSignature = signature;
    if (continuing) {
      ++st.discoverPage;
    } else {
      st.discoverResults = Json::array();
      st.discoverPage = 1;
    }
    std::vector<Json> seen;
    // Seeded with the ids already listed, so repeats are dropped across pages as well as within
    // one: 1, 2 followed by a reply of 2, 3, 3 gives 1, 2, 3.
    for (const Json& kept : st.discoverResults) seen.push_back(field(kept, "id"));
    for (const Json& product : products) {
      const Json& id = field(product, "id");
      bool repeated = false;
      for (const Json& other : seen) repeated = repeated || korvelJsonValuesEqual(other, id);
      if (repeated) continue;
      seen.push_back(id);
      st.discoverResults.push_back(product);
    }
    // Only a literal true offers another page; a missing value or the text "true" does not.
    st.discoverHasMore = field(reply, "has_more") == Json(true);
    st.discoverCursor = cursor.is_string() ? qtext(cursor.get<std::string>()) : QString();
    h.connected = true;
  });
  host->rememberInput(historyField, q);
  // Looks at the whole list, not at this reply, so a further page that adds nothing is not
  // reported as an empty search.
  if (host->setup().discoverResults.empty()) host->notice(discover_text::kNothingFound);
  // A back end whose results stand in for the search (the demo's samples) says so.
  else if (const std::string said = text(reply, "notice"); !said.empty()) host->notice(qtext(said));
}

Task<> CreationDiscovery::demo() {
  auto self = this;
  auto alive = alive_;
  auto body = [self, alive]() { return loadDemo(self, alive); };
  auto acting = host_->action(discover_text::kLoadingDemo, body);
  co_await std::move(acting);
}

Task<> CreationDiscovery::loadDemo(CreationDiscovery* self, std::shared_ptr<bool> alive) {
  CreationHost* host = self->host_;
  auto getting = host->get("/products/demo");
  const Json reply = co_await std::move(getting);
  if (!*alive) co_return;
  if (!reply.is_object()) throw ApiException(utf8(discover_text::kBadDemo));
  if (!host->mounted()) co_return;
  const Json product = obj(reply);
  // May give none, in which case the variant is cleared below and the choice is left open.
  const auto automatic = automaticVariant(product);
  const QString freshId = host->newId();
  host->changeState([&](CreationSetup& s, CreationHomeFields& h) {
    s.product = product;
    s.stage = kProductStage;
    s.variant = automatic ? std::optional<QString>(qtext(*automatic)) : std::nullopt;
    // Everything tied to the previous product is reset together with it, and the new create id
    // keeps this creation apart from the one before.
    s.supportingViews = Json::array();
    s.autoReferenceViews = true;
    s.confirmed = false;
    s.createId = freshId;
    h.connected = true;
  });
  // The same condition under which draftSnapshot may write the workflow part. Without that part a
  // draft does not hold the product, so saving here would record nothing new.
  if (host->productFirstLayout() || host->setup().workflowDraftKept) self->draft_->saveDraft();
}

}  // namespace korvel
