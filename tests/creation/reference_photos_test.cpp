// Reference photos of an open project: the tiles offered and ticked, the twelve-photo rule, adding
// photos from the computer (prepared, uploaded by digest, failures), the sheet on its route, and
// the home's steps that save a selection, switch the AI views and edit the product facts.
#include "creation/reference_selection_sheet.h"
#include "creation/reference_steps.h"
#include "creation/reference_views.h"
#include "runtime/json_codecs.h"

#include "fake_creation_host.h"
#include "reference_fakes.h"
#include "support/async.h"

#include <QImageReader>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::AssetStore;
using testing::FakeCreationHost;
using testing::FakeRouteHost;
using testing::MemoryPhotoFiles;
using testing::runTask;

// The identity's selection_key and the image of v1, the project's own variant. kOther is the image
// of v2. Both also stand among the listing photos, so the expected tile lists below can show that
// neither becomes a tile.
const std::string kMain = "https://img.test/main.jpg";
const std::string kOther = "https://img.test/other-option.jpg";

// Without a key the entry gets no selection_key at all, and its path then serves as its key:
// view("assets/y.png") is expected as the tile {"assets/y.png", "assets/y.png"}.
Json view(std::string path, std::string key = {}) {
  Json v = {{"path", path}};
  if (!key.empty()) v["selection_key"] = key;
  return v;
}

// An open project: identity photo from the main listing photo, one supporting view ticked, a
// candidate of the back, listing photos with the identity's own address, another option's
// image, a plain http address and one more photo.
Json project() {
  // The tests below count on the tile order this gives: 0 is side.jpg (ticked), 1 is back.jpg, 2
  // is extra.jpg. The side photo stands in the views, the candidates and the listing photos but
  // makes one tile, because all three share its address as key.
  return {{"id", "p1"},
          {"references", {"assets/identity.png"}},
          {"reference_views", {view("assets/identity.png", kMain), view("assets/side.png", "https://img.test/side.jpg")}},
          {"reference_candidates",
           {view("assets/identity.png", kMain), view("assets/side.png", "https://img.test/side.jpg"),
            view("assets/back.png", "https://img.test/back.jpg")}},
          {"product",
           {{"references", {kMain, kOther, "https://img.test/side.jpg", "http://img.test/plain.jpg", "https://img.test/extra.jpg"}},
            {"variants", {{{"id", "v1"}, {"image", kMain}}, {{"id", "v2"}, {"image", kOther}}}}}},
          {"variant", {{"id", "v1"}}}};
}

using Options = std::vector<std::pair<QString, QString>>;

// Key and source are compared as pairs and in order, so one EXPECT_EQ covers which tiles are
// offered, the stored file behind each and its place.
Options optionsOf(const std::vector<ReferenceOption>& options) {
  Options out;
  for (const auto& o : options) out.emplace_back(o.key, o.source);
  return out;
}

TEST(ReferenceChoice, OptionsAndTickedKeys) {
  Json renamed = project();
  // A later entry with the same key names another stored file; the tile keeps its first place.
  renamed["reference_views"][1]["path"] = "assets/side-2.png";
  // The identity view has no selection_key, so "assets/id.png" stands for it. The candidate x.png
  // carries that same string as its key and drops out, which leaves y.png. With no product there
  // are no listing photos to add, and with no other view nothing is ticked.
  Json bare = {{"id", "p2"},
               {"references", {"assets/id.png"}},
               {"reference_views", {view("assets/id.png")}},
               {"reference_candidates", {view("assets/x.png", "assets/id.png"), view("assets/y.png")}}};
  Json many = project();
  // Together with side.jpg this makes 14 supporting views. The first eleven are side.jpg and v0 to
  // v9, so v9 is the last one ticked; v10 to v12 start unticked. The identity takes the twelfth
  // place.
  for (int i = 0; i < 13; ++i) many["reference_views"].push_back(view("assets/v" + std::to_string(i) + ".png"));
  struct Case {
    const char* name;
    Json project;
    Options options;
    QStringList selected;
  } cases[] = {
      {"the identity's key, another option's image and http addresses are no tiles", project(),
       {{"https://img.test/side.jpg", "assets/side.png"},
        {"https://img.test/back.jpg", "assets/back.png"},
        {"https://img.test/extra.jpg", "https://img.test/extra.jpg"}},
       {"https://img.test/side.jpg"}},
      {"a later entry names the photo and keeps the first place", renamed,
       {{"https://img.test/side.jpg", "assets/side-2.png"},
        {"https://img.test/back.jpg", "assets/back.png"},
        {"https://img.test/extra.jpg", "https://img.test/extra.jpg"}},
       {"https://img.test/side.jpg"}},
      {"without a view of its own the identity's path is its key", bare, {{"assets/y.png", "assets/y.png"}}, {}},
  };
  for (const Case& c : cases) {
    const ReferenceChoice choice = referenceChoiceOf(c.project);
    EXPECT_EQ(optionsOf(choice.options), c.options) << c.name;
    EXPECT_EQ(choice.selected, c.selected) << c.name;
  }
  const ReferenceChoice full = referenceChoiceOf(many);
  ASSERT_EQ(full.selected.size(), 11) << "at most eleven start ticked";
  EXPECT_EQ(full.selected.front(), "https://img.test/side.jpg");
  EXPECT_EQ(full.selected.back(), "assets/v9.png");
}

