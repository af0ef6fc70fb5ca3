/*
 * Answers the app's API calls from a small sample library held in memory, with bundled example
 * pictures in place of generated photos. A call enters at request and goes to route, which fills
 * the library on first use, tests method and path from top to bottom, and hands calls about one
 * project to projectRoute. That method edits a copy of the record and stores it back when the
 * route has succeeded, while new projects go to the front of projects_, which moves the records
 * and ends the use of pointers into them. Refused calls and malformed input leave as exceptions.
 * assetBytes is a second way in: it turns an asset path into an example file and caches the bytes
 * it reads.
 */
#include "demo/korvel_showcase_backend.h"

#include "base/api_exception.h"
#include "base/assets.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/format_exception.h"
#include "base/json_values.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

namespace korvel {

// Makes one [id, asset] pair per slide, in slide order, with null written as an empty string. A
// slide s1 showing a.jpg followed by a slide s2 without a photo gives [["s1","a.jpg"],["s2",""]].
// Reordering slides or swapping a picture therefore changes the stamp, while titles, status and
// approval do not. The batch-review route compares the caller's photos with it and then stores it
// as the record of what was approved.
Json demoPhotoStamp(const Json& project) {
  Json stamp = Json::array();
  for (const Json& slide : arr(field(project, "slides"))) {
    const Json& id = field(slide, "id");
    const Json& asset = field(slide, "asset");
    stamp.push_back(Json::array({id.is_null() ? std::string() : textForm(id),
                                 asset.is_null() ? std::string() : textForm(asset)}));
  }
  return stamp;
}

// The condition for approving a batch: each slide has status "complete" and a non-empty string as
// its asset. A slide still marked "running" fails even if it already names a picture.
bool demoPhotosReady(const Json& project) {
  const Json& slides = arr(field(project, "slides"));
  // With no slides the loop below would find nothing wrong and report ready, so an empty slideshow
  // is refused first.
  if (slides.empty()) return false;
  for (const Json& slide : slides)
    if (text(slide, "status") != "complete" || !field(slide, "asset").is_string() || text(slide, "asset").empty())
      return false;
  return true;
}

namespace {

constexpr const char* kNotFound = "Project not found in demo.";
// What the demo does not know it does not pretend to have done.
constexpr const char* kCannotDo =
    "The offline demo cannot do this: it holds only its sample library. Nothing was sent or changed.";
// Thrown for /tiktok/profile whatever the method is, so the person reads about signing in rather
// than the general refusal text.
constexpr const char* kNoTikTok =
    "The offline demo cannot sync a TikTok profile. Sign in to your Korvel account to link yours.";

// The last answer of both route tables: a path that no branch took ends in status 501, HTTP's "Not
// Implemented", rather than in a made-up success.
ApiException cannotDo() { return ApiException(kCannotDo, {.statusCode = 501, .transportFailure = std::nullopt}); }
constexpr const char* kExamplePrefix = "assets/overlay_examples/";

// substr shortens its count to what the text holds, so a text shorter than the prefix simply
// compares unequal and needs no length check.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
// Here the length test must come first: with a text shorter than the suffix, the unsigned
// subtraction would wrap to a huge offset and substr would throw.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The cast to unsigned char matters because tolower is undefined for negative values, which bytes
// of UTF-8 text outside ASCII become where char is signed. Searches pass both sides of the
// comparison through this function.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Goes through QString so that white space outside ASCII is cut from the ends as well; inner
// spaces stay.
std::string trimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

// Seconds since the epoch, millisecond precision.
double nowSeconds() { return static_cast<double>(appClock().epochMillis()) / 1000.0; }

// Numbers count from 1 and wrap past the end: with seven examples, 1 is the first, 7 the last and
// 8 the first again. The number must be at least 1, as 0 would give an index below the table.
std::string example(int number) { return kShowcaseExampleImages[(number - 1) % kShowcaseExampleCount]; }

bool isExample(const Json& path) {
  if (!path.is_string()) return false;
  for (const char* image : kShowcaseExampleImages)
    if (path.get<std::string>() == image) return true;
  return false;
}

// The examples that picture the same product as `references`: the ones of every sample product
// that shares an example with them (a bundle of the drink is the drink), in the fixed order; all
// seven when none of them is an example.
std::vector<std::string> examplesLike(const std::vector<Json>& products, const Json& references) {
  // The family starts with the given references that are bundled examples; other paths, such as a
  // person's own pictures, say nothing about which sample product is meant and are passed over.
  std::set<std::string> family;
  for (const Json& path : arr(references))
    if (isExample(path)) family.insert(path.get<std::string>());
  // Repeats until a pass adds nothing, because a product late in the list can bring in a picture
  // that links to one checked earlier. Starting from example 4, the drink adds 1, 2 and 3; the
  // camera (5, 6) and the tote (7) share nothing; the hydration bundle (4, 3, 2) adds nothing new.
  // The second pass changes nothing and the loop ends. With an empty family it does not run at
  // all.
  for (bool grew = !family.empty(); grew;) {
    grew = false;
    for (const Json& product : products) {
      std::set<std::string> own;
      for (const Json& path : arr(field(product, "references")))
        if (isExample(path)) own.insert(path.get<std::string>());
      const bool shares = std::any_of(own.begin(), own.end(), [&](const std::string& p) { return family.contains(p); });
      if (!shares) continue;
      // The insert stands left of the || on purpose: with the operands swapped, the first success
      // would short-circuit the rest and leave the product's later pictures out of the family.
      for (const std::string& path : own) grew = family.insert(path).second || grew;
    }
  }
  // Walks the fixed table rather than the set, so the result keeps the table's order and not
  // alphabetical order. It holds at least one picture, since a non-empty family consists of table
  // entries and an empty one lets the whole table through; pickExample and createProject divide by
  // its size.
  std::vector<std::string> out;
  for (const char* image : kShowcaseExampleImages)
    if (family.empty() || family.contains(image)) out.push_back(image);
  return out;
}

// The project's own references win, and those of its product stand in when the project has none.
// The result can refer into the project, so use it before changing that record.
const Json& projectReferences(const Json& project) {
  const Json& own = field(project, "references");
  return arr(own).empty() ? field(field(project, "product"), "references") : own;
}

// The example for the photo at `position`, by position among the product's examples: first those
// the slideshow does not show yet, else any but `replaced` (the photo made again), else any.
std::string pickExample(const std::vector<std::string>& examples, std::size_t position,
                        const std::set<std::string>& shown, const std::string& replaced = {}) {
  // Sorts the examples into two lists, both without the replaced photo. Take examples A, B, C, D
  // with A and B shown, and position 3: unshown is C, D, and 3 % 2 = 1 picks D. When everything is
  // shown already, the choice falls to the other list.
  std::vector<std::string> unshown, other;
  for (const std::string& path : examples) {
    if (path == replaced) continue;
    other.push_back(path);
    if (!shown.contains(path)) unshown.push_back(path);
  }
  // If the replaced photo is the product's sole example, both lists are empty and the full list is
  // used, so the same picture comes back. The examples must not be empty, because the next line
  // takes a remainder by the size.
  const std::vector<std::string>& from = !unshown.empty() ? unshown : !other.empty() ? other : examples;
  return from[position % from.size()];
}

// Returns 0 to 15, or -1 for a character that is no hex digit, which percentDecoded takes as a
// broken escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs on single segments after the path has been split, so an escaped slash (%2F) inside an id
// stays part of that id and does not start a new segment. A plus sign is left as it is.
std::string percentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: for a text ending in "%4" the bound fails, both values
    // become -1 and the call throws instead of reading past the end.
    const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) throw FormatException("The address holds a broken percent escape.");
    // For "%41" the digits are 4 and 1, and 4 * 16 + 1 = 65 is the letter A. The index then skips
    // the two digits, and the loop's own step moves past the percent sign.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// A leading slash yields an empty first segment, so "/projects/p1" becomes "", "projects", "p1".
// That is why the routes look for "projects" at index 1 and the id at index 2, and why their
// expected sizes are one higher than the visible parts. A trailing slash adds an empty last
// segment, and an empty path still gives one segment.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

// The first pair with that name wins. A missing query and a missing key look the same to the
// caller, but a key with an empty value returns that empty string, so a value_or fallback is not
// used for it.
std::optional<std::string> queryValue(const std::optional<ShowcaseQuery>& query, std::string_view key) {
  if (!query) return std::nullopt;
  for (const auto& [name, value] : *query)
    if (name == key) return value;
  return std::nullopt;
}

// A list value that the route must read; anything else fails the call.
const Json& requireList(const Json& value, const char* what) {
  // Hands back the very reference it was given, so the check can be wrapped around an expression;
  // the value must outlive the use of the result.
  if (!value.is_array()) throw FormatException(std::string("The ") + what + " value is not a list.");
  return value;
}

// The working copy that routes edit and then put back under "slides". It throws FormatException if
// the project has no slide list, so after a successful call the "slides" key is known to exist.
Json copySlides(const Json& project) { return cloneKorvelValue(requireList(field(project, "slides"), "slides")); }

// The slides in the order of the given ids; an order that does not name every slide once keeps them.
Json orderedSlides(const Json& project, const Json& order) {
  const Json slides = copySlides(project);
  // Compares the counts first, so an order that is too short or too long fails before the matching
  // starts.
  if (order.size() != slides.size()) throw ApiException("The photo order does not match this slideshow.");
  Json out = Json::array();
  std::set<std::string> placed;
  // The outer loop follows the requested order, and the insert into placed succeeds once per id,
  // so a repeated id adds nothing. For slides a, b, c and the order c, a, a the counts agree, but
  // just c and a are placed; 2 differs from 3 and the call throws below. An unknown id comes up
  // short in the same way.
  for (const Json& id : order)
    for (const Json& slide : slides)
      if (textForm(field(slide, "id")) == textForm(id) && placed.insert(textForm(id)).second) out.push_back(slide);
  if (out.size() != slides.size()) throw ApiException("The photo order does not match this slideshow.");
  return out;
}

// History entry `index` becomes the photo again; the replaced photo takes its place in the history.
void restoreSlide(Json& project, const std::string& slideId, const Json& index) {
  // Works on a copy that replaces the project's slides after the swap is complete, so a refused
  // index leaves the project's slides untouched.
  Json slides = copySlides(project);
  for (Json& slide : slides) {
    if (textForm(field(slide, "id")) != slideId) continue;
    Json& history = slide["history"];
    // The type is tested before the number is read, and the negative case before the cast to an
    // unsigned size, where -1 would turn into a huge value.
    if (!history.is_array() || !index.is_number_integer() || index.get<std::int64_t>() < 0 ||
        std::size_t(index.get<std::int64_t>()) >= history.size())
      throw ApiException("That saved version is no longer available.");
    Json& entry = history[std::size_t(index.get<std::int64_t>())];
    // An entry may be an object holding an asset or the bare asset itself. The value is copied
    // because the next steps overwrite the entry it came from.
    const Json earlier = entry.is_object() ? field(entry, "asset") : entry;
    if (!earlier.is_string()) throw ApiException("That saved version is no longer available.");
    // A swap, not a removal: with history [A, B] and photo C, index 0 leaves history [C, B] and
    // photo A. The history keeps its length, and restoring the same index again undoes the change.
    entry = field(slide, "asset");
    slide["asset"] = earlier;
    slide["status"] = "complete";
    // The approval was given to the photo that just left, so the restored one has to be approved
    // anew.
    slide["approved"] = false;
    project["slides"] = std::move(slides);
    return;
  }
  throw ApiException("That photo is no longer in this slideshow.");
}

// The shape of a photo that waits: its null asset is what the generate route looks for when it
// fills slides. freshCopy replaces the title and prompt given here.
Json queuedSlide(const std::string& id, int number) {
  return Json{{"id", id},
              {"title", "Extra photo " + std::to_string(number)},
              {"prompt", "Editorial product framing"},
              {"status", "queued"},
              {"asset", nullptr},
              {"approved", false},
              {"overlay", nullptr}};
}

// `count` queued photos and the finished plan that names them, once per request id.
void addPhotos(Json& project, const Json& body) {
  const std::string requestId = text(body, "request_id");
  if (requestId.empty()) throw ApiException("The request needs a request id.");
  Json& batches = project["additional_batches"];
  if (!batches.is_object()) batches = Json::object();
  // A request id seen before adds no photos, so a repeated call does not grow the slideshow twice.
  if (batches.contains(requestId)) return;
  // Keeps one request between 1 and 7 photos: a count of 0 adds one and a count of 12 adds seven.
  const std::int64_t count = std::clamp<std::int64_t>(integer(body, "count"), 1, 7);
  Json slides = copySlides(project);
  Json ids = Json::array();
  for (std::int64_t i = 0; i < count; ++i) {
    // The number comes from the growing list, not from i. Project p with 5 slides and a count of 2
    // gets p-extra-6 and then p-extra-7, because the first push has already raised the size to 6.
    const std::string id = textForm(field(project, "id")) + "-extra-" + std::to_string(slides.size() + 1);
    slides.push_back(queuedSlide(id, int(slides.size() + 1)));
    ids.push_back(id);
  }
  // copySlides has proved that this key exists, so the assignment adds no key to the project and
  // the batches reference taken above still points at the right value.
  project["slides"] = std::move(slides);
  batches[requestId] = Json{{"status", "complete"}, {"error", nullptr}, {"slide_ids", std::move(ids)}};
}

// A new project with the same product and shot directions, every photo waiting to generate.
Json freshCopy(const Json& project, const Json& body) {
  const std::string requestId = text(body, "request_id");
  if (requestId.empty()) throw ApiException("The request needs a request id.");
  Json copy = cloneKorvelValue(project);
  // Built from the source id and the request id alone, for example p1-copy-r7, so the same request
  // leads to the same id. The regenerate-copy route relies on this to find a copy it has already
  // made.
  const std::string id = textForm(field(project, "id")) + "-copy-" + requestId;
  copy["id"] = id;
  copy["name"] = text(project, "name") + " (copy)";
  copy["created"] = copy["updated"] = nowSeconds();
  copy["revision"] = 1;
  // Review results, extra-photo plans and the archived mark describe the source project. Left in,
  // they would make the copy look approved or hide it among the archived ones.
  copy.erase("batch_review");
  copy.erase("additional_batches");
  copy.erase("archived");
  Json slides = Json::array();
  int n = 0;
  for (const Json& slide : copySlides(project)) {
    ++n;  // apart from the call: its two arguments may be read in either order
    // Slides are rebuilt from the queued shape, so photos, approvals, callouts and history stay
    // behind; only title and prompt carry over. The ids start with the copy's own id, such as
    // p1-copy-r7-slide-1, and do not clash with the source's slides.
    Json fresh = queuedSlide(id + "-slide-" + std::to_string(n), n);
    fresh["title"] = field(slide, "title");
    fresh["prompt"] = field(slide, "prompt");
    slides.push_back(std::move(fresh));
  }
  copy["slides"] = std::move(slides);
  return copy;
}

// ---- the sample library ----

struct Shot {
  const char* title;
  const char* role;
  const char* image;  // relative to "assets/"
  // Counts only for a slide that has its photo; makeSlides writes false for one that is still
  // running.
  bool approved;
  // Asks for the two seeded callouts, again only where the photo exists, because an overlay names
  // the picture it was made for.
  bool callouts;
};

// Adjusts a whole set of seeded slides; with the defaults each slide is finished and its callouts
// are saved.
struct SlideOptions {
  // How many slides, from the first, have a photo; the rest are still running. The default lies
  // far above the three to five shots of the samples, so it means all of them.
  int completeCount = 99;
  // Puts the callouts under "overlay_draft" and leaves "overlay" null, as for a project whose
  // callouts still wait for review.
  bool overlayDraft = false;
  bool reviewThirdSlide = false;
};

// Shared by the flagged slide and the camera project's failed quality review, so both show the
// same wording.
constexpr const char* kReviewReason = "One secondary label pointer needs confirmation.";

// Builds the two callouts for slide i of n, the first with an arrow and the second without. Even
// and odd slides differ a little in height and tilt: slide 0 gets 0.24 and -3 degrees of rotation
// value, slide 1 gets 0.27 and 2.5. The result is the same at each start, since nothing here is
// random.
Json seededLayers(const std::string& prefix, int i, int n) {
  static const char* firstTexts[] = {"25g clean protein\nper scoop", "Smooth mixability\nin cold water",
                                     "Transparent daily\nnutrition facts", "Zero chalky\naftertaste",
                                     "Grab yours on\nTikTok Shop"};
  const std::string secondText = i == 0 ? "Zero clumps" : i == 4 ? "Tap cart below" : "Daily staple";
  // The closing slide gets its own arrow placement. Whether a slide is the last depends on n, so
  // the same index can be drawn differently in a longer set.
  const bool last = i == n - 1;
  Json arrow = last ? Json{{"sx", 0.26}, {"sy", 0.68}, {"cx", 0.21}, {"cy", 0.75}, {"ex", 0.24}, {"ey", 0.82}}
                    : Json{{"sx", 0.52}, {"sy", 0.34}, {"cx", 0.44}, {"cy", 0.41}, {"ex", 0.52}, {"ey", 0.48}};
  // Ids count slides from 1, so slide 0 with prefix p carries p-callout-1-a and p-callout-1-b. The
  // text lookup below is capped at index 4, and a sixth slide would repeat the fifth text.
  const std::string number = std::to_string(i + 1);
  Json first = {{"callout_id", prefix + "-callout-" + number + "-a"},
                {"text", firstTexts[std::min(i, 4)]},
                {"x", 0.5},
                {"y", i % 2 == 0 ? 0.24 : 0.27},
                {"width", 0.64},
                {"size", 0.062},
                {"rotation", i % 2 == 0 ? -3.0 : 2.5},
                {"arrowWidth", 0.013},
                {"arrow", arrow}};
  Json second = {{"callout_id", prefix + "-callout-" + number + "-b"},
                 {"text", secondText},
                 {"x", 0.32},
                 {"y", 0.74},
                 {"width", 0.52},
                 {"size", 0.056},
                 {"rotation", 3.5},
                 {"arrowWidth", 0.013},
                 {"arrow", nullptr}};
  return Json::array({first, second});
}

Json makeSlides(const std::string& prefix, const std::vector<Shot>& shots, SlideOptions options = {}) {
  Json slides = Json::array();
  const int n = static_cast<int>(shots.size());
  for (int i = 0; i < n; ++i) {
    const Shot& shot = shots[i];
    // With a completeCount of 3 and four shots, indexes 0 to 2 are complete and index 3 is running
    // with a null asset. Status, asset, approval and callouts all follow from this one flag, which
    // keeps them consistent.
    const bool complete = i < options.completeCount;
    const bool hasLayers = shot.callouts && complete;
    Json layers = hasLayers ? seededLayers(prefix, i, n) : Json::array();
    Json asset = complete ? Json(std::string("assets/") + shot.image) : Json(nullptr);
    Json slide = {{"id", prefix + "-slide-" + std::to_string(i + 1)},
                  {"title", shot.title},
                  {"role", shot.role},
                  {"prompt", std::string(shot.role) + " · " + shot.title + " in warm natural studio light"},
                  {"status", complete ? "complete" : "running"},
                  {"asset", asset}};
    if (complete) slide["grid_version"] = 1;
    slide["approved"] = complete ? shot.approved : false;
    // `version` and `request_id` (and a draft's `base_revision`) make the records pass the readers
    // that the screens use; without them the seeded callouts would be dropped as malformed.
    slide["overlay"] = hasLayers && !options.overlayDraft
                           ? Json{{"source_asset", asset}, {"revision", 1}, {"layers", layers}, {"version", 1},
                                  {"request_id", prefix + "-seed"}}
                           : Json(nullptr);
    if (options.overlayDraft && hasLayers)
      slide["overlay_draft"] = Json{{"layers", layers}, {"source_asset", asset}, {"revision", 1}, {"version", 1},
                                    {"base_revision", 0}, {"request_id", prefix + "-seed"}};
    // Flags index 2, the third slide; a shorter set simply gets no flag.
    if (options.reviewThirdSlide && i == 2) slide["overlay_review_reason"] = kReviewReason;
    slides.push_back(std::move(slide));
  }
  return slides;
}

struct Variant {
  const char* id;
  const char* name;
  int image;
};

// Builds a product record whose pictures are given as 1-based example numbers. The images list
// must not be empty, because its first entry becomes the thumbnail and the main image. The same
// list is stored as references, which examplesLike later uses to tell which products belong
// together.
Json makeProduct(const char* slug, const char* title, const char* seller, const char* price, double rating,
                 const char* sold, std::vector<int> images, std::vector<Variant> variants) {
  Json references = Json::array();
  for (int image : images) references.push_back(example(image));
  Json variantList = Json::array();
  for (const Variant& v : variants)
    variantList.push_back({{"id", v.id}, {"name", v.name}, {"title", v.name}, {"image", example(v.image)}});
  return Json{{"id", std::string("prod-") + slug},
              {"title", title},
              {"seller", seller},
              {"price", price},
              {"url", std::string("https://shop.korvel.app/demo/") + slug},
              {"rating", rating},
              {"sold", sold},
              {"thumbnail", example(images.front())},
              {"image", example(images.front())},
              {"references", references},
              {"images", references},
              {"variants", variantList}};
}

// Takes the first option as the one a seeded project shows. at(0) throws on an empty list, so a
// product used for a seeded project needs at least one variant.
Json firstVariant(const Json& product) {
  const Json& variant = arr(field(product, "variants")).at(0);
  return Json{{"id", variant["id"]}, {"name", variant["name"]}, {"image", variant["image"]}};
}

// The product is stored inside the project as a copy, so a project stays whole without looking
// anything up in products_. The ages are given in seconds before now.
Json makeProject(const std::string& id, const std::string& name, const Json& product, const char* scene,
                 double now, double updatedAgo, double createdAgo, int revision, const char* location,
                 Json slides) {
  // Turns an age into a timestamp rounded to milliseconds: with now at 2000.5 and an age of 240
  // the result is 1760.5.
  auto at = [&](double ago) { return std::round((now - ago) * 1000.0) / 1000.0; };
  return Json{{"id", id},
              {"name", name},
              {"scene", scene},
              {"variant", firstVariant(product)},
              {"product", product},
              {"references", product["references"]},
              {"updated", at(updatedAgo)},
              {"created", at(createdAgo)},
              {"revision", revision},
              {"demo", true},
              {"storage_location", location},
              {"slides", std::move(slides)}};
}

// In seconds, the unit of nowSeconds, so 18 * kMinute is an age of 1080.
constexpr double kMinute = 60;
constexpr double kHour = 3600;

}  // namespace

