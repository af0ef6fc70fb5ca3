/*
 * Turns a list of pasted product links into a batch of slideshow requests and keeps the unfinished
 * setup on disk. The free functions check rows, build requests and word the cost question, while
 * the composer holds the state the sheet shows. Loading makes rows from the links and fetches
 * their products; edits change that state and start a delayed save. Submitting asks for consent,
 * stores the requests, hands them to the queue and then removes the stored setup. Its coroutines
 * hold the composer through a QPointer, which needs a new check after a co_await because the
 * composer may be gone by then.
 */
#include "batches/batch_composer.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "cloud/preference_scope.h"
#include "creation/product_choices.h"
#include "creation/product_shares.h"
#include "device_backend/scene_spec.h"
#include "device_backend/shot_lookups.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace korvel {

namespace texts = batch_composer_texts;

namespace {

constexpr auto kPersistDelay = std::chrono::milliseconds(350);
const QString kCustom = QStringLiteral("Custom");

[[noreturn]] void fail(const char* message) { throw ApiException(message); }

// A null id becomes an empty string, which ready() takes as not loaded and markRepeats() leaves
// out of its comparison.
std::string idText(const Json& product) {
  const Json& id = field(product, "id");
  return id.is_null() ? std::string() : textForm(id);
}

// Rethrows the stored exception to learn its type. The text of an ApiException is shown as it is;
// anything else gives way to the caller's fallback, so internal error texts don't reach the sheet.
std::string messageOf(std::exception_ptr error, const char* otherwise) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return e.message();
  } catch (...) {
  }
  return otherwise;
}

QString trimmed(const QString& text) { return text.trimmed(); }

}  // namespace

// ---- rows and requests ----

Json BatchProduct::toJson() const {
  // The problem, loading and sameAs fields are left out: they describe the moment, and sameAs is
  // worked out again after a restore. An unset variant is written as null, which restoreOn() reads
  // back as unset because it accepts only a string.
  return Json{{"url", url}, {"product", product}, {"variant", variant ? Json(*variant) : Json()}, {"copies", copies}};
}

// A row can be queued when its product has an id, an option is chosen if the product has options,
// that option is still among them, the row repeats no earlier one, and there is a photo for the
// choice. The listed check matters for a restored variant that the product no longer offers.
bool BatchProduct::ready() const {
  if (!product.is_object() || trimText(idText(product)).empty()) return false;
  const auto choices = productChoices(product);
  if (!choices.empty()) {
    if (!variant) return false;
    const bool listed = std::any_of(choices.begin(), choices.end(),
                                    [&](const Json& c) { return c["id"].get<std::string>() == *variant; });
    if (!listed) return false;
  }
  return sameAs == 0 && productHasPhoto(product, variant);
}

// One arg() call fills both places, since QString::arg replaces every occurrence of the
// lowest-numbered marker.
QString batchRepeatText(int earlier) {
  return QStringLiteral("This is the same product as link %1. Remove this link, or use + on link %1 for more "
                        "slideshows.")
      .arg(earlier);
}

// Counts rows with a problem or a repeat. A row that is merely not loaded, or still waits for an
// option, is not counted, so this text can be empty while canQueue() is false.
QString batchAttentionText(const std::vector<BatchProduct>& rows) {
  const auto count = std::count_if(rows.begin(), rows.end(),
                                   [](const BatchProduct& r) { return r.problem.has_value() || r.sameAs > 0; });
  if (count == 0) return {};
  return count == 1 ? QStringLiteral("1 link needs attention before you queue; its card says why.")
                    : QStringLiteral("%1 links need attention before you queue; each card says why.").arg(count);
}

// The time part separates batches made at different moments, and the random part separates two
// made in the same microsecond. The result is the prefix of each request id in the batch.
std::string newBatchIntent() {
  const std::uint32_t random = QRandomGenerator::system()->generate();
  return "batch-" + std::to_string(appClock().epochMicros()) + "-" + std::to_string(random);
}

// Profile names keep the order of the scene spec, and Custom goes last unless the spec already
// lists it. sceneIndex() looks up its position in this same list, so both have to come from here.
QStringList batchSettingNames() {
  QStringList names;
  for (const auto& [name, profile] : field(phoneSceneSpec(), "profiles").items()) {
    (void)profile;
    const QString n = qtext(name);
    if (!names.contains(n)) names.push_back(n);
  }
  if (!names.contains(kCustom)) names.push_back(kCustom);
  return names;
}

int batchTotal(const std::vector<BatchProduct>& rows) {
  int total = 0;
  for (const BatchProduct& row : rows) total += row.copies;
  return total;
}