// Reads the size through QImageReader, which takes it from the header without decoding the pixels.
// The signature check is an EXPECT, so wrong bytes still reach the reader and the caller's size
// comparison fails as well.
QSize pngSize(const QByteArray& png) {
  EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
  QBuffer buffer;
  buffer.setData(png);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  return reader.size();
}

// The expected sizes follow from one scale for both sides: 4,000 × 3,000 shrinks by 0.4 to 1,600 ×
// 1,200, and 3,201 × 2 by about 0.49984, where the height of 0.9997 rounds to 1. The claimed BMPs
// have no pixel data, so refusing 20,000 × 6,000 (120,000,000 pixels) with the pixel message has
// to happen on the header alone.
TEST(ReferenceUpload, ShrinksToPngOrRefuses) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QSize size;           // the PNG's, when it is prepared
    const char* message;  // the ApiException's, when refused; "" for a failure of another kind
  } cases[] = {
      {"4,000 × 3,000 JPEG", testing::photoFile(4000, 3000), QSize(1600, 1200), nullptr},
      {"1,000 × 800 PNG keeps its size", testing::photoFile(1000, 800, "PNG"), QSize(1000, 800), nullptr},
      {"a thin strip keeps one pixel", testing::photoFile(3201, 2, "PNG"), QSize(1600, 1), nullptr},
      {"20,000 × 6,000", testing::claimedBmp(20000, 6000), {}, sheet_text::kTooManyPixels},
      {"an animated GIF", testing::animatedGif(), {}, sheet_text::kAnimated},
      {"no bytes", QByteArray(), {}, sheet_text::kTooLarge},
      {"over 40 MiB", QByteArray(kMaxReferenceFileBytes + 1, 'x'), {}, sheet_text::kTooLarge},
      {"text that is no image", QByteArray("just some notes"), {}, ""},
      {"exactly 100,000,000 pixels passes the size rule, then fails to decode", testing::claimedBmp(10000, 10000), {},
       ""},
  };
  for (const Case& c : cases) {
    try {
      const QByteArray png = runTask(prepareReferenceUpload(c.bytes));
      // Checks the pointer and not the text: a row with "" holds a non-null pointer, so it also
      // fails here if a PNG comes back where a failure was expected.
      EXPECT_FALSE(c.message) << c.name;
      EXPECT_EQ(pngSize(png), c.size) << c.name;
    } catch (const ApiException& e) {
      // An ASSERT, because the next line compares with c.message, which is null for the rows that
      // expect a PNG. It ends the whole test, so later rows do not run.
      ASSERT_TRUE(c.message && *c.message) << c.name << ": " << e.message();
      EXPECT_EQ(e.message(), c.message) << c.name;
    } catch (const std::exception& e) {
      // Rows with "" land here: the bytes got past the size and animation rules and then failed to
      // decode, which is reported as an exception other than ApiException. The sheet shows its
      // general message for these instead of the exception's own text.
      EXPECT_TRUE(c.message && !*c.message) << c.name << ": " << e.what();
    }
  }
}

