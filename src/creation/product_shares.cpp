#include "creation/product_shares.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/completer.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "creation/creation_starts.h"
#include "creation/creation_workflow.h"
#include "creation/product_choices.h"

#include <QVariantMap>

namespace korvel {

namespace {

const QString kChannelName = QStringLiteral("korvel/product_shares");

bool hostOnDomain(const QString& host, const std::string& domain) {
  const QString d = qtext(domain).toLower();
  return !d.isEmpty() && (host == d || host.endsWith(QLatin1Char('.') + d));
}

bool plainWritten(const QString& written) {
  for (const QChar c : written)
    if (c.unicode() < 32 || c.isSpace()) return false;
  return true;
}

// A candidate as it stood in the text, its trailing punctuation removed, and its parse.
struct Candidate {
  QString text;
  QUrl url;
};

QString withoutFragment(const QString& link) {
  const qsizetype hash = link.indexOf(QLatin1Char('#'));
  return hash < 0 ? link : link.left(hash);
}

// The authority as written can hold the web domain at all: a cheap test that lets most
// candidates of a long text go without parsing them. An authority with an escape is parsed.
bool mayBeOnDomain(const QString& candidate, const QString& domain) {
  const qsizetype start = 8;  // after "https://"
  qsizetype end = start;
  while (end < candidate.size()) {
    const QChar c = candidate.at(end);
    if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) break;
    ++end;
  }
  const QStringView authority = QStringView(candidate).mid(start, end - start);
  return authority.contains(QLatin1Char('%')) || authority.contains(domain, Qt::CaseInsensitive);
}

Candidate pickLink(const QString& text, const ProductHosts& hosts) {
  if (text.size() > kSharedTextLimit) throw ApiException(utf8(share_text::kTooLong));
  static const KorvelRegex& candidates =
      korvelPattern<R"(https://[^\s<>"\u201C\u201D]*)", RegexFlag::CaseInsensitive>();
  static const KorvelRegex& trailing = korvelPattern<R"([.,!;:)\]}\u3002]+$)">();
  std::optional<Candidate> firstShort;
  const QString domain = qtext(hosts.webDomain);
  for (const RegexMatch& match : candidates.allMatches(text)) {
    const QString found = match.qgroup(0);
    if (!mayBeOnDomain(found, domain)) continue;
    const QString written = trailing.replaceFirst(found, QString());
    const QUrl url(written, QUrl::StrictMode);
    if (!url.isValid() || !trustedTikTokUri(url, written, hosts)) continue;
    if (productPath(url.path().toLower())) return {written, url};
    if (!firstShort && shortLink(url, hosts)) firstShort = Candidate{written, url};
  }
  if (!firstShort) throw ApiException(utf8(share_text::kNoProductLink));
  return *firstShort;
}

// ---- One request of the lookup: its head, and no body ----

struct HeadFetch {
  Completer<void> done;
  std::shared_ptr<HttpTransfer> transfer;
  std::unique_ptr<Timer> timer;
  std::optional<HttpHead> head;
  std::exception_ptr error;
  bool timedOut = false;

  void stop() {
    if (transfer) transfer->abort();
    if (timer) timer->stop();
    done.complete();
  }
};

Task<HttpHead> fetchHead(std::shared_ptr<HttpClient> client, std::string url, Duration left, Clock* clock) {
  auto fetch = std::make_shared<HeadFetch>();
  std::weak_ptr<HeadFetch> weak = fetch;
  fetch->timer = clock->createTimer();
  fetch->timer->start(left, false, [weak] {
    if (auto f = weak.lock()) {
      f->timedOut = true;
      f->stop();
    }
  });
  HttpTransferEvents events;
  events.head = [weak](const HttpHead& head) {
    if (auto f = weak.lock()) {
      f->head = head;
      f->stop();  // the body is never read
    }
  };
  events.end = [weak](std::exception_ptr error) {
    if (auto f = weak.lock()) {
      f->error = error;
      f->stop();
    }
  };
  // No body byte is ever kept: the head aborts the transfer, and a limit of 0 stops any chunk.
  fetch->transfer = client->start(HttpRequest{"GET", std::move(url), {}, std::nullopt}, 0, std::move(events));
  auto waiting = fetch->done.wait();
  co_await std::move(waiting);
  if (fetch->timedOut) throw ShareLookupTimeout();
  if (fetch->head) {
    HttpHead head = *fetch->head;
    co_return head;
  }
  if (fetch->error) std::rethrow_exception(fetch->error);
  throw HttpError(HttpError::Kind::client, "The lookup ended without a reply");
}

