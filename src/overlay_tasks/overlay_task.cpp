/*
 * Turns a text task into its saved JSON map and back, and answers questions about its status and
 * saved count. fromJson throws RecordTypeError when a plain field has the wrong type but skips bad
 * entries in the per-photo maps. It gathers the optional values in an Options value for the main
 * constructor, which derives `total` and fills in a missing creation time. toJson writes the keys
 * that fromJson reads, so a renamed key or phase word has to change in both. The display count
 * looks at a project without changing the task.
 */
#include "overlay_tasks/overlay_task.h"

#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"
#include "overlay_tasks/overlay_task_detail.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace korvel {
namespace {

// One status with its two flags and its label. The flags are separate because a status can have
// neither: "completed" and "remote_pending" are not active and do not ask for attention.
struct StatusRow {
  std::string_view status;
  bool active;
  bool needsAttention;
  std::string_view label;
};

// The words are the ones saved in the task's `status`, so renaming one would leave stored tasks
// without a row.
constexpr StatusRow kStatuses[] = {
    {"preparing", true, false, "Preparing text plan"},
    {"queued", true, false, "Text plan queued"},
    {"running", true, false, "Planning text & arrows"},
    {"fitting", true, false, "Fitting text & arrows"},
    {"saving", true, false, "Saving text drafts"},
    {"completed", false, false, "Text ready for review"},
    {"review", false, true, "Text needs review"},
    {"waiting_connection", false, true, "Waiting for original korvel"},
    {"remote_pending", false, false, "Text plan running on original korvel"},
    {"recovery_available", false, true, "Saved text plan available"},
    {"uncertain", false, true, "Text plan needs recovery"},
    {"failed", false, true, "Text plan needs attention"},
};

// Gives null for a status outside the table. Both flag queries then answer false, and the label
// falls back to the wording of "failed".
const StatusRow* statusRow(std::string_view status) {
  for (const StatusRow& row : kStatuses) {
    if (row.status == status) return &row;
  }
  return nullptr;
}

// Being noreturn, it can end a function that returns a value, as in nullableInteger. A bad
// workspace gives "The saved text task's workspace must be text."
[[noreturn]] void wrongKind(std::string_view key, std::string_view kind) {
  throw RecordTypeError("The saved text task's " + std::string(key) + " must be " + std::string(kind) + ".");
}

// Null is refused like any other type, but an empty text is accepted.
std::string requiredText(const Json& map, std::string_view key) {
  const Json& value = field(map, key);
  if (!value.is_string()) wrongKind(key, "text");
  return value.get<std::string>();
}

std::optional<std::string> nullableText(const Json& map, std::string_view key) {
  const Json& value = field(map, key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) wrongKind(key, "text or null");
  return value.get<std::string>();
}

// Only null takes the fallback: an empty text stays empty, and a value of another type throws.
std::string textOr(const Json& map, std::string_view key, std::string_view fallback) {
  return nullableText(map, key).value_or(std::string(fallback));
}

// Truncated toward zero and held within the integer range.
std::int64_t truncated(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(),
                                                             std::numeric_limits<std::int64_t>::max()));
  }
  const double number = std::trunc(value.get<double>());
  // 9.2e18 lies just inside the 64-bit limit of about 9.223e18. Larger doubles are replaced by the
  // limit because casting one that does not fit is undefined. So 1e19 gives the maximum, and -2.7
  // has already become -2.
  if (number >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (number <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(number);
}

// Fractions are accepted and cut, so 2.9 counts as 2; only a value that is neither null nor a
// number throws.
std::int64_t countOr(const Json& map, std::string_view key, std::int64_t fallback) {
  const Json& value = field(map, key);
  if (value.is_null()) return fallback;
  if (!value.is_number()) wrongKind(key, "a number");
  return truncated(value);
}

// Stricter than countOr: 4.0 is read as 4, but 4.5 throws, since a cut value would name a
// different engine version.
std::optional<std::int64_t> nullableInteger(const Json& map, std::string_view key) {
  const Json& value = field(map, key);
  if (value.is_null()) return std::nullopt;
  if (value.is_number_integer() || value.is_number_unsigned()) return truncated(value);
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The range test comes before the cast for the same reason as in `truncated`; a whole number
    // that is too large is refused here, not held at the limit.
    if (std::trunc(number) == number && std::abs(number) < 9.2e18) return static_cast<std::int64_t>(number);
  }
  wrongKind(key, "a whole number or null");
}