// Checks everything first and throws before building anything, then makes one request per copy.
// The ids depend on the intent, the row and the copy alone: with intent X and rows of 2 and 1
// copies they are X-1-1, X-1-2 and X-2-1. The same setup therefore gives the same ids again, and a
// setup with other rows needs a new intent.
std::vector<BatchSubmission> batchSubmissions(int compositionVersion, const std::string& sceneDetails,
                                              bool allowHands, const std::string& intent, int photos,
                                              const std::vector<BatchProduct>& rows, const std::string& actualScene) {
  if (compositionVersion != 1 && compositionVersion != 2) fail(texts::kUnsupportedVersion);
  // The empty check is needed because all_of is true for an empty range.
  if (rows.empty() || !std::all_of(rows.begin(), rows.end(), [](const BatchProduct& r) { return r.ready(); }))
    fail(texts::kLoadFirst);
  if (photos < 3 || photos > 7 ||
      std::any_of(rows.begin(), rows.end(), [](const BatchProduct& r) { return r.copies < 1 || r.copies > kBatchCopiesLimit; }))
    fail(texts::kRanges);
  // Planned once for the whole batch, so each request carries an equal list of shots.
  const Json shots = shotIdeas(photos, actualScene, allowHands);
  std::vector<BatchSubmission> out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const BatchProduct& row = rows[r];
    const std::string name = textForm(field(row.product, "title"));
    for (int copy = 1; copy <= row.copies; ++copy) {
      Json request = Json::object();
      // The key is present for version 2 alone; a version 1 request is sent without it.
      if (compositionVersion == 2) request["callout_composition_version"] = 2;
      request["request_id"] = intent + "-" + std::to_string(r + 1) + "-" + std::to_string(copy);
      request["product_id"] = idText(row.product);
      request["variant_id"] = row.variant.value_or("");
      request["batch_mode"] = true;
      request["auto_caption"] = true;
      request["image_provider"] = "gemini";
      request["auto_reference_views"] = true;
      request["auto_scenarios"] = !truth(row.product, "demo");
      request["scene"] = actualScene;
      request["scene_constraints"] = trimText(sceneDetails);
      request["style"] = "Natural realistic photography";
      request["scene_first"] = false;
      request["allow_hands"] = allowHands;
      request["shots"] = shots;
      out.push_back({std::move(request), name});
    }
  }
  return out;
}

// Demo rows count towards the totals but not towards the paid requests. With 5 photos, a paid row
// of 2 copies and a demo row of 1, the text says 15 photos in total and up to 10 paid image
// requests for 2 slideshows.
CreationQuestion batchCostQuestion(int photos, const std::vector<BatchProduct>& rows) {
  const int total = batchTotal(rows);
  int paid = 0;
  for (const BatchProduct& row : rows)
    if (!truth(row.product, "demo")) paid += row.copies;
  QString body = QStringLiteral("%1 photos each \u00b7 %2 photos total\n\n").arg(photos).arg(photos * total);
  if (paid > 0)
    body += QStringLiteral(
                "This authorizes up to %1 paid image requests, plus reference inspection, shot planning and one "
                "title-and-description request per slideshow for %2 slideshows.")
                .arg(photos * paid)
                .arg(paid);
  else
    body += QStringLiteral("Free local demo photos.");
  body += QStringLiteral(
      "\n\nPhotos must be reviewed and approved before you choose to add text & arrows. Post copy is generated when "
      "photos finish; on-screen text is never started automatically.");
  // submitOn() takes answer 1 as consent, which is where "Queue photos" stands when counted from
  // 0. Changing the order of the labels means changing that check and the keys below as well.
  CreationQuestion question{QStringLiteral("Queue %1 slideshows?").arg(total), body,
                            {QStringLiteral("Keep editing"), QStringLiteral("Queue photos")}, 1};
  question.keys = {QString(), QStringLiteral("confirm-batch-plan")};
  return question;
}

// ---- the composer ----

BatchComposer::BatchComposer(std::shared_ptr<BatchQueue> queue, BatchComposerEnvironment environment, QObject* parent)
    : QObject(parent), queue_(std::move(queue)), env_(std::move(environment)) {
  // A fresh intent serves a new setup; restoreOn() replaces it when a saved one exists. Scope,
  // owner and generation are noted here so that later steps can tell that the account or
  // connection has changed since the composer was made.
  intent_ = newBatchIntent();
  if (queue_) {
    scope_ = queue_->scope();
    preferencesOwner_ = queue_->owner();
  }
  scopeGeneration_ = KorvelPreferenceScope::generation();
}

// When setShown(false) has already disposed of the composer, mounted_ is false and the closing
// save is not repeated.
BatchComposer::~BatchComposer() {
  if (mounted_) dispose();
}

// Nobody awaits this task, which is why restoreOn() turns its own failures into a notice.
void BatchComposer::start() { (void)restore(); }

// False once the composer is closed or the preference scope has moved to another generation or
// account. The coroutines ask this after waiting, so an answer that arrives late is not applied to
// the wrong account.
bool BatchComposer::current() const {
  return mounted_ && !disposed_ && KorvelPreferenceScope::generation() == scopeGeneration_ &&
         KorvelPreferenceScope::accountId() == preferencesOwner_;
}

// Copies the rows out of their shared pointers, so the result stays fixed while the composer's own
// rows go on changing.
std::vector<BatchProduct> BatchComposer::rowValues() const {
  std::vector<BatchProduct> out;
  out.reserve(rows_.size());
  for (const auto& row : rows_) out.push_back(*row);
  return out;
}

