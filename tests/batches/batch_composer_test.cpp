/*
 * Tests the batch composer from pasted links to queued slideshows, with preferences, product
 * replies and time all held in memory. The free functions that build requests and texts are
 * checked first, on rows made by hand. The fixture then joins a composer to a BatchQueue, a store
 * that logs writes and a handler that answers the API's requests. A usual run is setLinks, load,
 * chooseOption, submit. The store outlives the composers, so making a second one with composer()
 * plays a restart that reads back what the first one saved.
 */
#include "batches/batch_composer.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/completer.h"
#include "base/platform/platform_plugins.h"
#include "base/text_units.h"
#include "cloud/preference_scope.h"
#include "device_backend/background_leases.h"
#include "device_backend/shot_lookups.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace korvel {
namespace {

namespace texts = batch_composer_texts;
using namespace std::chrono_literals;
using testing::PendingTask;

const QString kSetupKey = QString::fromLatin1(kBatchComposerKey);
const std::string kLink1 = "https://www.tiktok.com/view/product/1729000000000000001";
// Carries the same product number as kLink1 in another link form, so the composer has to see the
// two as one product.
const std::string kLink1Pdp = "https://shop.tiktok.com/pdp/desk-lamp/1729000000000000001";
const std::string kLink2 = "https://www.tiktok.com/view/product/1729000000000000002";

// Adding 10000 keeps the last part at five digits, so the numbers have 19 digits like those above
// and differ from them: link(3) ends in 10003.
std::string link(int n) { return "https://www.tiktok.com/view/product/17290000000000" + std::to_string(10000 + n); }

// The default gives the listing one reference photo, so a product without options is ready as soon
// as it loads. Tests about missing photos pass an empty array.
Json product(const std::string& id, const std::string& title, Json variants = Json::array(),
             Json references = Json::array({"https://p16.tiktokcdn.com/ref.jpg"})) {
  return Json{{"id", id}, {"title", title}, {"variants", variants}, {"references", references}};
}

// Preferences that log each write of a key, refuse writes or removals on request.
class SetupStore final : public PreferenceStore {
 public:
  QVariant get(const QString& key) const override { return values.value(key); }
  QSet<QString> getKeys() const override {
    QSet<QString> keys;
    for (auto it = values.begin(); it != values.end(); ++it) keys.insert(it.key());
    return keys;
  }
  Task<bool> remove(QString key) override {
    // A refused removal leaves the value in place and reports false, as a refused write does.
    if (refuseRemove) co_return false;
    values.remove(key);
    co_return true;
  }
  QHash<QString, QVariant> values;
  QSet<QString> refused;
  bool refuseRemove = false;
  std::vector<std::pair<QString, std::int64_t>> writes;  // key, fake time in ms
  // Null until the fixture sets it; writes made before that are logged at time 0.
  testing::FakeClock* clock = nullptr;
  // The saved setup as JSON, or nothing when the key is absent, which is how the tests see that it
  // was cleared.
  std::optional<Json> setup() const {
    if (!values.contains(kSetupKey)) return std::nullopt;
    return parseJson(utf8(values.value(kSetupKey).toString()));
  }
  int setupWrites() const {
    return int(std::count_if(writes.begin(), writes.end(), [](const auto& w) { return w.first == kSetupKey; }));
  }

 protected:
  Task<bool> write(QString key, QVariant value) override {
    // Logged before the refusal is looked at, so refused writes count too. The clock's count is
    // divided by 1000 to give milliseconds.
    writes.push_back({key, clock ? clock->monotonic().count() / 1000 : 0});
    if (refused.contains(key)) co_return false;
    values[key] = value;
    co_return true;
  }
};

// The in-process back end: "/products/detail" answers from `products` by the link, each reply held
// until the test lets it go; everything else answers like a back end that makes the projects.
class ProductHandler final : public LocalImageStore {
 public:
  std::map<std::string, Json> products;  // link -> reply (a string reply: ApiException with it)
  int inFlight = 0, mostInFlight = 0, detailRequests = 0;
  bool hold = false;
  std::deque<Completer<void>> gates;