// Anything but a real true, such as 1, "true" or null, reads as false without an error.
bool onlyTrue(const Json& map, std::string_view key) {
  const Json& value = field(map, key);
  return value.is_boolean() && value.get<bool>();
}

// Null yields an empty list because iterating it visits nothing. Iterating an object would visit
// its values, so callers check the kind first. One element that is not text fails the whole list.
std::vector<std::string> textList(const Json& value, std::string_view key) {
  std::vector<std::string> list;
  for (const Json& element : value) {
    if (!element.is_string()) wrongKind(key, "a list of texts");
    list.push_back(element.get<std::string>());
  }
  return list;
}

// The first 20 entries of a map value; entries of the wrong shape are skipped.
template <typename T, typename Read>
OverlayTaskMap<T> readMap(const Json& value, Read read) {
  if (!value.is_object()) return {};
  std::vector<typename OverlayTaskMap<T>::Entry> entries;
  std::size_t looked = 0;
  // `looked` also counts skipped entries, so bad ones use up room: with 25 entries and 3 bad ones
  // among the first 20, 17 are kept.
  for (auto it = value.begin(); it != value.end() && looked < kMaxOverlayTaskMapEntries; ++it, ++looked) {
    if (std::optional<T> entry = read(it.value())) OverlayTaskMap<T>::setIn(entries, it.key(), std::move(*entry));
  }
  return OverlayTaskMap<T>(std::move(entries));
}

}  // namespace

// These words are stored as the task's phase and compared in fromJson. With no default case, a
// compiler can warn when a new phase is not handled.
std::string_view memberName(OverlayPlanningPhase phase) {
  switch (phase) {
    case OverlayPlanningPhase::fitting:
      return "fitting";
    case OverlayPlanningPhase::saving:
      return "saving";
    case OverlayPlanningPhase::waiting:
      break;
  }
  return "waiting";
}

bool overlayTaskStatusActive(std::string_view status) {
  const StatusRow* row = statusRow(status);
  return row && row->active;
}

bool overlayTaskStatusNeedsAttention(std::string_view status) {
  const StatusRow* row = statusRow(status);
  return row && row->needsAttention;
}

std::string overlayTaskStatusLabel(std::string_view status) {
  const StatusRow* row = statusRow(status);
  return std::string(row ? row->label : "Text plan needs attention");
}

// The limit is counted in UTF-16 units, not bytes or characters, so the cut is made on the
// QString.
std::string clippedFitReviewNote(std::string_view note) {
  if (utf16Length(note) <= kMaxFitReviewNoteUnits) return std::string(note);
  const QString units = qtext(note);
  qsizetype end = static_cast<qsizetype>(kMaxFitReviewNoteUnits);
  // A character outside the basic plane takes two units. If the last kept unit is the first half
  // of such a pair, the cut moves back by one, and the note ends up one unit under the limit
  // instead of ending in a broken character.
  if (units.at(end - 1).isHighSurrogate()) --end;
  return utf8(units.left(end));
}

// 14:00 at offset +02:00 is written as 12:00:00.000Z. The Z lets parseOverlayTaskTime restore the
// same instant in any time zone.
std::string overlayTaskTimeText(const QDateTime& instant) {
  return utf8(instant.toUTC().toString(Qt::ISODateWithMs));
}

std::optional<QDateTime> parseOverlayTaskTime(std::string_view text) {
  // A text without an offset was written as local time by older versions.
  QDateTime parsed = QDateTime::fromString(qtext(text), Qt::ISODateWithMs);
  if (!parsed.isValid()) parsed = QDateTime::fromString(qtext(text), Qt::ISODate);
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toUTC();
}