TEST(ReferenceUpload, DecodeSizeRounding) {
  EXPECT_EQ(referenceDecodeSize({4000, 3000}), QSize(1600, 1200));
  EXPECT_EQ(referenceDecodeSize({1000, 800}), QSize(1000, 800));
  // 2,000 × 1,001 → 1,600 × 800.8, rounded to 801; 4,000 × 1,001 → 400.4, rounded to 400.
  EXPECT_EQ(referenceDecodeSize({2000, 1001}), QSize(1600, 801));
  EXPECT_EQ(referenceDecodeSize({4000, 1001}), QSize(1600, 400));
  EXPECT_EQ(referenceDecodeSize({10000, 10000}), QSize(1600, 1600));
  // 10,000 × 10,001 is 100,010,000 pixels, just past the limit that 10,000 × 10,000 still meets. A
  // zero side and a default QSize, which is -1 × -1, give no size either, so callers have to check
  // the optional before using it.
  EXPECT_FALSE(referenceDecodeSize({10000, 10001}));
  EXPECT_FALSE(referenceDecodeSize({0, 10}));
  EXPECT_FALSE(referenceDecodeSize(QSize()));
}

// The sheet gets a raw pointer to `files`, so `files` is declared before it: members are destroyed
// in reverse order and the sheet goes first. The constructor builds the sheet in its body, after
// the store exists.
struct SheetFixture {
  std::shared_ptr<AssetStore> store = std::make_shared<AssetStore>();
  MemoryPhotoFiles files;
  std::unique_ptr<ReferenceSelectionSheet> sheet;
  explicit SheetFixture(Json p = project()) {
    sheet = std::make_unique<ReferenceSelectionSheet>(testing::assetApi(store), std::move(p), &files, "scope");
  }
};

// A project with `tiles` candidate tiles (and the extra listing photo), the first `ticked` ticked.
Json tiledProject(int tiles, int ticked) {
  // Both lists are replaced, otherwise the side and back photos of project() would shift the
  // indexes. A ticked tile is written to both lists under the same key and stays one tile.
  // Candidates come before the listing photos, so index i below `tiles` is c<i>.
  Json p = project();
  p["reference_views"] = {view("assets/identity.png", kMain)};
  p["reference_candidates"] = Json::array();
  for (int i = 0; i < tiles; ++i) {
    p["reference_candidates"].push_back(view("assets/c" + std::to_string(i) + ".png"));
    if (i < ticked) p["reference_views"].push_back(view("assets/c" + std::to_string(i) + ".png"));
  }
  return p;
}

TEST(ReferenceSheet, TwelfthTickIsRefusedAndAddingNeedsAFreePlace) {
  // Eleven ticks and the identity fill the twelve places, which is why the count line says 12
  // while selected() holds 11 keys: the identity counts but is not listed among them.
  SheetFixture f(tiledProject(12, 11));
  ReferenceSelectionSheet& s = *f.sheet;
  EXPECT_EQ(s.countLine(), "12 of 12 references");
  EXPECT_FALSE(s.canAdd());
  s.toggle(11);
  EXPECT_EQ(s.error(), sheet_text::kTooMany);
  EXPECT_EQ(s.selected().size(), 11);
  // Unticking is allowed at the limit, and it clears the error left by the refused tick as well as
  // freeing a place for canAdd().
  s.toggle(0);  // untick one
  EXPECT_TRUE(s.error().isEmpty());
  EXPECT_TRUE(s.canAdd());
  // c11 takes the place that c0 left, which brings the ticks back to eleven. The next toggle of c0
  // is therefore refused, and c11 stays the last key of the selection.
  s.toggle(11);
  s.toggle(0);  // ticked again: last in the order, and the limit holds
  EXPECT_EQ(s.error(), sheet_text::kTooMany);
  EXPECT_EQ(s.selected().back(), "assets/c11.png");
  EXPECT_EQ(s.options().at(0).toMap().value("name"), "Reference photo 1");
}

TEST(ReferenceSheet, MoreFilesThanFreePlacesFailBeforeAnyUpload) {
  // Nine ticks and the identity take ten of the twelve places, so two are free and a pick of three
  // is one too many.
  SheetFixture f(tiledProject(12, 9));
  ASSERT_EQ(f.sheet->selected().size(), 9);
  f.files.picks.push_back({"a.jpg", "b.jpg", "c.jpg"});
  runTask(f.sheet->addPhotos());
  EXPECT_EQ(f.sheet->error(), "Choose up to 2 more photos.");
  // The count is checked on the picked names before a file is read. The whole pick is refused; it
  // is not cut down to the two that would fit, and busy() is false again afterwards.
  EXPECT_TRUE(f.files.reads.isEmpty());
  EXPECT_TRUE(f.store->uploads.empty());
  EXPECT_FALSE(f.sheet->busy());
  ASSERT_EQ(f.files.groups.size(), 1u);
  const FileTypeGroup& group = f.files.groups.front();
  EXPECT_EQ(group.label, "Product reference photos");
  EXPECT_EQ(group.mimeTypes, QStringList{"image/*"});
  EXPECT_EQ(group.extensions, (QStringList{"jpg", "jpeg", "png", "webp", "heic", "heif"}));
}