  // Claims each path, so the API object has no request left to send over the network.
  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override {
    if (path == "/products/detail") {
      std::string url;
      for (const auto& [k, v] : query.value_or(KorvelQuery{}))
        if (k == "url") url = v;
      ++detailRequests;
      // Counted before the gate, so a held request is in flight for as long as the test holds it.
      mostInFlight = std::max(mostInFlight, ++inFlight);
      if (hold) {
        Completer<void> gate;
        // The deque gets a copy that shares its result with the local gate, so release() can wake
        // this request.
        gates.push_back(gate);
        co_await gate.wait();
      }
      // Lowered before the lookups below, which may throw; otherwise a failed product would stay
      // in flight for the rest of the test.
      --inFlight;
      // Looked up after the gate, so the reply is the one in products at the time of the release.
      auto it = products.find(url);
      if (it == products.end()) throw ApiException("Product not found.");
      if (it->second.is_string()) throw ApiException(it->second.get<std::string>());
      co_return Json(it->second);  // a copy: a returned lvalue would be moved from
    }
    const Json json = std::holds_alternative<Json>(body) ? std::get<Json>(body) : Json();
    // The project takes the request's own id, so a made project can be matched to the slideshow
    // that asked for it.
    if (method == "POST" && path == "/projects") co_return Json{{"id", json["request_id"]}, {"slides", Json::array()}};
    // "/projects/" is 10 characters long, so substr(10) below is the project's id.
    if (method == "GET" && path.starts_with("/projects/"))
      co_return Json{{"id", path.substr(10)}, {"slides", Json::array()}};
    co_return Json{{"ok", true}};
  }
  Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }
  // Lets the oldest held reply go and returns false when none is held. The gate leaves the deque
  // before it completes, because completing may resume the request at once and lead to another one
  // that adds its own gate.
  bool release() {
    if (gates.empty()) return false;
    Completer<void> gate = gates.front();
    gates.pop_front();
    gate.complete();
    return true;
  }
};

class BatchComposerTest : public ::testing::Test {
 protected:
  BatchComposerTest() {
    // Members are built before this body runs, so the memory platform is already registered; its
    // preferences are replaced here by the store that logs and refuses.
    PlatformPlugins::instance().setPreferences(store);
    store->clock = &clock;
    api->localStore = handler;
    handler->products[kLink1] = product("p1", "Desk Lamp");
    handler->products[kLink1Pdp] = handler->products[kLink1];
    // The tote has two options and no listing photos. Sand has an image of its own and Olive has
    // none, so Sand is the one that can be queued.
    handler->products[kLink2] =
        product("p2", "Canvas Tote",
                Json::array({Json{{"id", "v1"}, {"name", "Sand"}, {"image", "https://p16.tiktokcdn.com/v1.jpg"}},
                             Json{{"id", "v2"}, {"name", "Olive"}}}),
                Json::array());
  }
  // The preference scope is shared by the process; without the reset the next test would start in
  // the scope this one left.
  ~BatchComposerTest() override { KorvelPreferenceScope::reset(); }

  std::unique_ptr<BatchComposer> composer() {
    BatchComposerEnvironment env;
    env.api = api;
    // Read when the composer asks, so a test can set v2 at any time before that.
    env.compositionV2 = [this] { return v2; };
    // Records each question. The answer is a button index: 1, the default, is "Queue photos" and 0
    // is "Keep editing". The front of answers is not removed, so one entry answers all later
    // questions too.
    env.ask = [this](CreationQuestion q) -> Task<std::optional<int>> {
      questions.push_back(q);
      return answer(answers.empty() ? std::optional<int>(1) : answers.front());
    };
    env.onQueued = [this] { ++queued; };
    auto made = std::make_unique<BatchComposer>(queue, std::move(env));
    made->onFinish = [this] { ++finished; };
    // start() restores the saved setup; the events are run so that callers get a composer that has
    // finished restoring.
    made->start();
    testing::processEvents();
    return made;
  }
  // A function of its own rather than a coroutine lambda, so the answer lives in the task's frame.
  static Task<std::optional<int>> answer(std::optional<int> a) { co_return a; }
  // Loads and lets every held reply go.
  void load(BatchComposer& c) {
    // One held reply is let go per turn, so requests still overlap when hold is set; with nothing
    // held, release() does nothing.
    PendingTask<void> loading(c.load());
    ASSERT_TRUE(testing::spinUntil([&] {
      handler->release();
      return loading.done();
    }));
  }
  // Waits for the end of the submit whatever its outcome; tests read the notice, the queue or the
  // lock afterwards. It opens no gates, so held product replies have to be released before.
  void submit(BatchComposer& c) {
    PendingTask<void> submitting(c.submit());
    ASSERT_TRUE(testing::spinUntil([&] { return submitting.done(); }));
  }
  // Two products loaded (the tote with its first option) and `copies` of each.
  std::unique_ptr<BatchComposer> loaded(int copies1 = 1, int copies2 = 1) {
    auto c = composer();
    c->setLinks(qtext(kLink1 + "\n" + kLink2));
    load(*c);
    c->chooseOption(1, 0);
    // A row starts with one copy, so the loops begin at 1: loaded(2, 1) presses more once, on the
    // first row.
    for (int i = 1; i < copies1; ++i) c->more(0);
    for (int i = 1; i < copies2; ++i) c->more(1);
    return c;
  }
  std::vector<std::string> ids(const std::vector<BatchSubmission>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(text(s.request, "request_id"));
    return out;
  }

  // The order matters: clockScope refers to clock, and queue is built from api, so each comes
  // after what it needs and is destroyed before it.
  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  testing::ScopedAppClock clockScope{clock};
  std::shared_ptr<SetupStore> store = std::make_shared<SetupStore>();
  std::shared_ptr<ProductHandler> handler = std::make_shared<ProductHandler>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<BatchQueue> queue =
      std::make_shared<BatchQueue>(api, std::nullopt, std::make_shared<BackgroundCoordinator>());
  bool v2 = false;
  std::vector<CreationQuestion> questions;
  std::deque<std::optional<int>> answers;
  int queued = 0, finished = 0;
};

