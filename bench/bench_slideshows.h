/*
 * Fills a library with small projects: each gets a PNG written straight to its asset file and a
 * record that refers to it, and one call at the end persists them all.
 */
#pragma once
// Slideshows of one tiny photo each, stored and persisted in a device library: the population the
// sync benchmarks exchange.

#include "base/json.h"
#include "device_backend/mobile_korvel.h"

#include "bench_tasks.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <string>
#include <vector>

namespace korvel::bench {

// Slideshows "p0" … "p<count - 1>", each its own colour.
inline std::vector<std::string> storeTinySlideshows(MobileKorvel& library, int count) {
  // One image serves all passes, since fill overwrites every pixel. Slideshow 360 returns to hue
  // 0, but with saturation 210 where slideshow 0 has 150.
  QImage image(8, 12, QImage::Format_RGB32);
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    image.fill(QColor::fromHsv(i % 360, 150 + i % 100, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const std::string id = "p" + std::to_string(i);
    const std::string path = "assets/" + id + "/s1.png";
    const QString file = library.asset(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(png);
    out.close();
    // The record holds the path given to library.asset, not the file name it returned.
    library.storeProject(id, Json{{"id", id},
                                  {"name", "Slideshow " + std::to_string(i)},
                                  {"updated", 1.0},
                                  {"product", {{"title", id}}},
                                  {"variant", {{"name", "Standard"}}},
                                  {"references", Json::array({path})},
                                  {"slides", Json::array({Json{{"id", "s1"}, {"status", "complete"}, {"asset", path}}})}});
    ids.push_back(id);
  }
  // Blocks until the task ends and rethrows its failure, so ids are returned only after persisting
  // succeeded.
  await(library.persistProjects(ids));
  return ids;
}

}  // namespace korvel::bench
