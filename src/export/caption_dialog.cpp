/*
 * Drives the title, description and hashtag sheet of a slideshow project as asynchronous
 * operations over one snapshot, `p_`, that server replies replace. Each operation is a static
 * coroutine holding a QPointer, which it tests again after awaits because the dialog may be
 * destroyed meanwhile. Generating, saving copy and saving hashtags exclude one another through
 * `busy_`; a timer poll watches work running on the server. `editToken_` is raised when a
 * generation or a copy save starts, so a poll reply requested earlier is dropped. Edits set dirty
 * flags, which keep incoming copy from replacing the draft and make closing ask first. The hashtag
 * load comes first: until it succeeds, generation stays blocked.
 */
#include "export/caption_dialog.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/platform/clipboard.h"
#include "base/grapheme_text.h"
#include "base/text_units.h"
#include "cloud/input_history.h"
#include "device_backend/caption_rules.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <exception>

namespace korvel {

namespace words = caption_sheet_text;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// The failure's sentence, as the sheet shows it.
QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return qtext(e.message());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return q(words::kBadReply);
  }
}

// Nullopt means the failure was not an ApiException and so has no server answer to judge;
// comparing it with a code such as 409 is simply false.
std::optional<int> statusOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return e.statusCode();
  } catch (...) {
    return std::nullopt;
  }
}

// The reply of a request that answers a map; anything else fails the request.
Json requireMap(Json reply) {
  if (!reply.is_object()) throw ApiException(words::kBadReply);
  return reply;
}

// A settings list read as text: absent or null is empty; anything else that is not a list of
// text fails.
std::vector<QString> textList(const Json& value) {
  std::vector<QString> out;
  if (value.is_null()) return out;
  if (!value.is_array()) throw ApiException(words::kBadReply);
  for (const Json& item : value) {
    if (!item.is_string()) throw ApiException(words::kBadReply);
    out.push_back(qtext(item.get_ref<const std::string&>()));
  }
  return out;
}

// The slot's text compared as a tag: trimmed, one leading "#" off, lower case.
QString slotKey(const QString& slot) {
  QString s = slot.trimmed();
  if (s.startsWith(QLatin1Char('#'))) s.remove(0, 1);
  return s.toLower();
}

// Microseconds since the epoch joined to a random number below 2^30, for example
// "1700000000000000-48213", so two requests made in the same microsecond still differ with near
// certainty.
std::string newRequestId() {
  return std::to_string(appClock().epochMicros()) + "-" +
         std::to_string(QRandomGenerator::system()->bounded(1u << 30));
}

Json jsonText(const QString& s) { return Json(utf8(s)); }

}  // namespace

// `setPersona` accepts only these exact strings, and the chosen one is sent unchanged as `persona`
// in the generate request. The default persona has to stay in this list.
const QStringList& captionPersonas() {
  static const QStringList personas{QStringLiteral("TikTok Shop Affiliate"), QStringLiteral("Organic Storytelling"),
                                    QStringLiteral("Tech & Spec Review")};
  return personas;
}

// Every entry needs its leading "#": `hasTag` and `chooseTag` cut the first character off without
// looking at it.
const QStringList& fixedHashtagSuggestions() {
  static const QStringList tags{QStringLiteral("#creatorsearchinsights"), QStringLiteral("#CreatorSearchInsightsIncentive"),
                                QStringLiteral("#fyp"),                   QStringLiteral("#tiktokmademebuyit"),
                                QStringLiteral("#viral"),                 QStringLiteral("#unboxing"),
                                QStringLiteral("#techreview")};
  return tags;
}

CaptionDialog::CaptionDialog(std::shared_ptr<KorvelApi> api, Json project, bool generateIfMissing, QObject* parent)
    : QObject(parent), api_(std::move(api)), p_(cloneKorvelValue(project)), generateIfMissing_(generateIfMissing) {
  // Later code reads `p_` by key, so a project that is not an object becomes an empty one here.
  if (!p_.is_object()) p_ = Json::object();
  loadText();
  // Chosen before the hashtag load starts: a load that ends at once runs the opening check.
  photos_ = finishedPhotos();
  // Started but not awaited. `loadingTags_` begins as true, so generation and the hashtag inputs
  // are blocked even before this call.
  loadTagsOn(this);
  timer_ = appClock().createTimer();
  QPointer<CaptionDialog> self(this);
  // The timer runs for the dialog's whole life; `pollOn` returns at once on ticks where nothing is
  // in progress.
  timer_->start(kCaptionPollPeriod, true, [self] {
    if (self) pollOn(self);
  });
}

