#pragma once
// Ten times what a busy creator holds, stored in a device library: 1,000 slideshows of five
// photos each (5,000 photos over 60 pictures), one slideshow in five with a failed photo, and the
// newest slideshow's first photo carrying a draft of 20 captions of 180 characters, each with an
// arrow, and the one before it with its last two photos finished but not yet approved. For the walks and measurements that need the App at that size. Beside it, the batch queue
// of 400 saved setups and an export library of 1,000 finished exports.

#include "base/canonical_json.h"
#include "base/json.h"
#include "base/platform/preference_store.h"
#include "batches/batch_queue.h"
#include "device_backend/mobile_korvel.h"
#include "support/async.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include <unistd.h>

namespace korvel::testing {

inline constexpr int kBusySlideshows = 1000;
inline constexpr int kBusyPhotosEach = 5;
inline constexpr int kBusyPictures = 60;
inline constexpr int kBusyCallouts = 20;
inline constexpr int kBusyQueuedSetups = 400;
inline constexpr int kBusyExports = 1000;

struct BusyLibrary {
  std::vector<std::string> ids;
  std::string calloutProject;  // the newest slideshow
  std::string calloutSlide;    // its photo with 20 captions
  std::string awaitingApproval;  // the slideshow before it, two of its photos not approved
};

inline std::string busyPicturePath(int n) { return "assets/busy/picture-" + std::to_string(n) + ".png"; }

// 20 captions of 180 characters spread over the photo, each with an arrow, placed by hand.
inline Json busyCallouts() {
  Json layers = Json::array();
  for (int i = 0; i < kBusyCallouts; ++i) {
    std::string text = "Feature " + std::to_string(i + 1) + " ";
    while (text.size() < 180) text += "keeps drinks cold ";
    text.resize(180);
    const double x = 0.3 + 0.02 * (i % 10), y = 0.24 + 0.028 * i;
    layers.push_back(Json{{"text", text},
                          {"x", x},
                          {"y", y},
                          {"width", 0.5},
                          {"size", 0.026},
                          {"rotation", -6.0 + (i % 7) * 2},
                          {"arrowWidth", 0.01},
                          {"manualPlacement", true},
                          {"arrow", {{"sx", x}, {"sy", y + 0.03}, {"cx", 0.5}, {"cy", 0.6}, {"ex", 0.6}, {"ey", 0.7}}}});
  }
  return layers;
}

inline BusyLibrary storeBusyLibrary(MobileKorvel& library) {
  for (int n = 0; n < kBusyPictures; ++n) {
    QImage image(270, 480, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 110, 200));
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(64);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(n + 1));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString file = library.asset(busyPicturePath(n));
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(png);
  }
  BusyLibrary made;
  for (int i = 0; i < kBusySlideshows; ++i) {
    const std::string id = "busy-" + std::to_string(i);
    const bool newest = i == kBusySlideshows - 1;
    const bool awaiting = i == kBusySlideshows - 2;
    Json slides = Json::array();
    for (int s = 0; s < kBusyPhotosEach; ++s) {
      const std::string asset = busyPicturePath((i * kBusyPhotosEach + s) % kBusyPictures);
      const bool failed = !newest && i % 5 == 0 && s == kBusyPhotosEach - 1;
      Json slide{{"id", id + "-s" + std::to_string(s + 1)},
                 {"title", "Photo " + std::to_string(s + 1)},
                 {"role", "use"},
                 {"prompt", "The bottle on a bench, view " + std::to_string(s + 1)},
                 {"status", failed ? "failed" : "complete"},
                 {"asset", failed ? Json(nullptr) : Json(asset)},
                 {"approved", !failed && !(awaiting && s >= kBusyPhotosEach - 2)}};
      if (failed) slide["error"] = "Provider returned HTTP 429 (quota exceeded)";
      else slide["grid_version"] = 1;
      if (newest && s == 0) {
        slide["overlay_draft"] = Json{{"layers", busyCallouts()}, {"source_asset", asset},       {"revision", 1},
                                      {"version", 1},            {"base_revision", 0},          {"request_id", id + "-seed"}};
        made.calloutSlide = text(slide, "id");
      }
      slides.push_back(std::move(slide));
    }
    library.storeProject(id, Json{{"id", id},
                                  {"name", "Slideshow " + std::to_string(i + 1)},
                                  {"created", 1.7e9 + i * 60.0},
                                  {"updated", 1.7e9 + i * 60.0},
                                  {"product", {{"id", "bottle"}, {"title", "Insulated bottle " + std::to_string(i + 1)}}},
                                  {"variant", {{"name", "Standard"}}},
                                  {"scene", "Park bench"},
                                  {"style", "Bright"},
                                  {"references", Json::array({busyPicturePath(i % kBusyPictures)})},
                                  {"slides", std::move(slides)}});
    made.ids.push_back(id);
  }
  made.calloutProject = made.ids.back();
  made.awaitingApproval = made.ids[made.ids.size() - 2];
  runTask(library.persistProjects(made.ids));
  return made;
}

