/*
 * Renders the export images of slides with text & arrows ahead of time, while the app is idle, and
 * keeps them as files in a private session folder. update records the wanted slides, wake arms a
 * timer, and the timer starts one job at a time; when a job ends, wake looks for the next. A
 * reader finds an image by a key hashed from the slide's content and gets its bytes only if length
 * and digest still match. File work runs in short-lived workers, so the state can change during
 * each wait and is checked again after it. purge and dispose stop the work and delete the session
 * folder.
 */
#include "export/export_preparer.h"

#include "base/canonical_json.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"
#include "base/sha256.h"
#include "runtime/short_lived_worker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

#include <unistd.h>

namespace korvel {

namespace {

// A 2 MB image takes about a millisecond.
QByteArray sha256(const QByteArray& bytes) {
  QByteArray digest = Sha256::of(bytes);
  // An empty digest counts as a failure, so it is never stored or compared as if it were a hash.
  if (digest.isEmpty()) throw std::runtime_error("cannot hash the file");
  return digest;
}

// The very same record: types, key order and values alike (1 and 1.0 differ, as in the key's text).
bool sameRecord(const Json& a, const Json& b) {
  // Types are compared first because the final == may compare numbers by value, which would let 1
  // equal 1.0 although their key texts differ.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Both objects are walked in step, so the same members in another order count as different.
    // The size check above keeps y from running past its end.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !sameRecord(x.value(), y.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!sameRecord(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

const QString kWorker = QStringLiteral("Prepare export images");
// The execute bit is needed on a folder: without it the owner could not open the files inside.
constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;

}  // namespace

// Leaves root as a real folder of the current user with no access for group or others, or throws.
// It can be called again on a folder that already exists.
void ensurePrivateExportFolder(const QString& root) {
  const QString parent = QFileInfo(root).absolutePath();
  if (!QDir().mkpath(parent)) throw std::runtime_error("no cache folder");
  QFileInfo info(root);
  // A dangling link does not "exist" but is still a link, so it skips mkdir and is refused below.
  // If mkdir fails because another process has just made the folder, the last check lets it
  // through.
  if (!info.exists() && !info.isSymLink() && !QDir().mkdir(root, kOwnerOnly) && !QFileInfo::exists(root))
    throw std::runtime_error("cannot create the preparation folder");
  // Read afresh, because the earlier QFileInfo may hold what it saw before mkdir.
  info = QFileInfo(root);
  if (info.isSymLink() || !info.isDir() || info.ownerId() != ::geteuid())
    throw std::runtime_error("the preparation folder is not private");
  // A folder left at 0755 is tightened to 0700 here; it is refused only if that change fails.
  if ((info.permissions() & kOthers) && !QFile::setPermissions(root, kOwnerOnly))
    throw std::runtime_error("the preparation folder is not private");
}

namespace {

// Makes the folder private, makes a new session folder and deletes the session folders older than
// 600 s. Age is read by one clock, the file system's: a folder's last change against the new
// folder's own time, so an App clock that differs from the file system's neither sweeps a folder
// in use nor keeps an old one. A folder more than 600 s ahead was left before the clock went back.
QString createSession(QString root, std::int64_t nowMicros, quint32 random) {
  ensurePrivateExportFolder(root);
  const QDir dir(root);
  // The random part is written in hex: time 5 and random 255 give "session-5-ff". Should the name
  // exist already, mkdir fails and the call throws instead of sharing a folder.
  const QString name = QStringLiteral("session-%1-%2").arg(nowMicros).arg(random, 0, 16);
  const QString session = dir.filePath(name);
  if (!QDir().mkdir(session, kOwnerOnly)) throw std::runtime_error("cannot create the session folder");
  const QDateTime made = QFileInfo(session).lastModified();
  // Without a time for the new folder there is nothing to measure age against, so the sweep is
  // left out and the session is still usable.
  if (!made.isValid()) return session;
  const std::int64_t now = made.toMSecsSinceEpoch();
  const std::int64_t age = std::chrono::duration_cast<std::chrono::milliseconds>(kExportPreparerSessionAge).count();
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
  for (const QFileInfo& entry : entries) {
    // Only real folders with the session prefix are candidates; links and other entries in root
    // are left alone.
    if (entry.isSymLink() || !entry.isDir() || !entry.fileName().startsWith(QStringLiteral("session-"))) continue;
    if (entry.fileName() == name) continue;
    const QDateTime modified = entry.lastModified();
    if (!modified.isValid()) continue;
    const std::int64_t since = now - modified.toMSecsSinceEpoch();
    // Both limits are strict: a folder 601 s old or 601 s ahead is deleted, one at exactly 600 s
    // stays. The result is ignored, so a folder that cannot be removed does not fail the new
    // session.
    if (since > age || since < -age) QDir(entry.absoluteFilePath()).removeRecursively();
  }
  return session;
}

// Writes a new file (never an existing one) and answers the SHA-256 of what it holds.
QByteArray writeNewFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) throw std::runtime_error("cannot create the file");
  // flush is checked too, because write may only have filled a buffer and a full disk can show up
  // later. A partial file is removed before the throw.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    file.close();
    QFile::remove(path);
    throw std::runtime_error("cannot write the file");
  }
  file.close();
  return sha256(bytes);
}

