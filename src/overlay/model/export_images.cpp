/*
 * Chooses the slides of an export, renders each to a PNG, hands the PNGs out in slide order, and
 * packs finished ones into a ZIP. A stream settles its positions on the first next(), starts
 * renders up to its read-ahead count and awaits the oldest, so the order holds whichever finishes
 * first. Its coroutines share one State through a shared_ptr, which keeps it alive while they run.
 * Packaging is a separate step: storedZip writes the archive directly, and zipImages takes over
 * when it declines.
 */
#include "overlay/model/export_images.h"

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "runtime/short_lived_worker.h"
#include "overlay/model/export_border_repair.h"
#include "overlay/model/export_buffers.h"
#include "overlay/model/overlay_render_preparation.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"

#include <QImage>

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <set>
#include <stdexcept>

namespace korvel {

bool canExportSlide(const Json& slide) {
  const Json& asset = field(slide, "asset");
  // The type test has to come first, because get_ref reads the value as text.
  if (!asset.is_string() || asset.get_ref<const std::string&>().empty()) return false;
  const Json& status = field(slide, "status");
  return !(status.is_string() && (status == "queued" || status == "running"));
}

namespace {

constexpr const char* kInvalidChoice = "Choose valid images from this project.";
constexpr const char* kNothingToExport = "Choose at least one finished image to export.";
// Regular file, rw-r--r--.
constexpr zip_uint32_t kEntryMode = 0100644;
// PNG data is deflated already and hardly shrinks any further: storing the entries skips more than
// half of the packaging time for the same archive a few per cent larger.
constexpr zip_int32_t kEntryMethod = ZIP_CM_STORE;

// Positions (0-based, among all slides) of the slides to export.
std::vector<std::size_t> exportPositions(const Json& slides, const std::optional<std::vector<std::string>>& ids) {
  const Json& list = arr(slides);
  std::vector<std::size_t> positions;
  if (ids) {
    // A set drops repeats, so ids {a, a} give one wanted entry against two and are refused. An
    // empty list is refused too; only absent ids mean every exportable slide.
    const std::set<std::string> wanted(ids->begin(), ids->end());
    if (ids->empty() || wanted.size() != ids->size()) throw ApiException(kInvalidChoice);
    std::set<std::string> found;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto id = optionalText(list[i], "id");
      // When two slides carry the same id, the first one is taken. Walking the slides rather than
      // the ids gives the project's order.
      if (!id || !wanted.count(*id) || found.count(*id)) continue;
      found.insert(*id);
      positions.push_back(i);
    }
    // An id that matched no slide leaves `found` the smaller set.
    if (found.size() != wanted.size()) throw ApiException(kInvalidChoice);
  } else {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (canExportSlide(list[i])) positions.push_back(i);
  }
  if (positions.empty()) throw ApiException(kNothingToExport);
  // Slides chosen by id have not been tested yet. One unfinished slide among them fails the whole
  // export instead of being left out.
  for (std::size_t i : positions)
    if (!canExportSlide(list[i])) throw ApiException(kNothingToExport);
  return positions;
}

std::string zipError(zip_error_t* error) {
  std::string message = zip_error_strerror(error);
  // The text is copied before this call because it may belong to the error, which callers must not
  // use afterwards.
  zip_error_fini(error);
  return "Could not package the exported images (" + message + ").";
}

QByteArray zipImages(const std::vector<ExportImage>& images, std::time_t now) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!archive) throw std::runtime_error(zipError(&error));
  zip_t* zip = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
  if (!zip) {
    // A failed open leaves the source with the caller; a successful one hands it to the archive.
    zip_source_free(archive);
    throw std::runtime_error(zipError(&error));
  }
  // The extra reference keeps the written buffer alive past zip_close, which gives up the
  // archive's own. Every way out below must free it once.
  zip_source_keep(archive);
  // The message is taken by value since zip_strerror's text belongs to `zip`, which zip_discard
  // destroys.
  const auto fail = [&](std::string message) {
    zip_discard(zip);
    zip_source_free(archive);
    throw std::runtime_error(message);
  };
  for (const ExportImage& image : images) {
    // The images outlive the archive's close, so the entries read them in place.
    zip_source_t* entry = zip_source_buffer(zip, image.bytes.constData(), zip_uint64_t(image.bytes.size()), 0);
    if (!entry) fail(zip_strerror(zip));
    // The archive owns the entry only once it is added, hence the free on failure. Without
    // ZIP_FL_OVERWRITE, a name already present is an error.
    const zip_int64_t index = zip_file_add(zip, image.fileName.c_str(), entry, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(entry);
      fail(zip_strerror(zip));
    }
    const auto at = zip_uint64_t(index);
    // A Unix mode sits in the upper 16 bits of the attributes: 0100644 is 0x81a4, stored as
    // 0x81a40000.
    if (zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX, kEntryMode << 16) != 0 ||
        zip_file_set_mtime(zip, at, now, 0) != 0 ||
        zip_set_file_compression(zip, at, kEntryMethod, 0) != 0) {
      fail(zip_strerror(zip));
    }
  }
  // The entries are read and the archive written only here. A failed close leaves `zip` open, so
  // it can still be discarded.
  if (zip_close(zip) != 0) fail(zip_strerror(zip));

  QByteArray bytes;
  if (zip_source_open(archive) != 0 || zip_source_seek(archive, 0, SEEK_END) != 0) {
    zip_source_free(archive);
    throw std::runtime_error("Could not package the exported images.");
  }
  const zip_int64_t size = zip_source_tell(archive);
  zip_source_seek(archive, 0, SEEK_SET);
  // A failed tell gives a negative size, which must not reach resize.
  bytes.resize(qsizetype(std::max<zip_int64_t>(size, 0)));
  const zip_int64_t read = zip_source_read(archive, bytes.data(), zip_uint64_t(bytes.size()));
  zip_source_close(archive);
  zip_source_free(archive);
  if (read != size) throw std::runtime_error("Could not package the exported images.");
  return bytes;
}

