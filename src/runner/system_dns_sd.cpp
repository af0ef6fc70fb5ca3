/*
 * Turns the DNS-SD daemon's callbacks into events for a single handler. initialised() opens the
 * browse with its watch off, start() lets replies through, and resolve() opens a further
 * connection per service name. A resolve's answer goes through an address lookup on a worker and
 * is reported only if it is still current afterwards. callbackDepth is shared by all connections
 * and decides whether closing frees things at once or on the next loop turn.
 */
#include "runner/system_dns_sd.h"

#include "runtime/short_lived_worker.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <dns_sd.h>
#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

namespace {

// Inside a reply's callback (on the UI thread, which alone reads replies).
int callbackDepth = 0;

// One connection to the daemon and its watch. Closing it from inside its own callback is not
// allowed, so a closed connection is handed to the next loop turn.
class Connection {
 public:
  // Takes ownership of a reference that must already be valid, since its socket is read here. The
  // notifier starts enabled, so a resolve is watched from the moment it is wrapped.
  explicit Connection(DNSServiceRef ref) : ref_(ref) {
    notifier_ = std::make_unique<QSocketNotifier>(DNSServiceRefSockFD(ref_), QSocketNotifier::Read);
    // A callback may close this connection, or destroy it: the slot touches only what a closed
    // connection keeps until the next loop turn.
    QSocketNotifier* notifier = notifier_.get();
    QObject::connect(notifier, &QSocketNotifier::activated, [ref, notifier] {
      ++callbackDepth;
      const DNSServiceErrorType error = DNSServiceProcessResult(ref);
      --callbackDepth;
      // A failed connection can leave its socket readable, which would fire this slot over and
      // over. The notifier still exists here even if the callback closed the connection, because
      // close() then puts off deleting it.
      if (error != kDNSServiceErr_NoError) notifier->setEnabled(false);
    });
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void watch(bool on) {
    if (notifier_) notifier_->setEnabled(on);
  }
  void close() {
    if (!ref_) return;
    // Clearing ref_ first makes a second close(), such as the destructor's, return at once.
    DNSServiceRef ref = std::exchange(ref_, nullptr);
    QSocketNotifier* notifier = notifier_.release();
    notifier->setEnabled(false);
    if (callbackDepth == 0) {
      // The notifier goes before the reference, because deallocating the reference closes the
      // socket being watched.
      delete notifier;
      DNSServiceRefDeallocate(ref);
      return;
    }
    // Queued on the application object, as this connection may be destroyed before the next turn;
    // the lambda carries the two pointers it must free.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [ref, notifier] {
          delete notifier;
          DNSServiceRefDeallocate(ref);
        },
        Qt::QueuedConnection);
  }

 private:
  DNSServiceRef ref_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Decodes a TXT record into keys and values. The entries "a=1", "a=2" and "b" give a = "1" and b =
// "": a key without a value is kept with an empty string.
std::map<QString, QString> txtMap(std::uint16_t length, const unsigned char* record) {
  std::map<QString, QString> map;
  const std::uint16_t count = TXTRecordGetCount(length, record);
  for (std::uint16_t i = 0; i < count; ++i) {
    // An entry is at most 255 bytes, so the longest key and its terminating NUL fit.
    char key[256] = {};
    std::uint8_t valueLength = 0;
    const void* value = nullptr;
    if (TXTRecordGetItemAtIndex(length, record, i, sizeof key, key, &valueLength, &value) != kDNSServiceErr_NoError)
      continue;
    const QString name = QString::fromUtf8(key);
    if (name.isEmpty() || map.contains(name)) continue;  // the first of a repeated key counts
    map[name] = value ? QString::fromUtf8(static_cast<const char*>(value), valueLength) : QString();
  }
  return map;
}

// Blocks while the resolver works, so it belongs on a worker. A failed lookup gives an empty list;
// otherwise the resolver's order is kept and repeats are dropped.
std::vector<QString> ipv4Addresses(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<QString> addresses;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    const QString address = QString::fromLatin1(text);
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
  }
  freeaddrinfo(found);
  return addresses;
}

// Must be owned by a shared_ptr: resolve() hands out weak_from_this(), and with no owner that
// pointer is empty and resolved() would ignore each answer.
class SystemDnsSdBrowse final : public DnsSdBrowse, public std::enable_shared_from_this<SystemDnsSdBrowse> {
 public:
  explicit SystemDnsSdBrowse(QString type) : type_(std::move(type)) {}
  ~SystemDnsSdBrowse() override { closeAll(); }