// Answers nothing when the file cannot be opened or has changed. The length is compared first,
// which spares hashing a file that was cut short.
std::optional<QByteArray> readChecked(const QString& path, std::int64_t length, const QByteArray& digest) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (bytes.size() != length) return std::nullopt;
  if (sha256(bytes) != digest) return std::nullopt;
  return bytes;
}

Duration monotonicNow() { return appClock().monotonic(); }

}  // namespace

// The timers and coroutines use weak_from_this and shared_from_this, so the object has to be owned
// by a shared_ptr before they run.
std::shared_ptr<ExportPreparer> ExportPreparer::create(Eligible eligible, std::string projectId, Render render,
                                                       CacheScope cacheScope, QString baseFolder) {
  return std::shared_ptr<ExportPreparer>(new ExportPreparer(std::move(eligible), std::move(projectId),
                                                            std::move(render), std::move(cacheScope),
                                                            std::move(baseFolder)));
}

ExportPreparer::ExportPreparer(Eligible eligible, std::string projectId, Render render, CacheScope cacheScope,
                               QString baseFolder)
    : eligible_(std::move(eligible)),
      projectId_(std::move(projectId)),
      render_(std::move(render)),
      cacheScope_(std::move(cacheScope)),
      idleTimer_(appClock().createTimer()),
      purgeTimer_(appClock().createTimer()) {
  // The platform's cache folder, so a process given folders of its own (a test's) keeps its files there.
  if (baseFolder.isEmpty()) {
    try {
      baseFolder = PlatformPlugins::instance().folders()->cache();
    } catch (const MissingPlugin&) {
      baseFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    }
  }
  if (baseFolder.isEmpty()) baseFolder = QDir::homePath() + QStringLiteral("/.cache");
  // Only the path is set here; the folder itself is made with the first session, in a worker.
  root_ = QDir(baseFolder).filePath(QString::fromLatin1(kExportPreparationFolder));
}

std::string ExportPreparer::key(const Json& slide) const { return keyFor(slide, cacheScope_()); }

// Covers what the rendered image is taken to depend on. A new draft gives a new key, while a
// changed title or approval keeps the old one and its prepared file.
std::string ExportPreparer::keyFor(const Json& slide, const std::string& scope) const {
  const Json parts = Json::array({1, scope, projectId_, field(slide, "id"), field(slide, "asset"),
                                  field(slide, "overlay"), field(slide, "overlay_draft")});
  return sha256Hex(orderedJsonText(parts));
}