// One object for the whole process, built at the first call. Callers share its library, so a
// change made through one is seen by the others until the process ends.
KorvelShowcaseBackend& KorvelShowcaseBackend::instance() {
  static KorvelShowcaseBackend backend;
  return backend;
}

// Fills the library once; later calls return at once and keep the changes made since. Public ways
// in call it themselves, but findProject does not, so code that uses findProject must have come
// through a method that does.
void KorvelShowcaseBackend::ensureSeeded() {
  if (seeded_) return;
  seeded_ = true;
  // Read once, so the ages of the sample projects are measured from the same instant and keep
  // their order.
  const double now = nowSeconds();
  captionSettings_ = {{"custom_tags", Json::array({"#tiktokshopfinds", "#dailyessentials"})}, {"tag_bank", Json::array()}};

  // The order matters: the first product is the fallback when a link or product id is unknown. The
  // hydration bundle shares pictures 2, 3 and 4 with the drink, which makes the two one family for
  // examplesLike, while the camera and the tote stand alone.
  products_ = {
      makeProduct("berry-protein-mix", "Peakform Protein Drink Mix", "Peakform Nutrition", "$34.99", 4.8,
                  "12.4K sold", {1, 2, 3, 4}, {{"var-berry", "Berry Burst", 1}, {"var-citrus", "Citrus Splash", 2}}),
      makeProduct("pocket-vlog-camera", "Pocket Vlog Camera 4K", "Lumen Gear", "$129.00", 4.7, "3.2K sold", {5, 6},
                  {{"var-graphite", "Graphite", 5}}),
      makeProduct("everyday-canvas-tote", "Everyday Canvas Tote", "Harbor & Loom", "$28.50", 4.9, "8.7K sold", {7},
                  {{"var-natural", "Natural", 7}, {"var-olive", "Olive", 7}}),
      makeProduct("morning-hydration-bundle", "Morning Hydration Bundle", "Clearwell", "$42.00", 4.8, "5.1K sold",
                  {4, 3, 2}, {{"var-mixed", "Mixed Pack", 4}}),
  };

  // The finished sample, with approved photos, saved callouts, a caption and an export. It stands
  // first in the list, and sampleExports describes whichever project is first.
  const std::string proteinPrefix = "showcase-berry-protein-mix";
  Json protein = makeProject(
      proteinPrefix, "Berry Protein Mix", products_[0], "Kitchen / food", now, 18 * kMinute, 4 * kHour, 4,
      "Device & Korvel Cloud",
      makeSlides(proteinPrefix, {{"Hero bundle", "Opening hero product bundle", "overlay_examples/bundle-intro.jpg",
                                  true, true},
                                 {"Shaker in hand", "In-hand everyday scale shot", "overlay_examples/held-drink.jpg",
                                  true, true},
                                 {"Nutrition label", "Close-up label detail", "overlay_examples/label-nutrition.jpg",
                                  true, true},
                                 {"Cold pour", "Active real-world use case", "overlay_examples/pour-drink.jpg", true,
                                  true},
                                 {"Grab and go", "Closing call to action frame", "overlay_examples/bundle-intro.jpg",
                                  true, true}}));
  protein["has_export"] = true;
  protein["exported"] = true;
  protein["caption"] = {
      {"title", "Is this the smoothest protein shake you will try this year?"},
      {"description",
       "Twenty-five grams of clean protein that mixes smooth in cold water. No chalky aftertaste, just berry "
       "flavour after every workout.\n\n#proteinshake #tiktokshopfinds #gymtok #dailyessentials"},
      {"hashtags", Json::array({"#proteinshake", "#tiktokshopfinds", "#gymtok"})}};
  protein["caption_status"] = "complete";

  const std::string cameraPrefix = "showcase-pocket-vlog-camera";
  // A batch project one step further on: its photos are approved, but its callouts are drafts and
  // the third slide is flagged. The review, quality and job fields set below tell the same story
  // and should change together with these options.
  Json camera = makeProject(
      cameraPrefix, "Pocket Vlog Camera", products_[1], "Desk / tech", now, 42 * kMinute, 6 * kHour, 2,
      "Korvel Cloud",
      makeSlides(cameraPrefix,
                 {{"Pocket camera", "Opening hero product shot", "overlay_examples/compact-camera.jpg", true, true},
                  {"Flip screen", "Feature close-up detail", "overlay_examples/feature-camera.jpg", true, true},
                  {"Carry kit", "Everyday carry lifestyle scene", "overlay_examples/compact-camera.jpg", true, true},
                  {"Desk setup", "Closing desk setup frame", "overlay_examples/feature-camera.jpg", true, true}},
                 {.overlayDraft = true, .reviewThirdSlide = true}));
  camera["batch_id"] = "batch-showcase-1";
  camera["batch_mode"] = true;
  camera["batch_review"] = "overlays";
  camera["caption"] = {{"title", "Could this tiny camera replace your phone for vlogs?"},
                       {"description",
                        "Crisp 4K video from a camera that fits in your palm. The flip screen keeps every shot "
                        "framed while you talk.\n\n#vlogcamera #techfinds #tiktokshopfinds #creatorsetup"}};
  camera["quality_review"] = {{"status", "failed"}, {"error", kReviewReason}};
  camera["cloud_job"] = {
      {"kind", "overlays"}, {"state", "attention"}, {"detail", "1 callout arrow ready for quick placement review"}};

  // Shares its batch id with the camera but still waits at the photo step. All four photos are
  // complete and none is approved, so the batch-review route can accept it; that route then
  // replaces the "images" text with the photo stamp.
  Json tote = makeProject(
      "showcase-tote", "Canvas Tote", products_[2], "Cozy home", now, 4 * kMinute, 12 * kMinute, 1, "Korvel Cloud",
      makeSlides("showcase-tote",
                 {{"Stitched handles", "Texture and stitching detail", "overlay_examples/detail-tote.jpg", false,
                   false},
                  {"Desk pairing", "Everyday desk companion scene", "overlay_examples/detail-tote.jpg", false,
                   false},
                  {"Packed essentials", "Packed for the day ahead", "overlay_examples/detail-tote.jpg", false,
                   false},
                  {"Tote on hook", "Closing cozy home frame", "overlay_examples/detail-tote.jpg", false, false}},
                 {.completeCount = 4}));
  tote["batch_id"] = "batch-showcase-1";
  tote["batch_mode"] = true;
  tote["batch_review"] = "images";

  // Shows work in progress: three photos are done and the fourth is running without an asset. The
  // slide ids start with "showcase-hydration", not with the project id, so do not derive one from
  // the other.
  Json hydration = makeProject(
      "showcase-morning-hydration", "Morning Hydration", products_[3], "Gym / fitness", now, 2 * kMinute,
      9 * kMinute, 1, "Device",
      makeSlides("showcase-hydration",
                 {{"Cold pour", "Active morning use case", "overlay_examples/pour-drink.jpg", false, false},
                  {"Label close-up", "Close-up label detail", "overlay_examples/label-nutrition.jpg", false, false},
                  {"Bottle in hand", "In-hand gym bag scale", "overlay_examples/held-drink.jpg", false, false},
                  {"Full bundle", "Closing hero bundle frame", "overlay_examples/bundle-intro.jpg", false, false}},
                 {.completeCount = 3}));

  Json draft = makeProject(
      "showcase-draft-drink", "Hydration Draft (archived)", products_[3], "Gym / fitness", now, 27 * kHour,
      48 * kHour, 1, "Device only",
      makeSlides("showcase-draft",
                 {{"Cold pour", "Active morning use case", "overlay_examples/pour-drink.jpg", false, false},
                  {"Label close-up", "Close-up label detail", "overlay_examples/label-nutrition.jpg", false, false},
                  {"Bottle in hand", "In-hand gym bag scale", "overlay_examples/held-drink.jpg", false, false}}));
  // This mark alone moves the project from the active list to the archived one; findProject still
  // finds it by id.
  draft["archived"] = true;

  // This is the order in which the project list is answered. Projects made later are put in front
  // of these.
  projects_ = {std::move(protein), std::move(camera), std::move(tote), std::move(hydration), std::move(draft)};
}

