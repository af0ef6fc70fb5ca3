// Creating cloud slideshows, queueing Text & Arrows plans with their analysis copies, and waiting
// for the account server's lookup jobs.

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/completer.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "cloud_workspace/cloud_korvel_transport.h"
#include "cloud_workspace/cloud_workspace_rules.h"
#include "overlay_tasks/overlay_settings.h"
#include "overlay_tasks/planning_feedback.h"
#include "runtime/work_budget.h"

#include <QCryptographicHash>

#include <deque>
#include <set>

namespace korvel {

using namespace cloud_texts;

namespace {

// The one turn of analysis encodings in the process: each waits for the one before it.
Completer<void>& analysisTurn() {
  // Starts out completed, so the first encoding in the process waits for nothing. Later values are
  // the unfinished turn of whichever encoding joined last.
  static Completer<void> turn = [] {
    Completer<void> done;
    done.complete();
    return done;
  }();
  return turn;
}

// Completes the encoding's turn on every way out, so a failed one never blocks the next.
struct TurnDone {
  // Shares its completion with the copy the next in line waits on, so completing it here releases
  // that waiter.
  Completer<void> turn;
  ~TurnDone() { turn.complete(); }
};

// Waits for `task`; its failure becomes `*failure` unless an earlier one is there.
Task<> settleInto(Task<> task, std::exception_ptr* failure) {
  // The failure is stored and not thrown on, so a caller settling several tasks in a row still
  // reaches the last one. The first failure stored is the one kept.
  try {
    co_await std::move(task);
  } catch (...) {
    if (!*failure) *failure = std::current_exception();
  }
}

// Null and whitespace-only text count as blank; a value of any other type, such as a number, does
// not.
bool isBlank(const Json& value) { return value.is_null() || (value.is_string() && trimText(value.get<std::string>()).empty()); }

// Only a whole number matches: with 1 wanted, 1 passes while 1.0, "1" and null do not.
bool numberIs(const Json& value, std::int64_t wanted) {
  return value.is_number() && !value.is_number_float() && value.get<std::int64_t>() == wanted;
}

// Strips from a project what planning itself may change, so that two readings can be compared as
// text. Two readings that differ only in `revision` and `updated` give the same result, while a
// changed title or asset still shows.
Json analysisInputs(const Json& project, const std::set<std::string>& selected) {
  Json copy = project;
  for (const char* key : {"revision", "updated", "cloud_job"}) copy.erase(key);
  if (copy.contains("slides") && copy["slides"].is_array()) {
    for (Json& slide : copy["slides"]) {
      // A slide outside the selection keeps all its fields, so even a new suggestion on it counts
      // as a difference.
      if (!slide.is_object() || !field(slide, "id").is_string() || !selected.contains(text(slide, "id"))) continue;
      slide.erase("feature_suggestions");
      const Json& draft = field(slide, "overlay_draft");
      // Only a draft tied to a request or a layout job is left out. A draft with neither stays in
      // the comparison, and a change to it counts as an edit.
      if (draft.is_object() && (!field(draft, "request_id").is_null() || !field(draft, "layout_job").is_null()))
        slide.erase("overlay_draft");
    }
  }
  return copy;
}

}  // namespace

// Turns bare asset ids in a task into the "assets/<id>" paths used on this side, both at the top
// level and inside `result`. Values that are not cloud ids stay as they are.
Json CloudKorvelTransport::overlayTask_(const Json& value) {
  Json task = map_(value);
  auto paths = [](Json& assets) {
    for (auto& [slide, asset] : assets.items())
      if (asset.is_string() && isCloudUuid(asset.get_ref<const std::string&>())) asset = "assets/" + asset.get<std::string>();
  };
  if (field(task, "source_assets").is_object()) paths(task["source_assets"]);
  if (field(task, "result").is_object() && field(task["result"], "source_assets").is_object())
    paths(task["result"]["source_assets"]);
  return task;
}

// The project id is derived from the request id, which is what makes a retry safe: the same
// request leads to the same project id, and the project is read before anything is posted. After
// that the product, variant, slides and references are gathered into one row and sent in a single
// POST.
Task<Json> CloudKorvelTransport::create_(Json request) {
  const Json& requestId = field(request, "request_id").is_null() ? field(request, "id") : field(request, "request_id");
  if (!requestId.is_string()) throw ApiException(kRequestIdMissing);
  const std::string rid = requestId.get<std::string>();
  const std::string pid = projectId_(rid);

  // A repeated request finds the project of the first one.
  try {
    auto reading = projectRaw_(pid);
    Json existing = co_await std::move(reading);
    co_return project_(existing);
  } catch (const ApiException& failure) {
    // Only "not found" means the project has yet to be created. Any other failure ends the call,
    // since going on could post a project whose existence is unknown.
    if (failure.statusCode() != 404) throw;
  }

  Json product;
  if (field(request, "product").is_object()) {
    product = remember_(request["product"]);
  } else {
    const Json& id = field(request, "product_id");
    auto reading = product_(id.is_null() ? std::string() : textForm(id));
    product = co_await std::move(reading);
  }
  // A demo product takes a path of its own: only the two ids are posted, and the request's
  // variant, slides and scene play no part.
  if (fieldIsTrue(product, "demo")) {
    auto posting = wire_("POST", "/projects/sample", Json{{"id", pid}, {"origin_request_id", rid}});
    Json reply = co_await std::move(posting);
    co_return project_(reply);
  }
  const Json variant = field(request, "variant").is_object() ? request["variant"] : variant_(product, field(request, "variant_id"));

  // Of the three possible lists, `photos` wins over `shots`, and `shots` over `slides`. Only
  // `photos` makes this an import, whose rows must name images already uploaded.
  bool import = false;
  Json rowsValue;
  if (field(request, "photos").is_array()) {
    import = true;
    rowsValue = request["photos"];
  } else if (!field(request, "shots").is_null()) {
    rowsValue = request["shots"];
  } else {
    rowsValue = field(request, "slides");
  }
  Json slides = Json::array();
  std::size_t n = 0;
  for (const Json& row : rows_(rowsValue)) {
    // Counted from 1 and raised for every row, so a fallback name shows the row's position: a
    // third row without id or title becomes "shot-3" and "Photo 3".
    ++n;
    const std::string title = field(row, "title").is_null() ? "Photo " + std::to_string(n) : textForm(row["title"]);
    if (import) {
      // The captured 64 hex digits are the key for the look-up below, which swaps the image's path
      // for the asset id the server knows. The anchors refuse a path with anything before or
      // after.
      static const KorvelRegex& uploaded = korvelPattern<"^assets/network/([a-f0-9]{64})\\.png$">();
      const auto match = uploaded.firstMatch(textForm(field(row, "asset")));
      if (!match) throw ApiException(kInvalidPhotoIdentity);
      auto looking = wire_("GET", "/assets/source/" + match->group(1));
      const Json source = co_await std::move(looking);
      if (!source.is_object()) throw ApiException(kIncompleteReply);
      // A reply that is an object but has no text id gets a different message from a malformed
      // one: the photo has to be uploaded before it can be imported.
      if (!field(source, "id").is_string()) throw ApiException(kUploadBeforeImport);
      slides.push_back(Json{{"id", "shot-" + std::to_string(n)}, {"title", title}, {"asset", source["id"]}});
    } else {
      const Json& id = field(row, "id");
      const Json& prompt = field(row, "prompt");
      slides.push_back(Json{{"id", id.is_null() ? Json("shot-" + std::to_string(n)) : id},
                            {"title", title},
                            {"prompt", prompt.is_null() ? std::string() : textForm(prompt)}});
    }
  }
  // Given rows outrank `photo_count`; without rows the count is the requested one, or 7. Four rows
  // with a `photo_count` of 9 make four photos.
  Json count = slides.empty() ? (field(request, "photo_count").is_null() ? Json(7) : request["photo_count"])
                              : Json(slides.size());
  // The limits include both ends, and they hold for given rows too: 20 rows pass, 21 fail. The
  // type is tested first so that the number is read only from an integer.
  if (!count.is_number_integer() || count.get<std::int64_t>() < 1 || count.get<std::int64_t>() > 20)
    throw ApiException(kPhotoCount);
  if (slides.empty())
    for (std::int64_t j = 1; j <= count.get<std::int64_t>(); ++j)
      slides.push_back(Json{{"id", "shot-" + std::to_string(j)}, {"title", "Product view " + std::to_string(j)}});

  std::vector<std::string> references;
  // Skips values that are not text and repeats, keeping the first place of each reference.
  auto addReference = [&references](const Json& value) {
    if (!value.is_string()) return;
    const std::string r = value.get<std::string>();
    if (std::find(references.begin(), references.end(), r) == references.end()) references.push_back(r);
  };
  // The variant's image goes in first because place 0 gets the "identity" role below. With image
  // "v" and product references "a", "v", "b" the list is v, a, b: v is the identity, the others
  // are extras. Without a variant image, the product's first reference takes that role.
  addReference(field(variant, "image"));
  for (const Json& r : arr(field(product, "references").is_array() ? product["references"] : field(product, "images")))
    addReference(r);
  // Cuts from the end, so the identity reference survives the limit.
  if (references.size() > kMostReferences) references.resize(kMostReferences);
  Json views = Json::array();
  for (std::size_t i = 0; i < references.size(); ++i)
    views.push_back(Json{{"path", references[i]}, {"url", references[i]}, {"role", i == 0 ? "identity" : "extra"}});

  auto valueOrEmpty = [&request](const char* key) {
    const Json& v = field(request, key);
    return v.is_null() ? Json("") : v;
  };
  const Json& name = field(request, "name");
  Json row{{"id", pid},
           {"origin_request_id", rid},
           {"name", name.is_string() && !name.get_ref<const std::string&>().empty()
                        ? name
                        : Json(text(product, "title").empty() ? std::string("Untitled slideshow") : text(product, "title"))},
           {"product", product},
           {"variant", variant},
           {"scene", valueOrEmpty("scene")},
           {"scene_constraints", valueOrEmpty("scene_constraints")},
           {"style", valueOrEmpty("style")},
           {"allow_hands", fieldIsTrue(request, "allow_hands")},
           {"batch_mode", fieldIsTrue(request, "batch_mode")},
           {"image_provider", "gemini"},
           {"photo_count", count},
           {"slides", slides},
           {"references", references},
           {"reference_views", views},
           {"reference_candidates", views}};
  if (field(request, "batch_id").is_string()) row["batch_id"] = request["batch_id"];
  // Values of another type are left out of the row without an error.
  for (const char* key : {"callout_composition_version", "max_image_requests"})
    if (field(request, key).is_number_integer()) row[key] = request[key];
  if (import) {
    row["photo_source"] = "imported";
    row["photo_import"] = request;
    row["plan_status"] = "ready";
  }
  auto posting = wire_("POST", "/projects", row);
  Json reply = co_await std::move(posting);
  co_return project_(reply);
}

// Shared by the tasks that finish the photos of one request. The result maps are keyed by slide
// id. The budgets cover the whole request and not one photo, so they are read and spent only by
// the task whose turn it is.
struct CloudKorvelTransport::AnalysisCopies {
  Json hints;
  bool landmark = false;
  // Crops and guides have separate budgets, so large crops cannot use up the room for guides.
  std::int64_t cropBudget = kAnalysisBudgetBytes;
  std::int64_t guideBudget = kAnalysisBudgetBytes;
  Json analysis = Json::object(), guides = Json::object(), crops = Json::object(), grids = Json::object();
};

// Queues a plan in stages: look for an earlier task with this id, check the placement, check the
// revision and photos, make and upload the analysis copies, read the project again, then post. The
// second reading is needed because the copies take time during which the project can change.
Task<Json> CloudKorvelTransport::queueOverlay_(std::string pid, Json request) {
  const Json& requestId = field(request, "request_id");
  if (!requestId.is_string() || !isSavedRequestId(requestId.get_ref<const std::string&>()))
    throw ApiException(kInvalidTaskRequestId);
  const std::string tasks = "/projects/" + pid + "/overlays/tasks";

  // A request id is queued at most once.
  try {
    auto reading = wire_("GET", tasks + "/" + requestId.get<std::string>());
    Json queued = co_await std::move(reading);
    co_return overlayTask_(queued);
  } catch (const ApiException& failure) {
    if (failure.statusCode() != 404) throw;
  }

  // What the cloud plans.
  const bool placement1 = numberIs(field(request, "placement_version"), 1);
  const Json& engineValue = field(request, "overlay_engine_version");
  const bool engineNull = engineValue.is_null();
  const bool engineInt = engineValue.is_number() && !engineValue.is_number_float();
  // -1 stands for a missing or non-integer version, so the comparisons with 3, 4 and 12 further
  // down fail without testing `engineInt` again.
  const std::int64_t engine = engineInt ? engineValue.get<std::int64_t>() : -1;
  const bool notesEngine = engineInt && OverlayModelSetting::supportsDirectNotes(int(engine));
  const Json& algorithm = field(request, "placement_algorithm");
  // Placement 1 goes without an algorithm and needs no engine version, engine 4 with
  // `direct_quality` 1, or an engine with direct notes. Placement 2 needs "feature_map_v2" and an
  // engine without direct notes. Engine 4 with placement 1 but no `direct_quality` is therefore
  // refused.
  const bool accepted =
      (placement1 && algorithm.is_null() &&
       (engineNull || (engine == 4 && numberIs(field(request, "direct_quality"), 1)) || notesEngine)) ||
      (!placement1 && !notesEngine && numberIs(field(request, "placement_version"), 2) &&
       fieldIsText(request, "placement_algorithm", "feature_map_v2"));
  if (!accepted) throw ApiException(kUnsupportedPlacement);
  // Placement 1 sets neither flag and placement 2 exactly one: engines 3 and 4 are landmark, the
  // others feature map. Landmark adds detail grids; feature map brings crop hints and a detail
  // profile.
  const bool landmark = !placement1 && (engine == 3 || engine == 4);
  const bool featureMap = !placement1 && !landmark;

  // The project as the caller saw it, and its approved, finished photos.
  auto reading = projectRaw_(pid);
  const Json p = co_await std::move(reading);
  const Json& expectedRevision = field(request, "revision");
  // A caller that sends no revision skips this check; the comparison of the two readings further
  // down still applies.
  if (!expectedRevision.is_null() && !korvelValuesEqual(expectedRevision, field(p, "revision")))
    throw conflictError(kSlideshowChanged);
  const Json& slideIds = field(request, "slide_ids");
  if (!slideIds.is_array() || slideIds.empty()) throw ApiException(kDistinctPhotos);
  for (std::size_t i = 0; i < slideIds.size(); ++i)
    for (std::size_t k = i + 1; k < slideIds.size(); ++k)
      if (korvelJsonValuesEqual(slideIds[i], slideIds[k])) throw ApiException(kDistinctPhotos);
  std::vector<std::pair<std::string, std::string>> selection;
  std::set<std::string> selected;
  const std::vector<Json> slides = rows_(field(p, "slides"));
  for (const Json& id : slideIds) {
    const Json* slide = nullptr;
    if (id.is_string())
      for (const Json& s : slides)
        if (fieldIsText(s, "id", id.get_ref<const std::string&>())) {
          slide = &s;
          break;
        }
    // One photo that is missing, unapproved, unfinished or without a cloud asset refuses the whole
    // request, before anything is encoded or uploaded.
    if (!slide || !field(*slide, "asset").is_string() || !isCloudUuid(text(*slide, "asset")) ||
        !fieldIsTrue(*slide, "approved") || !fieldIsText(*slide, "status", "complete"))
      throw conflictError(kApproveExactPhotos);
    selection.emplace_back(id.get<std::string>(), text(*slide, "asset"));
    selected.insert(id.get<std::string>());
  }

  // The analysis copies. Each photo is read and encoded in order (the encodings take their
  // turns one at a time anyway), and its uploads and further copies run on while the next photo
  // is read and encoded; the budgets are spent photo by photo, in order.
  auto copies = std::make_shared<AnalysisCopies>();
  copies->hints = featureMap ? field(p, "overlay_crop_hints") : Json();
  copies->landmark = landmark;
  for (const auto& [s, a] : selection) copies->analysis[s] = nullptr;  // the photos' order
  // The first photo has no predecessor, so its turn at the budgets is open from the start.
  Completer<void> previous;
  previous.complete();
  std::deque<Task<>> finishing;
  std::exception_ptr failure;
  for (const auto& [s, a] : selection) {
    // Two photos' uploads at most run behind the one being read: memory stays a few photos.
    while (finishing.size() >= 2 && !failure) {
      Task<> settling = settleInto(std::move(finishing.front()), &failure);
      finishing.pop_front();
      co_await std::move(settling);
    }
    if (failure) break;
    try {
      // Checked before the request and again after the wait, as the account scope can change while
      // this coroutine is suspended.
      verifyScope_();
      auto held = api();
      auto fetching = held->imageBytes("/assets/" + a);
      held.reset();
      const QByteArray bytes = co_await std::move(fetching);
      verifyScope_();
      auto encoding = encodeAnalysis_(bytes, encoders_.jpeg);
      QByteArray jpeg = co_await std::move(encoding);
      Completer<void> done;
      finishing.push_back(finishAnalysisCopy_(copies, s, a, std::move(jpeg), previous, done));
      // Links the chain: photo 2 waits for the `done` of photo 1, photo 3 for that of photo 2. It
      // moves on only once the finishing task exists, so no photo waits for a turn that nobody
      // will complete.
      previous = done;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Runs after a failure as well. The tasks still under way are waited for before the error leaves
  // this function, and the first failure is the one reported.
  while (!finishing.empty()) {
    Task<> settling = settleInto(std::move(finishing.front()), &failure);
    finishing.pop_front();
    co_await std::move(settling);
  }
  if (failure) std::rethrow_exception(failure);
  Json& analysis = copies->analysis;
  Json& guides = copies->guides;
  Json& crops = copies->crops;
  Json& grids = copies->grids;

  // Only the planning's own edits may have happened meanwhile.
  auto rereading = projectRaw_(pid);
  const Json p2 = co_await std::move(rereading);
  // Equal revisions settle it without comparing texts. If the revision went from 7 to 8 because
  // only suggestions on a selected slide changed, the texts match and planning goes on.
  if (!korvelJsonValuesEqual(field(p2, "revision"), field(p, "revision")) &&
      orderedJsonText(analysisInputs(p2, selected)) != orderedJsonText(analysisInputs(p, selected)))
    throw conflictError(kSlideshowChanged);

  // The request as the cloud plans it.
  Json body = request;
  // The newer revision replaces the caller's, which may have been passed by the planning edits
  // accepted above.
  body["revision"] = field(p2, "revision");
  const Json& notes = field(request, "placement_notes");
  const std::optional<std::string> givenNotes = notes.is_string() ? std::optional(notes.get<std::string>()) : std::nullopt;
  // Engine 12 gets notes chosen by scene only when the caller gave none; written notes are left to
  // the food rule in the next branch.
  if (engine == 12 && isBlank(notes)) {
    body["placement_notes"] = balancedNotesFor(field(p, "scene"));
  } else if (notesEngine && useFoodCalloutNotes(field(p, "scene"), givenNotes)) {
    body["placement_notes"] = kFoodNotes;
  }
  body["analysis_assets"] = analysis;
  if (!guides.empty()) body["guide_assets"] = guides;
  if (!crops.empty()) body["occlusion_crop_assets"] = crops;
  if (!grids.empty()) body["detail_grids"] = grids;
  if (featureMap) body["detail_profile"] = "native-v2-202";

  auto posting = wire_("POST", tasks, body);
  Json task = co_await std::move(posting);
  co_return overlayTask_(task);
}


// The analysis copy itself is required, so a failed upload fails the request. Grid, crop and guide
// are extras: an error in one of them leaves out its entry and the work goes on.
Task<> CloudKorvelTransport::finishAnalysisCopy_(std::shared_ptr<AnalysisCopies> copies, std::string s, std::string a,
                                                 QByteArray jpeg, Completer<void> previous, Completer<void> done) {
  // Whatever happens here, the next photo may go on with the budgets.
  TurnDone finished{done};
  auto uploading = uploadDerivative(jpeg);
  // Uploading before waiting for the previous photo lets uploads overlap, while everything that
  // touches the budgets stays in photo order.
  copies->analysis[s] = co_await std::move(uploading);
  co_await previous.wait();

  if (copies->landmark) {
    try {
      auto detailing = encoders_.artworkDetail(jpeg);
      const QByteArray grid = co_await std::move(detailing);
      verifyScope_();
      copies->grids[s] = Json{{"source_asset", a}, {"values", grid.toBase64().toStdString()}};
    } catch (const std::exception&) {
      // Separates the two reasons for a failure: an error in the extra is dropped, but if the
      // scope has ended this check throws and the task stops.
      verifyScope_();
    }
  }
  const Json& hints = copies->hints;
  const Json& hint = field(hints, s);
  // A hint counts only if it was made for this very asset. After a photo is replaced, the old
  // rectangle would cut the wrong place.
  if (hints.is_object() && hint.is_object() && fieldIsText(hint, "source_asset", a) && field(hint, "rect").is_object() &&
      copies->cropBudget > 0) {
    try {
      auto cropping = encoders_.occlusionCrop(jpeg, hint["rect"]);
      const std::optional<QByteArray> crop = co_await std::move(cropping);
      verifyScope_();
      if (crop && crop->size() <= kLargestOcclusionCrop && crop->size() <= copies->cropBudget) {
        auto storing = uploadDerivative(*crop);
        copies->crops[s] = co_await std::move(storing);
        // Charged after the upload succeeded, so a crop that could not be stored costs nothing.
        copies->cropBudget -= crop->size();
      }
    } catch (const std::exception&) {
      verifyScope_();
    }
  }
  if (copies->guideBudget >= 1) {
    try {
      auto drawing = encodeAnalysis_(jpeg, encoders_.coordinateGuide);
      const QByteArray guide = co_await std::move(drawing);
      verifyScope_();
      // A guide that does not fit is skipped, and a later, smaller one may still fit. With 500
      // bytes left and guides of 300, 250 and 200, the first leaves 200, the second is skipped and
      // the third brings the budget to 0, after which no more are drawn.
      if (guide.size() <= copies->guideBudget) {
        auto storing = uploadDerivative(guide);
        copies->guides[s] = co_await std::move(storing);
        copies->guideBudget -= guide.size();
      }
    } catch (const std::exception&) {
      verifyScope_();
    }
  }
}

// Stores the bytes under their own SHA-256, so equal bytes go to the same path, and returns the
// asset id the server answers with. A reply without a valid id is a failure, because the plan
// refers to the copy by that id.
Task<std::string> CloudKorvelTransport::uploadDerivative(QByteArray bytes) {
  verifyScope_();
  const std::string digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
  auto held = api();
  auto uploading = held->upload("/network/assets/" + digest, bytes);
  // Lets go of the client before the wait, so this coroutine does not hold it for the length of
  // the upload.
  held.reset();
  const Json reply = map_(co_await std::move(uploading));
  verifyScope_();
  const Json& id = field(reply, "id");
  if (!id.is_string() || !isCloudUuid(id.get_ref<const std::string&>())) throw ApiException(kAnalysisCopyNotSaved);
  co_return id.get<std::string>();
}

// Runs one encoding at a time for the whole process, whichever transport asks. The photo being
// read and the guides of earlier photos queue in the same line.
Task<QByteArray> CloudKorvelTransport::encodeAnalysis_(QByteArray bytes,
                                                       std::function<Task<QByteArray>(QByteArray)> encoder) {
  // Taking the last turn and putting the own one in its place happens without a suspension between
  // them, so two callers cannot end up behind the same predecessor.
  const Completer<void> previous = analysisTurn();
  TurnDone mine{Completer<void>()};
  analysisTurn() = mine.turn;
  co_await previous.wait();
  verifyScope_();
  // A weak pointer, so a callback kept by the work budget does not keep the transport alive. Once
  // the transport is gone or no longer current, the wait counts as cancelled.
  std::weak_ptr<const CloudKorvelTransport> weak = weak_from_this();
  KorvelWorkBudget::TurnOptions options;
  options.allowBackground = true;
  options.isCancelled = [weak] {
    auto self = weak.lock();
    return !self || !self->current_();
  };
  auto waiting = KorvelWorkBudget::instance().waitForBackgroundTurn(std::move(options));
  const bool granted = co_await std::move(waiting);
  verifyScope_();
  // A refused turn must end here as an error, since there are no encoded bytes to return.
  if (!granted) throw ApiException(kPreparationStopped);
  auto encoding = encoder(std::move(bytes));
  QByteArray encoded = co_await std::move(encoding);
  co_return encoded;
}

// Polls a lookup job about once a second until it leaves "queued" and "running". A reply without a
// job is already the result and is returned as it came.
Task<Json> CloudKorvelTransport::waitForReadJob_(Json reply, std::string operation) {
  if (!field(reply, "job").is_object()) co_return reply;
  Json job = reply["job"];
  if (!field(job, "id").is_string() || !isCloudUuid(text(job, "id"))) throw ApiException(kInvalidJobId);
  const std::string id = text(job, "id");
  Clock& clock = clock_ ? *clock_ : appClock();
  // Measured on the monotonic clock, so a change of the system time neither shortens nor extends
  // the 240 seconds.
  const Duration deadline = clock.monotonic() + std::chrono::seconds(240);
  while (fieldIsText(job, "state", "queued") || fieldIsText(job, "state", "running")) {
    // Giving up ends only the waiting here; no request is sent to stop the job.
    if (clock.monotonic() > deadline)
      throw ApiException("The " + operation + " is still running. Open the saved result to check its progress.");
    auto pausing = clock.sleep(std::chrono::seconds(1));
    co_await std::move(pausing);
    auto polling = wire_("GET", "/jobs/" + id);
    const Json polled = co_await std::move(polling);
    if (!polled.is_object() || !field(polled, "job").is_object()) throw ApiException(kIncompleteReply);
    job = polled["job"];
  }
  // Any state other than "ready" that ends the loop counts as a failure, including one this code
  // does not know. The server's detail is shown if there is one.
  if (fieldIsText(job, "state", "ready")) co_return map_(field(job, "result"));
  const Json& detail = field(job, "detail");
  throw ApiException(detail.is_null() ? "The " + operation + " could not finish." : textForm(detail));
}

}  // namespace korvel