// The saved batch queue of 400 setups in `store` (the home's queue restores it from there as it
// starts): in turn a setup that needs attention, one sent and waiting for its slideshow, and one
// saved on another korvel. None is waiting on this connection, so the queue sends nothing.
inline void storeBusyBatchQueue(PreferenceStore& store) {
  const std::string here = sha256Hex("device-local");
  const std::string elsewhere = sha256Hex("https://studio.example:8443|null");
  Json entries = Json::array();
  for (int i = 0; i < kBusyQueuedSetups; ++i) {
    const std::string id = "busy-setup-" + std::to_string(i);
    Json entry{{"id", id},
               {"name", "Insulated bottle " + std::to_string(i + 1) + " \u00b7 Park bench"},
               {"request", {{"request_id", id}, {"product", {{"title", "Insulated bottle " + std::to_string(i + 1)}}},
                            {"photo_count", kBusyPhotosEach}, {"batch_mode", true}}},
               {"generation_id", "batch-" + id}};
    switch (i % 3) {
      case 0:
        entry["scope"] = here;
        entry["phase"] = "attention";
        entry["error"] = "Provider returned HTTP 429 (quota exceeded)";
        break;
      case 1:
        entry["scope"] = here;
        entry["phase"] = "submitted";
        entry["project_id"] = "busy-batch-" + std::to_string(i);
        break;
      default:
        entry["scope"] = elsewhere;
        entry["phase"] = "waiting";
        break;
    }
    entries.push_back(std::move(entry));
  }
  runTask(store.setString(QString::fromLatin1(kBatchSubmissionsKey), QString::fromStdString(entries.dump())));
}

// 1,000 finished exports of five photos each in the export library `folder`, newest first, of
// slideshows since removed from the library (so the drafts stay as they are); each photo a link to
// one of the busy pictures.
inline void storeBusyExports(MobileKorvel& library, const QString& folder) {
  QDir().mkpath(folder);
  Json index = Json::array();
  for (int i = kBusyExports - 1; i >= 0; --i) {
    const std::string id = "export-" + std::to_string(1700000000000000LL + i * 60000000LL) + "-" + std::to_string(i);
    QDir().mkpath(folder + "/" + QString::fromStdString(id));
    Json files = Json::array(), slides = Json::array();
    for (int s = 0; s < kBusyPhotosEach; ++s) {
      char name[16];
      std::snprintf(name, sizeof name, "%02d.png", s + 1);
      const QString picture = library.asset(busyPicturePath((i * kBusyPhotosEach + s) % kBusyPictures));
      const QString copy = folder + "/" + QString::fromStdString(id) + "/" + QString::fromLatin1(name);
      if (::link(QFile::encodeName(picture).constData(), QFile::encodeName(copy).constData()) != 0) QFile::copy(picture, copy);
      files.push_back(name);
      slides.push_back("busy-exported-" + std::to_string(i) + "-s" + std::to_string(s + 1));
    }
    index.push_back(Json{{"id", id},
                         {"project_id", "busy-exported-" + std::to_string(i)},
                         {"name", "Exported slideshow " + std::to_string(i + 1)},
                         {"destination", i % 4 == 0 ? "photos" : "folder"},
                         {"created", 1700000000000LL + i * 60000LL},
                         {"bytes", 5 * 24000},
                         {"files", files},
                         {"slide_ids", slides},
                         {"overlays", i % 2 == 0},
                         {"title", "Insulated bottle " + std::to_string(i + 1)},
                         {"description", "Keeps drinks cold all day on the park bench."},
                         {"text", "Cold for 24 hours"}});
  }
  QFile out(folder + QStringLiteral("/index.json"));
  out.open(QIODevice::WriteOnly | QIODevice::Truncate);
  out.write(QByteArray::fromStdString(index.dump()));
}

}  // namespace korvel::testing