TEST(ReferenceSheet, UploadsThePreparedPngByDigestAndOnePhotoTwiceIsOneTile) {
  SheetFixture f;
  const QByteArray photo = testing::photoFile(4000, 3000);
  f.files.files["big.jpg"] = photo;
  // The same file is picked twice in one go. Both are prepared and uploaded, but equal bytes give
  // an equal digest and so the same stored path. That path is the tile's key, so the second one
  // adds neither a tile nor a tick.
  f.files.picks.push_back({"big.jpg", "big.jpg"});
  const std::size_t before = f.sheet->optionList().size();
  runTask(f.sheet->addPhotos());
  EXPECT_TRUE(f.sheet->error().isEmpty()) << f.sheet->error().toStdString();
  ASSERT_EQ(f.store->uploads.size(), 2u);
  const auto& upload = f.store->uploads.front();
  EXPECT_EQ(upload.method, "PUT");
  EXPECT_EQ(pngSize(upload.bytes), QSize(1600, 1200));
  // The digest is taken over the PNG that was sent, not over the picked JPEG. The store answers
  // with a path built from that digest, and the sheet uses the answer as the key of the new tile.
  const std::string digest = runTask(korvelImageDigest(upload.bytes));
  EXPECT_EQ(upload.path, "/network/assets/" + digest);
  EXPECT_EQ(f.store->uploads.back().path, upload.path);
  const QString stored = QString::fromStdString("assets/network/" + digest + ".png");
  ASSERT_EQ(f.sheet->optionList().size(), before + 1);
  EXPECT_EQ(f.sheet->optionList().back().key, stored);
  EXPECT_EQ(f.sheet->selected(), (QStringList{"https://img.test/side.jpg", stored}));
}

// The first file of each pick is good and the second fails. An ApiException shows its own message,
// as the animation and the refusal do, while a file that cannot be read or decoded gives the
// general kNotUploaded.
TEST(ReferenceSheet, AFailureKeepsEarlierUploadsOfThePick) {
  struct Case {
    const char* name;
    QString second;
    QByteArray bytes;
    std::optional<std::string> refusal;
    QString error;
  } cases[] = {
      {"a file that is no image", "notes.txt", "plain text", std::nullopt, sheet_text::kNotUploaded},
      {"a file that cannot be read", "gone.jpg", {}, std::nullopt, sheet_text::kNotUploaded},
      {"an animation", "moving.gif", testing::animatedGif(), std::nullopt, sheet_text::kAnimated},
      {"the server refuses", "ok2.png", testing::photoFile(300, 300, "PNG", Qt::darkCyan),
       std::string("Shared image checksum or size is invalid."), "Shared image checksum or size is invalid."},
  };
  for (const Case& c : cases) {
    SheetFixture f;
    f.files.files["ok.png"] = testing::photoFile(200, 250, "PNG");
    // A null array means the file is missing from the picker's files, so reading gone.jpg fails.
    // isEmpty() would not tell that case from a file that exists with no bytes.
    if (!c.bytes.isNull()) f.files.files[c.second] = c.bytes;
    f.files.picks.push_back({"ok.png", c.second});
    struct Refuser {
      AssetStore* store;
      std::optional<std::string> refusal;
    } refuser{f.store.get(), c.refusal};
    // The server refuses the second upload only.
    QObject::connect(f.sheet.get(), &ReferenceSelectionSheet::changed, f.sheet.get(), [refuser] {
      if (refuser.store->uploads.size() == 1 && refuser.refusal) refuser.store->refusal = refuser.refusal;
    });
    runTask(f.sheet->addPhotos());
    EXPECT_EQ(f.sheet->error(), c.error) << c.name;
    // The two keys are side.jpg, ticked from the start, and the stored ok.png.
    EXPECT_EQ(f.sheet->selected().size(), 2) << c.name << ": the first photo stays listed and ticked";
    EXPECT_FALSE(f.sheet->busy()) << c.name;
  }
}