void ExportPreparer::update(const Json& slides) {
  if (disposed_) return;
  const std::string scope = cacheScope_();
  const bool sameScope = scope_ == scope;
  if (!sameScope) {
    scope_ = scope;
    // Makes a job started under the old scope fail valid(), even if its slide is still wanted.
    ++generation_;
    attempted_.clear();
  }
  // A slide that is the very record seen before keeps its key and copy: hashing 20 drafts of 256
  // callouts again on every refresh would cost the UI thread tens of milliseconds.
  std::map<std::string, std::size_t> previous;
  // Old keys contain the scope, so they can be reused only while it is unchanged.
  if (sameScope)
    for (std::size_t i = 0; i < wanted_.size(); ++i) previous.emplace(text(wanted_[i].second, "id"), i);
  std::vector<std::pair<std::string, Json>> wanted;
  std::set<std::string> keys;
  for (const Json& slide : arr(slides)) {
    if (wanted.size() >= kExportPreparerEntryLimit) break;
    if (!slide.is_object() || !canExportSlide(slide) || !eligible_(slide)) continue;
    // With neither an overlay nor a draft there is nothing to draw over the photo, so no image is
    // prepared.
    if (field(slide, "overlay").is_null() && field(slide, "overlay_draft").is_null()) continue;
    std::string k;
    Json copy;
    const auto seen = previous.find(text(slide, "id"));
    if (seen != previous.end() && sameRecord(wanted_[seen->second].second, slide)) {
      k = wanted_[seen->second].first;
      copy = std::move(wanted_[seen->second].second);
      // The old copy has just been moved from, so a second slide with the same id must not be
      // compared with it.
      previous.erase(seen);
    } else {
      copy = slide;  // a deep copy: later edits of the screen's list never reach it
      k = keyFor(copy, scope);
    }
    if (!keys.insert(k).second) continue;
    wanted.emplace_back(std::move(k), std::move(copy));
  }
  // Drops images whose key is no longer wanted and takes their length off bytes_, which makes room
  // under the byte limit for new ones.
  for (auto it = prepared_.begin(); it != prepared_.end();) {
    if (keys.count(it->first)) {
      ++it;
      continue;
    }
    bytes_ -= it->second.length;
    removeFileLater(it->second.file);
    it = prepared_.erase(it);
  }
  // A key that leaves the wanted set loses its attempt mark, so a slide changed back later is
  // tried again.
  for (auto it = attempted_.begin(); it != attempted_.end();) it = keys.count(*it) ? std::next(it) : attempted_.erase(it);
  wanted_ = std::move(wanted);
  wantedKeys_ = std::move(keys);
  wake();
}

// Arms whichever timer fits the present state. Calling it too often does no harm: a running job,
// an active timer or a list with nothing left to try makes it return.
void ExportPreparer::wake() {
  if (disposed_ || clearing_) return;
  if (!visible()) {
    idleTimer_->stop();
    // A running purge timer is not restarted, or repeated calls while hidden would keep putting
    // the purge off.
    if (!purgeTimer_->isActive()) {
      std::weak_ptr<ExportPreparer> weak = weak_from_this();
      purgeTimer_->start(kExportPreparerHiddenPurge, false, [weak] {
        if (auto self = weak.lock()) self->purge();
      });
    }
    return;
  }
  purgeTimer_->stop();
  if (job_ || idleTimer_->isActive()) return;
  const bool pending = std::any_of(wanted_.begin(), wanted_.end(),
                                   [this](const auto& entry) { return !attempted_.count(entry.first); });
  if (!pending) return;
  Duration delay = quietUntil_ - monotonicNow();
  // Waits for the rest of the quiet time, but at least the idle delay: if the quiet time ended 2 s
  // ago, the difference is -2 s and the idle delay applies.
  if (delay <= kExportPreparerIdleDelay) delay = kExportPreparerIdleDelay;
  std::weak_ptr<ExportPreparer> weak = weak_from_this();
  idleTimer_->start(delay, false, [weak] {
    if (auto self = weak.lock()) self->idleTimerFired();
  });
}