// All rows get the same link, so the checks on them rest on the product, the option and the number
// of copies.
BatchProduct row(const Json& p, int copies, std::optional<std::string> variant = std::nullopt) {
  BatchProduct r;
  r.url = kLink1;
  r.product = p;
  r.variant = std::move(variant);
  r.copies = copies;
  return r;
}

// ---- batchSubmissions ----

TEST(BatchSubmissions, CopiesOfEachRowInOrderWithTheirIds) {
  // An id is the intent, then the row, then the copy, both counted from 1: the second copy of the
  // second row is batch-7-9-2-2.
  const auto list = batchSubmissions(1, "", false, "batch-7-9", 5,
                                     {row(product("p1", "Lamp"), 3), row(product("p2", "Tote"), 2)}, "Cozy home");
  std::vector<std::string> got;
  for (const auto& s : list) got.push_back(text(s.request, "request_id") + " " + s.name);
  EXPECT_EQ(got, (std::vector<std::string>{"batch-7-9-1-1 Lamp", "batch-7-9-1-2 Lamp", "batch-7-9-1-3 Lamp",
                                           "batch-7-9-2-1 Tote", "batch-7-9-2-2 Tote"}));
}

TEST(BatchSubmissions, OneRequestInTheTablesKeyOrder) {
  Json demo = product("p9", "Demo Tote", Json::array({Json{{"id", "v1"}, {"name", "Sand"}}}));
  // The demo flag turns auto_scenarios off in the request; the product without it further down
  // gets true.
  demo["demo"] = true;
  const auto v1 = batchSubmissions(1, "  by a window ", true, "batch-1-2", 5, {row(demo, 1, "v1")}, "Desk / tech");
  ASSERT_EQ(v1.size(), 1u);
  // The expected shots come from shotIdeas with the same photo count, scene and hands setting.
  // Comparing the ordered text checks the order of the keys along with their values.
  const std::string shots = orderedJsonText(shotIdeas(5, std::string("Desk / tech"), true));
  EXPECT_EQ(orderedJsonText(v1[0].request),
            R"({"request_id":"batch-1-2-1-1","product_id":"p9","variant_id":"v1","batch_mode":true,)"
            R"("auto_caption":true,"image_provider":"gemini","auto_reference_views":true,"auto_scenarios":false,)"
            R"("scene":"Desk / tech","scene_constraints":"by a window","style":"Natural realistic photography",)"
            R"("scene_first":false,"allow_hands":true,"shots":)" +
                shots + "}");
  EXPECT_EQ(arr(v1[0].request["shots"]).size(), 5u);
  // The 2.0 switch puts its version first; a real product plans its own scenarios.
  const auto v2 = batchSubmissions(2, "", false, "batch-1-2", 3, {row(product("p1", "Lamp"), 1)}, "Outdoors");
  EXPECT_EQ(v2[0].request.begin().key(), "callout_composition_version");
  EXPECT_EQ(v2[0].request["callout_composition_version"], 2);
  EXPECT_EQ(v2[0].request["auto_scenarios"], true);
  // A product without options sends an empty variant_id; the key is not left out.
  EXPECT_EQ(v2[0].request["variant_id"], "");
}