int BatchComposer::total() const {
  int sum = 0;
  for (const auto& row : rows_) sum += row->copies;
  return sum;
}

// A custom scene of nothing but spaces comes out empty here, and submitOn() refuses it.
std::string BatchComposer::actualScene() const {
  return scene_ == kCustom ? utf8(trimmed(custom_)) : utf8(scene_);
}

// ---- what the sheet shows ----

QVariantList BatchComposer::rowViews() const {
  QVariantList out;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const BatchProduct& row = *rows_[i];
    // Positions count from 1, as sameAs and the repeat text do.
    const int position = int(i) + 1;
    const auto choices = productChoices(row.product);
    QStringList names;
    // Stays -1 when nothing is chosen, and also when the stored variant is not among the product's
    // options.
    int option = -1;
    for (std::size_t c = 0; c < choices.size(); ++c) {
      names.push_back(qtext(text(choices[c], "name")));
      if (row.variant && choices[c]["id"].get<std::string>() == *row.variant) option = int(c);
    }
    const std::string title = textForm(field(row.product, "title"));
    const bool loaded = row.product.is_object();
    QVariantMap view;
    view["title"] = loaded && !title.empty() ? qtext(title) : QStringLiteral("Link %1").arg(position);
    view["url"] = loaded ? QString() : qtext(row.url);
    view["loading"] = row.loading;
    // A repeat or a line that is no product link has nothing to choose or count.
    view["usable"] = row.sameAs == 0 && (loaded || !row.problem);
    view["state"] = row.loading                          ? QString::fromUtf8(texts::kLoadingRow)
                    : !loaded && !row.problem && !row.sameAs ? QString::fromUtf8(texts::kNotLoadedRow)
                                                           : QString();
    view["image"] = choices.empty() ? QString() : qtext(text(choices.front(), "image"));
    view["options"] = names;
    view["option"] = option;
    view["onlyOption"] = choices.size() == 1;
    view["copies"] = row.copies;
    view["canFewer"] = canEdit() && row.copies > 1;
    view["canMore"] = canEdit() && row.copies < kBatchCopiesLimit;
    // A repeat takes precedence over the row's own problem, because removing the link settles
    // both.
    view["problem"] = row.sameAs > 0 ? batchRepeatText(row.sameAs) : row.problem ? qtext(*row.problem) : QString();
    view["removeTip"] = QStringLiteral("Remove product %1").arg(position);
    view["fewerTip"] = QStringLiteral("Fewer slideshows for product %1").arg(position);
    view["moreTip"] = QStringLiteral("More slideshows for product %1").arg(position);
    out.push_back(view);
  }
  return out;
}

QString BatchComposer::photoScope() const {
  return env_.api ? qtext(env_.api->imageCacheScope()) : QString();
}

QStringList BatchComposer::settings() const { return batchSettingNames(); }
// Gives -1 when the current scene is not in the list, for example after restoring a name the spec
// no longer has.
int BatchComposer::sceneIndex() const { return int(batchSettingNames().indexOf(scene_)); }
bool BatchComposer::customScene() const { return scene_ == kCustom; }

QStringList BatchComposer::photoChoices() const {
  QStringList out;
  for (int n = 3; n <= 7; ++n) out.push_back(QStringLiteral("%1 photos").arg(n));
  return out;
}

QString BatchComposer::loadLabel() const {
  if (loading_) return QStringLiteral("Loading products\u2026");
  return rows_.empty() ? QStringLiteral("Load products") : QStringLiteral("Load / retry products");
}

QString BatchComposer::settingsLine() const { return QStringLiteral("%1 photos \u00b7 %2").arg(photos_).arg(scene_); }

QString BatchComposer::summary() const {
  const int n = total();
  return QStringLiteral("%1 %2 \u00b7 %3 photos")
      .arg(n)
      .arg(n == 1 ? QStringLiteral("slideshow") : QStringLiteral("slideshows"))
      .arg(n * photos_);
}

QString BatchComposer::attention() const {
  // While links are edited or loading, the rows may not match the text, so advice about them would
  // mislead.
  if (loading_ || restoring_ || linksDirty_) return {};
  return batchAttentionText(rowValues());
}

QString BatchComposer::queueLabel() const {
  // saving_ is set while busy_ is still true, so it has to be tested first or its text would never
  // show.
  if (saving_) return QStringLiteral("Saving your batch\u2026");
  if (busy_) return QStringLiteral("Reviewing batch\u2026");
  return QStringLiteral("Queue batch");
}

bool BatchComposer::canQueue() const {
  // all_of is true for no rows at all, hence the separate empty check. Unloaded link edits also
  // block queueing, since the rows would not be what the user sees in the text.
  if (rows_.empty() || linksDirty_ || loading_ || busy_ || restoring_) return false;
  return std::all_of(rows_.begin(), rows_.end(), [](const auto& row) { return row->ready(); });
}

// ---- edits ----