// `total` is taken from the member list through `this->`, because the parameter of the same name
// has already been moved from. This relies on `slideIds` being declared ahead of `total`, since
// members are initialised in declaration order.
OverlayTask::OverlayTask(std::string projectId, std::string workspace, std::vector<std::string> slideIds,
                         std::int64_t placementVersion, std::optional<std::string> overlayModel,
                         std::optional<std::int64_t> overlayEngineVersion, std::string projectTitle, Options options)
    : projectId(std::move(projectId)),
      workspace(std::move(workspace)),
      slideIds(std::move(slideIds)),
      overlayModel(std::move(overlayModel)),
      overlayEngineVersion(overlayEngineVersion),
      placementNotes(std::move(options.placementNotes)),
      projectTitle(std::move(projectTitle)),
      createdAt(options.createdAt ? options.createdAt->toUTC() : QDateTime::currentDateTimeUtc()),
      total(static_cast<std::int64_t>(this->slideIds.size())),
      placementVersion(placementVersion),
      status(std::move(options.status)),
      executionTarget(std::move(options.executionTarget)),
      executionKind(std::move(options.executionKind)),
      detail(std::move(options.detail)),
      requestId(std::move(options.requestId)),
      error(std::move(options.error)),
      runsRemotely(options.runsRemotely),
      automaticApplication(options.automaticApplication),
      appliedSlideIds(std::move(options.appliedSlideIds)),
      fitReviewNotes(std::move(options.fitReviewNotes)),
      fitLayoutDiagnostics(std::move(options.fitLayoutDiagnostics)),
      missingArrowCounts(std::move(options.missingArrowCounts)),
      completed(options.completed),
      saved(options.saved),
      phase(options.phase) {}

// Delegates with default options, so the derived values are worked out in one place.
OverlayTask::OverlayTask(std::string projectId, std::string workspace, std::vector<std::string> slideIds,
                         std::int64_t placementVersion, std::optional<std::string> overlayModel,
                         std::optional<std::int64_t> overlayEngineVersion, std::string projectTitle)
    : OverlayTask(std::move(projectId), std::move(workspace), std::move(slideIds), placementVersion,
                  std::move(overlayModel), overlayEngineVersion, std::move(projectTitle), Options()) {}

// Fields are checked one after another and the first wrong type throws, so a caller gets a whole
// task or none. Only the project id, the workspace and the slide list are required; the rest have
// a fallback or may be empty.
OverlayTask OverlayTask::fromJson(const Json& map) {
  if (!map.is_object()) throw RecordTypeError("A saved text task must be a map.");
  std::string projectId = requiredText(map, "project_id");
  std::string workspace = requiredText(map, "workspace");
  const Json& slides = field(map, "slide_ids");
  if (!slides.is_array()) wrongKind("slide_ids", "a list");
  std::vector<std::string> slideIds = textList(slides, "slide_ids");

  const std::int64_t placementVersion = countOr(map, "placement_version", 1);
  std::optional<std::string> overlayModel = nullableText(map, "overlay_model");
  const std::optional<std::int64_t> engine = nullableInteger(map, "overlay_engine_version");

  Options options;
  options.placementNotes = nullableText(map, "placement_notes");
  const Json& created = field(map, "created_at");
  // A value that is not text throws, but a text that cannot be read as a time does not:
  // `createdAt` stays empty, and the constructor uses the current time.
  if (!created.is_null() && !created.is_string()) wrongKind("created_at", "text");
  if (created.is_string()) options.createdAt = parseOverlayTaskTime(created.get<std::string>());
  std::string projectTitle = textOr(map, "project_title", "Slideshow");
  // A record without a status is taken as waiting for its connection, which asks for attention and
  // does not count as active.
  options.status = textOr(map, "status", "waiting_connection");
  options.executionTarget = textOr(map, "execution_target", "Original korvel");
  options.executionKind = nullableText(map, "execution_kind");
  options.detail = textOr(map, "detail", "");
  options.requestId = nullableText(map, "request_id");
  options.error = nullableText(map, "error");
  options.runsRemotely = onlyTrue(map, "runs_remotely");
  options.automaticApplication = onlyTrue(map, "automatic_application");

  const Json& applied = field(map, "applied_slide_ids");
  if (!applied.is_null() && !applied.is_array()) wrongKind("applied_slide_ids", "a list");
  for (std::string& id : textList(applied, "applied_slide_ids")) {
    // Repeated ids are dropped and the first position is kept: a, b, a becomes a, b.
    if (std::find(options.appliedSlideIds.begin(), options.appliedSlideIds.end(), id) == options.appliedSlideIds.end()) {
      options.appliedSlideIds.push_back(std::move(id));
    }
  }

  options.fitReviewNotes = readMap<std::string>(field(map, "fit_review_notes"), [](const Json& value) {
    // Clipped on reading too, so a longer stored note is cut to the limit as it comes in.
    return value.is_string() ? std::optional(clippedFitReviewNote(value.get<std::string>())) : std::nullopt;
  });
  options.fitLayoutDiagnostics =
      readMap<CalloutFitDiagnostics>(field(map, "fit_layout_diagnostics"), [](const Json& value) {
        return value.is_object() ? std::optional(CalloutFitDiagnostics::fromJson(value)) : std::nullopt;
      });
  options.missingArrowCounts = readMap<std::int64_t>(field(map, "missing_arrow_counts"), [](const Json& value) {
    // Truncated before it is clamped: 2.9 becomes 2, -3 becomes 0, and a huge count becomes the
    // maximum.
    return value.is_number() ? std::optional(std::clamp<std::int64_t>(truncated(value), 0, kMaxMissingArrowCount))
                             : std::nullopt;
  });
  options.completed = countOr(map, "completed", 0);
  options.saved = countOr(map, "saved", 0);
  const Json& phase = field(map, "phase");
  // Comparing JSON of another type simply gives false, so an unknown or malformed phase keeps the
  // default of Options and does not throw.
  if (phase == "fitting") options.phase = OverlayPlanningPhase::fitting;
  if (phase == "saving") options.phase = OverlayPlanningPhase::saving;

  return OverlayTask(std::move(projectId), std::move(workspace), std::move(slideIds), placementVersion,
                     std::move(overlayModel), engine, std::move(projectTitle), std::move(options));
}

