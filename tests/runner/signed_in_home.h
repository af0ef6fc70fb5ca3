#pragma once
// The App started as the executable starts it (DrivenApp, with DemoWalk's presses), signed in
// through its own entry screens against a loopback account server (FakeAccountServer with the cloud
// workspace model), so the home the composition root builds is the signed-in home over the
// account's cloud workspace.
//
// The account session's client and the home's pools for the account origin trust the fake through
// one test-only setting (the fake's authority as the only root); certificate and host checks stay on.
//
// Use:
//   SignedInHome app;
//   app.cloud.addProject(...);            // rows, photos, products before or during the road
//   ASSERT_NO_FATAL_FAILURE(app.open());  // the window shows the loaded home of the account
//   app.openTile("Canvas tote"); app.shoot("review");
//   app.cloud.sent("PATCH")               // what reached the account server

#include "demo_walk.h"

#include "base/account_server_stand_in.h"
#include "base/assets.h"
#include "cloud/cloud_session.h"
#include "cloud/preference_scope.h"
#include "shell/connection_controller.h"
#include "shell/korvel_home.h"
#include "shell/ui/korvel_engine.h"
#include "views/ui/korvel_web_photo.h"
#include "support/fake_account_server.h"
#include "support/fake_cloud_workspace.h"
#include "support/render.h"

#include <QBuffer>
#include <QImage>

#include <string>

namespace korvel::testing {

// The account server and its trust, in place before the App's window (and its session) exists.
struct AccountServerFirst {
  FakeAccountServer server;
  AccountServerFirst() {
    setAccountServerStandIn(AccountServerStandIn{server.origin(), server.authorityPem()});
    CloudSession::releaseInstance();
  }
  ~AccountServerFirst() {
    CloudSession::releaseInstance();
    setAccountServerStandIn(std::nullopt);
  }
};

// A photo of the overlay examples (1080 x 1920 at most) as PNG bytes.
inline QByteArray examplePhotoPng(const char* name) {
  QImage image(assetPath(QStringLiteral("overlay_examples/") + QString::fromLatin1(name) + QStringLiteral(".jpg")));
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB32).save(&out, "PNG");
  return bytes;
}

struct SignedInHome : AccountServerFirst, DemoWalk {
  FakeCloudWorkspace cloud{server, clock};
  SignedInHome() {
    clickSettleMs = 80;
    prefix = QStringLiteral("cloud");
  }
  ~SignedInHome() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    run(300);
  }

  // A slideshow of finished photos (the examples named), photo 1 approved.
  Json& addSlideshow(const std::string& name, const std::vector<const char*>& photos) {
    Json slides = Json::array();
    int n = 0;
    for (const char* photo : photos) {
      ++n;
      slides.push_back(Json{{"id", "s" + std::to_string(n)},
                            {"title", "Photo " + std::to_string(n)},
                            {"status", "complete"},
                            {"asset", cloud.addPhoto(examplePhotoPng(photo))},
                            {"approved", n == 1}});
    }
    return cloud.addProject(Json{{"name", name},
                                 {"product", {{"id", "p-" + name}, {"title", name}}},
                                 {"variant", "As pictured"},
                                 {"slides", slides},
                                 {"scene", "Studio"}});
  }

  // Signs in through the entry screens and waits for the loaded home.
  void open() {
    processEvents();
    ASSERT_TRUE(window->engine()->started());
    // Listing photos a test serves come from the same loopback server.
    if (auto* web = dynamic_cast<KorvelWebPhotoProvider*>(
            window->engine()->qmlEngine()->imageProvider(QString::fromLatin1(kWebPhotoProviderId))))
      web->setClient(server.rootedClient());
    ASSERT_TRUE(runUntil([&] { return withText("Log in") != nullptr; }, 20000)) << "the welcome wall never showed";
    click(withText("Log in"));
    ASSERT_TRUE(runUntil([&] { return named("cloud-username") != nullptr; })) << "no sign-in form";
    shoot("sign-in");
    typeInto("cloud-username", "mara");
    typeInto("cloud-password", "correct horse battery");
    click(named("primaryButton"));
    ASSERT_TRUE(runUntil([&] { return rootState() && rootState()->home() && rootState()->homeLoaded(); }, 20000))
        << "the signed-in home never loaded";
    ASSERT_TRUE(runUntil([&] { return !named("startupOverlay"); }, 12000)) << "the start-up overlay never ended";
    ASSERT_TRUE(api()->korvelCloud()) << "the home is not on the account's workspace";
    ASSERT_EQ(server.requestsTo("/api/account/password/login").size(), 1u);
  }

  // The App starts again on the same device (keychain, preferences and folders) and restores the
  // saved sign-in by itself; waits for the loaded home.
  void reopen() {
    CloudSession::releaseInstance();
    restart();
    processEvents();
    ASSERT_TRUE(window->engine()->started());
    if (auto* web = dynamic_cast<KorvelWebPhotoProvider*>(
            window->engine()->qmlEngine()->imageProvider(QString::fromLatin1(kWebPhotoProviderId))))
      web->setClient(server.rootedClient());
    ASSERT_TRUE(runUntil([&] { return rootState() && rootState()->home() && rootState()->homeLoaded(); }, 20000))
        << "the restored home never loaded\n" << requestLog();
    ASSERT_TRUE(runUntil([&] { return !named("startupOverlay"); }, 12000)) << "the start-up overlay never ended";
    ASSERT_TRUE(api()->korvelCloud()) << "the restored home is not on the account's workspace";
  }

  void typeInto(const char* field, const std::string& text) {
    QQuickItem* input = named(field);
    ASSERT_TRUE(input) << field;
    input->forceActiveFocus();
    run(50);
    for (char c : text) QTest::keyClick(window.get(), c);
    run(100);
  }

  std::shared_ptr<KorvelApi> api() const { return rootState()->home()->connectionController()->api(); }

  QQuickItem* withText(const QString& text) const {
    return findItem(root(), [&](QQuickItem* i) { return i->property("text").toString() == text && i->isEnabled(); });
  }


  // Every request the account server saw, one a line (for failure messages).
  std::string requestLog() const {
    std::string lines;
    for (const FakeRequest& r : server.requests()) lines += r.method.toStdString() + " " + r.target.toStdString() + "\n";
    return lines;
  }
};

}  // namespace korvel::testing
