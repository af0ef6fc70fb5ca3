/*
 * Compares successive snapshots of each project and turns what newly holds into events kept in the
 * account's preferences. observe, restore and setNotificationsEnabled queue through inTurn, so one
 * operation at a time touches states_, events_ and alertsEnabled_. Each loads the stored record
 * through restoreOnce before its own work, then writes to the store first and changes memory only
 * when the write succeeded. activities reads events_ without queueing and matches the events to
 * the projects the caller holds.
 */
#include "library/korvel_milestones.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "base/platform/app_lifecycle.h"
#include "base/platform/preference_store.h"
#include "cloud/account_state.h"
#include "library/dashboard_projection.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace korvel {

namespace {

Q_LOGGING_CATEGORY(lcMilestones, "korvel.milestones")

const QString kStateKey = QStringLiteral("korvel_milestones_v1");
// Held apart from the state record, so an unreadable record does not take the user's alert choice
// with it.
const QString kAlertsKey = QStringLiteral("korvel_milestone_alerts_v1");
// Caps on the stored record, applied in observeNow just before it is written.
constexpr std::size_t kMostStates = 1000;
constexpr std::size_t kMostEvents = 200;

// `key` names the milestone in the snapshot, in its "cycles" and "pending" objects and in the
// event id. Stored records hold these texts, so a renamed key no longer matches them, and a key
// must not contain ":" because kindOf splits on it.
struct Milestone {
  const char* key;
  const char* title;
};
// In the order they are checked.
constexpr Milestone kMilestones[] = {{"references", "Product references checked"},
                                     {"plan", "Photo plan ready"},
                                     {"photos", "Photos ready to review"},
                                     {"caption", "Post title and description ready"},
                                     {"overlays", "Text and arrows ready to review"}};

// `_network_origin` as text, else the `id` as text.
std::string projectKey(const Json& project) {
  // Projects that share an origin share one state and one key; activities has to tell them apart
  // by their local id.
  if (project.contains("_network_origin") && !project["_network_origin"].is_null()) return textForm(project["_network_origin"]);
  return textForm(field(project, "id"));
}

// The set gives a fixed order without duplicates, so equal ids yield equal text when observeNow
// compares states.
Json sortedTexts(std::set<std::string> values) {
  Json out = Json::array();
  for (const auto& v : values) out.push_back(v);
  return out;
}

bool hasLayers(const Json& layer) { return layer.is_object() && layer.contains("layers") && layer["layers"].is_array() && !layer["layers"].empty(); }

// A missing or non-integer field counts as 0, so it compares as nothing done yet.
std::int64_t count(const Json& snap, const char* key) {
  const Json& v = field(snap, key);
  return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}

// Whether an event of `milestone` alerts, read on the stored snapshot.
bool alerts(const std::string& milestone, const Json& snap) {
  const std::int64_t total = count(snap, "total");
  // ">=" because the stored count is the highest ever seen and can exceed the present slides: 6
  // photos kept from before, 5 slides now.
  if (milestone == "photos") return total > 0 && count(snap, "photos") >= total;
  // Layers drawn by hand on every photo still record an event, but without a generated overlay it
  // raises no alert.
  if (milestone == "overlays") return fieldIsTrue(snap, "ai_overlays") && total > 0 && count(snap, "overlays") >= total;
  return true;
}

// The third part from the end of a milestone id; project keys hold ":" themselves.
std::optional<std::string> kindOf(const std::string& id) {
  // For "milestone:a:b:photos:12.000:0" the project key is "a:b" and the parts number six; the
  // third from the end is "photos". Counting from the front would return "b".
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = id.find(':'); at != std::string::npos; at = id.find(':', start)) {
    parts.push_back(id.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(id.substr(start));
  if (parts.size() < 5) return std::nullopt;
  return parts[parts.size() - 3];
}

// No stored text is a valid empty record; nullopt means only that text exists and has the wrong
// form. restoreOnce relies on this when it dereferences the text to keep it aside. Absent or null
// events are read as an empty list.
std::optional<Json> decodeStored(const std::optional<QString>& text) {
  if (!text) return Json{{"states", Json::object()}, {"events", Json::array()}};
  std::optional<Json> decoded = parseJson(text->toStdString());
  if (!decoded || !decoded->is_object() || !field(*decoded, "states").is_object()) return std::nullopt;
  const Json& events = field(*decoded, "events");
  if (!events.is_null()) {
    if (!events.is_array()) return std::nullopt;
    for (const Json& e : events)
      if (!e.is_object()) return std::nullopt;
  }
  return Json{{"states", (*decoded)["states"]}, {"events", events.is_array() ? events : Json::array()}};
}

}  // namespace

KorvelMilestones::KorvelMilestones(KorvelMilestonesOptions options)
    : options_(std::move(options)), generation_(KorvelPreferenceScope::generation()) {
  // The opener is captured here, together with generation_, so a tracker that outlives an account
  // switch keeps to the account it was made for.
  if (!options_.preferences) options_.preferences = captureKorvelPreferences();
  if (!options_.now) options_.now = [] { return double(std::chrono::duration_cast<std::chrono::milliseconds>(appClock().sinceEpoch()).count()) / 1000; };
  // An inactive App still counts as foreground, so no alert is raised over it.
  if (!options_.isForeground) options_.isForeground = [] {
    const AppLifecycleState state = AppLifecycle::instance().state();
    return state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
  };
  // The chain starts with an ended turn; otherwise the first operation would wait forever.
  tail_.complete();
}

std::shared_ptr<KorvelMilestones> KorvelMilestones::current() {
  // Built with default options: mobile is false and there is no channel, so this tracker asks for
  // no permission and shows no system alert.
  static KorvelAccountState<KorvelMilestones> cell([] { return std::make_shared<KorvelMilestones>(); });
  return cell.value();
}

// Swaps in a fresh, open tail and hands back the old one. The caller waits on the old and must
// complete the new, or every later operation hangs.
Completer<void> KorvelMilestones::takeTurn() {
  Completer<void> previous = tail_;
  tail_ = Completer<void>();
  return previous;
}

// ---- Snapshot ----

Json KorvelMilestones::snapshot_(const Json& project) {
  const Json slides = field(project, "slides").is_array() ? project["slides"] : Json::array();
  // Work ids are matched to slides by their ending: with slide id "3", the work "photo-3" ends
  // with "-3" and counts as a photo cycle. The size check leaves out a bare "-3", which has
  // nothing before the slide id.
  std::set<std::string> slideEnds;
  for (const Json& slide : slides)
    if (slide.is_object() && slide.contains("id")) slideEnds.insert("-" + textForm(slide["id"]));
  std::set<std::string> photos, caption, references, plan, overlays;
  for (const Json& work : arr(field(field(project, "task_completion"), "work_ids"))) {
    if (!work.is_string()) continue;
    const std::string& id = work.get_ref<const std::string&>();
    if (id.starts_with("caption-")) caption.insert(id);
    for (const auto& end : slideEnds)
      if (id.size() > end.size() && id.ends_with(end)) photos.insert(id);
  }
  const Json& analysis = field(project, "reference_analysis");
  if (field(analysis, "request_id").is_string()) references.insert(analysis["request_id"].get<std::string>());
  const Json& scenario = field(project, "scenario_plan");
  if (field(scenario, "request_id").is_string()) plan.insert(scenario["request_id"].get<std::string>());
  bool ai = false;
  std::int64_t complete = 0, drafted = 0;
  for (const Json& slide : slides) {
    if (!slide.is_object()) continue;
    for (const char* key : {"overlay_draft", "overlay"}) {
      const Json& request = field(field(slide, key), "request_id");
      // A "manual-" request is the user's own edit: it starts no overlay cycle and does not set
      // ai_overlays.
      if (request.is_string() && !request.get_ref<const std::string&>().starts_with("manual-")) {
        overlays.insert(request.get<std::string>());
        ai = true;
      }
    }
    // Both are needed: a complete status without an asset text does not count as a finished photo.
    if (fieldIsText(slide, "status", "complete") && field(slide, "asset").is_string()) ++complete;
    if (hasLayers(field(slide, "overlay_draft")) || hasLayers(field(slide, "overlay"))) ++drafted;
  }
  Json cycles = Json::object();
  cycles["photos"] = sortedTexts(photos);
  cycles["caption"] = sortedTexts(caption);
  cycles["references"] = sortedTexts(references);
  cycles["plan"] = sortedTexts(plan);
  cycles["overlays"] = sortedTexts(overlays);
  Json snap = Json::object();
  snap["cycles"] = std::move(cycles);
  snap["ai_overlays"] = ai;
  snap["references"] = fieldIsText(analysis, "status", "complete");
  snap["plan"] = fieldIsText(scenario, "status", "complete");
  snap["photos"] = complete;
  // Counts every entry, also one that is not an object. Such an entry can never be complete, so it
  // holds back the photos and overlays milestones.
  snap["total"] = std::int64_t(slides.size());
  snap["caption"] = fieldIsText(project, "caption_status", "complete");
  snap["overlays"] = drafted;
  return snap;
}

// ---- Operations ----

Task<> KorvelMilestones::restoreOnce() {
  // Needs no guard against a second load running meanwhile, because it is called only from
  // operations that hold their turn.
  if (restored_) co_return;
  std::shared_ptr<PreferenceStore> store = options_.preferences();
  const std::optional<QString> text = store->getString(kStateKey);
  std::optional<Json> stored = decodeStored(text);
  if (!stored) {
    // An unreadable record would stop every later milestone: keep its text aside and start anew.
    const QString aside = kStateKey + QStringLiteral(".unreadable.") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QPointer<KorvelMilestones> self(this);
    auto keeping = store->setString(aside, *text);
    const bool kept = co_await std::move(keeping);
    // The tracker may be destroyed during any wait, so `self` is checked after each one before a
    // member is touched.
    if (!self) co_return;
    qCWarning(lcMilestones) << "unreadable milestone record" << (kept ? "kept as" : "could not be kept as") << aside
                            << "; starting empty";
    stored = Json{{"states", Json::object()}, {"events", Json::array()}};
  }
  states_ = (*stored)["states"];
  events_ = (*stored)["events"];
  alertsEnabled_ = store->getBool(kAlertsKey).value_or(false);
  restored_ = true;
}

// Runs `operation` on this tracker once the previous operation ended, whatever its outcome; the
// next one waits for this one in turn, also when it fails.
template <typename T>
Task<T> KorvelMilestones::inTurn(std::function<Task<T>()> operation, T gone) {
  // There is no wait between taking the turn and copying tail_, so `mine` is surely this
  // operation's own completer. The order in which operations are called is thus the order in which
  // they run.
  Completer<void> previous = takeTurn();
  Completer<void> mine = tail_;
  QPointer<KorvelMilestones> self(this);
  co_await previous.wait();
  // Declared after the wait and completed by its destructor, so the turn passes on at a normal
  // return, at an exception and when the tracker is gone.
  struct Release {
    Completer<void> turn;
    ~Release() { turn.complete(); }
  } release{mine};
  if (!self) co_return gone;
  // `operation` stays in this coroutine's frame until the inner task ends. The lambdas given by
  // restore and observe are coroutines that read their captures through the closure, which must
  // therefore outlive them.
  auto running = operation();
  co_return co_await std::move(running);
}

Task<> KorvelMilestones::restore() {
  // The bool result carries nothing; inTurn needs a value to return when the tracker is gone.
  auto restoring = inTurn<bool>([this]() -> Task<bool> {
    QPointer<KorvelMilestones> self(this);
    auto reading = restoreOnce();
    co_await std::move(reading);
    if (self) Q_EMIT changed();
    co_return true;
  }, false);
  co_await std::move(restoring);
}

Task<> KorvelMilestones::observe(std::vector<Json> projects) {
  auto observing = inTurn<bool>([this, projects = std::move(projects)]() mutable -> Task<bool> {
    auto recording = observeNow(std::move(projects));
    co_await std::move(recording);
    co_return true;
  }, false);
  co_await std::move(observing);
}

Task<bool> KorvelMilestones::setNotificationsEnabled(bool enabled) {
  // This lambda is no coroutine: `enabled` is passed by value into setEnabledNow, which keeps its
  // own copy.
  return inTurn<bool>([this, enabled] { return setEnabledNow(enabled); }, false);
}

Task<> KorvelMilestones::observeNow(std::vector<Json> projects) {
  QPointer<KorvelMilestones> self(this);
  // Read before the first wait: work that began while the user was looking raises no alert, even
  // if the App goes to the background meanwhile.
  const bool foregroundAtStart = options_.isForeground();
  auto restoring = restoreOnce();
  co_await std::move(restoring);
  if (!self) co_return;

  // The states of these projects only: the tracker holds up to 1,000, and a copy of them all (and
  // their text twice over, to compare) on every fresh record of one project held the UI thread.
  Json updated = Json::object();
  // Looks in this call's results first, so a project given twice is compared with its first
  // occurrence and does not record the same milestone again.
  const auto stateOf = [&](const std::string& name) -> const Json* {
    if (updated.contains(name)) return &updated[name];
    if (states_.contains(name)) return &states_[name];
    return nullptr;
  };
  std::vector<Json> added;
  const double t = options_.now();
  for (const Json& project : projects) {
    if (!project.is_object() || !project.contains("id")) continue;
    const std::string key = projectKey(project);
    const std::string id = textForm(project["id"]);
    Json snap = snapshot_(project);
    const Json* seenBefore = stateOf(key);
    // A project first stored under its id and later given an origin is found by the id once more;
    // its state is then written under the new key.
    if (!seenBefore) seenBefore = stateOf(id);
    // A copy, because the pointer may lead into `updated`, whose entry is overwritten below.
    Json previous = seenBefore ? *seenBefore : Json();
    // First sight: recorded silently, in the form a later sight keeps (nothing pending yet), so
    // that a sight of the project unchanged finds it the same and writes nothing: it copied and
    // wrote out the states of every project (the export sheet's first turn, about 3 ms).
    if (!previous.is_object()) {
      snap["pending"] = Json::object();
      updated[key] = snap;
      continue;
    }
    updated[key] = snap;

    Json pending = field(previous, "pending").is_object() ? previous["pending"] : Json::object();
    const Json& before = field(previous, "cycles");
    // A work id not seen before marks a new cycle of its milestone. Stored flags and counts never
    // fall, so this pending mark is what lets a milestone be reached again: with 5 of 5 photos
    // stored, redoing one under a new work id sets pending, and the next time all 5 are complete
    // the event comes although 5 is not more than 5.
    for (auto& [milestone, fresh] : snap["cycles"].items()) {
      std::set<std::string> seen;
      for (const Json& v : arr(field(before, milestone)))
        if (v.is_string()) seen.insert(v.get<std::string>());
      bool grew = false;
      for (const Json& v : fresh)
        if (!seen.contains(v.get<std::string>())) grew = true;
      // A stored state without cycles offers nothing to compare, so all its ids would look new;
      // they are only recorded.
      if (before.is_object() && grew) pending[milestone] = true;
      // The old ids are kept with the new, so an id that vanishes from the project and returns
      // does not start a cycle.
      for (const Json& v : fresh) seen.insert(v.get<std::string>());
      fresh = sortedTexts(std::move(seen));
    }
    const auto isPending = [&pending](const char* m) { return fieldIsTrue(pending, m); };
    std::vector<std::string> reached;
    const std::int64_t total = count(snap, "total");
    for (const auto& m : kMilestones) {
      const std::string name = m.key;
      if (name == "photos" || name == "overlays") {
        // Uses the counts as they are now, before they are raised to the stored maximum below.
        // Raised first, 4 of 5 photos would pass as 5 while one is still being redone.
        const bool holds = total > 0 && count(snap, m.key) == total;
        if (holds && (count(snap, m.key) > count(previous, m.key) || isPending(m.key))) reached.push_back(name);
      } else if (fieldIsTrue(snap, m.key) && (!fieldIsTrue(previous, m.key) || isPending(m.key))) {
        reached.push_back(name);
      }
    }
    // Must follow the check above. A plan that is running again keeps its flag, so finishing under
    // the same request id records nothing new; only a new id, through pending, does.
    for (const char* flag : {"references", "plan", "caption"})
      if (fieldIsTrue(previous, flag)) snap[flag] = true;
    for (const char* most : {"photos", "overlays"}) snap[most] = std::max(count(previous, most), count(snap, most));
    for (const auto& m : kMilestones) {
      if (std::find(reached.begin(), reached.end(), m.key) == reached.end()) continue;
      pending[m.key] = false;
      Json event = Json::object();
      // The last number separates events that share one time: with 40 events stored, the first two
      // added here end in 40 and 41.
      event["id"] = "milestone:" + key + ":" + m.key + ":" + QString::number(t, 'f', 3).toStdString() + ":" +
                    std::to_string(events_.size() + added.size());
      event["project"] = key;
      event["local_project"] = id;
      event["title"] = m.title;
      event["detail"] = korvelProjectName(project);
      event["time"] = std::round(t * 1000) / 1000;
      event["alert"] = alerts(m.key, snap);
      added.push_back(event);
    }
    snap["pending"] = pending;
    updated[key] = snap;
  }
  // Most of the cost of a sight is the write, so a call that changes no state and adds no event
  // ends here, without a write or a signal.
  bool same = added.empty();
  for (auto it = updated.begin(); same && it != updated.end(); ++it)
    same = states_.contains(it.key()) && orderedJsonText(states_[it.key()]) == orderedJsonText(it.value());
  if (same) co_return;

  // The changes are made on copies, so a refused write leaves memory as it was and the next
  // observe finds the same milestones again.
  Json states = states_;
  for (auto it = updated.begin(); it != updated.end(); ++it) states[it.key()] = it.value();
  Json events = events_;
  // Each event goes to the front, which keeps the list newest first and lets the cap below cut the
  // oldest from the end.
  for (const Json& event : added) events.insert(events.begin(), event);
  while (states.size() > kMostStates) states.erase(states.begin());
  if (events.size() > kMostEvents) events.erase(events.begin() + kMostEvents, events.end());
  std::shared_ptr<PreferenceStore> store = options_.preferences();
  auto writing = store->setString(kStateKey, QString::fromStdString(orderedJsonText(Json{{"states", states}, {"events", events}})));
  const bool written = co_await std::move(writing);
  if (!self) co_return;
  if (!written) throw ApiException(kMilestonesNotSaved);
  states_ = std::move(states);
  events_ = std::move(events);
  Q_EMIT changed();

  std::vector<Json> alerting;
  for (const Json& e : added)
    if (fieldIsTrue(e, "alert")) alerting.push_back(e);
  // The events are already stored at this point; these conditions decide only about the system
  // alert. None is raised after an account switch, and the foreground is asked again because the
  // user may have come back during the write.
  if (KorvelPreferenceScope::generation() != generation_ || !alertsEnabled_ || !options_.mobile || alerting.empty() ||
      foregroundAtStart || options_.isForeground() || !options_.channel)
    co_return;
  const bool one = alerting.size() == 1;
  QVariantMap message{{QStringLiteral("title"), one ? QString::fromStdString(text(alerting[0], "title"))
                                                    : QStringLiteral("%1 slideshow updates").arg(alerting.size())},
                      {QStringLiteral("body"), one ? QString::fromStdString(text(alerting[0], "detail"))
                                                   : QStringLiteral("Open your inbox to review completed steps.")}};
  // A channel that fails or has no handler costs the alert only: the operation still succeeds,
  // since the milestone is already kept.
  try {
    auto showing = options_.channel->invokeMethod(QStringLiteral("show"), message);
    co_await std::move(showing);
  } catch (const ChannelError&) {
  } catch (const MissingChannelHandler&) {
  }
}

Task<bool> KorvelMilestones::setEnabledNow(bool enabled) {
  QPointer<KorvelMilestones> self(this);
  auto restoring = restoreOnce();
  co_await std::move(restoring);
  if (!self) co_return false;
  // After an account switch nothing is asked or written; the caller gets the setting as it stands.
  if (KorvelPreferenceScope::generation() != generation_) co_return alertsEnabled_;
  // Stays false when turning off, off a phone, without a channel and when the request fails, and
  // that value is stored. A refused permission therefore also turns alerts off.
  bool granted = false;
  if (enabled && options_.mobile && options_.channel) {
    try {
      auto asking = options_.channel->invokeMethod(QStringLiteral("requestPermission"));
      const QVariant answer = co_await std::move(asking);
      granted = answer.isValid() && answer.toBool();
    } catch (const ChannelError&) {
    } catch (const MissingChannelHandler&) {
    }
    if (!self) co_return false;
  }
  auto writing = options_.preferences()->setBool(kAlertsKey, granted);
  const bool written = co_await std::move(writing);
  if (!self) co_return false;
  // alertsEnabled_ is still the old value here, in step with what the store last accepted.
  if (!written) throw ApiException(kMilestoneAlertsNotSaved);
  alertsEnabled_ = granted;
  Q_EMIT changed();
  co_return granted;
}

// ---- Activities ----

std::vector<KorvelActivity> KorvelMilestones::activities(const std::vector<ProjectRef>& projects) const {
  std::map<std::string, ProjectRef> byId;
  std::map<std::string, ProjectRef> byKey;
  // Two projects with the same key make it ambiguous, so the key is dropped and their events are
  // found by local id alone. The keys are erased after the loop; erased at once, a third project
  // would enter the key again.
  std::set<std::string> sharedKeys;
  for (const auto& project : projects) {
    if (!project || !project->is_object()) continue;
    if (project->contains("id")) byId[textForm((*project)["id"])] = project;
    const std::string key = projectKey(*project);
    if (!byKey.try_emplace(key, project).second) sharedKeys.insert(key);
  }
  for (const auto& key : sharedKeys) byKey.erase(key);
  std::vector<KorvelActivity> out;
  for (const Json& event : events_) {
    const Json& id = field(event, "id");
    if (!id.is_string() || !field(event, "title").is_string() || !field(event, "detail").is_string() ||
        !field(event, "time").is_number())
      continue;  // a record this tracker never writes
    const Json& local = field(event, "local_project");
    // An event without a local id tries its project key as an id first, then as a key.
    const std::string lookup = local.is_string() ? local.get<std::string>() : textForm(field(event, "project"));
    ProjectRef project;
    if (auto it = byId.find(lookup); it != byId.end()) project = it->second;
    else if (auto k = byKey.find(textForm(field(event, "project"))); k != byKey.end()) project = k->second;
    // The event itself stays stored and shows again once its project is in the list.
    if (!project) continue;
    const std::optional<std::string> kind = kindOf(id.get<std::string>());
    KorvelActivity a;
    // References, plan and an unreadable kind all fall under the photos stage.
    a.stage = kind == "overlays" ? KorvelEventStage::text : kind == "caption" ? KorvelEventStage::copy : KorvelEventStage::photos;
    a.current = kind == "photos" || kind == "overlays";
    a.id = id.get<std::string>();
    a.title = event["title"].get<std::string>();
    a.detail = event["detail"].get<std::string>();
    a.time = event["time"].get<double>();
    a.project = project;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace korvel
