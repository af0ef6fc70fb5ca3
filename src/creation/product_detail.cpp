#include "creation/product_detail.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/text_units.h"
#include "creation/creation_draft.h"
#include "creation/desktop_discover.h"
#include "creation/product_choices.h"

#include <cmath>

namespace korvel {

namespace {

constexpr int kMaxDecodeWidth = 1080;

QString nonEmptyText(const Json& record, const char* key) {
  const Json& value = field(record, key);
  return value.is_string() ? qtext(value.get<std::string>()) : QString();
}

}  // namespace

int photoDecodeWidth(double width, double pixelRatio) {
  if (!std::isfinite(width) || width <= 0) return kMaxDecodeWidth;
  const double ratio = std::isfinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1.0;
  const double wanted = std::ceil(width * ratio);
  if (!std::isfinite(wanted) || wanted >= kMaxDecodeWidth) return kMaxDecodeWidth;
  return std::max(1, int(wanted));
}

ProductPageModel productPageModel(const CreationSetup& s, const CreationHomeFields& home, const QString& controlReason) {
  ProductPageModel m;
  const Json& product = s.product;
  m.productId = qtext(textForm(field(product, "id")));
  m.demo = field(product, "demo") == Json(true);
  m.title = nonEmptyText(product, "title");
  QStringList byline;
  for (const char* key : {"seller", "price"}) {
    const QString value = nonEmptyText(product, key);
    if (!value.isEmpty()) byline << value;
  }
  m.byline = byline.join(QStringLiteral("  ·  "));
  for (const Json& reference : arr(field(product, "references"))) m.references << qtext(textForm(reference));

  const std::vector<Json> choices = productChoices(product);
  const Json* chosen = nullptr;
  for (const Json& choice : choices) {
    m.choiceIds << qtext(choice["id"].get<std::string>());
    m.choiceNames << qtext(textForm(choice["name"]));
    if (!chosen && s.variant && choice["id"].get<std::string>() == utf8(*s.variant)) chosen = &choice;
  }
  const bool chosenHasImage = chosen && chosen->contains("image") && !(*chosen)["image"].is_null();
  if (chosenHasImage) {
    const Json& image = (*chosen)["image"];
    m.mainPhoto = image.is_string() ? qtext(trimText(image.get<std::string>())) : QString();
  } else if (!m.references.isEmpty()) {
    m.mainPhoto = m.references.front();
  }
  m.hasChoices = !choices.empty();
  m.variant = s.variant;
  m.variantKey = QStringLiteral("variant-%1-%2").arg(m.productId, s.variant.value_or(QStringLiteral("null")));
  const bool one = choices.size() == 1;
  m.variantFilled = one;
  m.variantEnabled = !one && !home.busy;
  m.variantHelp = one ? detail_text::kOnlyOne : home.busy ? home.busyLabel : detail_text::kChooseExact;
  m.variantReason = one ? detail_text::kOnlyOneReason : controlReason;

  const QString name = chosen ? qtext(textForm((*chosen)["name"])) : QString();
  m.includedName = name.isEmpty() ? detail_text::kAsPictured : name;
  m.referencesLine = QString::number(m.references.size()) + detail_text::kReferencesTail;
  m.anchorNote = chosenHasImage;
  m.reviewReferences = !m.demo;
  m.copyLink = !nonEmptyText(product, "url").isEmpty();
  m.browseShop = !nonEmptyText(product, "store_url").isEmpty();
  return m;
}

void CreationProduct::saveWhenKept() {
  if (host_->productFirstLayout() || host_->setup().workflowDraftKept) draft_->saveDraft();
}

Task<> CreationProduct::detail(QString link) {
  auto running = load(this, alive_, std::move(link));
  co_await std::move(running);
}

Task<> CreationProduct::load(CreationProduct* self, std::shared_ptr<bool> alive, QString link) {
  if (link.isEmpty()) throw ApiException(utf8(detail_text::kNoLink));
  auto getting = self->host_->getWith("/products/detail", {{"url", utf8(link)}});
  const Json reply = co_await std::move(getting);
  if (!*alive) co_return;
  if (!reply.is_object()) throw ApiException(utf8(detail_text::kBadDetail));
  if (!self->host_->mounted()) co_return;
  Json product = obj(reply);
  // A back end that answers with a stand-in product (the demo's first sample) says so beside it.
  const std::string notice = text(product, "notice");
  product.erase("notice");
  const auto automatic = automaticVariant(product);
  const QString freshId = self->host_->newId();
  self->host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    s.product = product;
    s.stage = kProductStage;
    s.variant = automatic ? std::optional<QString>(qtext(*automatic)) : std::nullopt;
    s.supportingViews = Json::array();
    s.autoReferenceViews = true;
    s.confirmed = false;
    s.createId = freshId;
  });
  self->saveWhenKept();
  if (!notice.empty()) self->host_->notice(qtext(notice));
}

Task<> CreationProduct::configureSelection() {
  const Json& url = field(host_->setup().discoverSelection, "url");
  const QString link = url.is_string() ? qtext(url.get<std::string>()) : QString();
  auto self = this;
  auto body = [self, link]() { return self->detail(link); };
  auto acting = host_->action(detail_text::kLoadingProduct, body);
  co_await std::move(acting);
}

void CreationProduct::changeVariant(const QString& id) {
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    s.variant = id;
    s.supportingViews = Json::array();
    s.autoReferenceViews = true;
    s.confirmed = false;
  });
  saveWhenKept();
}

void CreationProduct::copySourceLink() {
  const QString url = nonEmptyText(host_->setup().product, "url");
  if (url.isEmpty()) return;
  host_->copyText(url);
  host_->linkNotice(detail_text::kCopied, detail_text::kReadyToPaste);
}

Task<> CreationProduct::browseShop() {
  if (host_->home().busy) co_return;
  const QString store = nonEmptyText(host_->setup().product, "store_url");
  if (store.isEmpty()) co_return;
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    s.route = discover_text::kStore;
    s.searchText = store;
    s.stage = kSearchStage;
    s.discoverResults = Json::array();
  });
  auto searching = discovery_->discover();
  co_await std::move(searching);
}

}  // namespace korvel