// The pointers lead into projects_ and stay good until a record is inserted, so read them at once
// and do not keep them across createProject or a regenerate-copy call.
std::vector<Json*> KorvelShowcaseBackend::activeProjects() {
  ensureSeeded();
  std::vector<Json*> list;
  for (Json& project : projects_)
    if (!truth(project, "archived")) list.push_back(&project);
  return list;
}

std::vector<Json*> KorvelShowcaseBackend::archivedProjects() {
  ensureSeeded();
  std::vector<Json*> list;
  for (Json& project : projects_)
    if (truth(project, "archived")) list.push_back(&project);
  return list;
}

// Looks through active and archived projects alike and returns null when the id is unknown. The
// pointer may be used to change the record, but an insert into projects_ invalidates it.
Json* KorvelShowcaseBackend::findProject(const std::string& id) {
  for (Json& project : projects_)
    if (project.is_object() && project.contains("id") && project["id"] == id) return &project;
  return nullptr;
}

// The arguments are taken by value so that they live in the coroutine's own frame instead of
// referring to temporaries of the caller. The routing itself waits for nothing.
Task<Json> KorvelShowcaseBackend::request(std::string method, std::string path, Json body,
                                          std::optional<ShowcaseQuery> query) {
  Json reply = route(method, path, body, query);
  co_return reply;
}