CaptionDialog::~CaptionDialog() {
  timer_.reset();
  // A close waiting for its answer ends without one.
  disposed_ = true;
  if (confirmation_) confirmation_->complete(QString());
}

// Both bounds are strict: a height of exactly 420 with 14 scaled to exactly 21 (a factor of 1.5)
// is not compact.
bool captionSheetCompact(double height, double scaledFourteen) { return height < 420 || scaledFourteen > 21; }

// ---- derived values ----

bool CaptionDialog::demo() const { return truth(p_, "demo"); }

QString CaptionDialog::intro() const {
  return demo() ? QStringLiteral("Free local demo copy. No AI request.")
                : QStringLiteral(
                      "Make your post your own. Edit the title and description, adjust your writing style, and choose "
                      "hashtags below.");
}

bool CaptionDialog::generating() const {
  const std::string status = text(p_, "caption_status");
  return status == "queued" || status == "running";
}

// Checked in the order of what blocks the controls most directly, so a running operation hides a
// hashtag problem. The idle text is the fallback for when none of these blocks them and the input
// itself is lacking.
QString CaptionDialog::controlReason() const {
  if (busy_) return busyLabel_;
  if (generating()) return q(words::kGenerating);
  if (loadingTags_) return q(words::kLoadingTags);
  if (tagsLoadFailed_) return q(words::kTagsLoadFailed);
  return q(words::kIdle);
}

QString CaptionDialog::captionError() const {
  const Json& error = field(p_, "caption_error");
  if (error.is_null()) return {};
  // An error that is not a string is shown as its JSON text rather than dropped, so the user still
  // sees that something failed.
  return error.is_string() ? qtext(error.get_ref<const std::string&>()) : qtext(error.dump());
}

// A slide counts as finished once it has a non-null `asset`, whatever its status says.
// `photoChips` applies the same test, and the two must agree or a photo could be selected without
// having a chip.
std::vector<std::string> CaptionDialog::finishedPhotos() const {
  std::vector<std::string> out;
  for (const Json& slide : arr(field(p_, "slides"))) {
    if (!slide.is_object() || field(slide, "asset").is_null()) continue;
    out.push_back(text(slide, "id"));
  }
  return out;
}

bool CaptionDialog::slideWorking() const {
  for (const Json& slide : arr(field(p_, "slides"))) {
    const std::string status = text(slide, "status");
    if (status == "queued" || status == "running") return true;
  }
  return false;
}

std::string CaptionDialog::projectId() const {
  const Json& id = field(p_, "id");
  // A numeric id such as 42 becomes "42" through its JSON text; a null id gives an empty string.
  return id.is_string() ? id.get<std::string>() : id.is_null() ? std::string() : id.dump();
}

QString CaptionDialog::generatePath() const {
  return qtext(korvelPath({"projects", projectId(), "caption", "generate"}));
}

QString CaptionDialog::generateLabel() const {
  // A kept request outranks the other labels because pressing the button then resends that stored
  // body and not the current choices.
  if (pendingRequest_) return QStringLiteral("Retry copy request");
  if (!field(p_, "caption").is_null()) return QStringLiteral("Regenerate copy");
  return QStringLiteral("Generate title & description");
}

// The destination is optional in the result; the two getters below turn its absence into empty
// strings.
KorvelActionLabel CaptionDialog::generateAction() const {
  return actionLabel(generateLabel(), generatePath(), resolveDestination_);
}

QString CaptionDialog::generateDestination() const {
  const auto d = generateAction().destination;
  return d ? d->label : QString();
}

QString CaptionDialog::generateDestinationDetail() const {
  const auto d = generateAction().destination;
  return d ? d->detail : QString();
}

void CaptionDialog::setDestinationResolver(ActionDestinationResolver resolve) {
  resolveDestination_ = std::move(resolve);
  update();
}

