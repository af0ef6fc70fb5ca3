/*
 * Builds the choice of extra reference photos for a project, lets the user change it and add
 * photos, and returns the picked keys. A pure function turns the project into an anchor photo, the
 * offered options and a preselection, and the sheet holds the latter two as its state. Chosen
 * files pass one at a time through reading, PNG preparation on a worker, digest and upload before
 * they become selected tiles. The busy flag blocks toggling, saving and closing during that run,
 * so the number of free places taken at its start still holds. The awaiting caller gets the
 * selection stored by a save.
 */
#include "creation/reference_selection_sheet.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/text_units.h"
#include "runtime/json_codecs.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace korvel {

namespace {

// The reader's own cap, on: a header that claims more pixels than the pixel rule allows at four
// bytes each is refused before anything is allocated.
constexpr int kReferenceAllocationLimitMb = 400;

// An entry whose key is refused with an ApiException yields none and its callers skip it, so one
// bad entry doesn't spoil the whole list. Other exceptions still pass through.
std::optional<QString> keyOf(const Json& entry) {
  try {
    return qtext(referenceSelectionKey(entry));
  } catch (const ApiException&) {
    return std::nullopt;
  }
}

QString pathOf(const Json& entry) { return qtext(text(entry, "path")); }

}  // namespace

// Works in a fixed order: anchor, exclusions, options, then preselection, because each step
// filters by the ones before. For example, a candidate with key k and path p1, followed by a later
// view with key k and path p2, gives one option {k, p2}, and that view preselects k unless it is
// the first.
ReferenceChoice referenceChoiceOf(const Json& project) {
  ReferenceChoice choice;
  const Json& references = arr(field(project, "references"));
  if (!references.empty() && references.front().is_string()) choice.anchor = qtext(references.front().get<std::string>());
  const Json& views = arr(field(project, "reference_views"));
  // The path stands in as the key when no view has the anchor's path or when the first such view
  // has no usable key.
  choice.anchorKey = choice.anchor;
  for (const Json& view : views) {
    if (pathOf(view) != choice.anchor) continue;
    if (auto key = keyOf(view)) choice.anchorKey = *key;
    break;
  }
  // Photos of the other options are never offered.
  QStringList excluded;
  const Json& product = field(project, "product");
  const std::string chosen = textForm(field(field(project, "variant"), "id"));
  for (const Json& variant : arr(field(product, "variants"))) {
    if (textForm(field(variant, "id")) == chosen) continue;
    const Json& image = field(variant, "image");
    if (image.is_string()) excluded.push_back(qtext(image.get<std::string>()));
  }
  // Linear search by key. The pointer is used at once, before anything is appended, since growth
  // may move the options.
  auto place = [&](const QString& key) -> ReferenceOption* {
    for (auto& option : choice.options)
      if (option.key == key) return &option;
    return nullptr;
  };
  // Candidates come before views, so where both have a key the view's path wins while the
  // candidate's position stays.
  for (const Json* list : {&field(project, "reference_candidates"), &field(project, "reference_views")}) {
    for (const Json& entry : arr(*list)) {
      const QString path = pathOf(entry);
      if (path == choice.anchor) continue;
      const auto key = keyOf(entry);
      if (!key || *key == choice.anchorKey || excluded.contains(*key)) continue;
      if (ReferenceOption* kept = place(*key)) {
        kept->source = path;  // a later entry names the photo, the first keeps its place
      } else {
        choice.options.push_back({*key, path});
      }
    }
  }
  // Listing photos serve as both key and source. They come last and never overwrite an option that
  // already has the same key.
  for (const Json& listing : arr(field(product, "references"))) {
    if (!listing.is_string()) continue;
    const QString address = qtext(listing.get<std::string>());
    if (!address.startsWith(QLatin1String("https://")) || address == choice.anchorKey || excluded.contains(address))
      continue;
    if (!place(address)) choice.options.push_back({address, address});
  }
  // The first view is skipped whatever it holds. Views b, b, c after it, with b and c offered,
  // preselect b and c in that order.
  bool first = true;
  for (const Json& view : views) {
    if (std::exchange(first, false)) continue;
    if (choice.selected.size() >= qsizetype(kMaxSelectedReferences)) break;
    const auto key = keyOf(view);
    if (key && place(*key) && !choice.selected.contains(*key)) choice.selected.push_back(*key);
  }
  return choice;
}