TEST(BatchSubmissions, RefusesWhatCannotBeQueued) {
  const Json lamp = product("p1", "Lamp");
  const Json twoOptions = product("p2", "Tote", Json::array({Json{{"id", "a"}}, Json{{"id", "b"}}}));
  const Json noPhoto = product("p3", "Bare", Json::array(), Json::array());
  struct Case {
    const char* name;
    int version, photos;
    std::vector<BatchProduct> rows;
    const char* message;
  } cases[] = {
      {"version 3", 3, 5, {row(lamp, 1)}, texts::kUnsupportedVersion},
      {"no rows", 1, 5, {}, texts::kLoadFirst},
      {"not loaded", 1, 5, {row(Json(), 1)}, texts::kLoadFirst},
      {"option not chosen", 1, 5, {row(twoOptions, 1)}, texts::kLoadFirst},
      {"option not listed", 1, 5, {row(twoOptions, 1, "c")}, texts::kLoadFirst},
      {"no reference photo", 1, 5, {row(noPhoto, 1)}, texts::kLoadFirst},
      {"2 photos", 1, 2, {row(lamp, 1)}, texts::kRanges},
      {"8 photos", 1, 8, {row(lamp, 1)}, texts::kRanges},
      {"21 copies", 1, 5, {row(lamp, 21)}, texts::kRanges},
  };
  for (const Case& c : cases) {
    // The message has to be compared, so the exception is caught by hand; ADD_FAILURE is reached
    // only when the call returns.
    try {
      batchSubmissions(c.version, "", false, "batch-1-1", c.photos, c.rows, "Outdoors");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
  }
  // Both upper limits at once, 7 photos and 20 copies, one below the refused 8 and 21. Option "b"
  // has no image, but the listing has a photo.
  EXPECT_NO_THROW(batchSubmissions(1, "", false, "batch-1-1", 7, {row(lamp, 20), row(twoOptions, 1, "b")}, "Outdoors"))
      << "a listing's reference photo serves an option without its own";
}

TEST(BatchComposerTexts, CostQuestionCountsOnlyPaidSlideshows) {
  Json demo = product("p9", "Demo");
  demo["demo"] = true;
  // Two demo and two real slideshows of 5 photos: 4 slideshows and 20 photos in all, but only 2 ×
  // 5 = 10 paid image requests.
  const CreationQuestion mixed = batchCostQuestion(5, {row(demo, 2), row(product("p1", "Lamp"), 2)});
  EXPECT_EQ(mixed.title, "Queue 4 slideshows?");
  EXPECT_EQ(mixed.text,
            "5 photos each \u00b7 20 photos total\n\nThis authorizes up to 10 paid image requests, plus reference "
            "inspection, shot planning and one title-and-description request per slideshow for 2 slideshows.\n\n"
            "Photos must be reviewed and approved before you choose to add text & arrows. Post copy is generated "
            "when photos finish; on-screen text is never started automatically.");
  EXPECT_EQ(mixed.buttons, (QStringList{"Keep editing", "Queue photos"}));
  // Keys are stored by button index, so 1 belongs to "Queue photos".
  EXPECT_EQ(mixed.keys.value(1), "confirm-batch-plan");
  const CreationQuestion allDemo = batchCostQuestion(3, {row(demo, 1)});
  EXPECT_TRUE(allDemo.text.contains("\n\nFree local demo photos.\n\n")) << allDemo.text.toStdString();
  EXPECT_FALSE(allDemo.text.contains("paid"));
}

TEST(BatchComposerTexts, SettingNamesFollowTheSceneTable) {
  const QStringList names = batchSettingNames();
  ASSERT_EQ(names.size(), 18);
  EXPECT_EQ(names.front(), "Kitchen / food");
  EXPECT_EQ(names[6], "Custom");
  EXPECT_EQ(names.back(), "Craft / hobby");
  EXPECT_EQ(names.count("Custom"), 1);
}

TEST(BatchComposerTexts, IntentIsFreshEachTime) {
  // The two are made back to back, so a name taken from a coarse time alone could repeat. The
  // intent starts each request id, and a repeat would give two batches the same ids.
  const std::string a = newBatchIntent(), b = newBatchIntent();
  EXPECT_TRUE(a.starts_with("batch-"));
  EXPECT_NE(a, b);
}

// ---- loading ----

// Every pasted line is a row of its own, in order: a second link form of a listed product, and a
// line that is no product link, each show why on their card (and keep the batch from being
// queued) instead of going silently; removing them leaves a batch that can be queued.
TEST_F(BatchComposerTest, EveryLineIsARowWithItsOwnProblem) {
  auto c = composer();
  // Six lines, two of them blank: the blank ones make no row, which leaves four.
  c->setLinks(qtext("  \n" + kLink1 + "\n" + kLink1Pdp + "\n\nhttps://www.tiktok.com/@desk.finds\n" + kLink2));
  EXPECT_TRUE(c->linksDirty());
  load(*c);
  ASSERT_EQ(c->productRows().size(), 4u);
  EXPECT_EQ(handler->detailRequests, 2) << "a repeated product is asked for once";
  EXPECT_TRUE(c->productRows()[0]->ready());
  const QVariantList views = c->rowViews();
  // The number in the text is the one the user sees, counted from 1, so the row at index 0 is link
  // 1.
  EXPECT_EQ(views[1].toMap()["problem"].toString(), batchRepeatText(1));
  EXPECT_EQ(views[1].toMap()["title"].toString(), "Link 2");
  EXPECT_EQ(views[2].toMap()["problem"].toString().toStdString(),
            "Share a TikTok Shop product link from its product page, rather than a video or profile.");
  EXPECT_EQ(views[2].toMap()["url"].toString(), "https://www.tiktok.com/@desk.finds");
  EXPECT_EQ(views[3].toMap()["title"].toString(), "Canvas Tote");
  // A repeat and a line that is no link offer no option or count, only their remove button.
  EXPECT_EQ((std::vector<bool>{views[0].toMap()["usable"].toBool(), views[1].toMap()["usable"].toBool(),
                               views[2].toMap()["usable"].toBool(), views[3].toMap()["usable"].toBool()}),
            (std::vector<bool>{true, false, false, true}));
  EXPECT_FALSE(c->linksDirty());
  // Three line breaks join the four kept lines; the blank ones are gone from the field.
  EXPECT_EQ(c->links().count('\n'), 3) << "the field keeps every line";
  EXPECT_EQ(c->attention(), "2 links need attention before you queue; each card says why.");
  // The tote needs an option before it is ready, so after this the two problem rows are all that
  // stops the queue.
  c->chooseOption(3, 0);
  EXPECT_FALSE(c->canQueue());
  // The higher index goes first, because removing row 1 would move the other problem row down to
  // index 1.
  c->removeRow(2);
  c->removeRow(1);
  ASSERT_EQ(c->productRows().size(), 2u);
  // 0 means the row repeats no other; a repeat holds the number of the first row, counted from 1.
  EXPECT_EQ(c->productRows()[1]->sameAs, 0);
  EXPECT_EQ(c->attention(), "");
  EXPECT_TRUE(c->canQueue());
  EXPECT_EQ(c->links(), qtext(kLink1 + "\n" + kLink2));
}

// Rows wait with a line of their own until loaded; while a product loads, its row says so.
TEST_F(BatchComposerTest, EachRowShowsWhetherItIsLoaded) {
  handler->hold = true;
  auto c = composer();
  c->setLinks(qtext(kLink1 + "\n" + kLink2));
  PendingTask<void> loading(c->load());
  // Both requests are held at this point, so the loading state can be read before any reply
  // arrives.
  ASSERT_TRUE(testing::spinUntil([&] { return handler->gates.size() == 2; }));
  EXPECT_EQ(c->rowViews()[0].toMap()["state"].toString(), texts::kLoadingRow);
  EXPECT_TRUE(c->rowViews()[0].toMap()["loading"].toBool());
  // Gates open in the order they were made, so the first row gets its reply while the second still
  // waits.
  handler->release();
  ASSERT_TRUE(testing::spinUntil([&] { return c->productRows()[0]->product.is_object(); }));
  EXPECT_EQ(c->rowViews()[0].toMap()["state"].toString(), "");
  EXPECT_EQ(c->rowViews()[1].toMap()["state"].toString(), texts::kLoadingRow);
  handler->release();
  ASSERT_TRUE(testing::spinUntil([&] { return loading.done(); }));
  // A saved setup's rows come back not loaded when the library changed.
  c.reset();
  // A changed workspace means another library, so products saved for the earlier one do not count
  // as loaded.
  api->workspace = "library:other";
  auto reopened = composer();
  ASSERT_EQ(reopened->productRows().size(), 2u);
  EXPECT_EQ(reopened->rowViews()[0].toMap()["state"].toString(), texts::kNotLoadedRow);
}

TEST_F(BatchComposerTest, TwentyFirstLinkFailsAndKeepsTheRows) {
  auto c = composer();
  c->setLinks(qtext(kLink1));
  load(*c);
  ASSERT_EQ(c->productRows().size(), 1u);
  std::string many;
  // link(0) to link(20) are 21 links, one more than a batch takes; the rows of the last good load
  // stay as they were.
  for (int i = 0; i < 21; ++i) many += link(i) + "\n";
  c->setLinks(qtext(many));
  load(*c);
  EXPECT_EQ(c->notice(), texts::kTooMany);
  ASSERT_EQ(c->productRows().size(), 1u);
  EXPECT_EQ(c->productRows()[0]->url, kLink1);
  EXPECT_FALSE(c->loading());
  many.clear();
  // Exactly 20 are accepted. The handler does not know these products, but a row whose request
  // failed is still a row.
  for (int i = 0; i < 20; ++i) many += link(i) + "\n";
  c->setLinks(qtext(many));
  load(*c);
  EXPECT_EQ(c->productRows().size(), 20u);
  c->setLinks(QStringLiteral("   "));
  load(*c);
  EXPECT_EQ(c->notice(), texts::kPasteFirst);
  EXPECT_EQ(c->productRows().size(), 20u);
}

TEST_F(BatchComposerTest, NeverMoreThanTwoDetailRequestsAtOnce) {
  // Replies are held so that requests pile up; answered at once, they might not overlap and the
  // limit would not show.
  handler->hold = true;
  std::string many;
  for (int i = 0; i < 7; ++i) {
    many += link(i) + "\n";
    handler->products[link(i)] = product("p" + std::to_string(i), "Item " + std::to_string(i));
  }
  // A reply that is a string is thrown as an ApiException, and its message becomes the problem of
  // that row.
  handler->products[link(3)] = "This product is unavailable.";
  handler->products[link(4)] = Json{{"id", "p4"}};  // no title
  auto c = composer();
  c->setLinks(qtext(many));
  load(*c);
  EXPECT_EQ(handler->detailRequests, 7);
  EXPECT_EQ(handler->mostInFlight, 2);
  ASSERT_EQ(c->productRows().size(), 7u);
  EXPECT_EQ(c->productRows()[3]->problem.value_or(""), "This product is unavailable.");
  // A reply without a title is treated as a failure, so its product is not kept and the row can be
  // asked for again.
  EXPECT_EQ(c->productRows()[4]->problem.value_or(""), texts::kIncomplete);
  EXPECT_FALSE(c->productRows()[4]->product.is_object());
  EXPECT_TRUE(c->productRows()[6]->ready());
  EXPECT_FALSE(c->canQueue());
  // Loading again asks only for the rows still without a product.
  handler->products[link(3)] = product("p3", "Item 3");
  handler->products[link(4)] = product("p4", "Item 4");
  load(*c);
  // Seven requests from the first load and two more for rows 3 and 4; the five loaded rows are not
  // asked for again.
  EXPECT_EQ(handler->detailRequests, 9);
  EXPECT_TRUE(c->canQueue());
}

TEST_F(BatchComposerTest, TwoLinksOfOneProductIdSayWhichRowHasIt) {
  // The links differ in their product number but the replies share the id p1, so the repeat can be
  // seen only after loading.
  handler->products[kLink2] = product("p1", "Desk Lamp");
  auto c = composer();
  c->setLinks(qtext(kLink1 + "\n" + kLink2));
  load(*c);
  ASSERT_EQ(c->productRows().size(), 2u);
  EXPECT_EQ(c->productRows()[1]->sameAs, 1);
  EXPECT_FALSE(c->productRows()[1]->ready());
  EXPECT_EQ(c->rowViews()[1].toMap()["problem"].toString(), batchRepeatText(1));
  EXPECT_FALSE(c->canQueue());
  EXPECT_EQ(c->links(), qtext(kLink1 + "\n" + kLink2));
  ASSERT_TRUE(store->setup());
  EXPECT_EQ(text(*store->setup(), "links"), kLink1 + "\n" + kLink2) << "the load saves its outcome";
  // The first goes: the second is the product's only row now.
  c->removeRow(0);
  // The row left over becomes ready without another load, so its product must have been kept while
  // it was a repeat.
  EXPECT_TRUE(c->productRows()[0]->ready());
  EXPECT_TRUE(c->canQueue());
}

TEST_F(BatchComposerTest, OptionsAndTheirReferencePhotos) {
  // The option's id is a number here; the row holds it as the text "5".
  handler->products[kLink1] = product("p1", "Lamp", Json::array({Json{{"id", 5}, {"name", "Brass"}}}), Json::array());
  auto c = composer();
  c->setLinks(qtext(kLink1 + "\n" + kLink2));
  load(*c);
  ASSERT_EQ(c->productRows().size(), 2u);
  // A single option is chosen for the user; here it has no photo at all.
  EXPECT_EQ(c->productRows()[0]->variant.value_or(""), "5");
  EXPECT_EQ(c->productRows()[0]->problem.value_or(""), texts::kOptionNoPhoto);
  EXPECT_TRUE(c->rowViews()[0].toMap()["onlyOption"].toBool());
  // Two options and none chosen: not ready, no problem yet.
  EXPECT_FALSE(c->productRows()[1]->variant);
  // An open choice is not an error: the row is not ready, but it shows no problem until an option
  // without a photo is chosen.
  EXPECT_FALSE(c->productRows()[1]->problem);
  EXPECT_FALSE(c->productRows()[1]->ready());
  c->chooseOption(1, 1);  // Olive, no image, no listing photos
  EXPECT_EQ(c->productRows()[1]->problem.value_or(""), texts::kChosenNoPhoto);
  EXPECT_EQ(c->rowViews()[1].toMap()["problem"].toString(), texts::kChosenNoPhoto);
  c->chooseOption(1, 0);
  EXPECT_FALSE(c->productRows()[1]->problem);
  EXPECT_TRUE(c->productRows()[1]->ready());
}

TEST_F(BatchComposerTest, ScopeChangeDropsResults) {
  handler->hold = true;
  auto c = composer();
  c->setLinks(qtext(kLink1 + "\n" + kLink2));
  PendingTask<void> loading(c->load());
  ASSERT_TRUE(testing::spinUntil([&] { return handler->gates.size() == 2; }));
  // Changed while both replies are held, so they arrive for a library that is no longer the
  // current one and must not fill the rows.
  api->workspace = "library:other";  // another library behind the same client
  ASSERT_TRUE(testing::spinUntil([&] {
    handler->release();
    return loading.done();
  }));
  EXPECT_FALSE(c->loading());
  for (const auto& r : c->productRows()) EXPECT_FALSE(r->product.is_object()) << r->url;
  // The next load drops what the old library gave and asks the new one.
  handler->hold = false;
  load(*c);
  // The new load takes over the queue's scope, so the products and the queue belong to the same
  // library again.
  EXPECT_EQ(c->scope(), queue->scope());
  EXPECT_TRUE(c->productRows()[0]->ready());
}

// ---- persistence ----

TEST_F(BatchComposerTest, EditsAreSavedOnce350MsAfterTheLast) {
  auto c = composer();
  // Restoring may already have written, so later counts are compared with this one.
  const int before = store->setupWrites();
  // The edits fall at 0, 100, 200 and 300 ms, and the loop ends at 400. Each restarts the wait, so
  // the save is due at 300 + 350 = 650 ms: nothing at 649, one write at 650.
  for (const char* t : {"a", "ab", "abc", "abcd"}) {
    c->setConstraints(QString::fromLatin1(t));
    clock.advance(100ms);
    testing::processEvents();
  }
  EXPECT_EQ(store->setupWrites(), before);
  clock.advance(249ms);
  testing::processEvents();
  EXPECT_EQ(store->setupWrites(), before);
  clock.advance(1ms);
  testing::processEvents();
  ASSERT_EQ(store->setupWrites(), before + 1);
  EXPECT_EQ(store->writes.back().second, 650);
  // Keys in the table's order.
  const Json saved = *store->setup();
  std::vector<std::string> keys;
  for (const auto& [k, v] : saved.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"intent", "links_dirty", "scope", "links", "scene", "photos", "hands",
                                            "constraints", "custom", "rows"}));
  EXPECT_EQ(text(saved, "constraints"), "abcd");
  // A refused write says so.
  store->refused.insert(kSetupKey);
  // A new edit starts a new wait, and the write that follows is the refused one.
  c->setHands(true);
  clock.advance(350ms);
  ASSERT_TRUE(testing::spinUntil([&] { return !c->notice().isEmpty(); }));
  EXPECT_EQ(c->notice(), texts::kEditNotSaved);
}

