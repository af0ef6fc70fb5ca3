/*
 * Keeps two open device libraries in one process and plays both ends of a project transfer.
 * storeProject puts a project and its images in one library, packet reads it through the GET
 * route, pushBody uploads the images to the other library and builds the request, and push posts
 * it. The upload comes first because the body maps each image to the path that the upload
 * returned. Calls go through route, which runs the task to its end, so a refusal surfaces as an
 * ApiException for refusal to catch.
 */
#pragma once
// Two device libraries on two temporary folders: `sender` serves packets and images through its
// network routes, `receiver` gets them through the upload and push routes, as a peer would.

#include "base/api_exception.h"
#include "base/json_values.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/mobile_korvel_probe.h"
#include "runtime/json_codecs.h"
#include "sync/project_records.h"

#include "support/async.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace korvel::testing {

// The bytes depend on colour and size, so the red and blue images in storeProject are different
// files with different digests.
inline QByteArray pngBytes(QColor color, int width = 6, int height = 4) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class NetworkFixture : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the platform and both folders exist
  // before the libraries open, and the fixture drops its libraries before the folders are deleted.
  ScopedMemoryPlatform platform;
  QTemporaryDir senderDir, receiverDir;
  std::shared_ptr<MobileKorvel> sender = runTask(MobileKorvel::open(senderDir.path(), Json::object()));
  std::shared_ptr<MobileKorvel> receiver = runTask(MobileKorvel::open(receiverDir.path(), Json::object()));

  using Refusal = std::optional<std::pair<std::string, std::optional<int>>>;

  static Json route(MobileKorvel& library, const std::string& method, const std::string& path,
                    LocalImageStore::Body body = Json::object(), std::optional<KorvelQuery> query = std::nullopt) {
    return runTask(MobileKorvelProbe::route(library, method, path, std::move(body), std::move(query)));
  }
  // An empty result means the action went through. Only ApiException is caught; another exception
  // type leaves this helper.
  template <typename F>
  static Refusal refusal(F&& action) {
    try {
      action();
      return std::nullopt;
    } catch (const ApiException& e) {
      return std::make_pair(e.message(), e.statusCode());
    }
  }

  // ASSERT_TRUE returns from this function only, so after a failed open the caller carries on with
  // the failure recorded.
  static void writeFile(MobileKorvel& library, const std::string& path, const QByteArray& bytes) {
    const QString file = library.asset(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }

  // A project that passes every packet check, with its two images stored in `library`.
  Json& storeProject(MobileKorvel& library, const std::string& id, Json fields = Json::object()) {
    const std::string ref = "assets/" + id + "/ref.png";
    const std::string photo = "assets/" + id + "/s1.png";
    writeFile(library, ref, pngBytes(Qt::red));
    writeFile(library, photo, pngBytes(Qt::blue));
    Json project = {{"id", id},
                    {"name", "Bottle " + id},
                    {"updated", 1.0},
                    {"phone_owned", true},
                    {"product", {{"title", "Bottle"}}},
                    {"variant", {{"name", "Blue"}}},
                    {"references", {ref}},
                    {"slides", {{{"id", "s1"}, {"title", "Front"}, {"status", "complete"}, {"asset", photo}}}}};
    // Overrides replace whole top-level values: a `slides` field drops the default slide instead
    // of merging with it.
    for (auto it = fields.begin(); it != fields.end(); ++it) project[it.key()] = it.value();
    return library.storeProject(id, std::move(project));
  }

  static Json packet(MobileKorvel& from, const std::string& id) {
    return route(from, "GET", "/network/projects/" + id, Json::object(),
                 KorvelQuery{{"network_snapshot_guard_version", "1"}, {"callout_identity_version", "1"}});
  }

  // Uploads every image of the packet to `to` and gives the push body.
  static Json pushBody(MobileKorvel& from, MobileKorvel& to, const Json& pkt) {
    Json assets = Json::object();
    for (auto it = pkt["assets"].begin(); it != pkt["assets"].end(); ++it) {
      QFile file(from.asset(it.key()));
      EXPECT_TRUE(file.open(QIODevice::ReadOnly));
      const std::string digest = text(it.value(), "digest");
      const Json stored = route(to, "PUT", "/network/assets/" + digest, file.readAll());
      // Maps the sender's path, such as assets/p1/ref.png, to the path the receiver gave the
      // uploaded bytes.
      assets[it.key()] = stored["path"];
    }
    Json body = Json::object();
    body["network_snapshot_guard_version"] = 1;
    // `assets` is left out here because the packet's entries hold digests, while the push needs
    // stored paths.
    for (const char* key : {"project", "origin", "revision", "base_revision", "ancestors", "execution", "source_name",
                            "usage"})
      body[key] = field(pkt, key);
    body["assets"] = std::move(assets);
    return body;
  }

  static Json push(MobileKorvel& to, Json body, bool metadata = false) {
    return route(to, "POST", metadata ? "/network/projects/metadata" : "/network/projects", std::move(body));
  }

  // The receiver's projects, as text, to show that a call wrote nothing.
  std::string receiverProjects() const { return receiver->section(device_section::kProjects).dump(); }
};

}  // namespace korvel::testing