// Built by appending: every key is distinct, so the ordered map's search before each insert
// (most of the time of a save) is skipped.
Json OverlayTask::toJson() const {
  // Writes an explicit null for a missing value, where the three keys tested with `if` below are
  // left out of the map instead.
  auto nullable = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); };
  Json::object_t map;
  map.reserve(26);
  map.emplace_back("project_id", projectId);
  map.emplace_back("workspace", workspace);
  map.emplace_back("slide_ids", slideIds);
  map.emplace_back("placement_version", placementVersion);
  if (overlayModel) map.emplace_back("overlay_model", *overlayModel);
  if (overlayEngineVersion) map.emplace_back("overlay_engine_version", *overlayEngineVersion);
  if (placementNotes) map.emplace_back("placement_notes", *placementNotes);
  map.emplace_back("project_title", projectTitle);
  map.emplace_back("status", status);
  map.emplace_back("execution_target", executionTarget);
  map.emplace_back("execution_kind", nullable(executionKind));
  map.emplace_back("detail", detail);
  map.emplace_back("request_id", nullable(requestId));
  map.emplace_back("error", nullable(error));
  map.emplace_back("runs_remotely", runsRemotely);
  map.emplace_back("automatic_application", automaticApplication);
  map.emplace_back("applied_slide_ids", appliedSlideIds);
  Json::object_t notes;
  notes.reserve(fitReviewNotes.size());
  for (const auto& [id, note] : fitReviewNotes) notes.emplace_back(id, note);
  map.emplace_back("fit_review_notes", std::move(notes));
  Json::object_t diagnostics;
  diagnostics.reserve(std::min(fitLayoutDiagnostics.size(), kMaxOverlayTaskMapEntries));
  for (const auto& [id, entry] : fitLayoutDiagnostics) {
    // The reader looks at no more entries than this, so writing further ones would only make the
    // save larger.
    if (diagnostics.size() >= kMaxOverlayTaskMapEntries) break;
    diagnostics.emplace_back(id, entry.toJson());
  }
  map.emplace_back("fit_layout_diagnostics", std::move(diagnostics));
  Json::object_t counts;
  counts.reserve(missingArrowCounts.size());
  for (const auto& [id, count] : missingArrowCounts) counts.emplace_back(id, count);
  map.emplace_back("missing_arrow_counts", std::move(counts));
  map.emplace_back("completed", completed);
  map.emplace_back("saved", saved);
  map.emplace_back("phase", std::string(memberName(phase)));
  map.emplace_back("created_at", overlayTaskTimeText(createdAt));
  return Json(std::move(map));
}