TEST_F(BatchComposerTest, ASavedSetupComesBackAndClosingSavesIt) {
  {
    auto c = loaded(2, 1);
    c->setScene(QStringLiteral("Custom"));
    c->setCustom(QStringLiteral("Boat deck"));
    c->setPhotos(4);
    // An added line break changes the field's text but none of its links, and is enough to mark
    // the links as changed.
    c->setLinks(c->links() + QStringLiteral("\n"));
    c->setShown(false);  // closing saves at once
    // The clock is not moved, so the delayed save cannot be what stored the setup; closing has to
    // do it.
    testing::processEvents();
  }
  auto c = composer();
  EXPECT_FALSE(c->restoring());
  EXPECT_EQ(c->scene(), "Custom");
  // With "Custom" chosen, the scene in use is the user's own text.
  EXPECT_EQ(c->actualScene(), "Boat deck");
  EXPECT_EQ(c->photos(), 4);
  EXPECT_TRUE(c->linksDirty());
  ASSERT_EQ(c->productRows().size(), 2u);
  EXPECT_EQ(c->productRows()[0]->copies, 2);
  EXPECT_EQ(c->productRows()[1]->variant.value_or(""), "v1");
  EXPECT_TRUE(c->productRows()[1]->ready());
  // Another library keeps the links and copies, not the products.
  c->setShown(false);
  api->workspace = "library:other";
  // The queue is rebuilt after the workspace changes, so it takes its scope from the new library.
  queue = std::make_shared<BatchQueue>(api, std::nullopt, std::make_shared<BackgroundCoordinator>());
  auto other = composer();
  ASSERT_EQ(other->productRows().size(), 2u);
  EXPECT_FALSE(other->productRows()[0]->product.is_object());
  EXPECT_EQ(other->productRows()[0]->copies, 2);
  EXPECT_TRUE(other->notice().isEmpty());
  // An unreadable setup is reported; its defaults stay.
  other->setShown(false);
  // Valid JSON, but the intent is a number where text belongs, so the setup is refused for its
  // shape and the photo count stays at the default 7.
  store->values[kSetupKey] = QStringLiteral("{\"intent\": 4}");
  auto broken = composer();
  EXPECT_EQ(broken->notice(), texts::kNotRestored);
  EXPECT_EQ(broken->photos(), 7);
}

