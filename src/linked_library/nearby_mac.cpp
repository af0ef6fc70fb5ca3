#include "linked_library/nearby_mac.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/platform/platform_plugins.h"
#include "base/wait_at_most.h"
#include "linked_library/tailscale_network.h"

#include <QHostAddress>

#include <algorithm>
#include <exception>

namespace korvel {
namespace {

// The address in its one written form when it is a private or Tailscale IPv4 address; the text
// as advertised may carry white space or another spelling that a URL would not take.
std::optional<QString> usableIpv4(const QString& text) {
  QHostAddress address;
  if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol) return std::nullopt;
  if (!privateIpv4(address) && !tailscaleAddress(address)) return std::nullopt;
  return address.toString();
}

std::string httpsBase(const QString& address, int port) {
  return "https://" + address.toStdString() + ":" + std::to_string(port);
}

Task<std::shared_ptr<KorvelApi>> reachOn(NearbyMac server, std::optional<std::string> token) {
  std::vector<std::string> candidates{server.base};
  for (const auto& a : server.alternates)
    if (std::find(candidates.begin(), candidates.end(), a) == candidates.end()) candidates.push_back(a);
  std::exception_ptr last;
  bool lastWasApi = false;
  std::string lastText;
  for (const auto& base : candidates) {
    KorvelApiOptions options;
    options.base = base;
    options.token = token.value_or(std::string());
    options.fingerprint = server.fp;
    auto client = KorvelApi::create(std::move(options));
    try {
      auto asking = waitAtMost(client->get(token ? "/config" : "/health"), std::chrono::seconds(3), "nearby korvel");
      Json reply = co_await std::move(asking);
      if (token && !fieldIsText(reply, "server_id", server.id)) throw ApiException(nearby_texts::kIdentityMismatch);
      co_return client;
    } catch (const ApiException& e) {
      lastWasApi = true;
      lastText = e.message();
    } catch (...) {
      lastWasApi = false;
    }
    client->close();
  }
  throw ApiException(std::string(nearby_texts::kUnreachable) + (lastWasApi ? lastText : std::string()));
}

}  // namespace

std::optional<NearbyMac> NearbyMac::fromService(const DnsSdService& service) {
  const auto id = service.txt.find(QStringLiteral("id"));
  const auto fp = service.txt.find(QStringLiteral("fp"));
  if (id == service.txt.end() || fp == service.txt.end()) return std::nullopt;
  if (!korvelPattern<"^[a-f0-9]{64}$">().test(fp->second)) return std::nullopt;
  std::vector<QString> addresses;
  for (const auto& a : service.addresses)
    if (const auto usable = usableIpv4(a);
        usable && std::find(addresses.begin(), addresses.end(), *usable) == addresses.end())
      addresses.push_back(*usable);
  if (addresses.empty() || service.port < 1 || service.port > 65535) return std::nullopt;
  // 172.16/12 is where container and VM bridges live: try the others first.
  std::stable_partition(addresses.begin(), addresses.end(),
                        [](const QString& a) { return !a.startsWith(QStringLiteral("172.")); });
  NearbyMac mac;
  mac.id = id->second.toStdString();
  mac.name = service.name.toStdString();
  mac.base = httpsBase(addresses.front(), service.port);
  mac.fp = fp->second.toStdString();
  const auto kind = service.txt.find(QStringLiteral("kind"));
  mac.nas = kind != service.txt.end() && kind->second == QStringLiteral("nas");
  for (std::size_t i = 1; i < addresses.size(); ++i) mac.alternates.push_back(httpsBase(addresses[i], service.port));
  return mac;
}

Task<std::shared_ptr<KorvelApi>> NearbyMac::reachableApi(std::optional<std::string> token) const {
  return reachOn(*this, std::move(token));
}

bool NearbyMac::matches(const Json& record) const {
  return fieldIsText(record, "id", id) && fieldIsText(record, "fp", fp);
}

bool macDiscoveryDue(bool force, Duration lastBrowse, Duration now, const std::string& lastKey,
                     const std::string& currentKey) {
  return force || currentKey != lastKey || now - lastBrowse >= std::chrono::seconds(60);
}

MacDiscovery::MacDiscovery(std::shared_ptr<DnsSd> dnsSd) : dnsSd_(std::move(dnsSd)) {}

MacDiscovery::~MacDiscovery() {
  if (browse_) browse_->unlisten();
}

Task<> MacDiscovery::start(Found found, Done done) { return startOn(shared_from_this(), std::move(found), std::move(done)); }

Task<> MacDiscovery::stop() { return stopOn(shared_from_this()); }

Task<> MacDiscovery::startOn(std::shared_ptr<MacDiscovery> self, Found found, Done done) {
  const std::int64_t generation = ++self->generation_;
  self->stopped_ = false;
  self->onDone_ = std::move(done);
  auto dnsSd = self->dnsSd_ ? self->dnsSd_ : PlatformPlugins::instance().dnsSd();
  auto browse = dnsSd->browse(QString::fromLatin1(kKorvelServiceType));
  self->browse_ = browse;
  co_await browse->initialised();
  const auto overtaken = [&] { return self->stopped_ || self->generation_ != generation; };
  if (overtaken()) {
    if (!browse->stopped()) co_await browse->stop();
    co_return;
  }
  std::weak_ptr<MacDiscovery> weak = self;
  browse->listen([weak, generation, found](const DnsSdEvent& event) {
    if (auto owner = weak.lock()) owner->onEvent(generation, found, event);
  });
  self->subscribed_ = true;
  co_await browse->start();
  if (overtaken()) {
    browse->unlisten();
    if (!browse->stopped()) co_await browse->stop();
    co_return;
  }
  self->timer_ = appClock().createTimer();
  self->timer_->start(std::chrono::seconds(12), false, [weak] {
    if (auto owner = weak.lock()) owner->stop();  // runs to its end unawaited
  });
}

void MacDiscovery::onEvent(std::int64_t generation, const Found& found, const DnsSdEvent& event) {
  if (stopped_ || generation != generation_ || !browse_) return;
  switch (event.kind) {
    case DnsSdEvent::Kind::found:
      browse_->resolve(event.service);
      break;
    case DnsSdEvent::Kind::resolved:
    case DnsSdEvent::Kind::updated:
      if (auto mac = NearbyMac::fromService(event.service); mac && !stopped_) found(*mac);
      break;
    default:
      break;
  }
}

Task<> MacDiscovery::stopOn(std::shared_ptr<MacDiscovery> self) {
  ++self->generation_;
  self->stopped_ = true;
  if (self->timer_) self->timer_->stop();
  auto browse = std::move(self->browse_);
  self->browse_.reset();
  const bool subscribed = std::exchange(self->subscribed_, false);
  Done done = std::move(self->onDone_);
  self->onDone_ = nullptr;
  std::exception_ptr failure;
  try {
    if (browse && subscribed) browse->unlisten();
    if (browse && browse->ready() && !browse->stopped()) co_await browse->stop();
  } catch (...) {
    failure = std::current_exception();
  }
  if (done) done();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace korvel
