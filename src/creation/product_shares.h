#pragma once
// Shared TikTok Shop product links: picking the product link out of shared text, its identity,
// following short share links to the product page, the share inbox, the import dialog's state
// and the flow that opens a pending share as a fresh creation setup.

#include "base/clock.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/named_channel.h"
#include "base/task.h"
#include "creation/creation_host.h"
#include "device_backend/product_records.h"

#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

namespace korvel {

class CreationStarts;

namespace share_text {
inline const QString kTooLong = QStringLiteral("This shared link is too long. Share just the product link.");
inline const QString kNoProductLink =
    QStringLiteral("Share a TikTok Shop product link from its product page, rather than a video or profile.");
inline const QString kTooManyRedirects = QStringLiteral(
    "TikTok\u2019s share link has too many redirects. Share the link again from the product page.");
inline const QString kKeepsRedirecting =
    QStringLiteral("TikTok\u2019s share link keeps redirecting. Share the link again from the product page.");
inline const QString kLeavesTikTok =
    QStringLiteral("This share link leaves TikTok. Share the original TikTok Shop product link.");
inline const QString kVideoOrProfile =
    QStringLiteral("This link opens a TikTok video or profile. Share from the product listing instead.");
inline const QString kTimedOut = QStringLiteral("TikTok link lookup timed out.");
inline const QString kCouldNotOpen =
    QStringLiteral("Could not open this TikTok product. Check your connection and try again.");
inline const QString kConnectionChanged =
    QStringLiteral("Your connection changed. Close this panel and share the product again.");
inline const QString kIncomplete =
    QStringLiteral("The product listing was incomplete. Try opening the shared link again.");
inline const QString kReceived = QStringLiteral("Product link received. Finish or close this panel to open it.");
inline const QString kAlreadyOpen = QStringLiteral("This product is already open. Choose its variant below.");
inline const QString kReplaceTitle = QStringLiteral("Open the shared product?");
inline const QString kReplaceText = QStringLiteral(
    "This replaces your unfinished slideshow setup. Your saved slideshows and any photos processing on another "
    "device are kept.");
inline const QString kKeepSetup = QStringLiteral("Keep current setup");
inline const QString kOpenProduct = QStringLiteral("Open product");
inline const QString kOpening = QStringLiteral("Opening shared TikTok product…");
inline const QString kWorkspaceChanged =
    QStringLiteral("Your workspace changed. The shared product is kept for reopening.");
inline const QString kChooseVariant = QStringLiteral("Product loaded. Choose the variant you want.");
inline const QString kOnlyVariant = QStringLiteral("Product loaded. Its only variant is selected automatically.");
inline const QString kReviewListing = QStringLiteral("Product loaded. Review the listing details.");
inline const QString kImportTitle = QStringLiteral("Opening TikTok product");
inline const QString kImportFailedTitle = QStringLiteral("Couldn\u2019t open this product");
inline const QString kImportLoading = QStringLiteral("Loading the listing and its variants…");
}  // namespace share_text

inline constexpr qsizetype kSharedTextLimit = 16'384;  // UTF-16 units
inline constexpr int kShareRedirectRequests = 6;
inline constexpr std::chrono::seconds kShareLookupDeadline{15};
inline constexpr std::size_t kHandledShareLimit = 64;

// ---- Link rules (pure; the batch composer reads pasted links with them too) ----

// https, the web domain or a subdomain of it, no user information, no port or 443, and no white
// space or control character in `written` (the link as it stood in the text).
bool trustedTikTokUri(const QUrl& url, const QString& written, const ProductHosts& hosts = ProductHosts::compiled());
bool trustedTikTokUri(const QUrl& url, const ProductHosts& hosts = ProductHosts::compiled());
// On the lower-cased path: "/pdp/" anywhere, or a start of "/view/product/".
bool productPath(const QString& lowerPath);
// One of the share service's hosts, or a path (as written) starting "/t/" or "/d/".
bool shortLink(const QUrl& url, const ProductHosts& hosts = ProductHosts::compiled());

// The product link of a shared text without its fragment (the first product page, else the first
// short link); ApiException with share_text::kTooLong or kNoProductLink.
QString sharedTikTokProductUrl(const QString& text, const ProductHosts& hosts = ProductHosts::compiled());
// The product id of that link's path (ten or more digits), else the link without fragment and
// with an empty query.
QString sharedTikTokProductIdentity(const QString& text, const ProductHosts& hosts = ProductHosts::compiled());

// ---- Following short links ----

// The lookup's deadline passed; not an ApiException, so the dialog shows its general text.
class ShareLookupTimeout : public std::runtime_error {
 public:
  ShareLookupTimeout() : std::runtime_error(share_text::kTimedOut.toStdString()) {}
};

struct ShareResolverOptions {
  ProductHosts hosts = ProductHosts::compiled();
  // The client of the lookup: the platform's roots; tests name a test authority and connect-to.
  HttpClientOptions client;
  Clock* clock = nullptr;  // the app clock when none
};

// The product page of the link in `text`: a product link comes back as it is; a short link is
// followed, without reading any body, for at most six requests within 15 seconds.
Task<QString> resolveSharedTikTokUrl(QString text, ShareResolverOptions options = {});

// ---- The inbox ----

struct SharedProductLink {
  QString identifier;
  QString text;
};

// Where shared items come from (the inbox, or a test's fake).
class ProductShareSource {
 public:
  virtual ~ProductShareSource() = default;
  virtual void start() = 0;
  virtual Task<std::optional<SharedProductLink>> peek() = 0;
  virtual void acknowledge(QString identifier) = 0;
  virtual void dispose() = 0;
};

// The inbox on the channel "korvel/product_shares". A side without a handler yields no item and
// no error.
class ProductShareInbox final : public ProductShareSource {
 public:
  explicit ProductShareInbox(ChannelMessenger* messenger);
  void start() override;
  Task<std::optional<SharedProductLink>> peek() override;
  void acknowledge(QString identifier) override;
  void dispose() override;