// The archive written here in one pass: every entry is stored, so its sizes and CRC are known
// before its header is written, and the whole archive is one buffer of known size, filled once.
// libzip copies each image into a growing buffer and the archive out of it once more, and its CRC
// takes several times as long; that ran after the last slide, on one thread. Archives past the
// classic format's limits (4 GiB, 65,535 entries) are left to libzip, which writes ZIP64.
void putLittle16(char*& out, quint32 value) {
  // `out` is a reference, so successive calls write one field after another. Bits above the lowest
  // 16 are dropped.
  out[0] = char(value & 0xff);
  out[1] = char((value >> 8) & 0xff);
  out += 2;
}
void putLittle32(char*& out, quint32 value) {
  // Low half first: 0x04034b50 becomes the bytes 50 4b 03 04.
  putLittle16(out, value & 0xffff);
  putLittle16(out, value >> 16);
}

// MS-DOS date and time in local time, as ZIP readers show them; 2-second steps, 1980 to 2107.
std::pair<quint32, quint32> dosDateTime(std::time_t when) {
  std::tm local{};
  // tm_year counts from 1900, so 80 is 1980. Earlier or unconvertible times become 1 January 1980,
  // 00:00.
  if (!localtime_r(&when, &local) || local.tm_year < 80) return {(1u << 5) | 1u, 0};
  // Later years are held at 31 December 2107, 23:59:58; the 29 is 58 seconds in 2-second steps.
  if (local.tm_year > 207) return {(127u << 9) | (12u << 5) | 31u, (23u << 11) | (59u << 5) | 29u};
  // 15 March 2024, 13:45:30 gives 44 << 9 | 3 << 5 | 15 = 0x586f for the date and 13 << 11 | 45 <<
  // 5 | 15 = 0x6daf for the time.
  const quint32 date = quint32(local.tm_year - 80) << 9 | quint32(local.tm_mon + 1) << 5 | quint32(local.tm_mday);
  const quint32 time = quint32(local.tm_hour) << 11 | quint32(local.tm_min) << 5 | quint32(local.tm_sec / 2);
  return {date, time};
}

