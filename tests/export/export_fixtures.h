#pragma once
// A small project for the chooser: a drafted slide, a slide with a current rendered overlay, one still
// generating, one without a photo, and a plain approved one.

#include "base/json.h"
#include "overlay/model/photo_callout.h"

#include <QString>

namespace korvel::fixtures {

inline Json callout(const char* text) {
  PhotoCalloutOptions options;
  options.x = 0.45;
  options.y = 0.45;
  return PhotoCallout(text, options).toJson();
}

inline Json exportProject() {
  Json drafted = {{"id", "a"}, {"asset", "a.png"}, {"title", "Handle"}, {"approved", true}, {"status", "complete"}};
  drafted["overlay_draft"] = {{"version", 1}, {"revision", 1}, {"base_revision", 0}, {"request_id", "d"},
                              {"source_asset", "a.png"}, {"layers", Json::array({callout("Easy grip")})}};
  Json rendered = {{"id", "b"}, {"asset", "b.png"}, {"title", "Lid"}, {"status", "complete"}};
  rendered["overlay"] = {{"version", 1}, {"revision", 1}, {"request_id", "r"}, {"source_asset", "b.png"},
                         {"layers", Json::array({callout("Snap lid")})}, {"rendered_asset", "b-rendered.png"}};
  return Json::array({drafted, rendered,
                      {{"id", "c"}, {"asset", "c.png"}, {"title", "Steam"}, {"status", "running"}},
                      {{"id", "d"}, {"title", "Box"}, {"status", "failed"}},
                      {{"id", "e"}, {"asset", "e.png"}, {"title", "Colours"}, {"approved", true}}});
}

inline QString imageOf(const std::string& asset) { return QString::fromStdString("image://" + asset); }

}  // namespace korvel::fixtures
