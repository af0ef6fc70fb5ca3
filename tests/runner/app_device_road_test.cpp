// The whole road of one slideshow on the device library, in a window whose home was built without
// an account session, with the outside services as loopback fakes: search, product, scene, "Create
// photo plan", the photos, approval, Text & Arrows with "Plan text", the editor, the export and the
// post text. Each step is saved as a PNG.
#include "no_account_home.h"
#include "review_presses.h"
#include "folder_dialog_steps.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "creation/product_first_layout_setting.h"
#include "editors/ui/editor_canvas_items.h"
#include "editors/ui/overlay_editor_view.h"
#include "export/export_preparer.h"
#include "export/overlay_korvel.h"
#include "linked_library/execution_policy.h"
#include "export/ui/folder_dialog_chooser.h"
#include "review/review_host.h"
#include "review/ui/review_view_model.h"
#include "shell/home_review.h"
#include "shell/home_seams.h"
#include "device_backend/device_state.h"
#include "shell/korvel_navigation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace korvel {
namespace {

using testing::NoAccountHome;

// The stored photo's path as the library reads its bytes.
std::string assetPathOf(const Json& slide) {
  const std::string asset = text(slide, "asset");
  return asset.starts_with('/') ? asset : "/" + asset;
}

// From the home to the photo plan: the create tab, a search for "tote", its card, "Configure
// Product", a scene and "Plan photos".
void searchToPhotoPlan(NoAccountHome& app) {
  app.shoot("home");
  EXPECT_FALSE(app.rootState()->accountSession());
  testing::runTask(ProductFirstLayoutSetting::current()->choose(true));
  ASSERT_TRUE(app.pressTab(QStringLiteral("Create")));
  ASSERT_TRUE(app.runUntil([&] { return !app.state().dashboard && app.state().stage == 1; }));
  app.click(app.named("searchField"));
  app.type("tote");
  app.click(app.named("submitSearch"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled(testing::kRoadProductTitle) != nullptr; }, 20000))
      << app.state().error.toStdString();
  app.shoot("results");
  ASSERT_TRUE(app.press(QStringLiteral("card-") +
                        app.rootState()->discoverPage()->property("cards").toList().value(0).toMap().value("key").toString()));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Configure Product") != nullptr; }));
  app.click(app.labelled("Configure Product"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 2 && !app.state().busy; }, 20000))
      << app.state().error.toStdString();
  app.shoot("product");
  app.click(app.labelled("Choose a scene"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 0; }));
  app.click(app.named("scene-card-2"));
  app.shoot("scene");
  app.click(app.labelled("Plan photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 3; }));
  app.shoot("photo-plan");
}

// Then "Create photo plan" (the device plans the shots) and the review's "Create N photos" (the
// generation ledger and the job queue make every photo).
void searchToCreate(NoAccountHome& app) {
  ASSERT_NO_FATAL_FAILURE(searchToPhotoPlan(app));
  app.click(app.labelled("Create photo plan"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 4 && !app.state().busy && app.state().project.is_object(); },
                           60000))
      << app.state().error.toStdString();
  EXPECT_TRUE(app.state().error.isEmpty()) << app.state().error.toStdString();
  app.shoot("review-planned");
  const QString create = QStringLiteral("workflow-button-Create photos");
  ASSERT_TRUE(app.runUntil([&] { return app.named(create) && app.named(create)->isEnabled(); }))
      << "no " << create.toStdString();
  app.click(app.named(create));
}

void waitForPhotos(NoAccountHome& app, std::size_t slides) {
  ASSERT_TRUE(app.runUntil([&] {
    int done = 0;
    for (const Json& slide : arr(field(app.state().project, "slides")))
      done += text(slide, "status") == "complete" && !text(slide, "asset").empty();
    return done == int(slides);
  }, 90000)) << app.state().project.dump();
  app.shoot("review-photos");
}

void searchToPhotos(NoAccountHome& app) {
  ASSERT_NO_FATAL_FAILURE(searchToCreate(app));
  EXPECT_EQ(app.fakes.planPosts(), 1);
  const std::size_t slides = arr(field(app.state().project, "slides")).size();
  ASSERT_GT(slides, 0u);
  ASSERT_NO_FATAL_FAILURE(waitForPhotos(app, slides));
  EXPECT_EQ(app.fakes.imagePosts(), int(slides)) << "one image request per slide";
}

// Each photo's approval badge, clicked as a person would; the library keeps the approvals.
void approveAll(NoAccountHome& app) {
  KorvelRootState* root = app.rootState();
  const Json project = app.state().project;
  const QString projectId = qtext(textForm(field(project, "id")));
  const Json& slides = arr(field(project, "slides"));
  for (std::size_t index = 0; index < slides.size(); ++index) {
    const QString slideId = qtext(textForm(field(slides[index], "id")));
    const QString key = "photo-approval-" + projectId + "-" + slideId;
    ASSERT_TRUE(testing::showReviewPhoto(app, int(index))) << "the photo strip does not lead to " << slideId.toStdString();
    ASSERT_TRUE(app.runUntil([&] {
      QQuickItem* badge = app.named(key);
      return badge && badge->isVisible() && root->reviewModel()->selectedId() == slideId;
    })) << "no approval badge on " << slideId.toStdString();
    app.run(600);
    // The strip may still be settling on the chosen photo, or follow a photo that just finished:
    // its arrows lead back.
    ASSERT_TRUE(app.runUntil([&] {
      if (root->reviewModel()->selectedId() != slideId) testing::showReviewPhoto(app, int(index));
      return app.named(key) && app.named(key)->isVisible();
    }, 15000)) << slideId.toStdString();
    QQuickItem* badge = app.named(key);
    // The circle overflows the badge's corner.
    const QPointF centre = badge->mapToScene(QPointF(badge->width() - 6, 6));
    QTest::mouseClick(app.window.get(), Qt::LeftButton, {}, centre.toPoint());
    app.run(100);
    EXPECT_TRUE(app.runUntil([&] {
      QObject* control = root->reviewModel()->approvalControl(key);
      return control && control->property("approved").toBool();
    })) << "the click did not approve " << slideId.toStdString();
  }
  const std::string id = textForm(field(project, "id"));
  EXPECT_TRUE(app.runUntil([&] {
    for (const Json& slide : arr(field(app.library()->project(id), "slides")))
      if (!truth(slide, "approved")) return false;
    return true;
  })) << "the library did not keep every approval";
  app.shoot("approved");
}

