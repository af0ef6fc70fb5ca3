/*
 * Sends cloud requests through a handler and keeps the replies to project reads on disk, so that a
 * saved copy can answer when a later request fails. A good reply is returned at once while its
 * write joins a chain in writes_, which keeps writes in order. Reads of the same key share one
 * operation through reads_. The cache is bound to the session it was created in, and active() is
 * checked again between the steps, because the account can change during any wait. File work runs
 * on short-lived workers that receive plain values.
 */
#include "cloud_workspace/cloud_workspace_cache.h"

#include "base/api_exception.h"
#include "base/korvel_regex.h"
#include "cloud/cloud_session.h"
#include "runtime/short_lived_worker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <unistd.h>

namespace korvel {

namespace {

constexpr const char* kCacheWorker = "Korvel workspace cache";

// UTF-8 percent-encoding of a query component, a space as "+".
std::string queryComponent(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: a negative char would give a negative index into hex. "é" is the
  // bytes C3 A9 and becomes "%C3%A9".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The pending text goes to disk before it takes the final name, so a crash leaves the older copy.
void writePending(const QString& pending, const QByteArray& text) {
  QFile file(pending);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cache file not opened");
  // flush only hands Qt's buffer to the system; fsync then forces it to disk and needs the file
  // still open. A short write counts as a failure too.
  if (file.write(text) != text.size() || !file.flush() || ::fsync(file.handle()) != 0) {
    file.close();
    throw std::runtime_error("cache file not written");
  }
  file.close();
}

void moveIntoPlace(const QString& pending, const QString& target) {
  // QFile::rename refuses an existing target; rename(2) replaces it in one step.
  if (::rename(QFile::encodeName(pending).constData(), QFile::encodeName(target).constData()) != 0)
    throw std::runtime_error("cache file not renamed");
}

}  // namespace

CloudSessionIdentity currentCloudSessionIdentity() {
  const CloudSession& session = CloudSession::instance();
  return {session.token(), session.generation(), session.accountId()};
}

// Objects have to be owned by a shared_ptr, since request, read_ and store_ obtain their own
// pointers from this one.
std::shared_ptr<CloudWorkspaceCache> CloudWorkspaceCache::create(Handler handler, std::string accountId,
                                                                 QString supportFolder, IdentitySource identity) {
  return std::make_shared<CloudWorkspaceCache>(Token{}, std::move(handler), std::move(accountId),
                                               std::move(supportFolder), std::move(identity));
}

CloudWorkspaceCache::CloudWorkspaceCache(Token, Handler handler, std::string accountId, QString supportFolder,
                                         IdentitySource identity)
    : handler_(std::move(handler)),
      accountId_(std::move(accountId)),
      identity_(identity ? std::move(identity) : IdentitySource(currentCloudSessionIdentity)) {
  const CloudSessionIdentity now = identity_();
  token_ = now.token;
  generation_ = now.generation;
  folder_ = supportFolder + QStringLiteral("/cloud-workspaces/") + QString::fromStdString(accountId_);
  const QString folder = folder_;
  // Folder creation is requested here but not awaited, so the constructor does not block. Reads
  // and writes wait for it through folderReady.
  folderMade_ = std::make_shared<SharedOperation<bool>>(
      runInShortLivedWorker<bool>(kCacheWorker, [folder] { return QDir().mkpath(folder); }));
  // An empty task, so that the first store_ has a predecessor to wait for like any other.
  writes_ = std::make_shared<SharedOperation<void>>([]() -> Task<> { co_return; }());
}

bool CloudWorkspaceCache::settled() const { return folderMade_->done() && writes_->done(); }

// True only while token, generation and account all equal those of this cache. A new generation
// alone ends it, and without a token at creation it is never active.
bool CloudWorkspaceCache::active() const {
  if (!token_) return false;
  const CloudSessionIdentity now = identity_();
  return now.token == token_ && now.generation == generation_ && now.accountId == accountId_;
}

QString CloudWorkspaceCache::fileOf(const std::string& requestKey) const {
  return folder_ + QLatin1Char('/') + QString::fromStdString(key_(requestKey)) + QStringLiteral(".json");
}

// The hook holds a shared pointer, so the cache lives as long as the hook does. Note that the hook
// takes the query before the body, while request takes them the other way round.
KorvelRequestHook CloudWorkspaceCache::requestHook() {
  std::shared_ptr<CloudWorkspaceCache> self = shared_from_this();
  return [self](std::string method, std::string path, std::optional<KorvelQuery> query, Json body) {
    return self->request(std::move(method), std::move(path), std::move(body), std::move(query));
  };
}

// Only the project list and single projects with a lowercase id qualify. Longer paths such as
// /projects/<id>/budget and all other methods are passed on without a copy.
bool CloudWorkspaceCache::cacheable_(const std::string& method, const std::string& path) {
  static const KorvelRegex& project = korvelPattern<"^/projects/[a-f0-9-]{36}$">();
  return method == "GET" && (path == "/projects" || project.test(path));
}

// Builds one key for equivalent requests. For /projects the "dashboard" member is left out, so
// both forms share a copy. The members b=2, a="x y" and dashboard=1 give "/projects?a=x+y&b=2".
std::string CloudWorkspaceCache::requestKey_(const std::string& path, const std::optional<KorvelQuery>& query) {
  KorvelQuery counted;
  if (query)
    for (const auto& member : *query)
      if (!(path == "/projects" && member.first == "dashboard")) counted.push_back(member);
  if (counted.empty()) return path;
  // Sorting by name makes the order of different names irrelevant; being stable, it keeps repeated
  // names in their given order.
  std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string key = path + "?";
  for (std::size_t i = 0; i < counted.size(); ++i) {
    if (i) key += "&";
    key += queryComponent(counted[i].first) + "=" + queryComponent(counted[i].second);
  }
  return key;
}

// A key can hold slashes and be of any length, so the file is named by its hash, always 64 hex
// digits.
std::string CloudWorkspaceCache::key_(const std::string& requestKey) {
  return QCryptographicHash::hash(QByteArray::fromStdString(requestKey), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

Task<> CloudWorkspaceCache::writesSettled() const {
  // Holds the write that is last at this moment, since store_ may replace writes_ during the wait.
  // Writes added later are not waited for.
  auto last = writes_;
  try {
    auto waiting = last->wait();
    co_await std::move(waiting);
  } catch (...) {
  }
}

Task<bool> CloudWorkspaceCache::folderReady() const {
  auto made = folderMade_;
  try {
    auto waiting = made->wait();
    const bool ready = co_await std::move(waiting);
    co_return ready;
  } catch (...) {
    co_return false;
  }
}

Task<Json> CloudWorkspaceCache::request(std::string method, std::string path, Json body,
                                        std::optional<KorvelQuery> query) {
  return requestOn(shared_from_this(), std::move(method), std::move(path), std::move(body), std::move(query));
}

// The self parameter lives in the coroutine and keeps the cache alive until the request ends, even
// if its owner lets go.
Task<Json> CloudWorkspaceCache::requestOn(std::shared_ptr<CloudWorkspaceCache> self, std::string method,
                                          std::string path, Json body, std::optional<KorvelQuery> query) {
  if (!self->active()) throw ApiException(kCloudCacheReopenLibrary);
  const bool cacheable = cacheable_(method, path);
  const std::string key = requestKey_(path, query);
  // The error is kept and handled after the handler, because C++ does not allow co_await inside a
  // catch block.
  std::exception_ptr failure;
  try {
    auto sending = self->handler_(method, path, std::move(body), std::move(query));
    Json reply = co_await std::move(sending);
    // The reply belongs to the earlier session, so it is neither stored nor returned. This throw
    // lands in the catch below and is passed on, as the cache is no longer active.
    if (!self->active()) throw ApiException(kCloudCacheAccountChanged);
    if (cacheable) self->store_(key, reply);
    co_return reply;
  } catch (...) {
    failure = std::current_exception();
  }
  bool refused = false;
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException& e) {
    // The server answered and said no: that answer stands, whatever a copy says.
    refused = e.statusCode() && *e.statusCode() < 500;
  } catch (...) {
  }
  if (!self->active() || !cacheable || refused) std::rethrow_exception(failure);
  auto reading = self->read_(key);
  Json copy = co_await std::move(reading);
  // A null copy means that none was usable, and the caller then gets the original error.
  if (self->active() && !copy.is_null()) co_return copy;
  std::rethrow_exception(failure);
}

Task<Json> CloudWorkspaceCache::read_(std::string requestKey) {
  auto self = shared_from_this();
  auto it = reads_.find(requestKey);
  std::shared_ptr<SharedOperation<Json>> reading;
  if (it != reads_.end()) {
    reading = it->second;
  } else {
    reading = std::make_shared<SharedOperation<Json>>(readOn(self, requestKey));
    // A read that ended at once must not stay in the map.
    if (!reading->done()) reads_[requestKey] = reading;
  }
  try {
    auto waiting = reading->wait();
    Json value = co_await std::move(waiting);
    co_return value;
  } catch (...) {
    co_return Json();
  }
}

Task<Json> CloudWorkspaceCache::readOn(std::shared_ptr<CloudWorkspaceCache> self, std::string requestKey) {
  // Removes the entry from reads_ on every way out, so the next request reads the file afresh.
  struct Leave {
    std::shared_ptr<CloudWorkspaceCache> self;
    std::string key;
    ~Leave() { self->reads_.erase(key); }
  } leave{self, requestKey};
  try {
    auto preparing = self->folderReady();
    const bool folder = co_await std::move(preparing);
    if (!folder || !self->active()) co_return Json();
    const QString file = self->fileOf(requestKey);
    std::function<Json()> work = [file]() -> Json {
      const QFileInfo info(file);
      if (!info.isFile() || info.size() > kCloudCacheLargestFile) return Json();
      QFile in(file);
      if (!in.open(QIODevice::ReadOnly)) return Json();
      // The file can grow after the size check, so one byte past the limit is requested: getting
      // it shows that the file is too large, without loading the rest.
      const QByteArray bytes = in.read(kCloudCacheLargestFile + 1);
      if (bytes.size() > kCloudCacheLargestFile) return Json();
      return parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size()))).value_or(Json());
    };
    auto decoding = runInShortLivedWorker<Json>(kCacheWorker, std::move(work));
    Json decoded = co_await std::move(decoding);
    if (!self->active() || !decoded.is_object()) co_return Json();
    const Json& account = field(decoded, "account");
    const Json& path = field(decoded, "path");
    // The record names its own account and request, and both must match before the value is used,
    // so a misplaced file is treated as no copy.
    if (!account.is_string() || account.get<std::string>() != self->accountId_ || !path.is_string() ||
        path.get<std::string>() != requestKey)
      co_return Json();
    Json value = field(decoded, "value");
    co_return value;
  } catch (...) {
    co_return Json();
  }
}