// One sheet is followep through a held pick, a save and its answer, and then a second sheet is
// dismissed with back. The content callback is where the test gets hold of the sheet, since
// showReferenceSelectionSheet hands out the answer and not the object.
TEST(ReferenceSheet, ShownOnItsRouteAnswersTheKeysAfterClosingAndRefusesToCloseWhileBusy) {
  FakeRouteHost host;
  auto store = std::make_shared<AssetStore>();
  MemoryPhotoFiles files;
  ReferenceSelectionSheet* shown = nullptr;
  auto content = [&shown](QObject* sheet) {
    shown = qobject_cast<ReferenceSelectionSheet*>(sheet);
    return QVariant(QStringLiteral("sheet"));
  };
  // The task is held and not run to its end, because it finishes when the sheet closes and the
  // test has to act on the open sheet first.
  testing::PendingTask<std::optional<QStringList>> answer(
      showReferenceSelectionSheet(&host, content, testing::assetApi(store), "scope", project(), &files));
  ASSERT_TRUE(shown);
  const auto& route = host.routes.at(host.order.back());
  EXPECT_EQ(route.options.name, "/reference-selection");
  EXPECT_EQ(route.options.kind, RouteKind::Sheet);
  EXPECT_FALSE(route.options.barrierDismissible);
  EXPECT_EQ(route.options.maxWidth, 680);

  // While a pick is open nothing closes it: buttons, taps, back.
  files.held = true;
  // The task is kept in a variable while the pick is held open. busy() is already true when the
  // call returns, so the checks below need no event processing in between.
  auto adding = shown->addPhotos();
  EXPECT_TRUE(shown->busy());
  EXPECT_EQ(shown->addLabel(), "Preparing photos…");
  EXPECT_FALSE(shown->save());
  EXPECT_FALSE(shown->close());
  EXPECT_FALSE(host.back(host.order.back()));
  // A toggle is ignored while busy, so side.jpg keeps its tick. After the pick is released the
  // same sheet accepts toggle(1) and save() again.
  shown->toggle(0);
  EXPECT_EQ(shown->selected(), QStringList{"https://img.test/side.jpg"});
  files.release();
  testing::processEvents();
  EXPECT_FALSE(shown->busy());

  shown->toggle(1);
  EXPECT_TRUE(shown->save());
  ASSERT_TRUE(answer.waitDone());
  EXPECT_EQ(answer.value(), (QStringList{"https://img.test/side.jpg", "https://img.test/back.jpg"}));

  testing::PendingTask<std::optional<QStringList>> closed(
      showReferenceSelectionSheet(&host, content, testing::assetApi(store), "scope", project(), &files));
  EXPECT_TRUE(host.back(host.order.back()));
  ASSERT_TRUE(closed.waitDone());
  // Dismissing gives no value, which differs from an empty list: an empty list is a saved
  // selection without supporting photos.
  EXPECT_FALSE(closed.value());
}

// What the steps show, answered from queues.
class FakeReferenceScreens final : public ReferenceScreens {
 public:
  Task<std::optional<QStringList>> selectReferences(Json project) override {
    sheets.push_back(project);
    // Runs while the sheet counts as open, after its project was recorded and before the answer. A
    // test can change the host here to act out a project switch in the meantime.
    if (beforeAnswer) beforeAnswer();
    co_return selection;
  }
  Task<std::optional<ReferenceViewsAnswer>> referenceViews(ReferenceViewsInputs inputs) override {
    dialogs.push_back(inputs);
    co_return viewsAnswer;
  }
  Task<std::optional<bool>> productFacts(std::shared_ptr<QString> facts) override {
    factsShown.push_back(*facts);
    // The text is written through the shared pointer whatever the answer will be, as typing in a
    // dialog does. A cancelled dialog thus leaves changed text behind, and the caller has to go by
    // the answer before sending it.
    if (typed) *facts = *typed;
    co_return factsAnswer;
  }
  std::vector<Json> sheets;
  std::vector<ReferenceViewsInputs> dialogs;
  QStringList factsShown;
  std::optional<QStringList> selection;
  std::optional<ReferenceViewsAnswer> viewsAnswer;
  std::optional<bool> factsAnswer;
  std::optional<QString> typed;
  std::function<void()> beforeAnswer;
};

// The hook and the api getter capture `this`, so a fixture must stay where it was built. `steps`
// comes last and is destroyed first, while the host, screens and api it was attached to still
// exist.
struct StepsFixture {
  FakeCreationHost host;
  std::shared_ptr<FakeReferenceScreens> screens = std::make_shared<FakeReferenceScreens>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::vector<testing::RecordedRequest> requests;
  std::map<std::string, Json> replies;  // "METHOD path" → reply; absent fails as the server would
  ReferenceSteps steps;