void BatchComposer::edited() {
  // The signal goes out at once and the write follows later. Each edit starts the same timer anew,
  // so a burst of edits ends in one write 350 ms after the last. Once the composer is closed
  // nothing is scheduled.
  Q_EMIT changed();
  if (!mounted_) return;
  if (!persistTimer_) persistTimer_ = appClock().createTimer();
  QPointer<BatchComposer> self(this);
  persistTimer_->start(kPersistDelay, false, [self] {
    if (!self) return;
    // The pointer is passed as a parameter, not captured: a coroutine keeps its parameters in its
    // own frame, while captures live in the lambda object, which is gone when the timer callback
    // returns.
    auto saving = [](QPointer<BatchComposer> self) -> Task<> {
      try {
        auto persisting = self->persist();
        co_await std::move(persisting);
      } catch (...) {
        // The write can outlast the composer, so the pointer is tested again before the notice is
        // set.
        if (self && self->mounted_) {
          self->notice_ = QString::fromUtf8(texts::kEditNotSaved);
          Q_EMIT self->changed();
        }
      }
    };
    (void)saving(self);
  });
}

void BatchComposer::setLinks(const QString& text) {
  if (!canLoad() || text == links_) return;
  links_ = text;
  // Blocks queueing until loadOn() has made rows from the new text.
  linksDirty_ = true;
  edited();
}

void BatchComposer::setCustom(const QString& text) {
  if (!canEdit() || text == custom_) return;
  custom_ = text;
  edited();
}

void BatchComposer::setConstraints(const QString& text) {
  if (!canEdit() || text == constraints_) return;
  constraints_ = text;
  edited();
}

void BatchComposer::setScene(const QString& name) {
  if (!canEdit() || name == scene_ || !batchSettingNames().contains(name)) return;
  scene_ = name;
  edited();
}

void BatchComposer::setPhotos(int count) {
  // The range 3 to 7 is the one batchSubmissions() enforces and restoreOn() clamps to; the three
  // have to change together.
  if (!canEdit() || count == photos_ || count < 3 || count > 7) return;
  photos_ = count;
  edited();
}

void BatchComposer::setHands(bool allowed) {
  if (!canEdit() || allowed == hands_) return;
  hands_ = allowed;
  edited();
}

// Rebuilds the link text from the remaining rows and marks repeats again, since positions shift.
// With links A, B, A the third row repeats link 1; after removing the first, it is row 2 and no
// repeat. If it was skipped as a repeat during loading, it still needs a load to get its product.
void BatchComposer::removeRow(int index) {
  if (!canRemove() || index < 0 || index >= int(rows_.size())) return;
  rows_.erase(rows_.begin() + index);
  QStringList urls;
  for (const auto& row : rows_) urls.push_back(qtext(row->url));
  links_ = urls.join(QLatin1Char('\n'));
  // A changed setup gets request ids of its own.
  intent_ = newBatchIntent();
  markRepeats();
  edited();
}

// The choice is kept even when the option has no photo. The row then carries a problem and stays
// unready until another option is chosen.
void BatchComposer::chooseOption(int row, int option) {
  if (!canEdit() || row < 0 || row >= int(rows_.size())) return;
  BatchProduct& product = *rows_[std::size_t(row)];
  const auto choices = productChoices(product.product);
  if (option < 0 || option >= int(choices.size())) return;
  product.variant = choices[std::size_t(option)]["id"].get<std::string>();
  if (productHasPhoto(product.product, product.variant)) product.problem.reset();
  else product.problem = texts::kChosenNoPhoto;
  edited();
}

void BatchComposer::fewer(int row) {
  if (!canEdit() || row < 0 || row >= int(rows_.size()) || rows_[std::size_t(row)]->copies <= 1) return;
  --rows_[std::size_t(row)]->copies;
  edited();
}

void BatchComposer::more(int row) {
  if (!canEdit() || row < 0 || row >= int(rows_.size()) || rows_[std::size_t(row)]->copies >= kBatchCopiesLimit)
    return;
  ++rows_[std::size_t(row)]->copies;
  edited();
}

bool BatchComposer::close() {
  // Refused while a submit is under way, so the sheet stays open to show how it ends.
  if (busy_) return false;
  if (onFinish) onFinish();
  return true;
}

// Marks a row that opens the same product as an earlier one, first by the identity of its link,
// then by the id of its loaded product. The second test catches two different links to one
// product, which can be known only after loading. The first row with a link or id stays unmarked
// by it; in links A, B, A the third row gets sameAs 1.
void BatchComposer::markRepeats() {
  std::map<QString, int> byLink;
  std::map<std::string, int> byProduct;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    BatchProduct& row = *rows_[i];
    const int position = int(i) + 1;
    // Cleared first because the marks are worked out from scratch at each call; an old mark could
    // point at a removed row.
    row.sameAs = 0;
    QString identity;
    try {
      identity = sharedTikTokProductIdentity(sharedTikTokProductUrl(qtext(row.url)));
    } catch (...) {
      identity.clear();  // a line that is no product link has its own problem
    }
    const std::string id = row.product.is_object() ? idText(row.product) : std::string();
    if (!identity.isEmpty()) {
      if (auto it = byLink.find(identity); it != byLink.end()) row.sameAs = it->second;
      else byLink.emplace(identity, position);
    }
    if (!row.sameAs && !id.empty()) {
      if (auto it = byProduct.find(id); it != byProduct.end()) row.sameAs = it->second;
      else byProduct.emplace(id, position);
    }
  }
}