TEST_F(BatchComposerTest, SceneDetailsUpTo500Characters) {
  auto c = loaded();
  // 499 ASCII and one character of two UTF-16 units: 501 units.
  c->setConstraints(QString(499, QLatin1Char('x')) + QString::fromUtf8("\U0001F600"));
  // The limit counts UTF-16 units: 499 + 2 = 501 is refused although the text has 500 characters.
  // It is checked before the cost question, so nothing is asked.
  submit(*c);
  EXPECT_EQ(c->notice(), texts::kDetailsTooLong);
  EXPECT_TRUE(questions.empty());
  c->setConstraints(QString(500, QLatin1Char('x')));
  answers = {0};  // "Keep editing"
  submit(*c);
  EXPECT_TRUE(c->notice().isEmpty()) << c->notice().toStdString();
  // Reaching the question shows that exactly 500 units pass; answering 0 then leaves the composer
  // unlocked.
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_FALSE(c->locked());
  // "Custom" needs its text.
  c->setScene(QStringLiteral("Custom"));
  // Text made of spaces counts as no description.
  c->setCustom(QStringLiteral("   "));
  submit(*c);
  EXPECT_EQ(c->notice(), texts::kDescribeCustom);
}

TEST_F(BatchComposerTest, ConfirmedSetupOfAnotherConnectionAsksToReconnect) {
  std::string intent;
  {
    // A refusing queue: the confirmed setup stays saved.
    store->refused.insert(QString::fromLatin1(kBatchSubmissionsKey));
    auto c = loaded();
    intent = c->intent();
    submit(*c);
    // The user has confirmed but the queue could not save, so the composer stays locked on the
    // confirmed submission.
    EXPECT_TRUE(c->locked());
    c->setShown(false);
  }
  ASSERT_TRUE(store->setup());
  // The submission array is what marks a saved setup as confirmed; a composer that finds it starts
  // out locked.
  EXPECT_TRUE(field(*store->setup(), "submission").is_array());
  api->workspace = "library:elsewhere";
  queue = std::make_shared<BatchQueue>(api, std::nullopt, std::make_shared<BackgroundCoordinator>());
  auto c = composer();
  EXPECT_EQ(c->notice(), texts::kReconnect);
  EXPECT_TRUE(c->locked());
  EXPECT_EQ(c->intent(), intent);
  // An unconfirmed setup loses its products in another library.
  EXPECT_TRUE(c->productRows()[0]->ready()) << "a confirmed setup keeps its products";
  EXPECT_FALSE(c->canLoad());
  questions.clear();
  submit(*c);
  // The press is refused before any question, so a batch confirmed for one library is not queued
  // in another.
  EXPECT_EQ(c->notice(), texts::kConnectionChanged);
  EXPECT_TRUE(questions.empty());
}