bool redirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool trustedTikTokUri(const QUrl& url, const QString& written, const ProductHosts& hosts) {
  return trustedTikTokUri(url, hosts) && plainWritten(written);
}

bool trustedTikTokUri(const QUrl& url, const ProductHosts& hosts) {
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) return false;
  if (!hostOnDomain(url.host().toLower(), hosts.webDomain)) return false;
  if (!url.userInfo().isEmpty()) return false;
  if (url.port() != -1 && url.port() != 443) return false;
  return plainWritten(url.toString(QUrl::FullyEncoded));
}

bool productPath(const QString& lowerPath) {
  return lowerPath.contains(QLatin1String("/pdp/")) || lowerPath.startsWith(QLatin1String("/view/product/"));
}

bool shortLink(const QUrl& url, const ProductHosts& hosts) {
  const QString host = url.host().toLower();
  for (const auto& shortHost : hosts.shortLinkHosts)
    if (host == qtext(shortHost).toLower()) return true;
  const QString path = url.path(QUrl::FullyEncoded);
  return path.startsWith(QLatin1String("/t/")) || path.startsWith(QLatin1String("/d/"));
}

QString sharedTikTokProductUrl(const QString& text, const ProductHosts& hosts) {
  return withoutFragment(pickLink(text, hosts).text);
}

QString sharedTikTokProductIdentity(const QString& text, const ProductHosts& hosts) {
  const Candidate link = pickLink(text, hosts);
  static const KorvelRegex& identity = korvelPattern<R"(/(?:view/product/|pdp/(?:[^/]+/)?)([0-9]{10,})(?:/|$))">();
  if (auto match = identity.firstMatch(link.url.path(QUrl::FullyEncoded))) return match->qgroup(1);
  QString bare = withoutFragment(link.text);
  const qsizetype query = bare.indexOf(QLatin1Char('?'));
  if (query >= 0) bare = bare.left(query);
  return bare + QLatin1Char('?');
}

Task<QString> resolveSharedTikTokUrl(QString text, ShareResolverOptions options) {
  const Candidate picked = pickLink(text, options.hosts);
  const QString link = withoutFragment(picked.text);
  if (!shortLink(picked.url, options.hosts) || productPath(picked.url.path().toLower())) co_return link;

  Clock* clock = options.clock ? options.clock : &appClock();
  auto client = HttpClient::create(options.client);
  struct Closing {
    std::shared_ptr<HttpClient> client;
    ~Closing() { client->close(); }
  } closing{client};

  const Duration deadline = clock->monotonic() + std::chrono::duration_cast<Duration>(kShareLookupDeadline);
  std::set<QString> visited;
  int requests = 0;
  QUrl current(link, QUrl::StrictMode);
  for (;;) {
    if (requests >= kShareRedirectRequests) throw ApiException(utf8(share_text::kTooManyRedirects));
    const QString currentText = current.toString(QUrl::FullyEncoded);
    if (!visited.insert(currentText).second) throw ApiException(utf8(share_text::kKeepsRedirecting));
    const Duration left = deadline - clock->monotonic();
    if (left <= Duration::zero()) throw ShareLookupTimeout();
    auto fetching = fetchHead(client, utf8(currentText), left, clock);
    const HttpHead head = co_await std::move(fetching);
    const auto location = head.header("location");
    if (!redirectStatus(head.statusCode) || !location) co_return currentText;
    QUrl next = current.resolved(QUrl(qtext(*location)));
    if (!trustedTikTokUri(next, options.hosts)) throw ApiException(utf8(share_text::kLeavesTikTok));
    next = next.adjusted(QUrl::RemoveFragment);
    if (productPath(next.path().toLower())) co_return next.toString(QUrl::FullyEncoded);
    ++requests;
    if (!shortLink(next, options.hosts)) throw ApiException(utf8(share_text::kVideoOrProfile));
    current = next;
  }
}

// ---- The inbox ----

ProductShareInbox::ProductShareInbox(ChannelMessenger* messenger) : channel_(kChannelName, messenger) {}

Task<> ProductShareInbox::call(MethodChannel channel, QString method, QVariant arguments) {
  try {
    auto calling = channel.invokeMethod(method, arguments);
    co_await std::move(calling);
  } catch (const MissingChannelHandler&) {
  } catch (const ChannelError&) {
  }
}