// "Text & arrows", then "Plan text": the plan request runs on the device and every photo is fitted.
OverlayKorvel* planText(NoAccountHome& app) {
  const auto button = [&] { return app.named(QStringLiteral("workflow-button-Text & arrows")); };
  EXPECT_TRUE(app.runUntil([&] { return button() && button()->isEnabled(); }));
  if (!button()) return nullptr;
  app.click(button());
  const bool opened = app.runUntil([&] { return app.named("export-overlay-images") || app.labelled("Use all photos"); }, 20000);
  if (!opened) app.shoot("text-arrows-not-opened");
  EXPECT_TRUE(opened) << app.state().error.toStdString();
  if (QQuickItem* all = app.labelled("Use all photos")) {
    app.shoot("approved-photos");
    app.click(all);
  }
  EXPECT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") != nullptr; }, 20000));
  if (!app.named("overlay-korvel-page")) return nullptr;
  app.run(600);
  app.shoot("text-arrows");
  auto* screen = qobject_cast<OverlayKorvel*>(app.named("overlay-korvel-page")->property("model").value<QObject*>());
  EXPECT_TRUE(screen && app.named("plan-photo-callouts"));
  if (!screen || !app.named("plan-photo-callouts")) return nullptr;
  app.click(app.named("plan-photo-callouts"));
  app.run(400);
  app.shoot("planning");
  EXPECT_TRUE(app.runUntil([&] { return !screen->working(); }, 90000)) << screen->statusSentence().toStdString();
  app.run(400);
  app.shoot("planned");
  return screen;
}