  StepsFixture() {
    host.s.project = project();
    api->requestHook = [this](std::string method, std::string path, std::optional<KorvelQuery>, Json body) {
      // The lambda only forwards to a static coroutine. A coroutine lambda would keep reaching its
      // captures through the closure object, whereas parameters such as `self` are copied into the
      // coroutine's own frame.
      return answer(this, std::move(method), std::move(path), std::move(body));
    };
    steps.attach(&host, &host.draft, [this] { return api; }, screens);
  }
  static Task<Json> answer(StepsFixture* self, std::string method, std::string path, Json body) {
    // Recorded before the lookup, so a request that ends in the 409 still appears in `requests`.
    self->requests.push_back({method, path, body});
    auto it = self->replies.find(method + " " + path);
    if (it == self->replies.end())
      throw ApiException("References changed on another screen or device. Reopen reference selection.",
                         {.statusCode = 409});
    Json reply = it->second;
    co_return reply;
  }
};

Json withAnalysis(Json p, Json analysis) {
  p["reference_analysis"] = std::move(analysis);
  return p;
}

// The selection request carries the paths of the project the sheet was opened with, so the server
// can notice a change made elsewhere. The status in its reply then decides on the second request:
// "pending" leads to one analyze call, "complete" to none.
TEST(ReferenceSteps, SavingASelectionSendsWhatTheSheetSawAndChecksOnlyWhenPending) {
  struct Case {
    const char* name;
    bool candidates;  // the copy has candidates
    std::string status;
    Json expectedCandidates;
    bool analyzed;
    QString notice;
  } cases[] = {
      {"pending: one check", true, "pending", {"assets/identity.png", "assets/side.png", "assets/back.png"}, true,
       sheet_text::kSaved},
      {"without candidates the views' paths", false, "complete", {"assets/identity.png", "assets/side.png"}, false,
       sheet_text::kSaved},
  };
  for (const Case& c : cases) {
    StepsFixture f;
    // Without reference_candidates the expected candidates fall back to the paths of
    // reference_views, here identity.png and side.png.
    if (!c.candidates) f.host.s.project.erase("reference_candidates");
    f.screens->selection = QStringList{"https://img.test/back.jpg", "https://img.test/side.jpg"};
    f.replies["POST /projects/p1/references/selection"] = withAnalysis(project(), {{"status", c.status}});
    f.replies["POST /projects/p1/references/analyze"] =
        withAnalysis(project(), {{"status", "failed"}, {"error", "The photos show another product."}});
    runTask(f.steps.manageReferencePhotos());
    ASSERT_GE(f.requests.size(), 1u) << c.name;
    EXPECT_EQ(f.host.labels, std::vector<QString>{"Saving reference photos…"}) << c.name;
    const Json& body = f.requests[0].body;
    // The keys go out in the order the sheet answered, back before side, and not in the project's
    // order.
    EXPECT_EQ(body["inputs"], (Json{"https://img.test/back.jpg", "https://img.test/side.jpg"})) << c.name;
    EXPECT_EQ(body["expected_reference_paths"], Json{"assets/identity.png"}) << c.name;
    EXPECT_EQ(body["expected_reference_candidates"], c.expectedCandidates) << c.name;
    ASSERT_EQ(f.requests.size(), c.analyzed ? 2u : 1u) << c.name;
    if (c.analyzed) {
      EXPECT_EQ(f.requests[1].body, (Json{{"request_id", "fresh-1"}})) << c.name;
      // The check failed, so its error is shown in place of the saved notice, and the project from
      // the analyze reply becomes the open one with status "failed".
      EXPECT_EQ(f.host.notices, std::vector<QString>{"The photos show another product."}) << c.name;
      EXPECT_EQ(text(f.host.s.project["reference_analysis"], "status"), "failed") << c.name;
    } else {
      EXPECT_EQ(f.host.notices, std::vector<QString>{c.notice}) << c.name;
    }
  }
}

