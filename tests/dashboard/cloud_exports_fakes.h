#pragma once
// An account export ledger held in memory, for the exports panel's tests and screens.

#include "base/completer.h"
#include "dashboard/dashboard_ports.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::testing {

// A portrait photo in `color` with a light band, so thumbnails can be told apart.
inline QByteArray pngOf(int width, int height, QColor color = QColor(0x6b, 0x4f, 0xa0)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QPainter painter(&image);
  painter.fillRect(QRectF(0, height * 0.62, width, height * 0.12), QColor(255, 255, 255, 180));
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

inline Json slideOf(const std::string& id) {
  return Json{{"id", id}, {"source_asset", "a"}, {"layers", Json::array()}};
}

// A ledger held in memory: summaries listed, slides given by `detail`, photos drawn on request.
class MemoryLedger final : public DashboardExportLedger {
 public:
  std::vector<std::shared_ptr<const CloudExportEntry>> list;
  std::optional<std::int64_t> total;
  std::int64_t loadedCount = 0;
  std::optional<std::string> failure;
  bool isActive = true;
  bool failDetail = false;
  std::map<std::string, Json> slidesById;  // export id -> its slides
  std::set<std::string> unrenderable;
  std::vector<std::string> renders;
  std::optional<Completer<void>> renderGate;  // while set, renders wait for it
  int starts = 0;
  std::vector<bool> refreshes;

  Json entries() const override { return Json::array(); }
  std::vector<std::shared_ptr<const CloudExportEntry>> exports() const override { return list; }
  std::optional<std::string> error() const override { return failure; }
  std::optional<std::int64_t> serverTotal() const override { return total; }
  std::int64_t serverLoaded() const override { return loadedCount; }
  bool active() const override { return isActive; }
  Task<> start() override {
    ++starts;
    co_return;
  }
  Task<> refresh(bool more) override {
    refreshes.push_back(more);
    co_return;
  }
  Task<CloudExportEntry> detail(CloudExportEntry entry) override {
    if (failDetail) throw std::runtime_error("Export is unavailable.");
    if (auto it = slidesById.find(entry.id()); it != slidesById.end()) entry.json["slides"] = it->second;
    co_return entry;
  }
  Task<QByteArray> renderPhoto(CloudExportEntry, Json slide) override {
    const std::string id = text(slide, "id");
    renders.push_back(id);
    if (renderGate) {
      auto waiting = renderGate->wait();
      co_await std::move(waiting);
    }
    if (unrenderable.contains(id)) throw std::runtime_error("This saved original is unavailable.");
    co_return pngOf(640, 1138, QColor::fromHsv(int(std::hash<std::string>{}(id) % 360), 110, 190));
  }

  void add(Json json, bool pending = false, bool blocked = false) {
    list.push_back(std::make_shared<const CloudExportEntry>(CloudExportEntry{std::move(json), pending, blocked}));
  }
};

}  // namespace korvel::testing