TEST(AppDeviceRoad, SearchToExportOnTheDeviceLibrary) {
  NoAccountHome app;
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_NO_FATAL_FAILURE(searchToPhotos(app));
  ASSERT_NO_FATAL_FAILURE(approveAll(app));
  OverlayKorvel* screen = planText(app);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->errorLine().isEmpty()) << screen->errorLine().toStdString();
  EXPECT_EQ(app.fakes.textArrowsPosts(), 1) << "one Text & Arrows plan request";
  EXPECT_EQ(app.fakes.planPosts(), 1);

  // Every photo has its saved draft, or its card says why not.
  const std::string id = textForm(field(app.state().project, "id"));
  const Json saved = app.library()->project(id);
  std::map<std::string, Json> layersOf;
  for (const QVariant& card : screen->cards()) {
    const QVariantMap c = card.toMap();
    layersOf[c["id"].toString().toStdString()] = Json::parse(c["layersJson"].toString().toStdString());
  }
  int drafted = 0;
  for (const Json& slide : arr(field(saved, "slides"))) {
    SCOPED_TRACE(text(slide, "id"));
    if (field(slide, "overlay_draft").is_object()) {
      ++drafted;
      EXPECT_FALSE(layersOf[text(slide, "id")].empty()) << "a drafted photo shows no callouts";
    }
  }
  EXPECT_GT(drafted, 0) << "the plan saved no draft: " << screen->statusSentence().toStdString();
  // The product-first layout's strip draws each drafted photo with its callouts too.
  QQuickItem* strip = app.named(QStringLiteral("overlay-slideshow-") + qtext(id));
  ASSERT_TRUE(strip) << "no horizontal strip in the product-first layout";
  int stripDrafted = 0;
  testing::findItem(strip, [&](QQuickItem* i) {
    if (!i->objectName().startsWith("enlarge-overlay-")) return false;
    const QVariantMap card = i->property("card").toMap();
    if (card.value("hasDraft").toBool()) {
      ++stripDrafted;
      EXPECT_NE(card.value("layersJson").toString(), "[]") << "the strip draws " << i->objectName().toStdString() << " without its callouts";
    }
    return false;
  });
  EXPECT_EQ(stripDrafted, drafted) << "the strip's pages do not follow the plan's drafts";

  // The first drafted photo in the editor: a new caption, saved, back on the screen and in the library.
  QString edited;
  for (const QVariant& card : screen->cards()) {
    const std::string cardId = card.toMap()["id"].toString().toStdString();
    if (!layersOf[cardId].empty() && edited.isEmpty()) edited = qtext(cardId);
  }
  ASSERT_FALSE(edited.isEmpty());
  const auto shownEditor = [&] {
    OverlayEditorView* view = nullptr;
    testing::findItem(app.root(), [&](QQuickItem* i) {
      if (!view) view = qobject_cast<OverlayEditorView*>(i->property("editor").value<QObject*>());
      return view != nullptr;
    });
    return view;
  };
  screen->select(edited);
  app.run(300);
  ASSERT_TRUE(app.runUntil([&] { return app.named("enlarge-overlay-" + edited) != nullptr; }));
  app.click(app.named("enlarge-overlay-" + edited));
  ASSERT_TRUE(app.runUntil([&] {
    OverlayEditorView* view = shownEditor();
    QQuickItem* photo = view ? testing::findItem(app.root(), [](QQuickItem* i) { return qobject_cast<EditorPhotoItem*>(i); })
                             : nullptr;
    return photo && static_cast<EditorPhotoItem*>(photo)->decodedWidth() > 0;
  })) << "tapping the photo opened no editor";
  app.run(500);
  app.shoot("editor");
  OverlayEditorView* editor = shownEditor();
  ASSERT_TRUE(editor && editor->hasSelection());
  const QString caption = QStringLiteral("Roomy canvas for every day");
  ASSERT_TRUE(editor->setText(caption));
  app.run(200);
  app.shoot("editor-changed");
  editor->save();
  ASSERT_TRUE(app.runUntil([&] { return shownEditor() == nullptr; })) << "the editor stayed open after its save";
  app.run(400);
  app.shoot("after-editor");
  EXPECT_TRUE(app.runUntil([&] {
    for (const Json& slide : arr(field(app.library()->project(id), "slides")))
      if (qtext(text(slide, "id")) == edited)
        for (const Json& layer : arr(field(field(slide, "overlay_draft"), "layers")))
          if (text(layer, "text") == caption.toStdString()) return true;
    return false;
  })) << "the library did not keep the edited caption";

  // While the screen stands idle, the export of each photo with callouts is rendered ahead.
  const std::shared_ptr<ExportPreparer> preparer = screen->inputs().exportPreparer;
  ASSERT_TRUE(preparer);
  EXPECT_TRUE(app.runUntil([&] { return preparer->preparedCount() == std::size_t(drafted); }, 30000))
      << "rendered ahead: " << preparer->preparedCount() << " of " << drafted;

  // Export to a folder; the post text follows.
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") && app.named("export-overlay-images")->isEnabled(); }));
  app.click(app.named("export-overlay-images"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportSaveToFolder") && app.named("exportSaveToFolder")->isEnabled(); }))
      << "Export images opened no export page";
  app.shoot("export-page");
  QTemporaryDir target;
  app.click(app.named("exportSaveToFolder"));
  ASSERT_TRUE(testing::answerFolderDialog(app, target.path())) << "no folder dialog";
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportCopyMessage") != nullptr; }, 60000))
      << "the export never reached its copy dialog: " << app.state().error.toStdString();
  app.shoot("ready-to-post");
  const QStringList folders = QDir(target.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 1);
  const QDir folder(QDir(target.path()).filePath(folders[0]));
  const QStringList files = folder.entryList(QDir::Files, QDir::Name);
  const Json exportedProject = app.library()->project(id);
  EXPECT_EQ(files.size(), qsizetype(arr(field(saved, "slides")).size()));
  int changed = 0;
  int n = 0;
  for (const Json& slide : arr(field(exportedProject, "slides"))) {
    if (n >= files.size()) break;
    const QImage exported = QImage(folder.filePath(files[n++])).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(exported.size(), QSize(1080, 1920));
    const QImage plain = QImage::fromData(testing::runTask(app.library()->bytes(assetPathOf(slide))))
                             .convertToFormat(QImage::Format_RGB32);
    if (!field(slide, "overlay_draft").is_object() || plain.size() != exported.size()) continue;
    if (exported != plain) ++changed;
  }
  EXPECT_EQ(changed, drafted) << "an exported photo with callouts equals its plain photo";
  EXPECT_TRUE(app.showing("Ready to post") || app.named("exportCopyTitle"));
  EXPECT_TRUE(app.runUntil([&] { return app.named("exportCopyDone") && app.named("exportCopyDone")->isEnabled(); }));
  // Billed once each, the whole road through.
  EXPECT_EQ(app.fakes.planPosts(), 1);
  EXPECT_EQ(app.fakes.imagePosts(), int(arr(field(saved, "slides")).size()));
  EXPECT_EQ(app.fakes.textArrowsPosts(), 1);
}

// A plan that gives one photo no callouts still leaves no photo plain: that photo is placed from the
// product's verified copy, and the screen's summary, on the screen, calls the photos that need review.
TEST(AppDeviceRoad, APhotoThePlanLeavesEmptyIsPlacedFromTheProductsCopyAndCalledOut) {
  NoAccountHome app;
  app.prefix = "road-no-room";
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_NO_FATAL_FAILURE(searchToPhotos(app));
  const std::string id = textForm(field(app.state().project, "id"));
  const Json slides = arr(field(app.library()->project(id), "slides"));
  ASSERT_GE(slides.size(), 2u);
  // Not the last photo: that one always gets its call to action.
  const std::string emptied = text(slides[1], "id");
  app.fakes.gemini.answer(testing::FakeGemini::Kind::other, [emptied](const testing::FakeGemini::Json& body) {
    Json reply = testing::DeviceProviderFakes::textArrowsReply(body);
    for (Json& slide : reply["slides"])
      if (slide["slide_id"] == emptied) slide["callouts"] = Json::array();
    return reply;
  });
  OverlayKorvel* screen = planText(app);
  ASSERT_TRUE(screen);
  EXPECT_EQ(app.fakes.textArrowsPosts(), 1);

  const Json saved = app.library()->project(id);
  for (const Json& slide : arr(field(saved, "slides"))) {
    SCOPED_TRACE(text(slide, "id"));
    EXPECT_TRUE(field(slide, "overlay_draft").is_object()) << "a photo was left without its draft";
    EXPECT_EQ(text(slide, "status"), "complete");
  }
  QVariantMap card;
  for (const QVariant& c : screen->cards())
    if (c.toMap()["id"].toString().toStdString() == emptied) card = c.toMap();
  EXPECT_TRUE(card["statusLine"].toString().startsWith(QStringLiteral("Draft saved · "))) << card["statusLine"].toString().toStdString();
  EXPECT_NE(card["layersJson"].toString(), "[]");
  const QString summary = screen->statusSentence();
  EXPECT_TRUE(summary.endsWith(QStringLiteral(" photos need review."))) << summary.toStdString();
  QQuickItem* shown = app.showing(summary);
  ASSERT_TRUE(shown) << "the summary is not on the screen";
  app.reveal(shown);
  app.shoot("summary");
}

// The Text & Arrows plan request fails as `fail` makes it fail: the screen shows the sentence with
// `words`, the photos stay, and the request, which may have been billed, is never sent again: the
// screen's retry ("Recover plan") recovers the saved request instead.
void failedTextPlan(const char* prefix, const std::function<void(testing::DeviceProviderFakes&)>& fail,
                    const QString& words) {
  NoAccountHome app;
  app.prefix = prefix;
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_NO_FATAL_FAILURE(searchToPhotos(app));
  const std::string id = textForm(field(app.state().project, "id"));
  const std::size_t photos = arr(field(app.library()->project(id), "slides")).size();

  fail(app.fakes);
  OverlayKorvel* screen = planText(app);
  ASSERT_TRUE(screen);
  EXPECT_EQ(app.fakes.textArrowsPosts(), 1);
  EXPECT_TRUE(screen->statusSentence().contains(words)) << screen->statusSentence().toStdString();
  EXPECT_TRUE(app.showing(words)) << "the sentence is not on the screen";
  EXPECT_EQ(arr(field(app.library()->project(id), "slides")).size(), photos) << "a failed plan lost photos";

  // The server would answer now; the retry still sends nothing new.
  app.fakes.gemini.failWith(testing::FakeGemini::Kind::other, 0);
  app.fakes.gemini.answer(testing::FakeGemini::Kind::other, testing::DeviceProviderFakes::textArrowsReply);
  QQuickItem* recover = app.labelled("Recover plan");
  ASSERT_TRUE(recover) << "the screen offers no recovery";
  app.click(recover);
  app.run(400);
  EXPECT_TRUE(app.runUntil([&] { return !screen->working(); }, 60000));
  app.shoot("try-again");
  EXPECT_EQ(app.fakes.textArrowsPosts(), 1) << "the retry billed the plan again";
  EXPECT_EQ(app.fakes.imagePosts(), int(photos));
  EXPECT_EQ(arr(field(app.library()->project(id), "slides")).size(), photos);
  for (const Json& slide : arr(field(app.library()->project(id), "slides")))
    EXPECT_EQ(text(slide, "status"), "complete") << "a photo was lost";
}

TEST(AppDeviceRoad, ATextPlanAnsweredWithAServerErrorIsNotSentAgain) {
  failedTextPlan("road-500", [](testing::DeviceProviderFakes& f) { f.gemini.failWith(testing::FakeGemini::Kind::other, 500); },
                 QStringLiteral("Gemini returned HTTP 500."));
}

TEST(AppDeviceRoad, AMalformedTextPlanIsNotSentAgain) {
  failedTextPlan("road-malformed", [](testing::DeviceProviderFakes& f) {
    f.gemini.answer(testing::FakeGemini::Kind::other, [](const testing::FakeGemini::Json&) {
      return testing::FakeGemini::Json{{"slides", "not a list"}};
    });
  }, QStringLiteral("Invalid photo layouts."));
}

// A library whose Gemini key is empty: "Create photo plan" ends in the library's sentence, sends
// nothing, and the product and its chosen scene stay on the plan page for a second try.
TEST(AppDeviceRoad, AnEmptyGeminiKeyEndsThePlanInItsSentenceAndKeepsTheProduct) {
  NoAccountHome app;
  app.prefix = "road-no-key";
  app.storeCredentials(Json{{"gemini", ""}, {"scrape", testing::kRoadServiceKey}});
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_NO_FATAL_FAILURE(searchToPhotoPlan(app));
  app.click(app.labelled("Create photo plan"));
  const QString sentence = QStringLiteral("This device: Missing Gemini key. ") +
                           QString::fromUtf8(policy_texts::kConnectOrConfigure) + QStringLiteral(" No AI request was sent.");
  ASSERT_TRUE(app.runUntil([&] { return !app.state().busy && app.showing(sentence) != nullptr; }, 20000))
      << "shown: " << app.state().error.toStdString();
  app.shoot("no-key");
  EXPECT_EQ(app.state().stage, 3);
  EXPECT_EQ(app.fakes.gemini.posts(testing::FakeGemini::Kind::scenarios), 0);
  EXPECT_EQ(app.fakes.imagePosts(), 0);
  EXPECT_TRUE(app.runUntil([&] { return app.labelled("Create photo plan") != nullptr; }, 10000))
      << "the plan page's button stayed disabled";
  EXPECT_EQ(text(app.state().product, "title"), testing::kRoadProductTitle) << "the product was lost";
  EXPECT_TRUE(app.state().sceneChosen) << "the chosen scene was lost";
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// The user's own photos on the device library: from "Plan photos" through the import sheet to the
// review of the new slideshow, which the library holds once, under the selection's request id.
TEST(AppDeviceRoad, OwnPhotosBecomeOneSlideshowInTheLibrary) {
  NoAccountHome app;
  app.prefix = "road-own-photos";
  ASSERT_NO_FATAL_FAILURE(app.open());
  testing::runTask(ProductFirstLayoutSetting::current()->choose(true));
  ASSERT_TRUE(app.pressTab(QStringLiteral("Create")));
  ASSERT_TRUE(app.runUntil([&] { return !app.state().dashboard && app.state().stage == 1; }));
  app.click(app.named("searchField"));
  app.type("tote");
  app.click(app.named("submitSearch"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled(testing::kRoadProductTitle) != nullptr; }, 20000))
      << app.state().error.toStdString();
  ASSERT_TRUE(app.press(QStringLiteral("card-") +
                        app.rootState()->discoverPage()->property("cards").toList().value(0).toMap().value("key").toString()));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Configure Product") != nullptr; }));
  app.click(app.labelled("Configure Product"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 2 && !app.state().busy; }, 20000))
      << app.state().error.toStdString();
  app.click(app.labelled("Choose a scene"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 0; }));
  app.click(app.named("scene-card-2"));
  app.click(app.labelled("Plan photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 3; }));

  QTemporaryDir folder;
  for (int i = 0; i < 3; ++i) {
    QImage photo(i == 1 ? 1600 : 900, i == 1 ? 900 : 1600, QImage::Format_RGB32);
    photo.fill(QColor::fromHsv(40 + i * 110, 150, 220));
    ASSERT_TRUE(photo.save(folder.filePath(QString("photo-%1.png").arg(i))));
  }
  const std::size_t before = field(app.library()->state, "projects").size();
  app.click(app.named("use-own-photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("selectPhotos") != nullptr; })) << "no import sheet opened";
  app.click(app.named("selectPhotos"));
  ASSERT_TRUE(testing::answerPhotoDialog(app, folder.path(), {"photo-0.png", "photo-1.png", "photo-2.png"}));
  ASSERT_TRUE(app.runUntil([&] { return app.named("ownPhotoCard2") != nullptr && !app.named("ownPhotosProgress"); }, 30000));
  app.shoot("cards");
  app.click(app.labelled("Use 3 photos"));
  // The notice shows its first sentence as its title and the rest below it; on a loaded machine it
  // may come and go before the review has its project, so it is looked for all along.
  bool noticed = false;
  const auto notice = [&] {
    noticed = noticed || (app.showing("Your photos are saved") != nullptr &&
                          app.showing("Review them, then choose Text & arrows.") != nullptr);
    return noticed;
  };
  ASSERT_TRUE(app.runUntil([&] { return notice() && app.state().stage == 4 && app.state().project.is_object(); }, 40000))
      << "stage " << app.state().stage << ", notice seen: " << noticed << ", error: " << app.state().error.toStdString();
  app.run(400);
  app.shoot("review");
  const Json& projects = field(app.library()->state, "projects");
  EXPECT_EQ(projects.size(), before + 1) << "the import made more than one project";
  const std::string id = textForm(field(app.state().project, "id"));
  EXPECT_EQ(arr(field(app.library()->project(id), "slides")).size(), 3u);
  EXPECT_EQ(app.fakes.imagePosts(), 0) << "own photos send no image request";
}

}  // namespace
}  // namespace korvel

#include "support/restart_child.h"

namespace korvel {
namespace {

// A tool of photo `photo` (from 0) pressed by its words, once the review is idle: the horizontal
// review shows the tools of the photo its strip shows.
void press(NoAccountHome& app, const char* words, int photo) {
  ASSERT_TRUE(app.runUntil([&] { return !app.state().busy; }));
  ASSERT_TRUE(testing::showReviewPhoto(app, photo)) << "the strip leads to no photo " << photo + 1;
  // The photo's details and tools follow the strip once the review is built again: the details
  // then name the photo by its place ("01  " and its title).
  const QString place = QStringLiteral("%1  ").arg(photo + 1, 2, 10, QLatin1Char('0'));
  const std::function<bool(const QVariant&)> names = [&](const QVariant& value) {
    const QVariantMap node = value.toMap();
    if (node.value(QStringLiteral("text")).toString().startsWith(place)) return true;
    for (const QVariant& child : node.value(QStringLiteral("children")).toList())
      if (names(child)) return true;
    return false;
  };
  ASSERT_TRUE(app.runUntil([&] {
    return testing::findVisible(app.root(), [&](QQuickItem* i) { return names(i->property("node")); }) != nullptr;
  })) << "the review's details never showed photo " << photo + 1;
  ASSERT_TRUE(testing::pressReviewControl(app, QString::fromUtf8(words))) << "the review shows no " << words;
  app.run(100);
}

// A made photo regenerated from the review keeps its first version, and "Compare versions" puts
// that one back with "Use this version"; only the regeneration asks the image AI.
TEST(AppDeviceRoad, ARegeneratedPhotoCanGoBackToItsEarlierVersion) {
  NoAccountHome app;
  app.prefix = "road-versions";
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_NO_FATAL_FAILURE(searchToPhotos(app));
  const int posts = app.fakes.imagePosts();
  const std::string id = textForm(field(app.state().project, "id"));
  const auto photo = [&] { return arr(field(app.library()->project(id), "slides"))[0]; };
  const std::string first = text(photo(), "asset");

  ASSERT_NO_FATAL_FAILURE(press(app, "Regenerate", 0));
  ASSERT_TRUE(app.runUntil([&] {
    return text(photo(), "status") == "complete" && text(photo(), "asset") != first && !app.library()->working;
  }, 60000)) << "first " << first << ", image requests " << app.fakes.imagePosts() - posts << ", library working "
              << app.library()->working << ": " << photo().dump();
  EXPECT_EQ(app.fakes.imagePosts(), posts + 1);
  ASSERT_TRUE(app.runUntil([&] { return !arr(field(field(app.state().project, "slides")[0], "history")).empty(); }));
  app.shoot("regenerated");

  ASSERT_NO_FATAL_FAILURE(press(app, "Compare versions", 0));
  QQuickItem* use = nullptr;
  ASSERT_TRUE(app.runUntil([&] {
    use = testing::findVisible(app.root(), [](QQuickItem* i) {
      return i->objectName().startsWith(QStringLiteral("use-version-")) && i->objectName() != QStringLiteral("use-version--1");
    });
    return use != nullptr;
  })) << "the versions dialog offers no earlier version";
  app.shoot("versions");
  app.click(use);
  ASSERT_TRUE(app.runUntil([&] { return !app.state().busy && text(photo(), "asset") == first; }, 20000))
      << "the earlier version is not the photo again: " << photo().dump();
  app.shoot("version-used");
  EXPECT_EQ(app.fakes.imagePosts(), posts + 1) << "going back asked the image AI";
}

// An image request the korvel refused stays saved with its request id: "Clear recovery..." asks
// first and "Keep recovery" keeps it; "Recover saved image request" sends that same request once.
TEST(AppDeviceRoad, ASavedImageRequestIsKeptUntilItIsRecovered) {
  NoAccountHome app;
  app.prefix = "road-recovery";
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_NO_FATAL_FAILURE(searchToPhotos(app));
  const int posts = app.fakes.imagePosts();
  const std::string id = textForm(field(app.state().project, "id"));
  const auto photo = [&] { return arr(field(app.library()->project(id), "slides"))[0]; };
  const std::string first = text(photo(), "asset");
  auto* submissions = app.rootState()->home()->generationSubmissions();
  ASSERT_TRUE(submissions);

  // Without its image key the device refuses the request; the ledger keeps it.
  const Json keys = app.library()->credentials;
  app.library()->credentials.erase("gemini");
  ASSERT_NO_FATAL_FAILURE(press(app, "Regenerate", 0));
  ASSERT_TRUE(app.runUntil([&] { return !app.state().busy && submissions->pending(qtext(id)); }, 20000));
  // The horizontal review keeps the recovery in a section of its own, closed until tapped.
  const QString sectionKey = QStringLiteral("horizontal-review-recovery-") + qtext(id);
  const auto header = [&]() -> QQuickItem* {
    QQuickItem* section = testing::findVisible(
        app.root(), [&](QQuickItem* i) { return i->property("sectionKey").toString() == sectionKey; });
    return section ? section->findChild<QQuickItem*>(QStringLiteral("reviewSectionHeader")) : nullptr;
  };
  ASSERT_TRUE(app.runUntil([&] { return header() != nullptr; }, 10000)) << "no recovery section";
  app.reveal(header());
  app.run(500);  // the list settles where it scrolled to
  app.click(header());
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Recover saved image request") != nullptr; }, 10000));
  app.reveal(app.labelled("Recover saved image request"));
  app.shoot("awaiting");

  app.library()->credentials = keys;
  app.click(app.labelled("Clear recovery…"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Keep recovery") != nullptr; }));
  app.shoot("clear-question");
  app.click(app.labelled("Keep recovery"));
  app.run(500);
  EXPECT_TRUE(submissions->pending(qtext(id)));
  ASSERT_TRUE(app.labelled("Recover saved image request")) << "keeping the recovery took its card away";
  app.reveal(app.labelled("Recover saved image request"));

  app.click(app.labelled("Recover saved image request"));
  ASSERT_TRUE(app.runUntil([&] {
    return !submissions->pending(qtext(id)) && text(photo(), "status") == "complete" && text(photo(), "asset") != first &&
           !app.library()->working;
  }, 60000)) << "still saved: " << submissions->pending(qtext(id)) << ", library working: " << app.library()->working
             << ", a new picture: " << (text(photo(), "asset") != first) << "\n" << photo().dump();
  EXPECT_FALSE(app.labelled("Recover saved image request"));
  EXPECT_EQ(app.fakes.imagePosts(), posts + 1) << "the recovered request reached the image AI once";
  app.shoot("recovered");
}

constexpr const char* kRoadChild = "AppDeviceRoadChild.RunsUntilKilled";

// The App started anew on the same library: its home, and the one project it holds, opened from
// the home's recent tile.
Json reopenedProject(NoAccountHome& app) {
  app.open();
  if (::testing::Test::HasFatalFailure()) return {};
  const Json& projects = field(app.library()->state, "projects");
  EXPECT_EQ(projects.size(), 1u) << "the child left " << projects.size() << " projects";
  if (projects.size() != 1u) return {};
  QObject* dashboard = app.rootState()->dashboard();
  EXPECT_TRUE(app.runUntil([&] { return !dashboard->property("recentTiles").toList().isEmpty(); }, 20000));
  EXPECT_TRUE(app.pressTile(dashboard->property("recentTiles").toList().value(0).toMap().value("name").toString()))
      << "no tile shows the slideshow";
  EXPECT_TRUE(app.runUntil([&] { return app.rootState()->reviewShown() && app.state().project.is_object(); }, 20000))
      << "the tile opened no review";
  return app.state().project;
}

// The road in a child App process, to where its parent kills it: "photos" goes from the home to
// "Create photos"; "plan" opens the library's one slideshow and presses "Plan text". The child's
// Gemini is the parent's.
TEST(AppDeviceRoadChild, RunsUntilKilled) {
  const auto setup = testing::restartChildSetup();
  if (!setup) GTEST_SKIP() << "runs only as the child of a restart test";
  NoAccountHome app(setup->dir, setup->providerOptions);
  app.prefix = "road-child";
  if (setup->mode == "plan") {
    const Json project = reopenedProject(app);
    if (::testing::Test::HasFatalFailure() || !project.is_object()) return;
    planText(app);
  } else {
    ASSERT_NO_FATAL_FAILURE(app.open());
    ASSERT_NO_FATAL_FAILURE(searchToCreate(app));
  }
  app.run(120000);
  FAIL() << "the child was never killed";
}

// Killed right after its first image request went out, the App sends no request again when it is
// started anew on the same library: the photo whose answer was lost says so, every other photo is
// made with one request, and only the person's own retry asks again for the lost one.
TEST(AppDeviceRoad, AnAppKilledAfterAnImageRequestSendsItOnceOnly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int sentByChild = 0;
  {
    testing::DeviceProviderFakes parent;
    parent.gemini.hold(testing::FakeGemini::Kind::image);
    testing::RestartChild child(parent.gemini, dir.path(), kRoadChild, "photos");
    ASSERT_TRUE(child.killAfterPost(parent.gemini, testing::FakeGemini::Kind::image)) << child.transcript();
    EXPECT_EQ(parent.planPosts(), 1);
    sentByChild = parent.imagePosts();
  }
  ASSERT_GE(sentByChild, 1);

  NoAccountHome app(dir.path());
  app.prefix = "road-restart-photos";
  const Json project = reopenedProject(app);
  if (::testing::Test::HasFatalFailure() || !project.is_object()) return;
  const std::string id = textForm(field(project, "id"));
  const std::size_t slides = arr(field(project, "slides")).size();
  const auto count = [&](const char* status) {
    int n = 0;
    for (const Json& slide : arr(field(app.library()->project(id), "slides"))) n += text(slide, "status") == status;
    return n;
  };
  // The lost answer is a failed photo and the rest wait, paused, with the reason on the screen.
  ASSERT_TRUE(app.runUntil([&] { return app.showing("The app restarted during a request.") != nullptr; }, 20000))
      << app.library()->project(id).dump().substr(0, 2000);
  app.run(2000);
  app.shoot("reopened");
  EXPECT_EQ(count("failed"), sentByChild);
  EXPECT_EQ(app.fakes.imagePosts(), 0) << "the restarted App asked again on its own";

  ASSERT_TRUE(app.labelled("Resume queue"));
  app.click(app.labelled("Resume queue"));
  ASSERT_TRUE(app.runUntil([&] { return count("complete") == int(slides) - sentByChild && !app.library()->working; }, 90000))
      << app.library()->project(id).dump().substr(0, 2000);
  app.shoot("resumed");
  EXPECT_EQ(app.fakes.imagePosts(), int(slides) - sentByChild) << "one request per photo not yet asked for";
  EXPECT_EQ(count("failed"), sentByChild);

  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Retry failed photos") != nullptr; }));
  app.click(app.labelled("Retry failed photos"));
  ASSERT_TRUE(app.runUntil([&] { return count("complete") == int(slides) && !app.library()->working; }, 60000))
      << app.library()->project(id).dump().substr(0, 2000);
  app.shoot("retried");
  EXPECT_EQ(app.fakes.imagePosts(), int(slides)) << "the retry asked once for each lost photo";
}

// Killed while its Text & Arrows plan request is out, the App sends no plan request again when it
// is started anew: the photos are kept and the screen's recovery asks the saved request, not
// Gemini.
TEST(AppDeviceRoad, AnAppKilledWhileItsTextPlanRunsSendsItOnceOnly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    // The photos first, in this process: the child's road starts at the finished slideshow.
    NoAccountHome first(dir.path());
    first.prefix = "road-restart-plan-photos";
    ASSERT_NO_FATAL_FAILURE(first.open());
    ASSERT_NO_FATAL_FAILURE(searchToPhotos(first));
  }
  {
    testing::DeviceProviderFakes parent;
    parent.gemini.hold(testing::FakeGemini::Kind::other);
    testing::RestartChild child(parent.gemini, dir.path(), kRoadChild, "plan");
    ASSERT_TRUE(child.killAfterPost(parent.gemini, testing::FakeGemini::Kind::other)) << child.transcript();
    EXPECT_EQ(parent.planPosts(), 0);
    EXPECT_EQ(parent.imagePosts(), 0);
    EXPECT_EQ(parent.textArrowsPosts(), 1);
  }

  NoAccountHome app(dir.path());
  app.prefix = "road-restart-plan";
  const Json project = reopenedProject(app);
  if (::testing::Test::HasFatalFailure() || !project.is_object()) return;
  const std::string id = textForm(field(project, "id"));
  const std::size_t slides = arr(field(project, "slides")).size();
  app.run(1000);
  app.shoot("reopened");
  OverlayKorvel* screen = planText(app);
  ASSERT_TRUE(screen);
  if (QQuickItem* recover = app.labelled("Recover plan")) {
    app.click(recover);
    app.run(400);
    EXPECT_TRUE(app.runUntil([&] { return !screen->working(); }, 60000));
  }
  app.shoot("after-restart");
  EXPECT_EQ(app.fakes.textArrowsPosts(), 0) << "the restarted App sent the plan request again";
  EXPECT_EQ(app.fakes.imagePosts(), 0);
  EXPECT_EQ(arr(field(app.library()->project(id), "slides")).size(), slides) << "the restart lost photos";
  for (const Json& slide : arr(field(app.library()->project(id), "slides")))
    EXPECT_EQ(text(slide, "status"), "complete") << "a photo was lost";
}

}  // namespace
}  // namespace korvel

#include "base/api_exception.h"
#include "library/project_archive_screen.h"
#include "overlay_tasks/overlay_settings.h"
#include "overlay_tasks/overlay_tasks.h"

namespace korvel {
namespace {

// The Profile tab's Settings, the Text & Arrows engine row and the engine's choice, as a person
// picks them.
void chooseEngine(NoAccountHome& app, int engine) {
  app.click(app.named("korvel-tab-Profile"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-tab-settings") != nullptr; }, 10000)) << "no Profile tab";
  app.click(app.named("profile-tab-settings"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("overlayEngineRow") != nullptr; })) << "no engine row in Settings";
  app.reveal(app.named("overlayEngineRow"));
  app.click(app.named("overlayEngineRow"));
  const QString choice = QStringLiteral("choice_") + QString::number(engine);
  ASSERT_TRUE(app.runUntil([&] { return app.named(choice) != nullptr; })) << "the engine sheet offers no " << engine;
  app.shoot("engine-sheet");
  app.click(app.named(choice));
  ASSERT_TRUE(app.runUntil([&] { return OverlayModelSetting::instance()->engine() == engine; }))
      << "the choice of " << engine << " was not kept";
  ASSERT_TRUE(app.runUntil([&] { return app.named(choice) == nullptr; })) << "the sheet stayed open";
  app.shoot("engine-chosen");
}

// Each engine the settings offer, chosen there before a new slideshow: 1.0 places callouts on every
// photo, and the landmark engine of 2.0 on every photo it can route, the rest counted for review;
// 1.1 and 1.2 run only on Korvel Cloud, and say so before anything is sent.
class AppDeviceRoadEngines : public ::testing::TestWithParam<int> {};

TEST_P(AppDeviceRoadEngines, PlanTextWithTheEngineChosenInSettings) {
  const int engine = GetParam();
  NoAccountHome app;
  const std::string prefix = "road-engine-" + std::to_string(engine);
  app.prefix = prefix.c_str();
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_NO_FATAL_FAILURE(chooseEngine(app, engine));
  ASSERT_NO_FATAL_FAILURE(searchToPhotos(app));
  const std::string id = textForm(field(app.state().project, "id"));
  OverlayKorvel* screen = planText(app);
  ASSERT_TRUE(screen);
  const Json saved = app.library()->project(id);
  const std::size_t photos = arr(field(saved, "slides")).size();

  if (OverlayModelSetting::supportsDirectNotes(engine)) {
    const QString refusal = QString::fromLatin1(overlay_task_texts::kNeedsCloud);
    EXPECT_TRUE(app.runUntil([&] { return app.showing(refusal) != nullptr; })) << screen->statusSentence().toStdString();
    app.shoot("refused");
    EXPECT_EQ(app.fakes.textArrowsPosts(), 0) << "a refused engine sent its plan request";
    for (const Json& slide : arr(field(saved, "slides"))) EXPECT_EQ(text(slide, "status"), "complete");
    return;
  }
  EXPECT_EQ(app.fakes.textArrowsPosts(), 1) << screen->statusSentence().toStdString();
  std::map<std::string, std::string> layersOf;
  std::map<std::string, std::string> statusOf;
  for (const QVariant& card : screen->cards()) {
    const std::string cardId = card.toMap()["id"].toString().toStdString();
    layersOf[cardId] = card.toMap()["layersJson"].toString().toStdString();
    statusOf[cardId] = card.toMap()["statusLine"].toString().toStdString();
  }
  int drafted = 0;
  for (const Json& slide : arr(field(saved, "slides"))) {
    SCOPED_TRACE(text(slide, "id") + ": " + statusOf[text(slide, "id")]);
    const bool placed = !arr(field(field(slide, "overlay_draft"), "layers")).empty();
    drafted += placed;
    if (placed) EXPECT_NE(layersOf[text(slide, "id")], "[]") << "a photo with saved callouts shows none";
    // The landmark engine sends a photo whose arrows it cannot route to review instead; the
    // summary on the screen counts it.
    else if (engine != 4) ADD_FAILURE() << "a photo has no saved callouts; " << screen->statusSentence().toStdString();
  }
  EXPECT_GT(drafted, 0) << screen->statusSentence().toStdString();
  if (drafted < int(photos)) {
    const QString review = QString::number(int(photos) - drafted) + QStringLiteral(" photos need review.");
    EXPECT_TRUE(screen->statusSentence().endsWith(review)) << screen->statusSentence().toStdString();
    EXPECT_TRUE(app.showing(screen->statusSentence())) << "the summary is not on the screen";
  }
  EXPECT_EQ(layersOf.size(), photos);
}

INSTANTIATE_TEST_SUITE_P(SettingsChoices, AppDeviceRoadEngines, ::testing::ValuesIn(kOverlayEngines),
                         [](const ::testing::TestParamInfo<int>& info) { return "Engine" + std::to_string(info.param); });

// The library's first slideshow, opened from the home's first recent tile by a click.
Json openFirstTile(NoAccountHome& app) {
  QQuickItem* tile = nullptr;
  EXPECT_TRUE(app.runUntil([&] {
    QQuickItem* grid = app.named("recentGrid");
    tile = grid ? testing::findVisible(grid, [](QQuickItem* i) { return i->property("tile").isValid(); }) : nullptr;
    return tile != nullptr;
  }, 20000)) << "the home shows no recent slideshow";
  if (!tile) return {};
  app.reveal(tile);
  app.shoot("home-again");
  app.click(tile);
  EXPECT_TRUE(app.runUntil([&] { return app.rootState()->reviewShown() && app.state().project.is_object(); }, 20000))
      << "the tile opened no review";
  return app.state().project;
}

// The slideshow's photos and their drafts, as the library keeps them.
Json photosAndDrafts(const Json& project) {
  Json out = Json::array();
  for (const Json& slide : arr(field(project, "slides")))
    out.push_back(Json{{"id", field(slide, "id")}, {"asset", field(slide, "asset")}, {"draft", field(slide, "overlay_draft")}});
  return out;
}

// A start without the option is the account gate, and leaves the library alone; the next start
// with it finds the slideshow and its drafts as they were.
TEST(AppDeviceRoad, ARestartWithTheOptionFindsTheLibraryAndItsDrafts) {
  NoAccountHome app;
  app.prefix = "road-restart";
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_NO_FATAL_FAILURE(searchToPhotos(app));
  const std::string id = textForm(field(app.state().project, "id"));
  ASSERT_TRUE(planText(app));
  const Json before = photosAndDrafts(app.library()->project(id));
  ASSERT_FALSE(field(before[0], "draft").is_null()) << "the plan left no draft to find again";
  const QString library = QDir(app.platform->folders->documents()).filePath(QString::fromLatin1(kDeviceKorvelFolder));
  const QFileInfo store(QDir(library).filePath("korvel.sqlite3"));
  ASSERT_TRUE(store.exists());

  app.restartWith({});
  app.startWindow();
  ASSERT_TRUE(app.runUntil([&] { return !app.named("launchLayer") && app.labelled("Log in") != nullptr; }, 20000))
      << "a start without the option did not show the account gate";
  app.shoot("gate");
  EXPECT_FALSE(app.rootState()) << "a home was built without the option";
  EXPECT_FALSE(MobileKorvel::instance()) << "the gate opened the device library";

  app.restartWith({QString::fromLatin1(kWithoutAccountOption)});
  ASSERT_NO_FATAL_FAILURE(app.open());
  const Json reopened = openFirstTile(app);
  ASSERT_TRUE(reopened.is_object());
  EXPECT_EQ(textForm(field(reopened, "id")), id);
  app.run(600);
  app.shoot("reopened");
  EXPECT_EQ(writeJson(photosAndDrafts(app.library()->project(id))), writeJson(before)) << "the library changed";
  EXPECT_EQ(field(app.library()->state, "projects").size(), 1u);
}

// The archive in its device mode: "Manage archive" from the Slideshows tab lists the library's
// slideshow; moving it asks with the device's sentence and keeps a recoverable entry, which
// restores the slideshow with its photos.
TEST(AppDeviceRoad, TheArchiveMovesAndRestoresASlideshowOfTheLibrary) {
  NoAccountHome app;
  app.prefix = "road-archive";
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_NO_FATAL_FAILURE(searchToPhotos(app));
  const std::string id = textForm(field(app.state().project, "id"));
  const Json photos = photosAndDrafts(app.library()->project(id));
  const auto archive = [&]() -> ProjectArchiveScreen* {
    QQuickItem* page = app.named("projectArchivePage");
    return page ? qobject_cast<ProjectArchiveScreen*>(page->property("page").value<QObject*>()) : nullptr;
  };
  const auto names = [](const QVariantList& rows) {
    QStringList out;
    for (const QVariant& row : rows) out << row.toMap()["name"].toString();
    return out;
  };

  // Back from the review to the home, whose rail has the Slideshows tab.
  for (int step = 0; step < 5 && !app.named("korvel-tab-Slideshows"); ++step) {
    ASSERT_TRUE(app.runUntil([&] { return app.named("korvel-history-back") != nullptr; })) << "no way back to the home";
    app.click(app.named("korvel-history-back"));
    app.runUntil([&] { return app.named("korvel-tab-Slideshows") != nullptr; }, 2000);
  }
  app.click(app.named("korvel-tab-Slideshows"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("manageSlideshows") != nullptr; }, 10000));
  app.click(app.named("manageSlideshows"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Manage archive") != nullptr; }));
  app.click(app.labelled("Manage archive"));
  const bool listed =
      app.runUntil([&] { return archive() && !archive()->busy() && archive()->activeRows().size() == 1; }, 10000);
  app.shoot("archive");
  ASSERT_TRUE(listed) << "the archive page lists no slideshow: "
                      << (archive() ? archive()->errorText().toStdString() + ", rows " +
                                          std::to_string(archive()->activeRows().size())
                                    : std::string("no page"));
  ProjectArchiveScreen* page = archive();
  EXPECT_FALSE(page->cloud()) << "the library's archive is not in its device mode";
  EXPECT_TRUE(page->canEdit());
  const QString name = names(page->activeRows())[0];

  app.click(app.named(page->activeRows()[0].toMap()["key"].toString()));
  ASSERT_TRUE(app.runUntil([&] { return app.named("confirm-archive-move") != nullptr; }));
  EXPECT_TRUE(app.showing(QString::fromUtf8(project_archive_texts::kMoveDevice)));
  app.run(500);
  app.shoot("move-question");
  app.click(app.named("confirm-archive-move"));
  ASSERT_TRUE(app.runUntil([&] { return !page->busy() && page->activeRows().isEmpty() && !page->archivedRows().isEmpty(); },
                           20000))
      << page->errorText().toStdString();
  EXPECT_EQ(page->errorText(), QString());
  EXPECT_THROW(app.library()->project(id), ApiException) << "the library still holds the archived slideshow";
  app.shoot("moved");

  app.click(app.named(page->archivedRows()[0].toMap()["key"].toString()));
  ASSERT_TRUE(app.runUntil([&] { return !page->busy() && names(page->activeRows()).contains(name); }, 20000))
      << page->errorText().toStdString();
  app.shoot("restored");
  // The restored slideshow is a new project of its own, with the archived one's photos.
  const Json& projects = field(app.library()->state, "projects");
  ASSERT_EQ(projects.size(), 1u);
  const Json& restored = projects.begin().value();
  ASSERT_EQ(arr(field(restored, "slides")).size(), photos.size()) << "the restore lost photos";
  for (const Json& slide : arr(field(restored, "slides"))) {
    EXPECT_EQ(text(slide, "status"), "complete");
    EXPECT_TRUE(QFileInfo::exists(app.library()->asset(text(slide, "asset")))) << text(slide, "asset");
  }
}


// "Pause after current" while the photos are made: the photo being made still arrives, no other
// is sent; "Resume queue" makes the rest. Each photo's reply waits until the road releases it, so
// nothing the road started is still being answered when it ends.
TEST(AppDeviceRoad, PauseAfterCurrentHoldsTheQueueUntilItResumes) {
  NoAccountHome app;
  app.prefix = "road-pause";
  ASSERT_NO_FATAL_FAILURE(app.open());
  app.fakes.gemini.delay(testing::FakeGemini::Kind::image);
  ASSERT_NO_FATAL_FAILURE(searchToCreate(app));
  const std::size_t slides = arr(field(app.state().project, "slides")).size();
  ASSERT_TRUE(app.runUntil([&] { return app.fakes.imagePosts() > 0; }, 20000)) << "no photo was sent";
  ASSERT_TRUE(testing::pressReviewControl(app, QStringLiteral("Pause after current")))
      << "the review offers no Pause after current while photos are made";
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Resume queue") != nullptr; }, 10000)) << "the queue did not pause";
  app.shoot("paused");
  const int sent = app.fakes.imagePosts();
  ASSERT_LT(sent, int(slides)) << "every photo was sent at once: nothing was left to pause";

  // The photos being made arrive; the paused queue sends no other.
  const auto complete = [&] {
    int done = 0;
    for (const Json& slide : arr(field(app.library()->project(textForm(field(app.state().project, "id"))), "slides")))
      done += text(slide, "status") == "complete";
    return done;
  };
  app.fakes.gemini.delay(testing::FakeGemini::Kind::image, false);
  app.fakes.gemini.releaseDelayed();
  ASSERT_TRUE(app.runUntil([&] { return complete() == sent; }, 30000)) << "the photos being made did not arrive";
  app.run(3000);
  EXPECT_EQ(app.fakes.imagePosts(), sent) << "the paused queue sent another photo";
  EXPECT_EQ(complete(), sent);
  app.shoot("current-done");

  ASSERT_TRUE(testing::pressReviewControl(app, QStringLiteral("Resume queue")));
  ASSERT_NO_FATAL_FAILURE(waitForPhotos(app, slides));
  EXPECT_EQ(app.fakes.imagePosts(), int(slides)) << "one image request per slide";
  EXPECT_TRUE(app.runUntil([&] { return !app.library()->working; }, 20000));
}

}  // namespace
}  // namespace korvel