QString CaptionDialog::generateReason() const {
  // Having no photo is reported first, since `generateOn` refuses an empty selection even when
  // every control is free.
  return photos_.empty() ? q(words::kNoPhotosSelected) : controlReason();
}

QString CaptionDialog::noticeLabel() const {
  // Generation is tested before `busy_` here, the reverse of `controlReason`, so the notice reads
  // as writing as soon as the snapshot says so.
  if (generating()) return QStringLiteral("Writing title and description\u2026");
  if (busy_) return busyLabel_;
  if (loadingTags_ && !tagsLoadFailed_) return QStringLiteral("Loading saved hashtags\u2026");
  return {};
}

// Saving copy does not depend on the hashtag load, unlike generating: a failed load still leaves
// the title and description savable. Text of spaces only counts as empty.
bool CaptionDialog::saveEnabled() const {
  return inputsEnabled() && !title_.trimmed().isEmpty() && !description_.trimmed().isEmpty();
}

QString CaptionDialog::saveReason() const {
  return !inputsEnabled() ? controlReason() : QStringLiteral("Enter a title and description before saving.");
}

bool CaptionDialog::copyTitleEnabled() const { return !title_.trimmed().isEmpty(); }
bool CaptionDialog::copyDescriptionEnabled() const { return !description_.trimmed().isEmpty(); }

QVariantList CaptionDialog::photoChips() const {
  QVariantList out;
  const Json& slides = arr(field(p_, "slides"));
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const Json& slide = slides[i];
    if (!slide.is_object() || field(slide, "asset").is_null()) continue;
    const std::string id = text(slide, "id");
    // The number is the slide's position among all slides, not among the finished ones: with
    // slides 1 and 3 finished the chips read "Photo 1" and "Photo 3".
    out.push_back(QVariantMap{{"id", qtext(id)},
                              {"label", QStringLiteral("Photo %1").arg(i + 1)},
                              {"selected", std::find(photos_.begin(), photos_.end(), id) != photos_.end()}});
  }
  return out;
}

QVariantList CaptionDialog::tagChips() const {
  QVariantList out;
  const bool blocked = !tagInputsEnabled();
  for (const QString& tag : suggestedTags()) {
    const bool held = hasTag(tag);
    // A tag that already sits in a slot stays enabled when both slots are full, because pressing
    // it is how the slot is freed.
    const bool enabled = !blocked && (held || !slotsFull());
    out.push_back(QVariantMap{{"tag", tag},
                              {"selected", held},
                              {"enabled", enabled},
                              {"reason", blocked ? controlReason() : q(words::kSlotsFull)}});
  }
  return out;
}

// ---- text ----

void CaptionDialog::loadText() {
  const Json caption = obj(field(p_, "caption"));
  title_ = qtext(text(caption, "title"));
  description_ = qtext(text(caption, "description"));
  // Keeps the copy exactly as the snapshot had it. `saveOn` sends it as `expected_caption`, so it
  // must change only together with the snapshot's text and never follow the user's edits.
  loadedCopy_ = Json{{"title", utf8(title_)}, {"description", utf8(description_)}};
  copyDirty_ = false;
  update();
}

// A further change makes an earlier "saved" note untrue.
void CaptionDialog::forgetSavedNote(const char* note) {
  if (message_ && *message_ == q(note)) message_.reset();
}

void CaptionDialog::editTitle(const QString& value) {
  // Cut by graphemes, so an emoji built from several code points is kept whole or dropped whole.
  // `copy` counts code points instead: a flag is one grapheme but two code points, so text
  // accepted here can still be too long there.
  const QString next = firstGraphemes(value, kCaptionTitleLimit);
  if (next != title_) forgetSavedNote(words::kSaved);
  title_ = next;
  copyDirty_ = true;
  update();
}

void CaptionDialog::editDescription(const QString& value) {
  const QString next = firstGraphemes(value, kCaptionDescriptionLimit);
  if (next != description_) forgetSavedNote(words::kSaved);
  description_ = next;
  copyDirty_ = true;
  update();
}

void CaptionDialog::editNotes(const QString& value) {
  // Notes and brand set no dirty flag: they are only input for the next generation, so closing
  // does not ask about them.
  notes_ = firstGraphemes(value, kCaptionNotesLimit);
  update();
}