void ProductShareInbox::start() {
  if (*disposed_) return;
  call(channel_, QStringLiteral("start"), {});
}

Task<std::optional<SharedProductLink>> ProductShareInbox::peek() {
  if (*disposed_) co_return std::nullopt;
  if (pending_) {
    auto held = pending_;
    co_return held;
  }
  auto disposed = disposed_;
  QVariant reply;
  try {
    auto calling = channel_.invokeMethod(QStringLiteral("peek"));
    reply = co_await std::move(calling);
  } catch (const MissingChannelHandler&) {
    co_return std::nullopt;
  } catch (const ChannelError&) {
    co_return std::nullopt;
  }
  if (*disposed) co_return std::nullopt;
  const QVariantMap map = reply.toMap();
  const QString id = map.value(QStringLiteral("id")).toString();
  const QVariant sharedText = map.value(QStringLiteral("text"));
  if (id.isEmpty() || sharedText.typeId() != QMetaType::QString) co_return std::nullopt;
  pending_ = SharedProductLink{id, sharedText.toString()};
  auto item = pending_;
  co_return item;
}

void ProductShareInbox::acknowledge(QString identifier) {
  if (*disposed_) return;
  if (pending_ && pending_->identifier == identifier) pending_.reset();
  call(channel_, QStringLiteral("acknowledge"), identifier);
}

void ProductShareInbox::dispose() {
  *disposed_ = true;
  pending_.reset();
}

// ---- The import dialog ----

Task<> SharedProductImportState::load() {
  if (loading_ || closed()) co_return;
  auto running = run(this, alive_);
  co_await std::move(running);
}

Task<> SharedProductImportState::run(SharedProductImportState* self, std::shared_ptr<bool> alive) {
  self->loading_ = true;
  self->error_.reset();
  if (self->changed) self->changed();
  std::optional<QString> failure;
  std::optional<Json> product;
  try {
    auto loading = self->loader_(self->url_);
    Json reply = co_await std::move(loading);
    if (!*alive) co_return;
    if (!draftProduct(reply)) throw ApiException(utf8(share_text::kIncomplete));
    product = std::move(reply);
  } catch (const ApiException& e) {
    failure = qtext(e.message());
  } catch (...) {
    failure = share_text::kCouldNotOpen;
  }
  if (!*alive) co_return;
  self->loading_ = false;
  self->error_ = failure;
  if (product && !self->closed()) self->result_.complete(std::move(product));
  if (self->changed) self->changed();
}

void SharedProductImportState::close() { result_.complete(std::nullopt); }

// ---- Opening pending shares ----

Task<> ProductShares::openPendingProductShare() {
  if (opening_ || !host_ || !host_->mounted() || !place_->foreground()) co_return;
  const CreationHomeFields home = host_->home();
  if ((home.busy && !place_->exporting()) || home.settingsOpen) co_return;
  opening_ = true;
  auto alive = alive_;
  try {
    auto running = openPending(this, alive);
    co_await std::move(running);
  } catch (...) {
    if (*alive) opening_ = false;
    throw;
  }
  if (*alive) opening_ = false;
}

Task<> ProductShares::openPending(ProductShares* self, std::shared_ptr<bool> alive) {
  auto restoring = self->host_->draftRestored().wait();
  const bool restored = co_await std::move(restoring);
  if (!*alive || !restored || !self->host_->mounted()) co_return;
  auto peeking = self->inbox_->peek();
  const std::optional<SharedProductLink> item = co_await std::move(peeking);
  if (!*alive || !item || !self->host_->mounted()) co_return;
  if (!self->place_->homeOnTop()) {
    auto closing = self->place_->closePages();
    const std::optional<bool> closed = co_await std::move(closing);
    if (!*alive || !self->host_->mounted()) co_return;
    if (!closed.value_or(false)) {
      if (self->noticed_ != item->identifier) {
        self->noticed_ = item->identifier;
        self->host_->notice(share_text::kReceived);
      }
      co_return;
    }
    auto turning = self->place_->nextTurn();
    co_await std::move(turning);
    if (!*alive) co_return;
  }
  const CreationHomeFields home = self->host_->home();
  if (!self->host_->mounted() || home.busy || home.settingsOpen || !self->place_->homeOnTop()) co_return;
  if (std::find(self->handled_.begin(), self->handled_.end(), item->identifier) != self->handled_.end()) {
    self->inbox_->acknowledge(item->identifier);
    co_return;
  }
  auto opening = self->openSharedProduct(*item);
  co_await std::move(opening);
}