// The first matching branch answers, so exact paths and the single-project read must stay above
// the general hand-over to projectRoute. A path that matches nothing falls through to the refusal
// at the end.
Json KorvelShowcaseBackend::route(const std::string& method, const std::string& rawPath, const Json& body,
                                  const std::optional<ShowcaseQuery>& query) {
  ensureSeeded();
  // Without a question mark find returns npos and substr keeps the whole path. Parameters written
  // into the path are cut off here and not read; values come from the query argument alone.
  const std::string path = rawPath.substr(0, rawPath.find('?'));
  const std::vector<std::string> segments = splitPath(path);

  if (method == "GET" && path == "/health") return Json{{"ok", true}, {"mode", "showcase"}, {"version", "2.0.0"}};
  if (method == "GET" && path == "/config")
    return Json{{"ok", true},
                {"server_id", "showcase-korvel-2"},
                {"capabilities", Json::array({"images", "overlays", "captions", "batch"})},
                {"providers", {{"gemini", true}, {"scrapecreators", true}}},
                {"image_providers", Json::array({"gemini"})}};
  if (method == "GET" && path == "/projects") {
    // Only "1" and "true" ask for the archived projects; another value, or none, lists the active
    // ones.
    const std::string archived = queryValue(query, "archived").value_or("");
    const auto list = archived == "1" || archived == "true" ? archivedProjects() : activeProjects();
    Json reply = Json::array();
    for (const Json* project : list) reply.push_back(cloneKorvelValue(*project));
    return reply;
  }
  if (method == "GET" && segments.size() == 3 && segments[1] == "projects") {
    const Json* project = findProject(percentDecoded(segments[2]));
    if (!project) throw ApiException(kNotFound, {.statusCode = 404, .transportFailure = std::nullopt});
    return cloneKorvelValue(*project);
  }
  if (method == "GET" && (path == "/products/search" || path == "/products/store")) {
    // "q" is read only when "query" is absent, not when it is empty. This local name hides the
    // helper function text, which is why the calls below spell out korvel::text.
    const std::string text =
        lower(trimmed(queryValue(query, "query").value_or(queryValue(query, "q").value_or(""))));
    Json found = Json::array();
    if (!text.empty())
      for (const Json& product : products_)
        if (lower(korvel::text(product, "title")).find(text) != std::string::npos ||
            lower(korvel::text(product, "seller")).find(text) != std::string::npos)
          found.push_back(cloneKorvelValue(product));
    // The demo has no shops and four products: when the words find none of them, or a shop is
    // looked up, the reply says that the samples stand in for real results.
    std::string notice;
    // In a search, "camera" matches one sample and gets no notice, a word that matches nothing
    // gets the four samples with a notice, and an empty search gets the four without one. A shop
    // lookup carries its notice in each case, even when the words did match a product.
    if (path == "/products/store")
      notice = "The offline demo looks up no shops. These are its four sample products.";
    else if (found.empty() && !text.empty())
      notice = "No sample product matches \u201c" + trimmed(queryValue(query, "query").value_or(queryValue(query, "q").value_or(""))) +
               "\u201d. The offline demo has four sample products; all of them are shown.";
    if (found.empty())
      for (const Json& product : products_) found.push_back(cloneKorvelValue(product));
    Json reply = {{"products", found}, {"has_more", false}, {"cursor", ""}};
    if (!notice.empty()) reply["notice"] = notice;
    return reply;
  }
  if (method == "GET" && path == "/products/detail") {
    // Lowered and trimmed like a search, so letter case and stray spaces in a pasted link do not
    // matter; otherwise the whole link must be equal.
    const std::string url = lower(trimmed(queryValue(query, "url").value_or("")));
    for (const Json& product : products_)
      if (lower(korvel::text(product, "url")) == url) return cloneKorvelValue(product);
    // The first sample stands in for a link the demo does not know, and the reply says so.
    Json product = cloneKorvelValue(products_.front());
    product["notice"] = "The offline demo has no product at that link, so it opened its first sample product.";
    return product;
  }
  if (method == "GET" && path == "/products/demo") return cloneKorvelValue(products_.front());
  if (method == "POST" && path == "/scenarios") {
    static const char* phrases[] = {"Opening hero bundle in warm natural light",
                                    "In-hand scale and everyday ergonomics",
                                    "Close-up label, texture, or primary feature",
                                    "Active lifestyle or real-world use case",
                                    "Organized storage & lower-left CTA frame",
                                    "Alternative tabletop angle with soft shadows",
                                    "Clean side-profile comparison shot"};
    const Json& count = field(body, "count");
    // Null means the default of five shots. A text such as "4" or a fraction is an error and is
    // not converted.
    if (!count.is_null() && !count.is_number_integer())
      throw FormatException("The shot count is not a whole number.");
    // Keeps the number between 3 and 7, so a request for 1 gives three shots and one for 12 gives
    // seven, as many as there are phrases.
    const std::int64_t n = std::clamp<std::int64_t>(count.is_null() ? 5 : count.get<std::int64_t>(), 3, 7);
    const Json& product = field(body, "product");
    const std::string title =
        product.is_object() && field(product, "title").is_string() ? text(product, "title") : "Featured Product";
    Json shots = Json::array();
    for (int i = 0; i < n; ++i)
      shots.push_back(
          {{"title", "Slide " + std::to_string(i + 1)}, {"prompt", std::string(phrases[i % 7]) + " for " + title}});
    return Json{{"shots", shots}};
  }
  if (method == "POST" && path == "/projects") return createProject(body);
  // The demo plans no text, so no processor holds a task of it.
  if (method == "GET" && path == "/overlays/tasks") return Json{{"tasks", Json::array()}};
  // A project's network copy is the project itself: the demo syncs with no device.
  if (method == "GET" && segments.size() == 4 && segments[1] == "network" && segments[2] == "projects") {
    const Json* project = findProject(percentDecoded(segments[3]));
    if (!project) throw ApiException(kNotFound, {.statusCode = 404, .transportFailure = std::nullopt});
    return cloneKorvelValue(*project);
  }
  if (path == "/tiktok/profile") throw ApiException(kNoTikTok, {.statusCode = 501, .transportFailure = std::nullopt});
  // Takes the remaining calls below /projects/ for each method. The plain GET of a project was
  // answered above, and the network paths have another word at index 1.
  if (segments.size() >= 3 && segments[1] == "projects") return projectRoute(method, path, segments, body);
  if (method == "GET" && path == "/caption/settings")
    return Json{{"tone", "Natural & conversational"},
                {"hashtags", 4},
                {"custom_tags", cloneKorvelValue(captionSettings_["custom_tags"])},
                {"tag_bank", cloneKorvelValue(captionSettings_["tag_bank"])}};
  // The hashtag slots and presets keep what the sheet saves, for the life of the process.
  if (method == "PATCH" && path == "/caption/settings") {
    // Only these two lists are kept, and a value that is not a list is ignored while the other is
    // still saved. Tone and hashtag count are fixed in the GET reply.
    if (body.is_object())
      for (const char* key : {"custom_tags", "tag_bank"})
        if (body.contains(key) && body[key].is_array()) captionSettings_[key] = cloneKorvelValue(body[key]);
    return Json{{"custom_tags", cloneKorvelValue(captionSettings_["custom_tags"])},
                {"tag_bank", cloneKorvelValue(captionSettings_["tag_bank"])}};
  }
  throw cannotDo();
}