  Task<> initialised() override {
    if (!browse_ && !stopped_) {
      DNSServiceRef ref = nullptr;
      const QByteArray type = type_.toUtf8();
      // The callback gets a raw pointer to this browse, so the connection has to be closed before
      // the object goes, as the destructor does.
      const DNSServiceErrorType error =
          DNSServiceBrowse(&ref, 0, kDNSServiceInterfaceIndexAny, type.constData(), nullptr, &browsed, this);
      if (error != kDNSServiceErr_NoError)
        throw std::runtime_error("The DNS-SD service is unavailable (error " + std::to_string(error) + ").");
      browse_ = std::make_unique<Connection>(ref);
      // Replies wait on the socket until start(), so a handler set in between misses none of them.
      browse_->watch(false);
      ready_ = true;
    }
    co_return;
  }
  void listen(std::function<void(const DnsSdEvent&)> handler) override { handler_ = std::move(handler); }
  void unlisten() override { handler_ = nullptr; }
  Task<> start() override {
    if (!browse_) throw std::runtime_error("The DNS-SD browse was not initialised.");
    browse_->watch(true);
    co_return;
  }
  void resolve(const DnsSdService& service) override {
    if (stopped_) return;
    auto& slot = resolves_[service.name];
    slot.service = service;
    slot.reported = false;
    // Outdates any address lookup still running for this name: one begun under generation 1 finds
    // 2 here when it returns and reports nothing.
    ++slot.generation;
    if (slot.connection) slot.connection->close();
    DNSServiceRef ref = nullptr;
    const QByteArray name = service.name.toUtf8();
    const QByteArray type = (service.type.isEmpty() ? type_ : service.type).toUtf8();
    const QByteArray domain = (service.domain.isEmpty() ? QStringLiteral("local.") : service.domain).toUtf8();
    auto* context = new ResolveContext{weak_from_this(), service.name};
    // The C API holds only the raw pointer. contexts_ owns it until closeAll(), so a callback can
    // still read its context after the slot was erased.
    contexts_.emplace_back(context);
    const DNSServiceErrorType error = DNSServiceResolve(&ref, 0, interfaceOf(service.name), name.constData(),
                                                        type.constData(), domain.constData(), &resolved, context);
    if (error != kDNSServiceErr_NoError) {
      slot.connection.reset();
      // Sent before resolve() returns, so the handler can run inside the caller's own call.
      send(DnsSdEvent{DnsSdEvent::Kind::resolveFailed, service});
      return;
    }
    slot.connection = std::make_unique<Connection>(ref);
  }
  Task<> stop() override {
    closeAll();
    co_return;
  }
  bool ready() const override { return ready_; }
  bool stopped() const override { return stopped_; }

 private:
  struct Resolving {
    DnsSdService service;
    std::unique_ptr<Connection> connection;
    // Chooses between "resolved" and "updated"; a new resolve() of the name clears it.
    bool reported = false;
    std::uint64_t generation = 0;
  };
  // What a resolve's callback is handed: the browse may be gone by the time it runs.
  struct ResolveContext {
    std::weak_ptr<SystemDnsSdBrowse> owner;
    QString name;
  };

  void send(const DnsSdEvent& event) {
    if (handler_) handler_(event);
  }
  // Ends the browse for good: stopped_ is never cleared, so later resolve() and initialised()
  // calls do nothing and late callbacks return early. Running it again is harmless, which matters
  // as both stop() and the destructor call it.
  void closeAll() {
    stopped_ = true;
    if (browse_) browse_->close();
    for (auto& [name, r] : resolves_)
      if (r.connection) r.connection->close();
    resolves_.clear();
    // The contexts outlive the connections by a loop turn, as the closed references do.
    if (callbackDepth == 0) {
      contexts_.clear();
      return;
    }
    // resolved() may be reading one of these contexts right now. The empty queued call only keeps
    // them alive, and being posted after the connections' own calls, it frees them after the
    // references.
    auto contexts = std::make_shared<std::vector<std::unique_ptr<ResolveContext>>>(std::move(contexts_));
    QMetaObject::invokeMethod(QCoreApplication::instance(), [contexts] {}, Qt::QueuedConnection);
  }
  std::uint32_t interfaceOf(const QString& name) const {
    const auto it = interfaces_.find(name);
    // A name the browse has not found is looked for on every interface.
    return it == interfaces_.end() ? kDNSServiceInterfaceIndexAny : it->second;
  }