// Informs the host of the sheet but does not emit changed(); callers do that after setting the
// other fields, so the view reads a consistent state.
void BatchComposer::setBusy(bool busy) {
  busy_ = busy;
  if (onBusyChanged) onBusyChanged(busy);
}

// ---- saving ----

Json BatchComposer::snapshot() const {
  Json saved = Json::object();
  saved["intent"] = intent_;
  saved["links_dirty"] = linksDirty_;
  // Present only after the user has confirmed the batch. restoreOn() recognises a confirmed batch
  // by this entry and brings back the very same requests.
  if (submission_) {
    Json list = Json::array();
    for (const BatchSubmission& s : *submission_) list.push_back(Json{{"request", s.request}, {"name", s.name}});
    saved["submission"] = std::move(list);
  }
  saved["scope"] = scope_;
  saved["links"] = utf8(links_);
  saved["scene"] = utf8(scene_);
  saved["photos"] = photos_;
  saved["hands"] = hands_;
  saved["constraints"] = utf8(constraints_);
  saved["custom"] = utf8(custom_);
  Json rows = Json::array();
  for (const auto& row : rows_) rows.push_back(row->toJson());
  saved["rows"] = std::move(rows);
  return saved;
}

Task<> BatchComposer::persist() {
  // The snapshot is taken now; the write waits for every earlier one, whatever its outcome.
  return writeSetup(persistChain_, preferencesOwner_, qtext(orderedJsonText(snapshot())));
}

namespace {

// A missing store, a write that reports false and a write that throws all end in the same error,
// so callers have one failure to handle. Owner and text are taken by value because the coroutine
// may outlive its caller.
Task<> storeSetup(std::optional<QString> owner, QString text) {
  bool written = false;
  try {
    auto store = korvelPreferencesForAccount(owner);
    if (store) {
      auto storing = store->setString(QString::fromLatin1(kBatchComposerKey), text);
      written = co_await std::move(storing);
    }
  } catch (...) {
    written = false;
  }
  if (!written) fail(texts::kNotSaved);
}

}  // namespace

// Works on its parameters alone and touches no member, so a write that has begun can finish after
// the composer is gone.
Task<> BatchComposer::writeSetup(SerialFutureQueue chain, std::optional<QString> owner, QString text) {
  auto write = [owner, text]() -> Task<> { return storeSetup(owner, text); };
  auto writing = chain.run(std::function<Task<>()>(std::move(write)));
  co_await std::move(writing);
}

Task<> BatchComposer::persistQuietly(SerialFutureQueue chain, std::optional<QString> owner, QString text) {
  try {
    auto writing = writeSetup(std::move(chain), std::move(owner), std::move(text));
    co_await std::move(writing);
  } catch (...) {
    // Closing keeps what the last debounced save wrote.
  }
}

void BatchComposer::setShown(bool shown) {
  // Only hiding has an effect, and only the first time; showing is handled by start().
  if (!shown && mounted_) dispose();
}

// The closing save is skipped in three cases. After done_ it would bring back a setup that was
// just removed; while busy_ the submit does its own saving; while restoring_ the fields may still
// hold defaults that would overwrite the stored setup. The timer is stopped first so that no
// delayed save follows.
void BatchComposer::dispose() {
  mounted_ = false;
  if (persistTimer_) persistTimer_->stop();
  if (!done_ && !busy_ && !restoring_)
    (void)persistQuietly(persistChain_, preferencesOwner_, qtext(orderedJsonText(snapshot())));
  disposed_ = true;
}

// ---- restore ----

Task<> BatchComposer::restore() { return restoreOn(QPointer<BatchComposer>(this)); }