Json KorvelShowcaseBackend::createProject(const Json& rawBody) {
  // A body that is no object counts as an empty one, which leads to a default project: the first
  // sample product and five slides.
  const Json body = rawBody.is_object() ? cloneKorvelValue(rawBody) : Json::object();
  // A batch request names its project by its request id and makes it at most once.
  const Json& requestId = field(body, "request_id");
  // batch_mode must be the JSON value true, not a text or a number, and the request id a non-empty
  // string; otherwise the project gets an id made from the clock.
  const bool batch = field(body, "batch_mode") == Json(true) && requestId.is_string() &&
                     !requestId.get<std::string>().empty();
  if (batch)
    if (const Json* stored = findProject(requestId.get<std::string>())) return cloneKorvelValue(*stored);
  const double now = nowSeconds();
  const std::string id = batch ? requestId.get<std::string>() : "showcase-" + std::to_string(appClock().epochMillis());
  const Json& shotsValue = field(body, "shots");
  const Json shots = shotsValue.is_null() ? Json::array() : requireList(shotsValue, "shots");

  // An object is taken as it is, a non-empty string serves as both id and name, and anything else
  // leaves the variant null, so that variant_id can still decide below.
  Json variant = nullptr;
  const Json& variantValue = field(body, "variant");
  if (variantValue.is_object())
    variant = variantValue;
  else if (variantValue.is_string() && !variantValue.get<std::string>().empty())
    variant = Json{{"id", variantValue}, {"name", variantValue}};

  const Json& productValue = field(body, "product");
  // The wizard names its choice by id: without a product map the sample product of that id
  // (the first when none matches) and its variant of that id are the ones shown.
  Json product = productValue;
  if (productValue.is_null()) {
    // Starts from the first sample, so an unknown product id still leaves a complete product to
    // show.
    product = products_.front();
    const Json& wanted = field(body, "product_id");
    if (!wanted.is_null())
      for (const Json& sample : products_)
        if (textForm(field(sample, "id")) == textForm(wanted)) {
          product = sample;
          break;
        }
    const Json& variantId = field(body, "variant_id");
    // A variant sent in the body outranks variant_id, which is looked up only among the options of
    // the product just chosen.
    if (variant.is_null() && !variantId.is_null())
      for (const Json& option : arr(field(product, "variants")))
        if (textForm(field(option, "id")) == textForm(variantId)) {
          variant = Json{{"id", option["id"]}, {"name", field(option, "name")}, {"image", field(option, "image")}};
          break;
        }
  }
  const bool productMap = product.is_object();
  const std::string name = productMap && product.contains("title") && !product["title"].is_null()
                               ? (product["title"].is_string() ? product["title"].get<std::string>()
                                                               : product["title"].dump())
                               : "Demo Slideshow";
  const Json& scene = field(body, "scene");
  const Json references =
      productMap && product.contains("references") ? product["references"] : products_.front()["references"];

  const std::size_t count = shots.empty() ? 5 : shots.size();
  // The photos picture the product chosen, never another sample.
  std::vector<std::string> examples = examplesLike(products_, references);
  // The product's other options are not the one chosen: their own photos stay out when any is left.
  if (variant.is_object() && field(variant, "image").is_string()) {
    // Drops the pictures that belong to options not chosen. For the drink in Citrus Splash
    // (picture 2), Berry Burst owns picture 1, so 2, 3 and 4 remain. Both tote options share
    // picture 7, and the last test in the condition keeps a picture that the chosen option uses
    // too.
    std::vector<std::string> own;
    for (const std::string& path : examples) {
      bool other = false;
      for (const Json& option : arr(field(product, "variants")))
        other = other || (textForm(field(option, "id")) != textForm(field(variant, "id")) &&
                          field(option, "image").is_string() && text(option, "image") == path &&
                          text(option, "image") != text(variant, "image"));
      if (!other) own.push_back(path);
    }
    // If the filter removed everything, the unfiltered list stays in use, which keeps the
    // remainder by examples.size() below from dividing by zero.
    if (!own.empty()) examples = std::move(own);
  }
  Json slides = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    // A shot that is not an object still produces a slide, with a numbered title and a standard
    // prompt, so the slide count follows the list sent.
    const Json shot = i < shots.size() ? shots[i] : Json();
    const bool shotMap = shot.is_object();
    // Pictures repeat in turn: three examples over five slides give the first, second, third,
    // first, second. Each photo is complete at once, and the first two start out approved.
    slides.push_back({{"id", id + "-slide-" + std::to_string(i + 1)},
                      {"title", shotMap && shot.contains("title") ? shot["title"]
                                                                   : Json("Slide " + std::to_string(i + 1))},
                      {"prompt", shotMap && shot.contains("prompt") ? shot["prompt"]
                                                                     : Json("Editorial product framing")},
                      {"status", "complete"},
                      {"asset", examples[i % examples.size()]},
                      {"grid_version", 1},
                      {"approved", i < 2},
                      {"overlay", nullptr}});
  }
  Json project = {{"id", id},
                  {"name", name},
                  {"scene", scene.is_null() ? Json("Cozy home") : scene},
                  {"variant", variant},
                  {"product", product},
                  {"references", references},
                  {"updated", now},
                  {"created", now},
                  {"revision", 1},
                  {"demo", true},
                  {"storage_location", "Demo Showcase"},
                  {"caption",
                   {{"title", "Why this setup is worth adding to your daily routine?"},
                    {"description",
                     "Clean everyday design and thoughtful details. Tap below to explore options.\n\n"
                     "#tiktokshopfinds #dailyessentials"}}},
                  {"slides", slides}};
  if (batch) project["batch_mode"] = true;
  // The newest project goes first, which also makes it the one sampleExports describes. The insert
  // moves the stored records, so pointers from findProject are no longer usable after it.
  projects_.insert(projects_.begin(), project);
  return cloneKorvelValue(project);
}