void ExportPreparer::interacted(Duration delay) {
  // A later, shorter request never shortens the quiet time: at 10 s with quiet until 15 s, a delay
  // of 2 s gives 12 s and 15 s stands. The timer is stopped next because wake leaves an active one
  // as it is.
  quietUntil_ = std::max(quietUntil_, monotonicNow() + delay);
  idleTimer_->stop();
  wake();
}

void ExportPreparer::idleTimerFired() {
  if (disposed_ || clearing_) return;
  // Things may have changed while the timer ran, so both conditions are checked again; if either
  // fails, wake arms a new timer.
  if (idle() && monotonicNow() >= quietUntil_) {
    for (const auto& [k, slide] : wanted_) {
      if (attempted_.count(k)) continue;
      // Marked before the job starts, so a slide whose render fails is not picked again on every
      // turn.
      attempted_.insert(k);
      startJob(k, slide);
      return;
    }
    return;
  }
  wake();
}

void ExportPreparer::startJob(std::string key, Json slide) {
  current_ = key;
  auto job = std::make_shared<SharedOperation<void>>(prepare(shared_from_this(), key, std::move(slide), scope_.value_or(std::string()), generation_));
  // The job may have ended before its first real wait. It is then never stored in job_, and the
  // next slide is scheduled directly.
  if (job->done()) {
    current_.reset();
    wake();
    return;
  }
  job_ = job;
  finishJob(weak_from_this(), job);
}

// Waits for the job without keeping the preparer alive. Failures are swallowed, since the next
// slide should get its turn either way.
Task<> ExportPreparer::finishJob(std::weak_ptr<ExportPreparer> weak, std::shared_ptr<SharedOperation<void>> job) {
  try {
    co_await job->wait();
  } catch (...) {
  }
  auto self = weak.lock();
  if (!self || self->job_ != job) co_return;
  self->job_.reset();
  self->current_.reset();
  self->wake();
}

// The slide copy never changes, so its key computed now differs only when the scope did.
bool ExportPreparer::valid(const std::string& k, const std::string& scope, std::uint64_t generation) const {
  // The scope is asked for again because it can change before the next update raises the
  // generation. clear raises it as well, so a job from before a purge stays invalid after
  // clearing_ is reset.
  return !disposed_ && !clearing_ && generation == generation_ && wantedKeys_.count(k) && cacheScope_() == scope;
}

// Spares the hash when the slide is the same record as a wanted copy; otherwise the key is
// computed.
std::string ExportPreparer::lookupKey(const Json& slide, const std::string& scope) const {
  if (scope_ == scope) {
    const std::string id = text(slide, "id");
    for (const auto& [k, copy] : wanted_)
      if (text(copy, "id") == id && sameRecord(copy, slide)) return k;
  }
  return keyFor(slide, scope);
}