void CaptionDialog::editBrand(const QString& value) {
  brand_ = firstGraphemes(value, kCaptionTagLimit);
  update();
}

void CaptionDialog::editTag1(const QString& value) {
  const QString next = firstGraphemes(value, kCaptionTagLimit);
  if (next != tag1_) forgetSavedNote(words::kTagsSaved);
  tag1_ = next;
  tagsDirty_ = true;
  update();
}

void CaptionDialog::editTag2(const QString& value) {
  const QString next = firstGraphemes(value, kCaptionTagLimit);
  if (next != tag2_) forgetSavedNote(words::kTagsSaved);
  tag2_ = next;
  tagsDirty_ = true;
  update();
}

void CaptionDialog::setPersona(const QString& persona) {
  // An unknown name is ignored and leaves the current style in place.
  if (!captionPersonas().contains(persona) || persona == persona_) return;
  persona_ = persona;
  update();
}

void CaptionDialog::togglePhoto(const QString& id) {
  if (!inputsEnabled()) return;
  const std::string key = utf8(id);
  // From the first toggle on, polls stop selecting newly finished photos by themselves, so the
  // user's choice is not overwritten.
  selectionTouched_ = true;
  if (auto it = std::find(photos_.begin(), photos_.end(), key); it != photos_.end()) {
    photos_.erase(it);
  } else {
    // A photo selected again goes to the end: removing a from a, b, c and adding it back gives b,
    // c, a, and `slide_ids` is sent in that order.
    photos_.push_back(key);
  }
  update();
}

void CaptionDialog::adopt(const Json& reply) {
  const Json& carried = field(reply, "project");
  p_ = carried.is_object() ? cloneKorvelValue(carried) : cloneKorvelValue(reply);
}

// ---- generate ----

void CaptionDialog::openingCheck() {
  // Set before the conditions, so the check happens once per dialog whatever its outcome; a later
  // hashtag reload cannot start a generation.
  autoChecked_ = true;
  if (!generateIfMissing_) return;
  // Only complete copy counts as present; a title without a description still leads to generation.
  if (!title_.trimmed().isEmpty() && !description_.trimmed().isEmpty()) return;
  if (generating() || !field(p_, "caption_error").is_null()) return;
  const std::string status = text(p_, "caption_status");
  // An attempt that already ended badly is left for the user to repeat, not restarted by merely
  // opening the sheet.
  if (status == "failed" || status == "interrupted" || status == "uncertain") return;
  if (photos_.empty() || copyDirty_) return;
  generateOn(this);
}

Task<> CaptionDialog::generate() { return generateOn(this); }

void CaptionDialog::pressGenerate() { generateOn(this); }