Json KorvelShowcaseBackend::projectRoute(const std::string& method, const std::string& path,
                                         const std::vector<std::string>& segments, const Json& body) {
  Json* stored = findProject(percentDecoded(segments[2]));
  if (!stored) throw ApiException(kNotFound, {.statusCode = 404, .transportFailure = std::nullopt});
  // Changes go to a copy that replaces the stored record only once the whole route has succeeded.
  Json project = cloneKorvelValue(*stored);
  // Captures by reference, so it stores the project as it stands when called and replies with a
  // separate clone. It writes through stored, so nothing may be inserted into projects_ before it
  // runs.
  auto commit = [&] {
    *stored = project;
    return cloneKorvelValue(project);
  };

  if (method == "PATCH" && segments.size() == 3) {
    // Without an object there is nothing to change; the reply is the project as stored, and its
    // updated time stays the same.
    if (!body.is_object()) return cloneKorvelValue(project);
    if (body.contains("slides") && body["slides"].is_array()) project["slides"] = cloneKorvelValue(body["slides"]);
    if (body.contains("caption")) project["caption"] = cloneKorvelValue(body["caption"]);
    if (body.contains("name")) project["name"] = body["name"];
    if (body.contains("allow_hands") && body["allow_hands"].is_boolean()) project["allow_hands"] = body["allow_hands"];
    // Applied after the slides above, so an order sent together with new slides arranges the new
    // ones. If it does not match them, the exception leaves the stored record without the name or
    // caption sent in the same call.
    if (body.contains("order") && body["order"].is_array()) project["slides"] = orderedSlides(project, body["order"]);
    project["updated"] = nowSeconds();
    return commit();
  }
  // The post copy sheet's save: the edited title and description become the caption.
  if (method == "PATCH" && segments.size() == 4 && segments[3] == "caption") {
    if (!body.is_object()) return cloneKorvelValue(project);
    project["caption"] = {{"title", text(body, "title")}, {"description", text(body, "description")}};
    project["updated"] = nowSeconds();
    return commit();
  }
  if (method == "PATCH" && segments.size() == 5 && segments[3] == "slides") {
    const std::string slideId = percentDecoded(segments[4]);
    Json slides = copySlides(project);
    if (body.is_object())
      for (Json& slide : slides) {
        // An unknown slide id changes no slide and is not an error; the project is still stored
        // with a new updated time.
        if (!slide.is_object() || !slide.contains("id") || slide["id"] != slideId) continue;
        // Merges key by key, so what the request does not mention stays. The two names skipped
        // here steer the request and are no part of the slide.
        for (const auto& [key, value] : body.items())
          if (key != "_guard" && key != "request_id") slide[key] = cloneKorvelValue(value);
      }
    project["slides"] = std::move(slides);
    project["updated"] = nowSeconds();
    return commit();
  }
  if (method == "POST") {
    if (endsWith(path, "/batch-review")) {
      // Only the photos shown now can be approved: a stale or unfinished set is refused unchanged.
      if (!truth(project, "batch_mode") || !demoPhotosReady(project) ||
          orderedJsonText(field(body, "photos")) != orderedJsonText(demoPhotoStamp(project)))
        throw ApiException(
            "The photos changed or are still processing. Review the current photos before approving them.");
      Json slides = copySlides(project);
      for (Json& slide : slides)
        if (slide.is_object()) slide["approved"] = true;
      project["slides"] = std::move(slides);
      // The stamp ignores approval, so setting the flags above has not altered it: what is saved
      // equals the photos the caller sent and the check accepted.
      project["batch_review"] = demoPhotoStamp(project);
      return commit();
    }
    // A path for one photo, with six segments counting the empty first one. It must stay above the
    // test for paths ending in "/restore", which would otherwise take this call as a request to
    // unarchive the project.
    if (segments.size() == 6 && segments[3] == "slides" && segments[5] == "restore") {
      restoreSlide(project, percentDecoded(segments[4]), field(body, "history_index"));
      project["updated"] = nowSeconds();
      return commit();
    }
    if (segments.size() == 4 && segments[3] == "queue") {
      project["queue_paused"] = truth(body, "paused");
      return commit();
    }
    if (segments.size() == 4 && segments[3] == "additional-photos") {
      addPhotos(project, body);
      project["updated"] = nowSeconds();
      return commit();
    }
    if (segments.size() == 4 && segments[3] == "regenerate-copy") {
      // The copy is built first because its id is needed for the lookup. If a project with that id
      // exists, the new copy is thrown away and the stored one is returned.
      Json copy = freshCopy(project, body);
      if (Json* made = findProject(text(copy, "id"))) return cloneKorvelValue(*made);
      // Inserting moves the stored records: nothing of them is used after this.
      projects_.insert(projects_.begin(), copy);
      return cloneKorvelValue(copy);
    }
    if (endsWith(path, "/scenarios/plan")) {
      project["scenario_plan"] = {{"status", "complete"}};
      return commit();
    }
    if (endsWith(path, "/references/analyze")) {
      project["reference_analysis"] = {{"status", "complete"}};
      return commit();
    }
    // Before "/generate": the copy request ".../caption/generate" writes the demo copy.
    if (path.find("/caption") != std::string::npos) {
      // Writes fixed text at once, so the caller has nothing to wait for. The reply repeats the
      // title and description beside the caption object and also carries the stored project.
      const std::string title = "Wait until you see how clean this everyday setup looks?";
      const std::string description =
          "Crafted for quick daily routines with clean ergonomics. Linked below in TikTok Shop.\n\n"
          "#tiktokshop #creatorfinds";
      Json caption = {{"title", title}, {"description", description}};
      project["caption"] = caption;
      project["caption_status"] = "complete";
      Json copy = commit();
      return Json{{"caption", caption}, {"project", copy}, {"title", title}, {"description", description}};
    }
    if (endsWith(path, "/generate")) {
      // A request that names its slides (a photo's Regenerate or Generate) touches only those:
      // completing every slide would fill another waiting photo and move the review there.
      std::set<Json> named;
      // An empty set means the whole slideshow: waiting slides are filled and existing photos
      // stay. Naming a slide that has a photo is what causes it to be made again.
      if (body.is_object() && field(body, "slide_ids").is_array())
        for (const Json& id : body["slide_ids"]) named.insert(id);
      Json slides = copySlides(project);
      const std::vector<std::string> examples = examplesLike(products_, projectReferences(project));
      for (std::size_t i = 0; i < slides.size(); ++i) {
        Json& slide = slides[i];
        if (!slide.is_object()) continue;
        if (!named.empty() && !named.contains(field(slide, "id"))) continue;
        // Rebuilt for each slide because earlier rounds may have placed pictures. With examples A
        // to D and slides A, B, empty, empty, index 2 sees C and D unused and takes C, since 2 % 2
        // = 0; index 3 then finds only D left.
        std::set<std::string> shown;
        for (const Json& other : slides)
          if (&other != &slide && field(other, "asset").is_string()) shown.insert(text(other, "asset"));
        const Json asset = field(slide, "asset");  // a copy: adding keys below moves the slide's values
        if (asset.is_null()) {
          slide["asset"] = pickExample(examples, i, shown);
        } else if (!named.empty() && asset.is_string()) {
          // A named photo that has one is made again (Regenerate, a repair): another example of
          // the product when it has another, the earlier photo kept in the history to go back to.
          const std::string fresh = pickExample(examples, i, shown, asset.get<std::string>());
          // The history may be missing or null, in which case it starts as an empty list. New
          // entries go to the end, so the positions that the restore route takes as history_index
          // stay the same for older photos.
          Json& history = slide["history"];
          if (!history.is_array()) history = Json::array();
          history.push_back(asset);
          slide["asset"] = fresh;
          slide["approved"] = false;
        }
        slide["status"] = "complete";
        slide["grid_version"] = 1;
      }
      project["slides"] = std::move(slides);
      return commit();
    }
    if (endsWith(path, "/task-completion")) {
      // Unless the body says complete with the JSON value true, the call is acknowledged and
      // nothing is stored.
      if (!body.is_object() || field(body, "complete") != Json(true)) return Json{{"ok", true}};
      // Marked complete: "initial" and the sent work ids join the completed ones, sorted, once each.
      const Json& record = field(project, "task_completion");
      // Sets give the sorted order and drop repeats. With recorded work w1, w2 and a body naming
      // w2, the completed list becomes "initial", "w2", while work_ids stays w1, w2: sent ids join
      // the completed ones only.
      std::set<std::string> work, done{"initial"};
      for (const char* key : {"work_ids", "completed_work_ids"})
        for (const Json& id : arr(field(record, key)))
          if (id.is_string()) (std::string(key) == "work_ids" ? work : done).insert(id.get<std::string>());
      for (const Json& id : arr(field(body, "work_ids")))
        if (id.is_string()) done.insert(id.get<std::string>());
      project["task_completion"] = {{"work_ids", Json(std::vector<std::string>(work.begin(), work.end()))},
                                    {"completed_work_ids", Json(std::vector<std::string>(done.begin(), done.end()))}};
      return commit();
    }
    if (endsWith(path, "/archive") || endsWith(path, "/restore")) {
      // One branch serves both directions: the path ending decides whether the mark becomes true
      // or false. The stored project is not part of the reply, so the result of commit goes
      // unused.
      project["archived"] = endsWith(path, "/archive");
      commit();
      return Json{{"ok", true}};
    }
    if (endsWith(path, "/overlays/drafts")) {
      // A missing list counts as empty and changes no draft, but a value of another type fails the
      // call before a slide is touched.
      const Json drafts = body.is_object() && body.contains("drafts") ? requireList(body["drafts"], "drafts")
                                                                      : Json::array();
      Json slides = copySlides(project);
      for (const Json& draft : drafts) {
        if (!draft.is_object()) continue;
        for (Json& slide : slides) {
          if (!slide.is_object() || !slide.contains("id") || !draft.contains("slide_id") ||
              slide["id"] != draft["slide_id"])
            continue;
          const Json& previous = field(slide, "overlay_draft");
          // Each save raises the draft's revision by one: the first draft gets 1, and one that
          // follows revision 3 gets 4.
          const std::int64_t revision = previous.is_object() ? integer(previous, "revision") : 0;
          // The revision of the saved overlay becomes the draft's base_revision, with 0 when no
          // overlay has been saved, so a reader can tell which saved state the draft started from.
          const Json& saved = field(field(slide, "overlay"), "revision");
          // The write's request id stands for every entry that names none of its own.
          const Json& requestId =
              field(draft, "request_id").is_null() ? field(body, "request_id") : field(draft, "request_id");
          // In an assignment the right side is evaluated first, so the new draft is complete
          // before the key is looked up. That matters because adding the key can move the slide's
          // values, to which previous and saved may refer.
          slide["overlay_draft"] = {
              {"source_asset", draft.contains("source_asset") ? draft["source_asset"] : field(slide, "asset")},
              {"revision", revision + 1},
              {"layers", draft.contains("layers") ? cloneKorvelValue(draft["layers"]) : Json::array()},
              // What the draft readers need to take the draft as current for the slide.
              {"version", 1},
              {"base_revision", saved.is_number_integer() ? saved : Json(0)},
              {"request_id", requestId.is_string() ? requestId : Json("showcase-draft-" + std::to_string(revision + 1))}};
          // The job id is sent once for the whole request and is copied onto each draft that the
          // request writes.
          if (field(body, "layout_job").is_string()) slide["overlay_draft"]["layout_job"] = body["layout_job"];
        }
      }
      project["slides"] = std::move(slides);
      return commit();
    }
    // Other overlay calls get the project back unchanged. This must stay below the drafts route,
    // whose path contains the same text.
    if (path.find("/overlays") != std::string::npos) return cloneKorvelValue(project);
  }
  if (method == "GET" && segments.size() == 5 && segments[3] == "overlays" && segments[4] == "tasks")
    return Json{{"tasks", Json::array()}};
  throw cannotDo();
}