// Renders one slide, writes it as a .part file, renames it to .png and only then records it.
// Holding self keeps the object alive across the waits, and after each of them valid() decides
// whether to go on.
Task<> ExportPreparer::prepare(std::shared_ptr<ExportPreparer> self, std::string key, Json slide,
                               std::string scope, std::uint64_t generation) {
  if (!self->valid(key, scope, generation)) co_return;
  QString part;
  QString png;
  QString folder;
  std::shared_ptr<SharedOperation<QString>> session;
  try {
    session = self->sessionDirectory();
    folder = co_await session->wait();
    if (!self->valid(key, scope, generation) || !self->idle()) {
      // Nothing was rendered, so the attempt does not count and the slide, if still wanted, can be
      // picked at a later idle moment.
      self->attempted_.erase(key);
      co_return;
    }
    Task<QByteArray> rendering = self->render_(slide);
    const QByteArray bytes = co_await std::move(rendering);
    if (!self->valid(key, scope, generation)) co_return;
    const std::int64_t length = bytes.size();
    // An image that would push the total over the limit is dropped. Its attempt mark stays, so it
    // is not rendered over and over.
    if (length > kExportPreparerByteLimit || self->bytes_ + length > kExportPreparerByteLimit) co_return;

    part = QDir(folder).filePath(QString::fromStdString(key) + QStringLiteral(".part"));
    std::function<QByteArray()> write = [part, bytes] { return writeNewFile(part, bytes); };
    Task<QByteArray> writing = runInShortLivedWorker<QByteArray>(kWorker, std::move(write));
    const QByteArray digest = co_await std::move(writing);
    if (!self->valid(key, scope, generation)) {
      // part is emptied as the path is handed over, so the handler below does not remove the same
      // file again.
      self->removeFileLater(std::exchange(part, QString()));
      co_return;
    }
    const QString target = QDir(folder).filePath(QString::fromStdString(key) + QStringLiteral(".png"));
    std::function<void()> move = [part, target] {
      if (!QFile::rename(part, target)) throw std::runtime_error("cannot move the file");
    };
    Task<> moving = runInShortLivedWorker<void>(kWorker, std::move(move));
    co_await std::move(moving);
    // From here the file goes by its .png name, so a failure further down has to remove that one.
    part.clear();
    png = target;
    // bytes_ is compared again because the total may have changed during the write and the move.
    if (!self->valid(key, scope, generation) || self->bytes_ + length > kExportPreparerByteLimit) {
      self->removeFileLater(std::exchange(png, QString()));
      co_return;
    }
    self->prepared_[key] = Prepared{png, length, digest};
    self->bytes_ += length;
  } catch (...) {
    if (!part.isEmpty()) self->removeFileLater(part);
    if (!png.isEmpty()) self->removeFileLater(png);
    // The session folder went away under us (another process swept it as old): every later write
    // would fail in it too, so the next render makes a fresh one and this slide is tried again.
    if (!folder.isEmpty() && self->session_ == session && !QFileInfo(folder).isDir()) {
      // Done only if session_ is still the one this job used, so a newer session is not thrown
      // away.
      self->session_.reset();
      self->attempted_.erase(key);
    }
  }
}

// Makes the session on first use and shares the one operation, so later callers wait for the same
// folder. The worker gets copies of root, time and random number and does not touch the preparer.
std::shared_ptr<SharedOperation<QString>> ExportPreparer::sessionDirectory() {
  if (!session_) {
    const std::int64_t now = appClock().epochMicros();
    const quint32 random = QRandomGenerator::system()->generate();
    std::function<QString()> make = [root = root_, now, random] { return createSession(root, now, random); };
    session_ = std::make_shared<SharedOperation<QString>>(runInShortLivedWorker<QString>(kWorker, std::move(make)));
  }
  return session_;
}

// Nobody waits for the removal or hears of its failure; a file left behind goes when clear removes
// the whole session folder.
void ExportPreparer::removeFileLater(QString file) {
  std::function<void()> remove = [file] { QFile::remove(file); };
  runInShortLivedWorker<void>(kWorker, std::move(remove));
}

Task<std::optional<QByteArray>> ExportPreparer::read(Json slide) { return readOn(shared_from_this(), std::move(slide)); }

PreparedExportReader ExportPreparer::reader() {
  // A weak pointer, so a reader kept by others does not hold the preparer alive; once it is gone,
  // the reader answers nothing.
  std::weak_ptr<ExportPreparer> weak = weak_from_this();
  return [weak](Json slide) -> Task<std::optional<QByteArray>> {
    auto self = weak.lock();
    if (!self) return []() -> Task<std::optional<QByteArray>> { co_return std::nullopt; }();
    return readOn(std::move(self), std::move(slide));
  };
}