// Puts the write behind the previous one, so the reply stored last is also the last to reach the
// disk. The caller does not wait.
void CloudWorkspaceCache::store_(std::string requestKey, Json value) {
  auto previous = writes_;
  writes_ = std::make_shared<SharedOperation<void>>(
      writeAfter(weak_from_this(), std::move(previous), std::move(requestKey), std::move(value)));
}

// Holds only a weak pointer while it waits its turn, so queued writes do not keep an abandoned
// cache alive. Failures end the write quietly, as the caller already has the reply.
Task<> CloudWorkspaceCache::writeAfter(std::weak_ptr<CloudWorkspaceCache> weak,
                                       std::shared_ptr<SharedOperation<void>> previous, std::string requestKey,
                                       Json value) {
  try {
    auto waiting = previous->wait();
    co_await std::move(waiting);
  } catch (...) {
  }
  // Lets go of the finished write, so that the chain does not hold on to its earlier links.
  previous.reset();
  auto self = weak.lock();
  if (!self || !self->active()) co_return;
  Json record = Json::object();
  record["account"] = self->accountId_;
  record["path"] = requestKey;
  record["value"] = std::move(value);
  std::function<std::string()> encode = [record = std::move(record)] { return record.dump(); };
  std::string text;
  try {
    auto encoding = runInShortLivedWorker<std::string>(kCacheWorker, std::move(encode));
    text = co_await std::move(encoding);
  } catch (...) {
    co_return;
  }
  // Characters, not bytes: a text of many multi-byte characters may still be stored.
  if (!self->active() || QString::fromStdString(text).size() > qsizetype(kCloudCacheLargestText)) co_return;
  auto preparing = self->folderReady();
  const bool folder = co_await std::move(preparing);
  if (!folder || !self->active()) co_return;
  const QString target = self->fileOf(requestKey);
  // The pending file lies beside its target, so the rename stays within one file system, which
  // rename(2) requires.
  const QString pending = target + QLatin1Char('.') + QString::fromStdString(CloudSession::requestId()) +
                          QStringLiteral(".pending");
  const QByteArray bytes = QByteArray::fromStdString(text);
  text.clear();
  std::function<bool()> write = [pending, bytes] {
    try {
      writePending(pending, bytes);
      return true;
    } catch (...) {
      QFile::remove(pending);
      return false;
    }
  };
  bool written = false;
  try {
    auto writing = runInShortLivedWorker<bool>(kCacheWorker, std::move(write));
    written = co_await std::move(writing);
  } catch (...) {
  }
  if (!written) co_return;
  // Read here and passed as a plain bool, so the worker need not touch the cache.
  const bool moving = self->active();
  std::function<void()> finish = [pending, target, moving] {
    if (moving) {
      try {
        moveIntoPlace(pending, target);
      } catch (...) {
      }
    }
    // Not moved (the account changed, or the rename failed): no pending copy stays behind.
    if (QFileInfo::exists(pending)) QFile::remove(pending);
  };
  try {
    auto finishing = runInShortLivedWorker<void>(kCacheWorker, std::move(finish));
    co_await std::move(finishing);
  } catch (...) {
  }
}

}  // namespace korvel