  static void DNSSD_API browsed(DNSServiceRef, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                DNSServiceErrorType error, const char* name, const char* type, const char* domain,
                                void* context) {
    auto* self = static_cast<SystemDnsSdBrowse*>(context);
    if (error != kDNSServiceErr_NoError || self->stopped_) return;
    DnsSdService service;
    service.name = QString::fromUtf8(name);
    service.type = QString::fromUtf8(type);
    service.domain = QString::fromUtf8(domain);
    // The daemon uses one callback for both directions: with the Add flag the service appeared,
    // without it the service went away.
    if (flags & kDNSServiceFlagsAdd) {
      self->interfaces_[service.name] = interfaceIndex;
      self->send(DnsSdEvent{DnsSdEvent::Kind::found, service});
    } else {
      self->interfaces_.erase(service.name);
      // Dropping the slot also silences a lookup in progress, which will find no entry for the
      // name.
      if (auto it = self->resolves_.find(service.name); it != self->resolves_.end()) {
        if (it->second.connection) it->second.connection->close();
        self->resolves_.erase(it);
      }
      // Sent last, once the maps are settled, because the handler may call back into resolve() or
      // stop().
      self->send(DnsSdEvent{DnsSdEvent::Kind::lost, service});
    }
  }

  static void DNSSD_API resolved(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType error,
                                 const char*, const char* host, std::uint16_t port, std::uint16_t txtLength,
                                 const unsigned char* txt, void* context) {
    auto* c = static_cast<ResolveContext*>(context);
    // Holding a strong reference keeps the browse alive to the end of this callback, even if the
    // handler drops the last other one.
    auto self = c->owner.lock();
    if (!self || self->stopped_) return;
    auto it = self->resolves_.find(c->name);
    if (it == self->resolves_.end()) return;
    if (error != kDNSServiceErr_NoError) {
      // Copied, because erasing the slot destroys the original before the event is sent.
      const DnsSdService service = it->second.service;
      it->second.connection->close();
      self->resolves_.erase(it);
      self->send(DnsSdEvent{DnsSdEvent::Kind::resolveFailed, service});
      return;
    }
    DnsSdService service = it->second.service;
    // The port arrives in network byte order: 8080 comes as the bytes 0x1F 0x90, which a
    // little-endian machine would read as 36895.
    service.port = ntohs(port);
    service.txt = txtMap(txtLength, txt);
    reportWithAddresses(self, std::move(service), std::string(host ? host : ""), it->second.generation);
  }

  // The host's IPv4 addresses, then the event: the first answer of a resolve is "resolved",
  // later ones "updated". No address, no report.
  static Task<> reportWithAddresses(std::weak_ptr<SystemDnsSdBrowse> weak, DnsSdService service, std::string host,
                                    std::uint64_t generation) {
    std::function<std::vector<QString>()> lookup = [host] { return ipv4Addresses(host); };
    auto looking = runInShortLivedWorker<std::vector<QString>>(QStringLiteral("dns-sd-addresses"), lookup);
    std::vector<QString> addresses = co_await std::move(looking);
    // While the lookup ran, the browse may have been destroyed or stopped, or the name lost or
    // resolved again, so everything is looked up anew and no iterator is carried across the wait.
    auto self = weak.lock();
    if (!self || self->stopped_ || addresses.empty()) co_return;
    auto it = self->resolves_.find(service.name);
    if (it == self->resolves_.end() || it->second.generation != generation) co_return;
    service.addresses = std::move(addresses);
    // exchange returns the old flag: false on the first answer, making first true, and true on
    // later ones.
    const bool first = !std::exchange(it->second.reported, true);
    self->send(DnsSdEvent{first ? DnsSdEvent::Kind::resolved : DnsSdEvent::Kind::updated, service});
  }

  QString type_;
  std::unique_ptr<Connection> browse_;
  std::map<QString, Resolving> resolves_;
  std::map<QString, std::uint32_t> interfaces_;
  std::vector<std::unique_ptr<ResolveContext>> contexts_;
  std::function<void(const DnsSdEvent&)> handler_;
  bool ready_ = false;
  bool stopped_ = false;
};

class SystemDnsSd final : public DnsSd {
 public:
  SystemDnsSd() {
    // The daemon's compatibility layer otherwise prints a warning on every first use.
    qputenv("AVAHI_COMPAT_NOWARN", "1");
  }
  std::shared_ptr<DnsSdBrowse> browse(QString type) override { return std::make_shared<SystemDnsSdBrowse>(std::move(type)); }
};

}  // namespace

std::shared_ptr<DnsSd> makeSystemDnsSd() { return std::make_shared<SystemDnsSd>(); }

void registerDnsSdPlugin(const PluginRegistrar& registrar) { registrar.plugins->setDnsSd(makeSystemDnsSd()); }

}  // namespace korvel