// The 64-bit product keeps large header dimensions from overflowing. The scale never exceeds 1, so
// small photos aren't enlarged. With a long side limit of 1000, 4000 by 1 would give a height of
// 0.25, which rounds to 0 and is lifted to 1.
std::optional<QSize> referenceDecodeSize(QSize stored) {
  const qint64 w = stored.width(), h = stored.height();
  if (w < 1 || h < 1 || w * h > kMaxReferencePixels) return std::nullopt;
  const double scale = std::min(1.0, double(kReferenceLongSide) / double(std::max(w, h)));
  // std::round halves away from zero.
  const int width = std::max(1, int(std::round(double(w) * scale)));
  const int height = std::max(1, int(std::round(double(h) * scale)));
  return QSize(width, height);
}

// Runs on the calling thread and throws an ApiException for the rules the user can be told about,
// a runtime_error for bytes that don't decode. The checks go from cheap to costly: byte count,
// header, frame count, then the decode.
QByteArray prepareReferenceUploadNow(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxReferenceFileBytes) throw ApiException(sheet_text::kTooLarge);
  QByteArray png;
  {
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAllocationLimit(kReferenceAllocationLimitMb);
    if (!reader.canRead()) throw std::runtime_error("not an image");
    // The size comes from the header without decoding. A header that gives no valid size is
    // refused here too.
    const auto target = referenceDecodeSize(reader.size());
    if (!target) throw ApiException(sheet_text::kTooManyPixels);
    // Checked before decoding, so that an animation's first frame is never decoded for nothing.
    if (reader.imageCount() > 1 || (reader.supportsAnimation() && reader.imageCount() == 0))
      throw ApiException(sheet_text::kAnimated);
    if (*target != reader.size()) reader.setScaledSize(*target);
    QImage frame = reader.read();
    if (frame.isNull()) throw std::runtime_error("the image did not decode");
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "png");
    // A failed write may leave partial bytes, so they are cleared and the emptiness check below
    // refuses the result.
    if (!writer.write(frame)) png.clear();
  }
  if (png.isEmpty() || png.size() > kMaxReferencePngBytes) throw ApiException(sheet_text::kNotPrepared);
  return png;
}

// The work owns its bytes, so the worker borrows nothing from the caller.
Task<QByteArray> prepareReferenceUpload(QByteArray bytes) {
  std::function<QByteArray()> work = [bytes = std::move(bytes)] { return prepareReferenceUploadNow(bytes); };
  auto preparing = runInShortLivedWorker<QByteArray>(QStringLiteral("reference-upload"), std::move(work));
  QByteArray png = co_await std::move(preparing);
  co_return png;
}

const FileTypeGroup& referencePhotoFileGroup() {
  static const FileTypeGroup group = photoFileGroup(sheet_text::kFileGroupLabel);
  return group;
}

ReferenceSelectionSheet::ReferenceSelectionSheet(std::shared_ptr<KorvelApi> api, Json project, PhotoFileChooser* files,
                                                 QString photoScope, QObject* parent)
    : QObject(parent), api_(std::move(api)), files_(files), photoScope_(std::move(photoScope)) {
  ReferenceChoice choice = referenceChoiceOf(project);
  anchor_ = choice.anchor;
  options_ = std::move(choice.options);
  selected_ = std::move(choice.selected);
}

ReferenceSelectionSheet::~ReferenceSelectionSheet() = default;

QVariantList ReferenceSelectionSheet::options() const {
  QVariantList list;
  int position = 0;
  for (const auto& option : options_) {
    list.push_back(QVariantMap{{QStringLiteral("key"), option.key},
                               {QStringLiteral("source"), option.source},
                               {QStringLiteral("selected"), selected_.contains(option.key)},
                               {QStringLiteral("name"), sheet_text::kTileName + QString::number(++position)}});
  }
  return list;
}

// The anchor isn't among the options but counts as a photo: two selected tiles show 3.
QString ReferenceSelectionSheet::countLine() const {
  return QString::number(selected_.size() + 1) + sheet_text::kCountTail;
}

// Deselecting works even at the limit; selecting there changes nothing but the error. Any
// successful toggle clears an earlier error.
void ReferenceSelectionSheet::toggle(int index) {
  if (busy_ || index < 0 || index >= int(options_.size())) return;
  const QString& key = options_[std::size_t(index)].key;
  if (selected_.contains(key)) {
    selected_.removeAll(key);
  } else if (selected_.size() >= qsizetype(kMaxSelectedReferences)) {
    error_ = sheet_text::kTooMany;
    Q_EMIT changed();
    return;
  } else {
    selected_.push_back(key);
  }
  error_.clear();
  Q_EMIT changed();
}

