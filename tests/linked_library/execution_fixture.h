#pragma once
// A unified library on the fake clock whose device answers a ready "/config", with helpers for
// servers that cannot be reached (off this computer and unpinned, so nothing is ever sent) and
// for the one message a refused step gives.

#include "linked_fixture.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <QBuffer>
#include <QImage>

#include <string>

namespace korvel::testing {

// A processor with the Gemini key and every current feature.
inline Json readyConfig() {
  return Json{{"ai_provider", "gemini"},     {"ai_policy_version", 1},        {"caption_ready", true},
              {"image_ready", true},         {"scrape_ready", true},          {"overlay_engine_versions", {3, 4}},
              {"feature_map_version", 2},    {"overlay_placement_version", 2}, {"callout_composition_version", 2},
              {"overlay_model_selection_version", 1},
              {"overlay_models", {{"gemini-3.8-flash", {{"ready", true}}}}}};
}

struct ExecutionFixture {
  FakeClock clock;
  ScopedAppClock scoped{clock};
  LinkedFixture f;
  std::shared_ptr<LinkedKorvel>& library = f.library;

  ExecutionFixture() { f.store->replies["/config"] = readyConfig(); }

  // A server on this network that the library refuses to contact (plain HTTP off this computer).
  std::shared_ptr<LinkedPeer> unreachable(const std::string& id, int host, bool nas = false) {
    auto peer = f.addPeer(id, "http://192.168.1." + std::to_string(host) + ":8080", "t", std::nullopt, nas);
    peer->name = "Server " + id;
    return peer;
  }
  int deviceReads(const std::string& path) const {
    int n = 0;
    for (const auto& call : f.store->calls) n += call.path == path;
    return n;
  }
};

// A small real photo: the device library checks what it stores.
inline QByteArray tinyPng(int shade) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(QColor(shade, 80, 120));
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return bytes;
}

// The message of the ApiException `task` fails with; "no failure" when it succeeds.
template <typename T>
std::string failureOf(Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiException& e) {
    return e.message();
  }
  return "no failure";
}

}  // namespace korvel::testing