std::string KorvelShowcaseBackend::resolveAssetPath(const std::string& original) {
  // Brings the spellings of an example path to one form: "/assets/assets/overlay_examples/a.jpg"
  // loses its slash and then one "assets/" of seven characters, and "overlay_examples/a.jpg" gains
  // the missing one.
  std::string path = original;
  if (startsWith(path, "/")) path.erase(0, 1);
  while (startsWith(path, "assets/assets/")) path.erase(0, 7);
  if (startsWith(path, "overlay_examples/")) path = "assets/" + path;
  if (startsWith(path, kExamplePrefix)) {
    // Only a plain relative name inside the example folder is served as itself; "..", empty or
    // dot segments, backslashes and control bytes could reach files outside it.
    const std::string rest = path.substr(std::string_view(kExamplePrefix).size());
    // A name that fails these tests is not an error; it falls through to the hash below and gets
    // one of the bundled pictures, as unknown paths do.
    bool plain = !rest.empty();
    for (const std::string& segment : splitPath(rest))
      if (segment.empty() || segment == "." || segment == "..") plain = false;
    for (unsigned char c : rest)
      if (c < 0x20 || c == '\\' || c == ':') plain = false;
    if (plain) return path;
  }
  // Any stable hash serves: SHA-256 keeps the mapping the same across runs and platforms.
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(original), QCryptographicHash::Sha256);
  // Joins the first two digest bytes into a number from 0 to 65535. Bytes 1 and 2 give 1 * 256 + 2
  // = 258, and with seven examples 258 % 7 = 6 selects the last. The hash covers the path as it
  // was passed in, so the same text maps to the same picture.
  const unsigned value = (static_cast<unsigned char>(digest[0]) << 8) | static_cast<unsigned char>(digest[1]);
  return kShowcaseExampleImages[value % kShowcaseExampleCount];
}