// Measures everything first, then writes without bounds checks. Any field added to a record below
// must therefore be counted in its header constant, or the writes overrun the buffer.
std::optional<QByteArray> storedZip(const std::vector<ExportImage>& images, std::time_t now) {
  constexpr std::size_t kLocalHeader = 30, kCentralHeader = 46, kEnd = 22;
  constexpr quint64 kLimit = 0xffffffffu;
  constexpr quint32 kVersionNeeded = 10;                  // stored entries
  constexpr quint32 kMadeBy = (ZIP_OPSYS_UNIX << 8) | 20;  // the mode in the external attributes
  if (images.size() > 0xffff) return std::nullopt;
  quint64 total = kEnd;
  for (const ExportImage& image : images) {
    if (image.fileName.size() > 0xffff || quint64(image.bytes.size()) > kLimit) return std::nullopt;
    // Each name is written twice, in the local header and in the directory. One image of 1000
    // bytes named "01.png" makes 22 + 30 + 46 + 12 + 1000 = 1110 bytes.
    total += kLocalHeader + kCentralHeader + 2 * image.fileName.size() + quint64(image.bytes.size());
  }
  // With the total inside 32 bits, every size and offset cast to quint32 below fits as well.
  if (total > kLimit) return std::nullopt;
  const auto [date, time] = dosDateTime(now);
  QByteArray archive(qsizetype(total), Qt::Uninitialized);
  char* const begin = archive.data();
  // Filled once, from the front, after the last image: its page faults hold up the whole export.
  detail::preferHugePages(begin, std::size_t(total));
  std::vector<quint32> crcs(images.size()), offsets(images.size());
  // From "version needed" to the name's length, both headers of an entry hold the same fields.
  const auto putEntryFields = [&](char*& out, std::size_t i) {
    const std::string& name = images[i].fileName;
    // Bit 11 of the flags declares the name UTF-8; a plain ASCII name needs no such mark.
    const bool utf8 = std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; });
    const auto size = quint32(images[i].bytes.size());
    putLittle16(out, kVersionNeeded);
    putLittle16(out, utf8 ? 1u << 11 : 0);
    putLittle16(out, 0);  // stored
    putLittle16(out, time);
    putLittle16(out, date);
    putLittle32(out, crcs[i]);
    // Compressed and uncompressed size, equal because the entry is stored.
    putLittle32(out, size);
    putLittle32(out, size);
    putLittle16(out, quint32(name.size()));
  };
  char* out = begin;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const ExportImage& image = images[i];
    const auto size = quint32(image.bytes.size());
    // The CRC must be in place before putEntryFields reads it, here and again for the directory.
    crcs[i] = quint32(libdeflate_crc32(0, image.bytes.constData(), image.bytes.size()));
    offsets[i] = quint32(out - begin);
    putLittle32(out, 0x04034b50);
    putEntryFields(out, i);
    putLittle16(out, 0);
    std::memcpy(out, image.fileName.data(), image.fileName.size());
    out += image.fileName.size();
    if (size) std::memcpy(out, image.bytes.constData(), size);
    out += size;
  }
  const auto directory = quint32(out - begin);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const ExportImage& image = images[i];
    putLittle32(out, 0x02014b50);
    putLittle16(out, kMadeBy);
    putEntryFields(out, i);
    putLittle16(out, 0);  // extra field
    putLittle16(out, 0);  // comment
    putLittle16(out, 0);  // disk
    putLittle16(out, 0);  // internal attributes
    putLittle32(out, kEntryMode << 16);
    // Where the entry's local header starts, counted from the archive's first byte. After a first
    // image of 1000 bytes named "01.png", the second starts at 30 + 6 + 1000 = 1036.
    putLittle32(out, offsets[i]);
    std::memcpy(out, image.fileName.data(), image.fileName.size());
    out += image.fileName.size();
  }
  const auto directorySize = quint32(out - begin) - directory;
  putLittle32(out, 0x06054b50);
  putLittle16(out, 0);
  putLittle16(out, 0);
  // The entry count appears twice, for this disk and for the whole archive, which are the same
  // here.
  putLittle16(out, quint32(images.size()));
  putLittle16(out, quint32(images.size()));
  putLittle32(out, directorySize);
  putLittle32(out, directory);
  putLittle16(out, 0);
  return archive;
}