TEST(ReferenceSteps, NothingIsSentWithoutASelectionOrForAnotherProjectAndARefusalKeepsTheProject) {
  StepsFixture closed;
  runTask(closed.steps.manageReferencePhotos());
  EXPECT_TRUE(closed.requests.empty());
  EXPECT_TRUE(closed.host.labels.empty());

  StepsFixture moved;
  // An empty list and not nullopt: this is a real answer that would be sent, so the changed
  // project id is what stops the request here. With nullopt the test would pass without reaching
  // that check.
  moved.screens->selection = QStringList{};
  moved.screens->beforeAnswer = [&moved] { moved.host.s.project["id"] = "p2"; };
  runTask(moved.steps.manageReferencePhotos());
  EXPECT_TRUE(moved.requests.empty());

  // No reply is registered for the selection request, so the fixture throws its 409. The message
  // ends up in the host's error, the project stays equal to project(), and no notice claims that
  // it was saved.
  StepsFixture refused;
  refused.screens->selection = QStringList{"https://img.test/back.jpg"};
  runTask(refused.steps.manageReferencePhotos());
  EXPECT_EQ(refused.host.h.error, "References changed on another screen or device. Reopen reference selection.");
  EXPECT_EQ(refused.host.s.project, project());
  EXPECT_TRUE(refused.host.notices.empty());
}

TEST(ReferenceViews, DialogContent) {
  // The identity entry has no "ai" source and makes no row, so three entries give two rows. The
  // unknown view "mystery" falls back to the title "Identity photo", and its missing description
  // becomes an empty text.
  Json aiViews = {{{"path", "assets/identity.png"}, {"view", "identity"}},
                  {{"path", "assets/f.png"}, {"view", "front"}, {"source", "ai"}, {"description", "Label facing"}},
                  {{"path", "assets/s.png"}, {"view", "mystery"}, {"source", "ai"}}};
  Json withBack = aiViews;
  withBack.push_back({{"path", "assets/b.png"}, {"view", "back"}, {"source", "ai"}});
  auto in = [](bool automatic, Json views, std::optional<QString> status, std::optional<QString> error = {}) {
    ReferenceViewsInputs i;
    i.automatic = automatic;
    i.views = std::move(views);
    i.status = std::move(status);
    i.error = std::move(error);
    return i;
  };
  // A view counts as inspected when the status is complete and the automatic views are on;
  // complete alone still offers kAnalyze. After a failure the main photo is offered as a way out,
  // except when the error speaks of a mismatch, which is recognised here with capitals in the
  // phrase.
  struct Case {
    const char* name;
    ReferenceViewsInputs inputs;
    bool inspected, noBackView, useMain;
    QString mainLabel;
    std::size_t rows;
  } cases[] = {
      {"the setup", referenceViewsOfSetup(true), false, false, false, views_text::kUseAutomatic, 0},
      {"complete, automatic, no back view", in(true, aiViews, "complete"), true, true, false, views_text::kUseAiViews, 2},
      {"complete with a back view", in(true, withBack, "complete"), true, false, false, views_text::kUseAiViews, 3},
      {"complete but not automatic", in(false, aiViews, "complete"), false, false, false, views_text::kAnalyze, 2},
      {"failed on a mismatch", in(true, aiViews, "failed", "Photo Does Not Match the chosen option."), false, false,
       false, views_text::kRetry, 2},
      {"failed otherwise", in(true, aiViews, "failed", "The inspection timed out."), false, false, true,
       views_text::kRetry, 2},
  };
  for (const Case& c : cases) {
    const ReferenceViewsContent content = referenceViewsContent(c.inputs);
    EXPECT_EQ(content.state, c.inspected ? views_text::kInspected : views_text::kRunsOnSave) << c.name;
    EXPECT_EQ(content.noBackView, c.noBackView) << c.name;
    EXPECT_EQ(content.useMain, c.useMain) << c.name;
    EXPECT_EQ(content.mainLabel, c.mainLabel) << c.name;
    EXPECT_EQ(content.rows.size(), c.rows) << c.name;
  }
  const ReferenceViewsContent rows = referenceViewsContent(in(true, aiViews, "complete"));
  EXPECT_EQ(rows.rows[0].title, "Front");
  EXPECT_EQ(rows.rows[0].description, "Label facing");
  EXPECT_EQ(rows.rows[1].title, "Identity photo");
  EXPECT_EQ(rows.rows[1].description, "");
}

