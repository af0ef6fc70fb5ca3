#include "linked_library/nas_sign_in_page.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/json_depth.h"
#include "base/json_values.h"
#include "base/platform/clipboard.h"
#include "base/task_failures.h"
#include "linked_library/nas_login_client.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace korvel {

namespace {

namespace t = nas_page_texts;

constexpr qint64 kConnectionFileLimit = 16384;

Task<Json> realSetup(std::shared_ptr<NasConnection> record) {
  auto api = KorvelApi::create();
  record->apply(*api);
  std::exception_ptr failure;
  Json reply;
  try {
    auto reading = api->get("/nas/login/setup");
    reply = co_await std::move(reading);
  } catch (...) {
    failure = std::current_exception();
  }
  api->close();
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

NearbyMac fromRecord(const NasConnection& record) {
  NearbyMac nas;
  nas.id = record.idText();
  nas.name = record.nameText();
  nas.base = record.base();
  nas.fp = record.fp();
  nas.nas = true;
  return nas;
}

bool sameServer(const NearbyMac& a, const NearbyMac& b) { return a.id == b.id && a.fp == b.fp; }

QVariantMap cardOf(const NearbyMac& nas) {
  return {{"id", QString::fromStdString(nas.id)},
          {"name", QString::fromStdString(nas.name)},
          {"base", QString::fromStdString(nas.base)}};
}

}  // namespace

NasSignInServices NasSignInServices::real(NasSignInServices given) {
  if (!given.store) given.store = std::make_shared<NasConnectionStore>();
  if (!given.identify) given.identify = [](std::string address) { return NasLoginClient::identify(std::move(address)); };
  if (!given.login)
    given.login = [](NearbyMac nas, std::string code, std::string name) {
      return NasLoginClient::login(std::move(nas), std::move(code), std::move(name));
    };
  if (!given.setup) given.setup = &realSetup;
  if (!given.verify) given.verify = [](std::shared_ptr<NasConnection> record) { return record->verify(); };
  return given;
}

std::shared_ptr<NasSignInPage> NasSignInPage::create(std::shared_ptr<NasConnection> current, NasSignInServices services) {
  return std::shared_ptr<NasSignInPage>(new NasSignInPage(std::move(current), NasSignInServices::real(std::move(services))));
}

NasSignInPage::NasSignInPage(std::shared_ptr<NasConnection> current, NasSignInServices services)
    : services_(std::move(services)), current_(std::move(current)) {}

NasSignInPage::~NasSignInPage() { stopDiscovery(); }

Task<> NasSignInPage::start() {
  std::weak_ptr<NasSignInPage> weak = weak_from_this();
  known_ = current_;
  if (!known_) {
    try {
      auto reading = services_.store->remembered();
      auto remembered = co_await std::move(reading);
      auto self = weak.lock();
      if (!self) co_return;
      known_ = std::move(remembered);
    } catch (...) {
      auto self = weak.lock();
      if (!self) co_return;
      message_ = t::kUnlock;
    }
  }
  auto self = weak.lock();
  if (!self || !shown_) co_return;
  if (known_) selected_ = fromRecord(*known_);
  Q_EMIT changed();
  scan();
  ignoringFailure(probeOn(weak));
}

void NasSignInPage::dispose() {
  shown_ = false;
  stopDiscovery();
  if (chosen_) (*std::exchange(chosen_, nullptr))(QString());
  if (codeClosed_) (*std::exchange(codeClosed_, nullptr))();
}

QVariantList NasSignInPage::cards() const {
  QVariantList list;
  for (const NearbyMac& nas : found_) {
    QVariantMap card = cardOf(nas);
    card["selected"] = selected_ && sameServer(*selected_, nas);
    list.push_back(card);
  }
  return list;
}

QVariantMap NasSignInPage::rememberedCard() const {
  if (!selected_) return {};
  for (const NearbyMac& nas : found_)
    if (sameServer(nas, *selected_)) return {};
  QVariantMap card = cardOf(*selected_);
  card["note"] = QStringLiteral("Remembered on this device");
  return card;
}

bool NasSignInPage::canReconnect() const { return known_ && selected_ && selected_->matches(known_->toJson()); }

void NasSignInPage::setCode(const QString& code) {
  if (code == code_) return;
  code_ = code;
  Q_EMIT changed();
}
void NasSignInPage::setAddress(const QString& address) {
  if (address == address_) return;
  address_ = address;
  Q_EMIT changed();
}
void NasSignInPage::setDeviceName(const QString& name) {
  const QString limited = name.left(64);
  if (limited == deviceName_) return;
  deviceName_ = limited;
  Q_EMIT changed();
}

bool NasSignInPage::matchesSelection(const NearbyMac& nas) const { return selected_ && sameServer(*selected_, nas); }

// A server a search or the address check reports: listed, and selected when nothing is, or when it
// is the selected server at its current address.
void NasSignInPage::report(const NearbyMac& nas) {
  auto it = std::find_if(found_.begin(), found_.end(), [&](const NearbyMac& f) { return sameServer(f, nas); });
  if (it != found_.end()) *it = nas;
  else found_.push_back(nas);
  if (!selected_ || matchesSelection(nas)) selected_ = nas;
  Q_EMIT changed();
}

void NasSignInPage::scan() {
  if (scanning_ || busy_ || !shown_) return;
  ignoringFailure(scanOn(weak_from_this()));
}

Task<> NasSignInPage::scanOn(std::weak_ptr<NasSignInPage> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  self->scanning_ = true;
  Q_EMIT self->changed();
  if (!self->discovery_) self->discovery_ = std::make_shared<MacDiscovery>(self->services_.dnsSd);
  auto discovery = self->discovery_;
  self.reset();
  auto found = [weak](const NearbyMac& nas) {
    auto page = weak.lock();
    if (page && page->shown_ && nas.nas) page->report(nas);
  };
  auto ended = [weak] {
    auto page = weak.lock();
    if (!page || !page->scanning_) return;
    page->scanning_ = false;
    Q_EMIT page->changed();
  };
  try {
    auto starting = discovery->start(found, ended);
    co_await std::move(starting);
  } catch (...) {
    auto page = weak.lock();
    if (!page) co_return;
    page->scanning_ = false;
    if (page->shown_) page->message_ = t::kAllowLocal;
    Q_EMIT page->changed();
  }
}

Task<> NasSignInPage::probeOn(std::weak_ptr<NasSignInPage> weak) {
  std::string address;
  std::function<Task<NearbyMac>(std::string)> identify;
  {
    auto self = weak.lock();
    if (!self) co_return;
    address = self->known_ ? self->known_->base() : self->address_.trimmed().toStdString();
    identify = self->services_.identify;
  }
  if (address.empty()) co_return;
  try {
    auto identifying = identify(address);
    const NearbyMac nas = co_await std::move(identifying);
    auto self = weak.lock();
    if (self && self->shown_) self->report(nas);
  } catch (...) {
    // The silent check says nothing.
  }
}

void NasSignInPage::select(int index) {
  if (busy_ || index < 0 || index >= int(found_.size())) return;
  selected_ = found_[std::size_t(index)];
  Q_EMIT changed();
}

void NasSignInPage::run(Action action) {
  if (busy_ || !shown_) return;
  busy_ = true;
  message_.clear();
  Q_EMIT changed();
  ignoringFailure(runOn(weak_from_this(), std::move(action)));
}

Task<> NasSignInPage::runOn(std::weak_ptr<NasSignInPage> weak, Action action) {
  std::optional<QString> failure;
  try {
    auto acting = action();
    co_await std::move(acting);
  } catch (const ApiException& e) {
    failure = QString::fromStdString(e.message());
  } catch (...) {
    failure = QString::fromLatin1(t::kUnreachable);
  }
  auto self = weak.lock();
  if (!self || !self->shown_) co_return;
  self->busy_ = false;
  if (failure) self->message_ = *failure;
  Q_EMIT self->changed();
}

void NasSignInPage::finish(std::shared_ptr<NasConnection> record) {
  stopDiscovery();
  if (!shown_) return;
  result_ = std::move(record);
  Q_EMIT done();
}

void NasSignInPage::stopDiscovery() {
  if (auto discovery = std::exchange(discovery_, nullptr)) ignoringFailure(discovery->stop());
}

void NasSignInPage::connect(bool saved) {
  std::weak_ptr<NasSignInPage> weak = weak_from_this();
  run([weak, saved]() -> Task<> {
    auto self = weak.lock();
    if (!self) co_return;
    if (!self->selected_) throw ApiException(t::kSelectFirst);
    const NearbyMac nas = *self->selected_;
    std::shared_ptr<NasConnection> record;
    if (saved && self->known_ && nas.matches(self->known_->toJson())) {
      Json form = self->known_->toJson();
      form["base"] = nas.base;
      record = NasConnection::parse(form);
      auto verify = self->services_.verify;
      self.reset();
      auto verifying = verify(record);
      co_await std::move(verifying);
    } else {
      const std::string code = self->code_.toStdString();
      const std::string name = self->deviceName_.trimmed().toStdString();
      auto login = self->services_.login;
      self.reset();
      auto signing = login(nas, code, name);
      record = co_await std::move(signing);
    }
    if (auto page = weak.lock()) page->finish(std::move(record));
  });
}

void NasSignInPage::submitCode() {
  if (!busy_ && selected_) connect(false);
}

void NasSignInPage::findAtAddress() {
  std::weak_ptr<NasSignInPage> weak = weak_from_this();
  run([weak]() -> Task<> {
    auto self = weak.lock();
    if (!self) co_return;
    auto identify = self->services_.identify;
    const std::string address = self->address_.toStdString();
    self.reset();
    auto identifying = identify(address);
    const NearbyMac nas = co_await std::move(identifying);
    auto page = weak.lock();
    if (!page || !page->shown_) co_return;
    auto it = std::find_if(page->found_.begin(), page->found_.end(), [&](const NearbyMac& f) { return sameServer(f, nas); });
    if (it != page->found_.end()) *it = nas;
    else page->found_.push_back(nas);
    page->selected_ = nas;
  });
}

void NasSignInPage::importFile() {
  std::weak_ptr<NasSignInPage> weak = weak_from_this();
  run([weak]() -> Task<> {
    auto self = weak.lock();
    if (!self) co_return;
    // The page's file chooser answers through `fileChosen`.
    Completer<QString> answer;
    self->chosen_ = std::make_shared<std::function<void(QString)>>([answer](QString path) { answer.complete(path); });
    self->choosingFile_ = true;
    Q_EMIT self->changed();
    self.reset();
    auto waiting = answer.wait();
    const QString chosen = co_await std::move(waiting);
    if (auto page = weak.lock()) {
      page->choosingFile_ = false;
      Q_EMIT page->changed();
    }
    if (chosen.isEmpty()) co_return;
    const QUrl url(chosen);
    const QString path = url.isLocalFile() ? url.toLocalFile() : chosen;
    if (QFileInfo(path).size() > kConnectionFileLimit) throw ApiException(t::kSmallFile);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("The file could not be read.");
    const QByteArray bytes = file.read(kConnectionFileLimit + 1);
    if (bytes.size() > kConnectionFileLimit) throw ApiException(t::kSmallFile);
    const Json decoded = requireJson(QString::fromUtf8(bytes).toStdString(), "The connection file");  // not JSON: the general sentence
    auto record = NasConnection::parse(decoded);
    auto page = weak.lock();
    if (!page) co_return;
    auto verify = page->services_.verify;
    page.reset();
    auto verifying = verify(record);
    co_await std::move(verifying);
    if (auto shown = weak.lock()) shown->finish(std::move(record));
  });
}

void NasSignInPage::fileChosen(const QString& path) {
  if (auto chosen = std::exchange(chosen_, nullptr)) (*chosen)(path);
}

void NasSignInPage::showCode() {
  if (!current_) return;
  std::weak_ptr<NasSignInPage> weak = weak_from_this();
  run([weak]() -> Task<> {
    auto self = weak.lock();
    if (!self) co_return;
    auto setup = self->services_.setup;
    auto record = self->current_;
    self.reset();
    auto reading = setup(record);
    const Json reply = co_await std::move(reading);
    const Json& code = field(reply, "code");
    if (!code.is_string()) throw std::runtime_error("The NAS gave no connection code.");
    auto page = weak.lock();
    if (!page || !page->shown_) co_return;
    // The page stays busy while the dialog is open.
    Completer<void> closed;
    page->codeClosed_ = std::make_shared<std::function<void()>>([closed] { closed.complete(); });
    page->setupCode_ = QString::fromStdString(code.get<std::string>());
    Q_EMIT page->changed();
    page.reset();
    auto waiting = closed.wait();
    co_await std::move(waiting);
    if (auto shown = weak.lock()) {
      shown->setupCode_.clear();
      Q_EMIT shown->changed();
    }
  });
}

bool NasSignInPage::copyCode() { return !setupCode_.isEmpty() && appClipboard().writeText(setupCode_); }

void NasSignInPage::closeCode() {
  if (auto closed = std::exchange(codeClosed_, nullptr)) (*closed)();
}

}  // namespace korvel