Task<std::optional<QByteArray>> ExportPreparer::readOn(std::shared_ptr<ExportPreparer> self, Json slide) {
  if (self->disposed_ || self->clearing_) co_return std::nullopt;
  try {
    const std::string scope = self->cacheScope_();
    const std::string k = self->lookupKey(slide, scope);
    // If this very image is being prepared, waiting for it beats reporting a miss. The local copy
    // of job is needed because job_ may be reset meanwhile.
    if (self->current_ == k && self->job_) {
      auto job = self->job_;
      co_await job->wait();
    }
    if (self->disposed_ || self->clearing_ || self->cacheScope_() != scope) co_return std::nullopt;
    const auto found = self->prepared_.find(k);
    if (found == self->prepared_.end()) co_return std::nullopt;
    // Copied, since update or clear may erase the map entry while the worker reads the file.
    const Prepared entry = found->second;
    std::function<std::optional<QByteArray>()> load = [entry] {
      return readChecked(entry.file, entry.length, entry.digest);
    };
    Task<std::optional<QByteArray>> loading = runInShortLivedWorker<std::optional<QByteArray>>(kWorker, std::move(load));
    std::optional<QByteArray> bytes = co_await std::move(loading);
    // Bytes read under a scope that has since changed, or during a purge, are withheld.
    if (self->disposed_ || self->clearing_ || self->cacheScope_() != scope) co_return std::nullopt;
    co_return bytes;
  } catch (...) {
    co_return std::nullopt;
  }
}

// Calls made while a purge is running join it. One that has already ended is not stored, so the
// next call starts afresh.
Task<> ExportPreparer::purge() {
  if (!purging_) {
    auto operation = std::make_shared<SharedOperation<void>>(clear(shared_from_this()));
    if (!operation->done()) {
      purging_ = operation;
      finishPurge(weak_from_this(), operation);
    }
    return operation->wait();
  }
  return purging_->wait();
}

Task<> ExportPreparer::finishPurge(std::weak_ptr<ExportPreparer> weak, std::shared_ptr<SharedOperation<void>> purge) {
  try {
    co_await purge->wait();
  } catch (...) {
  }
  if (auto self = weak.lock(); self && self->purging_ == purge) self->purging_.reset();
}

// The order matters: clearing_ and the new generation first make running work invalid, then the
// job is waited for, and only then is its folder deleted, so it cannot write into a folder being
// removed.
Task<> ExportPreparer::clear(std::shared_ptr<ExportPreparer> self) {
  self->clearing_ = true;
  ++self->generation_;
  self->idleTimer_->stop();
  if (auto job = self->job_) {
    try {
      co_await job->wait();
    } catch (...) {
    }
  }
  // Taken out of session_ first, so the next render makes a new folder. A session still being
  // created is waited for, or its folder would be left behind.
  if (auto session = std::exchange(self->session_, nullptr)) {
    try {
      const QString folder = co_await session->wait();
      std::function<void()> remove = [folder] { QDir(folder).removeRecursively(); };
      Task<> removing = runInShortLivedWorker<void>(kWorker, std::move(remove));
      co_await std::move(removing);
    } catch (...) {
    }
  }
  self->prepared_.clear();
  self->attempted_.clear();
  self->bytes_ = 0;
  self->clearing_ = false;
  // update may have recorded new slides while clearing_ held wake back, so work is taken up again
  // here unless the object is disposed or not idle.
  if (!self->disposed_ && self->idle()) {
    self->attempted_.clear();
    self->wake();
  }
}

Task<> ExportPreparer::dispose() {
  if (!disposing_) {
    // Set before the purge so that clear does not wake the preparer at its end. Further calls wait
    // for the same operation.
    disposed_ = true;
    purgeTimer_->stop();
    idleTimer_->stop();
    disposing_ = std::make_shared<SharedOperation<void>>(purge());
  }
  return disposing_->wait();
}

}  // namespace korvel