 private:
  static Task<> call(MethodChannel channel, QString method, QVariant arguments);
  MethodChannel channel_;
  std::optional<SharedProductLink> pending_;
  std::shared_ptr<bool> disposed_ = std::make_shared<bool>(false);
};

// ---- The import dialog's state ----

using SharedProductLoader = std::function<Task<Json>(QString url)>;

// Loading, failed, or closed with a product. The view shows `title()`, a progress line while
// loading, else `error`, and "Try again" unless loading.
class SharedProductImportState {
 public:
  SharedProductImportState(QString url, SharedProductLoader loader) : url_(std::move(url)), loader_(std::move(loader)) {}
  ~SharedProductImportState() { *alive_ = false; }

  bool loading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  QString title() const { return error_ ? share_text::kImportFailedTitle : share_text::kImportTitle; }
  QString message() const { return loading_ ? share_text::kImportLoading : error_.value_or(QString()); }
  bool canRetry() const { return !loading_; }
  const QString& url() const { return url_; }

  // Runs the loader (ignored while loading); a usable listing closes the dialog with it.
  Task<> load();
  // "Close": the dialog ends with no product.
  void close();
  bool closed() const { return result_.isCompleted(); }
  // The dialog's answer: the loader's whole reply, or none when closed.
  Task<std::optional<Json>> result() const { return result_.wait(); }
  std::function<void()> changed;

 private:
  static Task<> run(SharedProductImportState* self, std::shared_ptr<bool> alive);
  QString url_;
  SharedProductLoader loader_;
  bool loading_ = false;
  std::optional<QString> error_;
  Completer<std::optional<Json>> result_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- Opening pending shares ----

// What the opening flow reaches of the shell beyond the creation host.
class ProductSharePlace {
 public:
  virtual ~ProductSharePlace() = default;
  virtual bool foreground() const = 0;
  virtual bool exporting() const = 0;
  // No page, dialog or sheet lies above the home.
  virtual bool homeOnTop() const = 0;
  // Asks the navigation to close the pages above the home; none counts as false.
  virtual Task<std::optional<bool>> closePages() = 0;
  virtual QString currentPageKey() const = 0;
  virtual Task<> nextTurn() = 0;
  // Shows the import dialog (not dismissible by tapping outside) until it closes.
  virtual Task<std::optional<Json>> showSharedProductImport(QString url, SharedProductLoader loader) = 0;
};

class ProductShares {
 public:
  ProductShares() = default;
  ~ProductShares() { *alive_ = false; }
  ProductShares(const ProductShares&) = delete;
  ProductShares& operator=(const ProductShares&) = delete;
  void attach(CreationHost* host, CreationStarts* starts, ProductShareSource* inbox, ProductSharePlace* place,
              ShareResolverOptions resolver = {}) {
    host_ = host;
    starts_ = starts;
    inbox_ = inbox;
    place_ = place;
    resolver_ = std::move(resolver);
  }

  Task<> openPendingProductShare();
  Task<> openSharedProduct(SharedProductLink item);
  void finishProductShare(const QString& identifier);

  bool opening() const { return opening_; }
  const std::deque<QString>& handled() const { return handled_; }

 private:
  static Task<> openPending(ProductShares* self, std::shared_ptr<bool> alive);
  static Task<> import(ProductShares* self, std::shared_ptr<bool> alive, SharedProductLink item, QString link,
                       QString workspace, QString page);
  static Task<Json> load(ProductShares* self, std::shared_ptr<bool> alive, QString workspace, QString link);
  bool alreadyOpen(const QString& identity) const;

  CreationHost* host_ = nullptr;
  CreationStarts* starts_ = nullptr;
  ProductShareSource* inbox_ = nullptr;
  ProductSharePlace* place_ = nullptr;
  ShareResolverOptions resolver_;
  bool opening_ = false;
  std::deque<QString> handled_;
  std::optional<QString> noticed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