bool ProductShares::alreadyOpen(const QString& identity) const {
  const CreationSetup& s = host_->setup();
  if (host_->home().place.dashboard || s.stage != kProductStage || !s.product.is_object()) return false;
  if (qtext(textForm(field(s.product, "id"))) == identity) return true;
  if (!s.fromSharedProduct) return false;
  try {
    return sharedTikTokProductIdentity(s.searchText, resolver_.hosts) == identity;
  } catch (const ApiException&) {
    return false;  // a search text without a usable link is another product
  }
}

Task<> ProductShares::openSharedProduct(SharedProductLink item) {
  auto alive = alive_;
  QString link, identity;
  try {
    link = sharedTikTokProductUrl(item.text, resolver_.hosts);
    identity = sharedTikTokProductIdentity(item.text, resolver_.hosts);
  } catch (const ApiException& e) {
    host_->notice(qtext(e.message()));
    finishProductShare(item.identifier);
    co_return;
  }
  const QString workspace = host_->draftWorkspace();
  const QString page = place_->currentPageKey();
  if (alreadyOpen(identity)) {
    host_->notice(share_text::kAlreadyOpen);
    finishProductShare(item.identifier);
    co_return;
  }
  const CreationSetup& s = host_->setup();
  if (!s.project.is_object() && (s.started || s.stage > kSceneStage || s.product.is_object())) {
    CreationQuestion question{share_text::kReplaceTitle, share_text::kReplaceText,
                              {share_text::kKeepSetup, share_text::kOpenProduct}, 1};
    auto asking = host_->ask(question);
    const std::optional<int> answer = co_await std::move(asking);
    if (!*alive || !host_->mounted()) co_return;
    if (answer != 1) {
      finishProductShare(item.identifier);
      co_return;
    }
  }
  const CreationHomeFields home = host_->home();
  if (host_->draftWorkspace() != workspace || place_->currentPageKey() != page || home.busy || home.settingsOpen)
    co_return;
  auto self = this;
  auto body = [self, alive, item, link, workspace, page]() { return import(self, alive, item, link, workspace, page); };
  auto acting = host_->action(share_text::kOpening, body);
  co_await std::move(acting);
}

Task<Json> ProductShares::load(ProductShares* self, std::shared_ptr<bool> alive, QString workspace, QString link) {
  auto resolving = resolveSharedTikTokUrl(link, self->resolver_);
  const QString resolved = co_await std::move(resolving);
  if (!*alive || !self->host_->mounted() || self->host_->draftWorkspace() != workspace)
    throw ApiException(utf8(share_text::kConnectionChanged));
  auto getting = self->host_->getWith("/products/detail", {{"url", utf8(resolved)}});
  Json reply = co_await std::move(getting);
  if (!reply.is_object()) throw ApiException("The product service returned an unreadable listing.");
  Json copy = obj(reply);
  // A stand-in's note (the demo's) is said by the product page, not kept with the product.
  if (const std::string said = text(copy, "notice"); !said.empty() && self->host_->mounted()) self->host_->notice(qtext(said));
  copy.erase("notice");
  co_return copy;
}

Task<> ProductShares::import(ProductShares* self, std::shared_ptr<bool> alive, SharedProductLink item, QString link,
                             QString workspace, QString page) {
  SharedProductLoader loader = [self, alive, workspace](QString url) { return load(self, alive, workspace, url); };
  auto showing = self->place_->showSharedProductImport(link, loader);
  const std::optional<Json> product = co_await std::move(showing);
  if (!*alive || !self->host_->mounted()) co_return;
  if (self->host_->draftWorkspace() != workspace || self->place_->currentPageKey() != page) {
    self->host_->notice(share_text::kWorkspaceChanged);
    co_return;
  }
  if (product && product->is_object()) {
    self->starts_->resetCreationSetup({std::nullopt, *product, link});
    if (productChoices(*product).empty()) {
      self->host_->notice(share_text::kReviewListing);
    } else {
      self->host_->notice(automaticVariant(*product) ? share_text::kOnlyVariant : share_text::kChooseVariant);
    }
  }
  self->finishProductShare(item.identifier);
}

void ProductShares::finishProductShare(const QString& identifier) {
  if (std::find(handled_.begin(), handled_.end(), identifier) == handled_.end()) handled_.push_back(identifier);
  while (handled_.size() > kHandledShareLimit) handled_.pop_front();
  if (inbox_) inbox_->acknowledge(identifier);
  noticed_.reset();
}

}  // namespace korvel