TEST(ReferenceSteps, ViewsOfTheProjectAndOfTheSetup) {
  struct Case {
    const char* name;
    ReferenceViewsAnswer answer;
    std::string patchedStatus;
    std::vector<std::string> sent;
    QString notice;
  } cases[] = {
      {"the main photo", ReferenceViewsAnswer::useMain, "", {"POST /projects/p1/references/use-main"},
       views_text::kMainSelected},
      {"already inspected: no new check", ReferenceViewsAnswer::automaticViews, "complete", {"PATCH /projects/p1"},
       views_text::kViewsSaved},
      {"pending: one check", ReferenceViewsAnswer::automaticViews, "pending",
       {"PATCH /projects/p1", "POST /projects/p1/references/analyze"}, views_text::kViewsSaved},
  };
  for (const Case& c : cases) {
    StepsFixture f;
    f.screens->viewsAnswer = c.answer;
    // All three replies are registered for every row, so an unwanted request would succeed and
    // show up in the `sent` comparison instead of hiding behind an error.
    f.replies["POST /projects/p1/references/use-main"] = withAnalysis(project(), {{"status", "complete"}});
    f.replies["PATCH /projects/p1"] = withAnalysis(project(), {{"status", c.patchedStatus}});
    f.replies["POST /projects/p1/references/analyze"] = withAnalysis(project(), {{"status", "running"}});
    runTask(f.steps.editReferenceViews(true));
    std::vector<std::string> sent;
    for (const auto& r : f.requests) sent.push_back(r.method + " " + r.path);
    EXPECT_EQ(sent, c.sent) << c.name;
    if (c.answer == ReferenceViewsAnswer::useMain) {
      // The use-main request sends an empty object as its body, not null.
      EXPECT_EQ(f.requests[0].body, Json::object()) << c.name;
    } else {
      EXPECT_EQ(f.requests[0].body, (Json{{"auto_reference_views", true}})) << c.name;
    }
    EXPECT_EQ(f.host.notices, std::vector<QString>{c.notice}) << c.name;
    // project() has no reference_analysis, so finding one proves that the open project was
    // replaced by a reply.
    EXPECT_TRUE(f.host.s.project.contains("reference_analysis")) << c.name << ": the reply is the open project";
  }

  // The setup: the product must be confirmed again, and a product-first setup saves its draft.
  StepsFixture setup;
  // With no open project the answer changes the setup in place and sends no request. The values
  // below start opposite to what is expected, so each check needs a real change: confirmed goes
  // from true to false, autoReferenceViews from false to true, and the supporting view is dropped.
  setup.host.s.project = Json();
  setup.host.s.product = {{"id", "x"}, {"title", "Bottle"}};
  setup.host.s.confirmed = true;
  setup.host.s.autoReferenceViews = false;
  setup.host.s.supportingViews = {view("assets/a.png")};
  setup.host.layout = true;
  setup.screens->viewsAnswer = ReferenceViewsAnswer::automaticViews;
  runTask(setup.steps.editReferenceViews(false));
  ASSERT_EQ(setup.screens->dialogs.size(), 1u);
  // The dialog gets no views although the setup holds one at that moment.
  EXPECT_TRUE(setup.screens->dialogs[0].views.empty());
  EXPECT_TRUE(setup.requests.empty());
  EXPECT_FALSE(setup.host.s.confirmed);
  EXPECT_TRUE(setup.host.s.autoReferenceViews);
  EXPECT_TRUE(setup.host.s.supportingViews.empty());
  EXPECT_FALSE(setup.host.storedDraft().is_null());
}

// Only a true answer sends the facts. Text that is blank after trimming goes out as "", which is
// how facts are emptied, while false (cancelled) and nullopt (closed) send nothing even though the
// text was changed.
TEST(ReferenceSteps, ProductFactsAreTrimmedAndCut) {
  struct Case {
    const char* name;
    std::optional<bool> answer;
    QString typed;
    std::optional<std::string> sent;
  } cases[] = {
      {"saved, trimmed", true, "  1 case + 2 earbuds\n\n", std::string("1 case + 2 earbuds")},
      {"emptied", true, " \n ", std::string("")},
      {"2,001 characters keep 2,000", true, QString(2001, QLatin1Char('a')), std::string(2000, 'a')},
      {"cancelled", false, "changed", std::nullopt},
      {"closed", std::nullopt, "changed", std::nullopt},
  };
  for (const Case& c : cases) {
    StepsFixture f;
    f.host.s.project["product_facts"] = "1 case";
    f.screens->factsAnswer = c.answer;
    f.screens->typed = c.typed;
    f.replies["PATCH /projects/p1"] = project();
    runTask(f.steps.editProductFacts());
    EXPECT_EQ(f.screens->factsShown, QStringList{"1 case"}) << c.name;
    if (!c.sent) {
      EXPECT_TRUE(f.requests.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(f.requests.size(), 1u) << c.name;
    EXPECT_EQ(f.requests[0].body, (Json{{"product_facts", *c.sent}})) << c.name;
    EXPECT_EQ(f.host.labels, std::vector<QString>{"Saving changes…"}) << c.name;
  }
}

}  // namespace
}  // namespace korvel
