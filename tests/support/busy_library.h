#pragma once
// Ten times what a busy creator holds, stored in a device library: 1,000 slideshows of five
// photos each (5,000 photos over 60 pictures), one slideshow in five with a failed photo, and the
// newest slideshow's first photo carrying a draft of 20 captions of 180 characters, each with an
// arrow. For the walks and measurements that need the App at that size.

#include "base/json.h"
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

namespace korvel::testing {

inline constexpr int kBusySlideshows = 1000;
inline constexpr int kBusyPhotosEach = 5;
inline constexpr int kBusyPictures = 60;
inline constexpr int kBusyCallouts = 20;

struct BusyLibrary {
  std::vector<std::string> ids;
  std::string calloutProject;  // the newest slideshow
  std::string calloutSlide;    // its photo with 20 captions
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
                 {"approved", !failed}};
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
  runTask(library.persistProjects(made.ids));
  return made;
}

}  // namespace korvel::testing