Task<QByteArray> KorvelShowcaseBackend::assetBytes(std::string path) {
  ensureSeeded();
  const std::string resolved = resolveAssetPath(path);
  // The cache is keyed by the resolved path, so different spellings and unknown paths that land on
  // the same picture share one entry.
  if (auto cached = assetCache_.find(resolved); cached != assetCache_.end()) {
    const QByteArray hit = cached->second;  // co_return moves from an lvalue; never hand out the cache's own
    co_return hit;
  }
  // Cuts off "assets/", which assetPath does not expect; a resolved path therefore has to begin
  // with those seven characters.
  const QString file = assetPath(QString::fromStdString(resolved.substr(std::string_view("assets/").size())));
  // A link inside the folder must not lead out of it either.
  const QString folder = QFileInfo(assetPath("overlay_examples")).canonicalFilePath();
  // canonicalFilePath follows links and returns an empty string for a file that does not exist, so
  // the test below catches both a missing file and one outside the folder. The slash added to the
  // folder name keeps a neighbour whose name merely begins the same from passing.
  const QString target = QFileInfo(file).canonicalFilePath();
  if (folder.isEmpty() || target.isEmpty() || !target.startsWith(folder + "/"))
    throw ApiException("Demo asset not found: " + resolved + ".", {.statusCode = 404, .transportFailure = std::nullopt});
  QFile reader(target);
  if (!reader.open(QIODevice::ReadOnly))
    throw ApiException("Demo asset could not be read: " + resolved + ".", {.statusCode = 404, .transportFailure = std::nullopt});
  QByteArray bytes = reader.readAll();
  // Stored only after the file was opened and read, so a failed attempt is tried again at the next
  // call.
  assetCache_[resolved] = bytes;
  co_return bytes;
}

// Describes one past export, derived from the first project as it is now, so creating a project
// changes what is shown here.
Json KorvelShowcaseBackend::sampleExports() {
  ensureSeeded();
  const Json& first = projects_.front();
  Json files = Json::array();
  Json slideIds = Json::array();
  std::vector<std::string> texts;
  int number = 1;
  for (const Json& slide : arr(field(first, "slides"))) {
    // Stops after five slides, in line with the photo count of five written into the record.
    if (number > 5) break;
    char name[16];
    // Numbers from 1 with two digits, giving 01.png to 05.png, and steps the counter that the
    // limit above tests.
    std::snprintf(name, sizeof name, "%02d.png", number++);
    files.push_back(name);
    slideIds.push_back(field(slide, "id"));
    const Json& layers = arr(field(field(slide, "overlay"), "layers"));
    // Tested after the file and slide id were added, so a photo without saved callouts is still
    // listed and merely adds no text. Draft callouts are not looked at.
    if (layers.empty()) continue;
    QString caption = QString::fromStdString(text(layers.at(0), "text"));
    // Callout texts break over two lines; "25g clean protein" and "per scoop" become one sentence
    // here, closed with a full stop.
    caption.replace('\n', ' ');
    texts.push_back(caption.toStdString() + ".");
  }
  std::string joined;
  for (const std::string& t : texts) joined += (joined.empty() ? "" : " ") + t;

  const Json& caption = field(first, "caption");
  // The first sentence of the first paragraph, without the hashtags.
  std::string description = text(caption, "description");
  // Without a blank line find returns npos and the whole text is kept.
  description = description.substr(0, description.find("\n\n"));
  // Cuts behind the full stop, so the sentence keeps it: the seeded caption ends at "smooth in
  // cold water." A text with a single sentence has no stop followed by a space and stays whole.
  if (std::size_t stop = description.find(". "); stop != std::string::npos) description.resize(stop + 1);

  // The created time is in milliseconds here, unlike the seconds used in projects: 1,500,000 is 25
  // minutes before now. The byte size and photo count are fixed sample values and are not measured
  // from the files.
  Json record = {{"id", "export-20261209-1"},
                 {"project_id", field(first, "id")},
                 {"name", field(first, "name")},
                 {"destination", "Photos album"},
                 {"created", appClock().epochMillis() - 1'500'000},
                 {"bytes", 4'620'000},
                 {"files", files},
                 {"slide_ids", slideIds},
                 {"overlays", true},
                 {"title", text(caption, "title")},
                 {"description", description},
                 {"text", joined},
                 {"photo_count", 5}};
  return Json::array({record});
}

}  // namespace korvel