void ReferenceSelectionSheet::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  if (onBusyChanged) onBusyChanged(busy);
  Q_EMIT changed();
}

// Doesn't check the selection limit itself: it relies on the run having refused more files than
// there were free places.
void ReferenceSelectionSheet::addUploaded(const QString& path) {
  // The same photo again has the same digest, so the same path and the same tile.
  const bool listed = std::any_of(options_.begin(), options_.end(), [&](const auto& o) { return o.key == path; });
  if (!listed) options_.push_back({path, path});
  if (!selected_.contains(path)) selected_.push_back(path);
  Q_EMIT changed();
}

// Busy is set before the free places are counted, so no toggle can change the selection between
// the count and the uploads.
Task<> ReferenceSelectionSheet::addPhotos() {
  if (busy_) co_return;
  setBusy(true);
  error_.clear();
  Q_EMIT changed();
  auto running = run(this, api_, files_, int(kMaxSelectedReferences) - int(selected_.size()));
  co_await std::move(running);
}

// Static with a guarded pointer, because the sheet may be destroyed during any await; self is
// tested again after each one before use. The chooser is a raw pointer and must outlive the run.
// Photos added before a failure stay listed and selected.
Task<> ReferenceSelectionSheet::run(QPointer<ReferenceSelectionSheet> self, std::shared_ptr<KorvelApi> api,
                                    PhotoFileChooser* files, int freePlaces) {
  QString failure;
  try {
    if (!files || !api) throw std::runtime_error("no file chooser");
    auto choosing = files->chooseFiles(referencePhotoFileGroup());
    const QStringList chosen = co_await std::move(choosing);
    // Too many files refuse the whole choice before any is read: three chosen with two places free
    // uploads none. An empty choice falls through the loop and shows no error.
    if (!chosen.isEmpty() && chosen.size() > freePlaces)
      throw ApiException(utf8(sheet_text::kChooseUpTo + QString::number(freePlaces) + sheet_text::kMorePhotos));
    for (const QString& file : chosen) {
      // One byte past the size rule is enough to refuse a file that is too large.
      auto reading = files->readFile(file, kMaxReferenceFileBytes + 1);
      QByteArray bytes = co_await std::move(reading);
      auto preparing = prepareReferenceUpload(std::move(bytes));
      QByteArray png = co_await std::move(preparing);
      auto digesting = korvelImageDigest(png);
      const std::string digest = co_await std::move(digesting);
      auto uploading = api->upload("/network/assets/" + digest, png);
      const Json reply = co_await std::move(uploading);
      const Json& path = field(reply, "path");
      if (!path.is_string() || path.get<std::string>().empty()) throw std::runtime_error("the upload named no path");
      // If the sheet is gone, the remaining uploads still go on and only the tile is left out.
      if (self && self->shown_) self->addUploaded(qtext(path.get<std::string>()));
    }
  } catch (const ApiException& e) {
    failure = qtext(e.message());
  } catch (...) {
    failure = sheet_text::kNotUploaded;
  }
  if (!self || !self->shown_) co_return;
  if (!failure.isEmpty()) self->error_ = failure;
  self->setBusy(false);
  Q_EMIT self->changed();
}

bool ReferenceSelectionSheet::close() {
  if (busy_) return false;
  if (onFinish) onFinish();
  return true;
}

// The answer is stored before onFinish, since finishing may let the waiting caller read it. Close
// leaves it untouched, which keeps cancelling distinct from saving an empty selection.
bool ReferenceSelectionSheet::save() {
  if (busy_) return false;
  answer_ = selected_;
  if (onFinish) onFinish();
  return true;
}

// The shared pointer keeps the sheet alive in this coroutine until its answer has been read, even
// after the host has let go of it.
Task<std::optional<QStringList>> showReferenceSelectionSheet(RouteHost* host,
                                                             std::function<QVariant(QObject* sheet)> content,
                                                             std::shared_ptr<KorvelApi> api, QString photoScope,
                                                             Json project, PhotoFileChooser* files) {
  auto sheet = std::make_shared<ReferenceSelectionSheet>(std::move(api), std::move(project), files, std::move(photoScope));
  auto hosting = hostBusySheet(host, "/reference-selection", content ? content(sheet.get()) : QVariant(), sheet);
  co_await std::move(hosting);
  std::optional<QStringList> answer = sheet->answer();
  co_return answer;
}

}  // namespace korvel