// ---- submit ----

TEST_F(BatchComposerTest, QueuesEveryCopyThenClearsAndCloses) {
  // Set before the submit, so the requests carry composition version 2.
  v2 = true;
  auto c = loaded(2, 1);
  const std::string intent = c->intent();
  submit(*c);
  ASSERT_TRUE(c->notice().isEmpty()) << c->notice().toStdString();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].title, "Queue 3 slideshows?");
  EXPECT_EQ(queued, 1);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(c->done());
  EXPECT_FALSE(store->setup()) << "the queued setup is cleared";
  std::vector<std::string> got;
  for (const Json& e : queue->entries()) got.push_back(text(e, "id"));
  // Two copies of the first row and one of the second, queued in the order of the rows.
  EXPECT_EQ(got, (std::vector<std::string>{intent + "-1-1", intent + "-1-2", intent + "-2-1"}));
  EXPECT_EQ(field(queue->entries()[0], "request")["callout_composition_version"], 2);
  // Closing after that writes nothing back.
  c->setShown(false);
  testing::processEvents();
  EXPECT_FALSE(store->setup());
}

TEST_F(BatchComposerTest, TheSubmissionIsSavedBeforeQueueingAndKeepsItsIds) {
  // Only the queue's key is refused. The setup key still takes writes, so the confirmed submission
  // can be saved before the queue fails.
  store->refused.insert(QString::fromLatin1(kBatchSubmissionsKey));
  auto c = loaded(1, 2);
  submit(*c);
  EXPECT_EQ(c->notice(), texts::kNotQueued);
  EXPECT_TRUE(c->locked());
  EXPECT_FALSE(c->busy());
  EXPECT_EQ(finished, 0) << "the sheet stays open";
  ASSERT_TRUE(c->submission());
  const auto first = ids(*c->submission());
  ASSERT_TRUE(store->setup());
  const Json setup = *store->setup();
  std::vector<std::string> saved;
  for (const Json& s : arr(field(setup, "submission"))) saved.push_back(text(field(s, "request"), "request_id"));
  EXPECT_EQ(saved, first);
  // Locked: no edits, no removal, no new intent.
  const std::string intent = c->intent();
  // Edits on a locked composer are ignored without an error: the row, the copies and the default
  // of 7 photos stay.
  c->removeRow(0);
  c->more(0);
  c->setPhotos(3);
  EXPECT_EQ(c->productRows().size(), 2u);
  EXPECT_EQ(c->intent(), intent);
  EXPECT_EQ(c->photos(), 7);
  // A new composer (a restart) is locked with the same ids; the next press sends them.
  c->setShown(false);
  c.reset();
  auto again = composer();
  ASSERT_TRUE(again->locked());
  EXPECT_EQ(ids(*again->submission()), first);
  // With writes allowed again, the restored composer sends the saved submission, so the queue gets
  // the ids made before the restart and not a second set.
  store->refused.clear();
  submit(*again);
  EXPECT_TRUE(again->notice().isEmpty()) << again->notice().toStdString();
  std::vector<std::string> got;
  for (const Json& e : queue->entries()) got.push_back(text(e, "id"));
  EXPECT_EQ(got, first);
}

TEST_F(BatchComposerTest, ARefusedClearSaysTheBatchIsQueued) {
  // The queue takes the batch, but the saved setup cannot be removed. The notice says so, and the
  // composer stays locked on ids that are already queued.
  store->refuseRemove = true;
  auto c = loaded();
  submit(*c);
  EXPECT_EQ(c->notice(), texts::kNotCleared);
  EXPECT_EQ(queue->entries().size(), 2u);
  EXPECT_TRUE(c->locked());
}

TEST_F(BatchComposerTest, KeepEditingChangesNothing) {
  auto c = loaded();
  answers = {0};
  submit(*c);
  EXPECT_FALSE(c->locked());
  EXPECT_FALSE(c->busy());
  // Answering 0 ends the submit without an entry in the queue and without closing the sheet.
  EXPECT_TRUE(queue->entries().empty());
  EXPECT_EQ(finished, 0);
}

}  // namespace
}  // namespace korvel