Task<> CaptionDialog::generateOn(QPointer<CaptionDialog> self) {
  // The same conditions as `generateEnabled`, tested again because `pressGenerate`, `generate` and
  // `openingCheck` come here without checking them all.
  if (!self || self->busy_ || self->generating() || self->loadingTags_ || self->tagsLoadFailed_ ||
      self->photos_.empty())
    co_return;
  // Makes a poll already under way stale, so its older snapshot cannot replace the reply of this
  // request.
  ++self->editToken_;
  self->busy_ = true;
  self->busyLabel_ = q(words::kStarting);
  self->message_.reset();
  self->update();
  const std::string id = self->projectId();
  std::optional<QString> failure;
  try {
    // A body left by an earlier failure skips this whole block and is sent again with the same
    // `request_id`. Notes, style, brand or photos changed since then have no effect until that
    // body is dropped.
    if (!self->pendingRequest_) {
      const QString notes = self->notes_.trimmed();
      std::string brand;
      if (!self->brand_.trimmed().isEmpty()) {
        // The rule takes a list, so the one brand tag is wrapped in an array; an empty result
        // leaves `brand` empty.
        auto normalizing = CaptionRules::normalizeTags(Json::array({utf8(self->brand_)}));
        const Json tags = co_await std::move(normalizing);
        if (!self) co_return;
        if (!tags.empty()) brand = tags[0].get<std::string>();
      }
      // Called directly because `saveTagsOn` would return at once while `busy_` is set. Without
      // force it sends nothing unless a slot was edited; if it fails, the exception ends the
      // generation before any request body is stored.
      auto persisting = persistTagsOn(self, false);
      co_await std::move(persisting);
      if (!self) co_return;
      InputHistory::remember(QStringLiteral("caption_notes"), notes);
      InputHistory::remember(QStringLiteral("brand_tag"), qtext(brand));
      Json ids = Json::array();
      for (const std::string& photo : self->photos_) ids.push_back(photo);
      self->pendingRequest_ = Json{{"request_id", newRequestId()},
                                   {"slide_ids", std::move(ids)},
                                   {"persona", utf8(self->persona_)},
                                   {"notes", utf8(notes)},
                                   {"brand_tag", brand}};
    }
  } catch (...) {
    // A step before the request: its own message, and no body kept.
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  if (!failure) {
    // Own references to the API and the body keep both alive through the await, even if the dialog
    // is destroyed meanwhile.
    std::shared_ptr<KorvelApi> api = self->api_;
    const Json body = *self->pendingRequest_;
    std::exception_ptr error;
    Json reply;
    try {
      auto posting = api->post(korvelPath({"projects", id, "caption", "generate"}), body);
      reply = requireMap(co_await std::move(posting));
    } catch (...) {
      error = std::current_exception();
    }
    if (!self) co_return;
    if (!error) {
      self->adopt(reply);
      self->pendingRequest_.reset();
      self->refreshError_.reset();
      // Covers a reply that already holds finished copy. If the job is still queued or running,
      // `pollOn` loads the text later; an edited draft is left alone in both cases.
      if (!self->generating() && !self->copyDirty_ && field(self->p_, "caption_error").is_null()) self->loadText();
    } else {
      const std::optional<int> status = statusOf(error);
      // These codes mean the server refused the request itself, so resending the same body would
      // not help and the next press builds a new one. Other failures, such as a 500 or one without
      // a status, leave the outcome open and keep the body for an exact retry.
      if (status && (*status == 400 || *status == 401 || *status == 403 || *status == 404 || *status == 422))
        self->pendingRequest_.reset();
      failure = errorText(error) + (self->pendingRequest_ ? q(words::kRetrySuffix) : QString());
    }
  }
  if (failure) self->message_ = *failure;
  self->busy_ = false;
  self->update();
}

// ---- poll ----

Task<> CaptionDialog::poll() { return pollOn(this); }

Task<> CaptionDialog::pollOn(QPointer<CaptionDialog> self) {
  // Slides still being made are a reason to poll too, not only a running caption. `polling_` stops
  // a slow reply from being overtaken by the next 2-second tick.
  if (!self || !(self->generating() || self->slideWorking()) || self->polling_ || self->busy_) co_return;
  self->polling_ = true;
  const std::uint64_t token = self->editToken_;
  std::shared_ptr<KorvelApi> api = self->api_;
  try {
    auto reading = api->get(korvelPath({"projects", self->projectId()}));
    Json reply = requireMap(co_await std::move(reading));
    // The token differs if a generation or a copy save began during the wait; the reply then
    // predates that operation and is discarded.
    if (self && self->editToken_ == token) {
      self->adopt(reply);
      self->refreshError_.reset();
      if (!self->selectionTouched_) self->photos_ = self->finishedPhotos();
      if (!self->generating() && !self->copyDirty_) {
        const Json caption = obj(field(self->p_, "caption"));
        // Reloads only when the text really differs, so an unchanged draft is not reset on each
        // poll.
        if (utf8(self->title_) != text(caption, "title") || utf8(self->description_) != text(caption, "description"))
          self->loadText();
      }
    }
  } catch (...) {
    // Kept apart from `message_`, so a failed refresh does not wipe the result of an action. The
    // snapshot stays as it was, the next tick tries again, and a success clears this text.
    if (self && self->editToken_ == token) self->refreshError_ = q(words::kRefreshFailed);
  }
  if (!self) co_return;
  self->polling_ = false;
  self->update();
}

// ---- save ----

Task<bool> CaptionDialog::save() { return saveOn(this); }

void CaptionDialog::pressSave() { saveOn(this); }

Task<bool> CaptionDialog::saveOn(QPointer<CaptionDialog> self) {
  if (!self || self->busy_ || self->generating()) co_return false;
  // Drops the reply of a poll in flight, which could otherwise bring back the copy from before
  // this save.
  ++self->editToken_;
  self->busy_ = true;
  self->busyLabel_ = q(words::kSaving);
  self->message_.reset();
  self->update();
  bool saved = false;
  try {
    auto validating = CaptionRules::validate(jsonText(self->title_), jsonText(self->description_));
    const std::optional<std::string> problem = co_await std::move(validating);
    if (!self) co_return false;
    // A broken rule is shown as the message and nothing is sent; the draft stays dirty and the
    // result is false.
    if (problem) {
      self->message_ = qtext(*problem);
    } else {
      Json body{{"title", utf8(self->title_.trimmed())}, {"description", utf8(self->description_.trimmed())}};
      // Only a project with an integer `revision` gets the conflict check: the copy this draft
      // started from goes along for the server to compare.
      if (field(self->p_, "revision").is_number_integer()) body["expected_caption"] = self->loadedCopy_;
      std::shared_ptr<KorvelApi> api = self->api_;
      auto patching = api->patch(korvelPath({"projects", self->projectId(), "caption"}), std::move(body));
      Json reply = requireMap(co_await std::move(patching));
      if (!self) co_return false;
      self->adopt(reply);
      self->message_ = q(words::kSaved);
      self->refreshError_.reset();
      // Takes the text from the reply, which may differ from what was typed, for example by
      // trimmed spaces. It also clears `copyDirty_` and renews the copy expected by the next save.
      self->loadText();
      saved = true;
    }
  } catch (...) {
    if (!self) co_return false;
    const std::exception_ptr error = std::current_exception();
    // On 409 or any other failure the draft and its dirty flag remain, so the user can still copy
    // the text out.
    self->message_ = statusOf(error) == 409 ? q(words::kConflict) : errorText(error);
  }
  self->busy_ = false;
  self->update();
  co_return saved;
}

// ---- copy ----

void CaptionDialog::copy(bool title) {
  const QString value = (title ? title_ : description_).trimmed();
  if (value.isEmpty()) return;
  const std::size_t limit = title ? kTitleMaxCodePoints : kDescriptionMaxCodePoints;
  // The trimmed text is measured and is also what gets written. Text that is too long is refused,
  // not shortened, and the clipboard keeps its content.
  if (codePointLength(utf8(value)) > limit) {
    message_ = q(title ? words::kTitleTooLong : words::kDescriptionTooLong);
  } else if (appClipboard().writeText(value)) {
    message_ = q(title ? words::kTitleCopied : words::kDescriptionCopied);
  } else {
    message_ = q(words::kClipboardFailed);
  }
  update();
}

// ---- close ----

Task<> CaptionDialog::close() { return closeOn(this); }

void CaptionDialog::pressClose() { closeOn(this); }

void CaptionDialog::answerConfirmation(const QString& answer) {
  if (confirmation_) confirmation_->complete(answer);
}

Task<> CaptionDialog::closeOn(QPointer<CaptionDialog> self) {
  if (!self || self->busy_ || self->confirming_) co_return;
  if (self->copyDirty_ || self->tagsDirty_) {
    self->confirming_ = true;
    // Each question gets a new completer; `answerConfirmation` or the destructor completes it.
    // `confirming_` keeps a second close from replacing it while this one waits.
    self->confirmation_.emplace();
    self->update();
    auto asking = self->confirmation_->wait();
    const QString answer = co_await std::move(asking);
    if (!self || self->disposed_) co_return;
    self->confirmation_.reset();
    self->confirming_ = false;
    self->update();
    if (answer == QLatin1String("save")) {
      if (self->copyDirty_) {
        auto saving = saveOn(self);
        const bool saved = co_await std::move(saving);
        // False means a broken rule, a failed request or a generation in progress. The sheet then
        // stays open with its message, and edited hashtags are not saved either.
        if (!self || !saved) co_return;
      }
      if (self->tagsDirty_) {
        auto saving = saveTagsOn(self);
        co_await std::move(saving);
        // `saveTagsOn` returns no result, so a flag that is still set is how its failure shows.
        // Copy saved just before remains saved.
        if (!self || self->tagsDirty_) co_return;
      }
    } else if (answer != QLatin1String("discard")) {
      // An empty answer means keep editing: the dirty flags stay and the next close asks again.
      co_return;
    }
  }
  // Cleared before the signal, because `mayClose` reads both flags: a pop asked for in response
  // passes `requestPop` without a second question.
  self->copyDirty_ = false;
  self->tagsDirty_ = false;
  self->update();
  Q_EMIT self->closeRequested();
}

bool CaptionDialog::requestPop() {
  if (mayClose()) return true;
  // Repeated pops, such as several drag events, share one close. The mark stays set while the
  // question is open, not only until the timer fires.
  if (!closeScheduled_) {
    closeScheduled_ = true;
    QPointer<CaptionDialog> self(this);
    // Deferred to the event loop so that the navigator gets its false answer before the close runs
    // and possibly emits `closeRequested`.
    QTimer::singleShot(0, this, [self] {
      if (self) scheduledClose(self);
    });
  }
  return false;
}

Task<> CaptionDialog::scheduledClose(QPointer<CaptionDialog> self) {
  // The mark clears when the close has ended, also when it failed.
  struct Clear {
    QPointer<CaptionDialog> dialog;
    ~Clear() {
      if (dialog) dialog->closeScheduled_ = false;
    }
  } clear{self};
  auto closing = closeOn(self);
  co_await std::move(closing);
}

// ---- hashtags ----

bool CaptionDialog::slotsFull() const { return !tag1_.trimmed().isEmpty() && !tag2_.trimmed().isEmpty(); }

bool CaptionDialog::hasTag(const QString& tag) const {
  // Drops the "#" that suggestions carry and lowers the case, to match `slotKey`: "#FYP" is held
  // by a slot containing "fyp" or " #Fyp ".
  const QString key = tag.mid(1).toLower();
  return slotKey(tag1_) == key || slotKey(tag2_) == key;
}

QStringList CaptionDialog::suggestedTags() const {
  QStringList out;
  QStringList seen;
  auto offer = [&](const QString& tag) {
    const QString key = tag.toLower();
    if (seen.contains(key)) return;
    seen.push_back(key);
    out.push_back(tag);
  };
  // Saved presets come first, so their spelling wins: a saved "#FYP" hides the fixed "#fyp".
  for (const QString& tag : tagBank_) offer(tag);
  for (const QString& tag : fixedHashtagSuggestions()) offer(tag);
  return out;
}

void CaptionDialog::chooseTag(const QString& tag) {
  if (!tagInputsEnabled()) return;
  const QString key = tag.mid(1).toLower();
  // Deselecting is tried before filling, so a tag already in the second slot is cleared there and
  // not also put into an empty first slot.
  if (slotKey(tag1_) == key) {
    tag1_.clear();
  } else if (slotKey(tag2_) == key) {
    tag2_.clear();
  } else if (tag1_.trimmed().isEmpty()) {
    tag1_ = tag;
  } else if (tag2_.trimmed().isEmpty()) {
    tag2_ = tag;
  } else {
    // With both slots taken by other tags nothing changes, and the dirty flag is not raised.
    return;
  }
  tagsDirty_ = true;
  update();
}

Task<> CaptionDialog::loadTags() { return loadTagsOn(this); }

void CaptionDialog::pressRetryTags() {
  if (retryTagsEnabled()) loadTagsOn(this);
}

Task<> CaptionDialog::loadTagsOn(QPointer<CaptionDialog> self) {
  // `loadingTags_` cannot serve as this guard: it is true from construction, so the first load
  // would never start.
  if (!self || self->tagsLoadInFlight_) co_return;
  self->tagsLoadInFlight_ = true;
  self->loadingTags_ = true;
  self->tagsLoadFailed_ = false;
  self->update();
  std::shared_ptr<KorvelApi> api = self->api_;
  try {
    auto reading = api->get("/caption/settings");
    const Json reply = requireMap(co_await std::move(reading));
    // Both lists are read in full before any member is set, so a malformed reply leaves the slots
    // and presets untouched.
    const std::vector<QString> custom = textList(field(reply, "custom_tags"));
    std::vector<QString> bank = textList(field(reply, "tag_bank"));
    if (self) {
      self->tagBank_ = std::move(bank);
      self->tag1_ = !custom.empty() ? custom[0] : QString();
      self->tag2_ = custom.size() >= 2 ? custom[1] : QString();
    }
  } catch (...) {
    if (!self) co_return;
    self->tagsLoadFailed_ = true;
    self->message_ = q(words::kTagsLoadError);
    self->loadingTags_ = false;
    self->tagsLoadInFlight_ = false;
    self->update();
    co_return;
  }
  if (!self) co_return;
  self->tagsLoadInFlight_ = false;
  // Must come before the opening check, since `generateOn` refuses to run while `loadingTags_` is
  // true. A failed load returns earlier, which leaves the check to a later successful retry.
  self->loadingTags_ = false;
  self->update();
  if (!self->autoChecked_) self->openingCheck();
}

Task<> CaptionDialog::persistTags(bool force) { return persistTagsOn(this, force); }

// Neither tests nor sets `busy_`, and lets failures through as exceptions; `generateOn` and
// `saveTagsOn` hold the flag and turn a failure into a message.
Task<> CaptionDialog::persistTagsOn(QPointer<CaptionDialog> self, bool force) {
  if (!self || !(force || self->tagsDirty_)) co_return;
  auto normalizing = CaptionRules::normalizeTags(Json::array({utf8(self->tag1_), utf8(self->tag2_)}));
  const Json tags = co_await std::move(normalizing);
  if (!self) co_return;
  // The slots' tags go in front of the saved presets, so when the list exceeds `kMaxTagBank` the
  // cut falls on the end of the old presets and not on the tags just chosen.
  Json candidates = tags;
  for (const QString& preset : self->tagBank_) candidates.push_back(utf8(preset));
  Json first = Json::array();
  for (std::size_t i = 0; i < candidates.size() && i < kMaxTagBank; ++i) first.push_back(candidates[i]);
  auto banking = CaptionRules::normalizeTagBank(std::move(first));
  const Json bank = co_await std::move(banking);
  if (!self) co_return;
  std::shared_ptr<KorvelApi> api = self->api_;
  auto patching = api->patch("/caption/settings", Json{{"custom_tags", tags}, {"tag_bank", bank}});
  const Json reply = requireMap(co_await std::move(patching));
  const Json& saved = field(reply, "custom_tags");
  // `textList` would read null as an empty list and so clear both slots; here a reply without the
  // saved tags has to count as a failure.
  if (!saved.is_array()) throw ApiException(words::kBadReply);
  const std::vector<QString> savedTags = textList(saved);
  const Json& replyBank = field(reply, "tag_bank");
  std::vector<QString> newBank;
  // A reply without a bank is accepted, and the list that was sent then stands as the saved one.
  if (replyBank.is_null()) {
    for (const Json& tag : bank) newBank.push_back(qtext(tag.get<std::string>()));
  } else {
    newBank = textList(replyBank);
  }
  if (!self) co_return;
  // Slots, presets and the dirty flag change only after everything that can throw, so a failure
  // leaves the edits in place and still marked unsaved.
  self->tag1_ = !savedTags.empty() ? savedTags[0] : QString();
  self->tag2_ = savedTags.size() >= 2 ? savedTags[1] : QString();
  self->tagBank_ = std::move(newBank);
  self->tagsDirty_ = false;
  self->update();
}

Task<> CaptionDialog::saveTags() { return saveTagsOn(this); }

void CaptionDialog::pressSaveTags() { saveTagsOn(this); }

// Leaves `editToken_` alone: hashtag settings are not part of the project snapshot, so a poll
// reply arriving meanwhile is still valid.
Task<> CaptionDialog::saveTagsOn(QPointer<CaptionDialog> self) {
  if (!self || self->busy_ || self->generating() || self->loadingTags_ || self->tagsLoadFailed_) co_return;
  self->busy_ = true;
  self->busyLabel_ = q(words::kSavingTags);
  self->update();
  try {
    // Forced, so pressing the button sends the slots even when they were not edited.
    auto persisting = persistTagsOn(self, true);
    co_await std::move(persisting);
    if (!self) co_return;
    self->message_ = q(words::kTagsSaved);
  } catch (...) {
    if (!self) co_return;
    self->message_ = errorText(std::current_exception());
  }
  self->busy_ = false;
  self->update();
}

}  // namespace korvel