// Saved callouts made for the current photo that were never rendered into an image (the demo's
// sample slideshows): the export paints them, as for a stale rendering.
std::optional<std::vector<PhotoCallout>> unrenderedSavedCallouts(const Json& slide) {
  const Json& overlay = field(slide, "overlay");
  if (!overlay.is_object() || field(overlay, "rendered_asset").is_string()) return std::nullopt;
  // Callouts placed on another photo do not fit the current one, so they are passed over.
  if (!korvelValuesEqual(field(overlay, "source_asset"), field(slide, "asset"))) return std::nullopt;
  const Json& layers = field(overlay, "layers");
  if (!layers.is_array() || layers.empty()) return std::nullopt;
  try {
    return parseCallouts(layers, /*allowEmptyText=*/true);
  } catch (const FormatException&) {
    // Unreadable saved callouts count as none, whereas a draft that fails to parse in
    // renderExportSlide fails that slide.
    return std::nullopt;
  }
}

}  // namespace

std::string exportFileName(std::size_t position, bool demo) {
  std::string number = std::to_string(position);
  // Pads to two digits and never cuts: 3 gives "03", 120 stays "120".
  if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
  return (demo ? "DEMO-" : "") + number + ".png";
}

std::vector<Json> exportSlides(const Json& slides, const std::optional<std::vector<std::string>>& ids) {
  std::vector<Json> chosen;
  for (std::size_t i : exportPositions(slides, ids)) chosen.push_back(arr(slides)[i]);
  return chosen;
}

// Slide and reader are taken by value because the coroutine outlives the call's temporaries when
// it suspends. A given `preparation` must outlive the task.
Task<QByteArray> renderExportSlide(Json slide, ExportAssetReader read, bool includeOverlays,
                                   OverlayRenderPreparation* preparation) {
  std::optional<std::vector<PhotoCallout>> callouts;
  if (includeOverlays) {
    // The draft wins even when its layers are empty: `callouts` is then set but empty, and the
    // photo is exported unpainted instead of falling back to saved callouts.
    const Json draft = currentOverlayDraft(slide);
    callouts = draft.is_object() ? std::optional(parseCallouts(field(draft, "layers"), /*allowEmptyText=*/true))
                                 : savedCalloutsNeedingSafeZoneUpdate(slide);
    if (!callouts) callouts = unrenderedSavedCallouts(slide);
  }
  // Painting starts from the slide's own photo, since a display image may already have callouts
  // drawn in.
  const std::optional<std::string> source = callouts ? optionalText(slide, "asset") : displayAsset(slide, !includeOverlays);
  if (!source) throw ApiException("This image has no photo to export.");
  Task<QByteArray> reading = read(*source);
  QByteArray bytes = co_await std::move(reading);
  PngOrigin origin = PngOrigin::stored;
  if (callouts && !callouts->empty()) {
    OverlayRenderPreparation& renderer = preparation ? *preparation : OverlayRenderPreparation::instance();
    Task<QByteArray> rendering = renderer.render(std::move(bytes), std::move(*callouts));
    bytes = co_await std::move(rendering);
    origin = PngOrigin::encodedHere;
  }
  Task<QByteArray> repairing = repairExportBorders(std::move(bytes), origin);
  QByteArray png = co_await std::move(repairing);
  co_return png;
}

struct ExportImageStream::State {
  Json slides;
  std::optional<std::vector<std::string>> ids;
  bool demo = false;
  bool includeOverlays = true;
  ExportAssetReader read;
  PreparedExportReader prepared;
  OverlayRenderPreparation* preparation = nullptr;
  // Unset until the first next(), so a bad choice of slides is reported there and not by the
  // constructor.
  std::optional<std::vector<std::size_t>> positions;
  // Index into `positions`, not into the slides, of the next image to start.
  std::size_t next = 0;
  bool ended = false;
  std::size_t ahead = 1;
  std::deque<Task<ExportImage>> started;  // in order, each already running
  // The photos rendered for this sequence reuse each other's buffers until the last one has started.
  std::optional<ExportBufferLease> buffers{std::in_place};
};

ExportImageStream::ExportImageStream(Json slides, std::optional<std::vector<std::string>> ids, bool demo,
                                     bool includeOverlays, ExportAssetReader read, PreparedExportReader prepared,
                                     OverlayRenderPreparation* preparation)
    : state_(std::make_shared<State>()) {
  state_->slides = std::move(slides);
  state_->ids = std::move(ids);
  state_->demo = demo;
  state_->includeOverlays = includeOverlays;
  state_->read = std::move(read);
  state_->prepared = std::move(prepared);
  state_->preparation = preparation;
}