Task<> BatchComposer::restoreOn(QPointer<BatchComposer> self) {
  try {
    auto store = korvelPreferencesForAccount(self->preferencesOwner_);
    if (!self || !self->current()) co_return;
    const std::optional<QString> saved =
        store ? store->getString(QString::fromLatin1(kBatchComposerKey)) : std::optional<QString>();
    const std::optional<std::string> workspace = self->env_.api ? self->env_.api->workspace : std::nullopt;
    // Account defaults apply only when no setup was saved and the workspace is a cloud one; a
    // saved setup keeps its own values.
    if (!saved && store && workspace && workspace->starts_with("cloud:")) {
      const KorvelCreationDefaults defaults = korvelCreationDefaults(store.get());
      if (defaults.photoCount) self->photos_ = std::clamp(*defaults.photoCount, 3, 7);
      if (defaults.allowHands) self->hands_ = *defaults.allowHands;
    }
    if (saved) {
      const std::optional<Json> decoded = parseJson(utf8(*saved));
      if (!decoded || !decoded->is_object()) throw std::runtime_error("unreadable setup");
      const Json& setup = *decoded;
      const Json& intent = field(setup, "intent");
      if (!intent.is_string()) throw std::runtime_error("no intent");
      self->intent_ = intent.get<std::string>();
      const Json& submission = field(setup, "submission");
      bool restoredSubmission = false;
      // A stored submission is taken over whole. submitOn() then sends these requests with their
      // old ids instead of building new ones.
      if (submission.is_array()) {
        std::vector<BatchSubmission> list;
        for (const Json& item : submission) list.push_back({obj(field(item, "request")), textForm(field(item, "name"))});
        self->submission_ = std::move(list);
        restoredSubmission = true;
      }
      self->linksDirty_ = field(setup, "links_dirty") == Json(true);
      self->links_ = qtext(text(setup, "links"));
      self->constraints_ = qtext(text(setup, "constraints"));
      self->custom_ = qtext(text(setup, "custom"));
      if (field(setup, "scene").is_string()) self->scene_ = qtext(text(setup, "scene"));
      // An out-of-range value is pulled to the nearest limit: a saved 12 becomes 7 and a saved 1
      // becomes 3.
      self->photos_ = int(std::clamp<std::int64_t>(integer(setup, "photos", 7), 3, 7));
      self->hands_ = field(setup, "hands") == Json(true);
      // Three cases follow. On the same scope everything is kept. On another scope without a
      // submission, only links and copies are kept and the products have to be loaded again. On
      // another scope with a submission, products stay and scope_ takes the old value, so
      // submitOn() refuses until the queue is back on that scope.
      const bool sameScope = text(setup, "scope") == self->scope_;
      if (!sameScope && restoredSubmission) {
        // A confirmed batch is queued only on the connection it was authorized for.
        self->scope_ = text(setup, "scope");
        self->notice_ = QString::fromUtf8(texts::kReconnect);
      }
      const bool keepProducts = sameScope || restoredSubmission;
      // Collected apart and assigned after the last row is read, so one bad row does not leave
      // half a list behind.
      std::vector<std::shared_ptr<BatchProduct>> rows;
      for (const Json& item : arr(field(setup, "rows"))) {
        if (rows.size() >= std::size_t(kBatchProductLimit)) break;
        const Json& url = field(item, "url");
        if (!url.is_string()) throw std::runtime_error("row without link");
        auto row = std::make_shared<BatchProduct>();
        row->url = url.get<std::string>();
        if (keepProducts) {
          if (field(item, "product").is_object()) row->product = field(item, "product");
          if (field(item, "variant").is_string()) row->variant = text(item, "variant");
        }
        row->copies = int(std::clamp<std::int64_t>(integer(item, "copies", 1), 1, kBatchCopiesLimit));
        rows.push_back(std::move(row));
      }
      self->rows_ = std::move(rows);
      self->markRepeats();
    }
  } catch (...) {
    if (self) self->notice_ = QString::fromUtf8(texts::kNotRestored);
  }
  // Reached after a failed restore too, so the sheet becomes usable with the notice in place.
  if (self && self->mounted_) {
    self->restoring_ = false;
    Q_EMIT self->changed();
  }
}

// ---- load ----

struct BatchComposer::LoadRun {
  std::vector<std::shared_ptr<BatchProduct>> rows;  // the rows without a product
  std::size_t cursor = 0;
  // The queue's scope when the load began; a worker stops as soon as the queue is on a different
  // one.
  std::string scope;
};

Task<> BatchComposer::load() { return loadOn(QPointer<BatchComposer>(this)); }