bool OverlayTask::active() const { return overlayTaskStatusActive(status); }
bool OverlayTask::needsAttention() const { return overlayTaskStatusNeedsAttention(status); }
std::string OverlayTask::statusLabel() const { return overlayTaskStatusLabel(status); }

namespace detail {

// Tells whether the slide has a usable layout: its current draft, or failing that its saved
// overlay. With `requireText`, at least one callout must also hold text that is not blank.
bool hasCurrentLayout(const Json& slide, bool requireText) {
  Json source = currentOverlayDraft(slide);
  if (!source.is_object()) {
    const Json& overlay = field(slide, "overlay");
    if (!overlay.is_object()) return false;
    const Json& asset = field(slide, "asset");
    // A saved overlay counts only for the photo it was made on. Once the slide's asset differs
    // from the overlay's `source_asset`, the layout is out of date and the slide has none.
    if (!asset.is_string() || field(overlay, "source_asset") != asset) return false;
    try {
      // Malformed saved data means there is no layout and is not an error, so both exception types
      // become false.
      validateSavedOverlay(overlay);
    } catch (const FormatException&) {
      return false;
    } catch (const Json::type_error&) {
      return false;
    }
    source = overlay;
  }
  if (!requireText) return true;
  // This parse is outside the try above, so its exceptions reach the caller;
  // overlayTaskDisplaySavedCount catches both types.
  for (const PhotoCallout& callout : parseCallouts(field(source, "layers"), /*allowEmptyText=*/true)) {
    // The text is trimmed first, so a callout of spaces alone does not count.
    if (!trimText(callout.text()).empty()) return true;
  }
  return false;
}

}  // namespace detail

// Gives the task's own saved count, except when a completed task counts 0 and the project shows
// that each of its photos has a finished layout; then it gives `total`. With photos a and b both
// complete and carrying text, the result is 2; if b has no text it is 0, not 1.
std::int64_t overlayTaskDisplaySavedCount(const OverlayTask& task, const Json& project) {
  if (task.automaticApplication) return task.saved;
  if (task.status != "completed" || task.saved != 0) return task.saved;
  // Another project, or one marked with a network conflict, is no evidence for this task's photos.
  if (field(project, "id") != task.projectId || fieldIsTrue(project, "_network_conflict")) return task.saved;
  const Json& slides = field(project, "slides");
  if (!slides.is_array() || task.slideIds.empty()) return task.saved;
  const std::set<std::string> wanted(task.slideIds.begin(), task.slideIds.end());
  // A set drops repeated ids, so a smaller size means the task lists a photo twice and the
  // comparison with `total` below could not hold.
  if (wanted.size() != task.slideIds.size()) return task.saved;
  try {
    std::set<std::string> seen;
    std::vector<const Json*> matched;
    for (const Json& slide : slides) {
      if (!slide.is_object()) continue;
      const Json& id = field(slide, "id");
      if (!id.is_string() || !wanted.contains(id.get<std::string>())) continue;
      // Two slides with the same id make it unclear which one the task means, so the stored count
      // stands.
      if (!seen.insert(id.get<std::string>()).second) return task.saved;
      // The pointers refer into `project`, which is not changed here, and spare a copy of each
      // slide.
      matched.push_back(&slide);
    }
    // Fewer matches than `total` means that a photo of the task is no longer in the project.
    if (static_cast<std::int64_t>(matched.size()) != task.total) return task.saved;
    for (const Json* slide : matched) {
      const Json& asset = field(*slide, "asset");
      if (!fieldIsText(*slide, "status", "complete") || !asset.is_string() || asset.get<std::string>().empty() ||
          !detail::hasCurrentLayout(*slide, /*requireText=*/true)) {
        return task.saved;
      }
    }
    // Reached only when every wanted photo was found once and passed each test above.
    return task.total;
  } catch (const FormatException&) {
    return task.saved;
  } catch (const Json::type_error&) {
    return task.saved;
  }
}

}  // namespace korvel