Task<std::optional<ExportImage>> ExportImageStream::next() { return produce(state_); }

// Zero is raised to one: with no room to start anything, produce() would find no image and end the
// sequence.
void ExportImageStream::readAhead(std::size_t count) { state_->ahead = std::max<std::size_t>(count, 1); }

Task<> ExportImageStream::close() { return drain(state_); }

Task<> ExportImageStream::drain(std::shared_ptr<State> state) {
  // Set before the first wait, so a next() called meanwhile returns nullopt.
  state->ended = true;
  state->buffers.reset();
  // Nothing of the sequence runs on after it ended: what was started ahead finishes, unused.
  while (!state->started.empty()) {
    Task<ExportImage> rest = std::move(state->started.front());
    // Taken off the queue before the wait, as the queue can change while this coroutine is
    // suspended.
    state->started.pop_front();
    try {
      co_await std::move(rest);
    } catch (...) {
    }
  }
}

Task<ExportImage> ExportImageStream::produceAt(std::shared_ptr<State> state, std::size_t position) {
  const Json slide = arr(state->slides)[position];
  std::optional<QByteArray> bytes;
  if (state->includeOverlays && state->prepared) {
    try {
      Task<std::optional<QByteArray>> asking = state->prepared(slide);
      bytes = co_await std::move(asking);
    } catch (...) {
      bytes.reset();  // an unreadable prepared image is rendered instead
    }
  }
  // Reached both when nothing was prepared and when asking for it threw.
  if (!bytes) {
    Task<QByteArray> rendering = renderExportSlide(slide, state->read, state->includeOverlays, state->preparation);
    bytes = co_await std::move(rendering);
  }
  co_return ExportImage{exportFileName(position + 1, state->demo), std::move(*bytes)};
}

Task<std::optional<ExportImage>> ExportImageStream::produce(std::shared_ptr<State> state) {
  if (state->ended) co_return std::nullopt;
  std::exception_ptr error;
  std::optional<ExportImage> image;
  try {
    if (!state->positions) state->positions = exportPositions(state->slides, state->ids);
    // Refills the window on each call. With a read-ahead of 3 and five slides, the first call
    // starts 0, 1 and 2 and awaits 0; the second starts 3 and awaits 1.
    while (state->started.size() < state->ahead && state->next < state->positions->size())
      state->started.push_back(produceAt(state, (*state->positions)[state->next++]));
    if (state->next == state->positions->size()) state->buffers.reset();
    if (!state->started.empty()) {
      Task<ExportImage> first = std::move(state->started.front());
      state->started.pop_front();
      image = co_await std::move(first);
    }
  } catch (...) {
    // A catch block cannot co_await, so the error is kept until the remaining renders are drained
    // below.
    error = std::current_exception();
  }
  // No image without an error means the positions are used up; draining then marks the sequence
  // ended.
  if (error || !image) {
    Task<> draining = drain(state);
    co_await std::move(draining);
  }
  if (error) std::rethrow_exception(error);
  co_return image;
}

ExportImageStream exportImageStream(Json slides, std::optional<std::vector<std::string>> ids, bool demo,
                                    bool includeOverlays, ExportAssetReader read, PreparedExportReader prepared) {
  return ExportImageStream(std::move(slides), std::move(ids), demo, includeOverlays, std::move(read),
                           std::move(prepared));
}

Task<QByteArray> encodeExportImages(std::vector<ExportImage> images) {
  // One time, in whole seconds, is shared by all entries.
  const std::time_t now = std::time_t(appClock().sinceEpoch().count() / 1'000'000);
  // The closure owns the images, which zipImages needs because its entries read them in place.
  std::function<QByteArray()> package = [images = std::move(images), now] {
    std::optional<QByteArray> stored = storedZip(images, now);
    return stored ? std::move(*stored) : zipImages(images, now);
  };
  Task<QByteArray> packaging = runInShortLivedWorker<QByteArray>(kExportPackageWorker, package);
  QByteArray archive = co_await std::move(packaging);
  co_return archive;
}

}  // namespace korvel