Task<> BatchComposer::loadOn(QPointer<BatchComposer> self) {
  if (!self || self->loading_ || self->busy_ || self->locked()) co_return;
  // Set before the first co_await, so a second call made meanwhile returns at the guard above.
  self->loading_ = true;
  self->notice_.clear();
  Q_EMIT self->changed();
  const std::string scope = self->queue_ ? self->queue_->scope() : std::string();
  std::exception_ptr failure;
  try {
    // Rows from the last load, found by link identity, so that a reload keeps their products,
    // chosen options and copies. For a repeated identity, emplace keeps the first row.
    std::map<QString, std::shared_ptr<BatchProduct>> byIdentity;
    for (const auto& row : self->rows_) {
      try {
        byIdentity.emplace(sharedTikTokProductIdentity(sharedTikTokProductUrl(qtext(row->url))), row);
      } catch (...) {
        // a row of a line that was no product link is made again from its line
      }
    }
    // Every line is a row of its own, in order: a line that is no product link, or a second link
    // of a product already listed, shows why on its card instead of going silently.
    std::vector<std::shared_ptr<BatchProduct>> collected;
    std::set<QString> seen;
    for (const QString& line : self->links_.split(QLatin1Char('\n'))) {
      if (line.trimmed().isEmpty()) continue;
      // Throws before rows_ is replaced, so the earlier rows stay and the links still count as not
      // loaded.
      if (collected.size() >= std::size_t(kBatchProductLimit)) fail(texts::kTooMany);
      QString url, identity;
      std::optional<std::string> unusable;
      try {
        url = sharedTikTokProductUrl(line);
        identity = sharedTikTokProductIdentity(url);
      } catch (...) {
        unusable = messageOf(std::current_exception(), texts::kLoadFailed);
      }
      auto it = unusable ? byIdentity.end() : byIdentity.find(identity);
      // insert() reports true only the first time, so an old row is reused once. With the same
      // link on two lines, the first gets the old row and the second a new one, which
      // markRepeats() then marks.
      if (it != byIdentity.end() && seen.insert(identity).second) {
        collected.push_back(it->second);
        continue;
      }
      auto row = std::make_shared<BatchProduct>();
      // An unusable line keeps its own text, so it survives when the links are joined from the
      // rows again.
      row->url = utf8(unusable ? line.trimmed() : url);
      row->problem = unusable;
      if (!unusable) seen.insert(identity);
      collected.push_back(std::move(row));
    }
    if (collected.empty()) fail(texts::kPasteFirst);
    self->rows_ = std::move(collected);
    self->linksDirty_ = false;
    // Products fetched on another connection are dropped, while links and copies stay; the loop
    // below then asks for each product again.
    if (scope != self->scope_) {
      for (const auto& row : self->rows_) {
        row->product = Json();
        row->variant.reset();
      }
      self->scope_ = scope;
    }
    self->markRepeats();
    Q_EMIT self->changed();
    auto run = std::make_shared<LoadRun>();
    run->scope = scope;
    for (const auto& row : self->rows_) {
      // Loaded rows are not fetched again, which makes the same button a retry for those that
      // failed. Repeats are not fetched while they repeat.
      if (row->product.is_object() || row->sameAs > 0) continue;
      try {
        (void)sharedTikTokProductUrl(qtext(row->url));
      } catch (...) {
        continue;  // no product link: nothing to ask for
      }
      run->rows.push_back(row);
    }
    // Two workers over one cursor: at most two product requests at a time.
    auto first = loadWorker(self, run);
    auto second = loadWorker(self, run);
    co_await std::move(first);
    co_await std::move(second);
    // After a change of account or connection nothing is saved, so the setup on disk is not
    // overwritten with rows from the wrong scope.
    if (self && self->current() && self->queue_ && self->queue_->scope() == scope) {
      // Two links that open one product: the later row says so and waits until one of them goes.
      self->markRepeats();
      QStringList urls;
      for (const auto& row : self->rows_) urls.push_back(qtext(row->url));
      self->links_ = urls.join(QLatin1Char('\n'));
      Q_EMIT self->changed();
      auto persisting = self->persist();
      co_await std::move(persisting);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) self->notice_ = qtext(messageOf(failure, texts::kLoadFailed));
  self->loading_ = false;
  Q_EMIT self->changed();
}

// Takes rows from the shared cursor until none are left or the composer or scope is no longer
// current. Test and increment have no co_await between them, so two workers taking turns never get
// the same row. A failed request is kept as that row's problem and the worker goes on with the
// next.
Task<> BatchComposer::loadWorker(QPointer<BatchComposer> self, std::shared_ptr<LoadRun> run) {
  while (self && self->current() && self->queue_ && self->queue_->scope() == run->scope &&
         run->cursor < run->rows.size()) {
    std::shared_ptr<BatchProduct> row = run->rows[run->cursor++];
    std::shared_ptr<KorvelApi> api = self->env_.api;
    row->loading = true;
    Q_EMIT self->changed();
    Json reply;
    std::optional<std::string> problem;
    try {
      if (!api) fail(texts::kProductFailed);
      auto getting = api->get("/products/detail", KorvelQuery{{"url", row->url}});
      reply = co_await std::move(getting);
      if (reply.is_object()) reply.erase("notice");  // a stand-in's note is no part of the product
      if (!reply.is_object() || !field(reply, "id").is_string() || text(reply, "id").empty() ||
          !field(reply, "title").is_string())
        fail(texts::kIncomplete);
    } catch (...) {
      problem = messageOf(std::current_exception(), texts::kProductFailed);
    }
    // Cleared before the check for a stale answer, so that a row is not left showing as loading
    // when the worker stops.
    row->loading = false;
    // A stale answer changes nothing.
    if (!self || !self->current() || !self->queue_ || self->queue_->scope() != run->scope) co_return;
    if (problem) {
      row->problem = problem;
    } else {
      row->product = reply;
      const auto choices = productChoices(reply);
      // A sole option is chosen for the user; with several, the variant stays unset until
      // chooseOption().
      row->variant = choices.size() == 1 ? std::optional<std::string>(choices.front()["id"].get<std::string>())
                                         : std::nullopt;
      // With several options the photo check waits for the choice, and ready() holds the row back
      // until then. With one or none the photo has to be there now.
      if ((choices.size() >= 2 && !row->variant) || productHasPhoto(reply, row->variant)) row->problem.reset();
      else row->problem = texts::kOptionNoPhoto;
    }
    Q_EMIT self->changed();
  }
}

// ---- submit ----

Task<> BatchComposer::submit() { return submitOn(QPointer<BatchComposer>(this)); }

Task<> BatchComposer::submitOn(QPointer<BatchComposer> self) {
  if (!self || self->loading_ || self->busy_ || self->restoring_) co_return;
  // Set before the first co_await: it blocks a second submit and keeps close() from succeeding
  // until the outcome is known.
  self->setBusy(true);
  self->notice_.clear();
  Q_EMIT self->changed();
  const std::string scope = self->queue_ ? self->queue_->scope() : std::string();
  std::exception_ptr failure;
  try {
    if (scope != self->scope_ || !self->current()) fail(texts::kConnectionChanged);
    if (self->actualScene().empty()) fail(texts::kDescribeCustom);
    if (utf16Length(utf8(self->constraints_)) > kBatchSceneTextLimit) fail(texts::kDetailsTooLong);
    // A batch confirmed earlier is sent again exactly as stored, so a retry repeats the same
    // request ids. Otherwise the requests are built from the current rows.
    std::vector<BatchSubmission> submissions =
        self->submission_ ? *self->submission_
                          : batchSubmissions(self->env_.compositionV2 && self->env_.compositionV2() ? 2 : 1,
                                             utf8(self->constraints_), self->hands_, self->intent_, self->photos_,
                                             self->rowValues(), self->actualScene());
    std::optional<int> answer;
    if (self->env_.ask) {
      auto asking = self->env_.ask(batchCostQuestion(self->photos_, self->rowValues()));
      answer = co_await std::move(asking);
    }
    // Without an ask callback the answer stays empty and counts as a refusal, so nothing is queued
    // without consent.
    if (!self || answer != std::optional<int>(1) || !self->current()) {
      if (self) {
        self->setBusy(false);
        Q_EMIT self->changed();
      }
      co_return;
    }
    // The question may have stayed open for long; the consent holds only for the connection it was
    // given on.
    if (!self->queue_ || self->queue_->scope() != scope) fail(texts::kChangedDuringConfirmation);
    if (self->persistTimer_) self->persistTimer_->stop();
    self->saving_ = true;
    // From here the setup is locked and its request ids are on disk.
    self->submission_ = submissions;
    Q_EMIT self->changed();
    // submission_ was set just before so that this snapshot contains it. If the write fails, the
    // exception skips addMany(), so no request is queued before its id is stored.
    auto persisting = self->persist();
    co_await std::move(persisting);
    // If the composer closed or the connection changed during the write, nothing is queued, but
    // the confirmed batch remains on disk for a later visit.
    if (!self || !self->current() || !self->queue_ || self->queue_->scope() != scope) {
      if (self) {
        self->saving_ = false;
        self->setBusy(false);
        Q_EMIT self->changed();
      }
      co_return;
    }
    // A pointer of its own keeps the queue alive during the call even if the composer is
    // destroyed.
    std::shared_ptr<BatchQueue> queue = self->queue_;
    auto adding = queue->addMany(submissions);
    co_await std::move(adding);
    if (!self) co_return;
    // An empty job at the end of the chain finishes after every write queued before it. Without
    // this wait, a late write could put the setup back after the removal below.
    SerialFutureQueue chain = self->persistChain_;
    auto settled = chain.run(std::function<Task<>()>([]() -> Task<> { co_return; }));
    co_await std::move(settled);
    if (!self) co_return;
    bool cleared = false;
    try {
      auto store = korvelPreferencesForAccount(self->preferencesOwner_);
      if (store) {
        auto removing = store->remove(QString::fromLatin1(kBatchComposerKey));
        cleared = co_await std::move(removing);
      }
    } catch (...) {
      cleared = false;
    }
    if (!self) co_return;
    // By now the batch is queued. The composer stays open with its submission, so another submit
    // would repeat the same ids.
    if (!cleared) fail(texts::kNotCleared);
    // Set before the callbacks, because they may close the sheet and dispose() must not save the
    // finished setup again.
    self->done_ = true;
    if (self->mounted_) {
      self->saving_ = false;
      self->setBusy(false);
      Q_EMIT self->changed();
      if (self->env_.onQueued) self->env_.onQueued();
      // onQueued may have destroyed the composer, hence the new check.
      if (self && self->onFinish) self->onFinish();
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  self->notice_ = qtext(messageOf(failure, texts::kNotQueued));
  self->saving_ = false;
  self->setBusy(false);
  Q_EMIT self->changed();
}

// The start callback holds a shared pointer to the composer, and so does the argument passed to
// the host, while the content gets a plain pointer. Restoring begins when the host runs that
// callback, not when the composer is made.
Task<> showBatchComposer(RouteHost* host, std::function<QVariant(QObject* sheet)> content,
                         std::shared_ptr<BatchQueue> queue, BatchComposerEnvironment environment) {
  auto composer = std::make_shared<BatchComposer>(std::move(queue), std::move(environment));
  auto hosting = hostBusySheet(host, "/batch-products", content ? content(composer.get()) : QVariant(), composer,
                               [composer] { composer->start(); });
  co_await std::move(hosting);
}

}  // namespace korvel
