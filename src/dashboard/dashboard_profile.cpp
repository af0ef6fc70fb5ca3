/*
 * Drives the creator profile page: shaping stored values for display, arranging pinned slideshows,
 * and running the dialogs that change the profile. The longer operations are coroutines that build
 * a dialog object, hand it to the prompts to be presented, wait, and then read the answer back
 * from that object. Dialog changes go through saveProfileOn, which stores them first and then
 * starts a sync it does not wait for. The model can be destroyed during a wait, so they hold it in
 * a QPointer and test it again afterwards. The pinEditing flag keeps the two pin choosers from
 * overlapping.
 */
#include "dashboard/dashboard_profile.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "dashboard/dashboard_model.h"
#include "library/creator_profile_views.h"
#include "library/dashboard_projection.h"
#include "library/project_library.h"
#include "overlay/model/export_images.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

namespace korvel {

namespace {

// These two strings are keys in the preference store; under another name, a choice saved earlier
// would read as unset.
constexpr const char* kStatsPreference = "creator_profile_stats_tiktok_v1";
constexpr const char* kVisibleRowsKey = "profile-visible-rows";
constexpr int kRowStep = 7;
constexpr int kProfileTab = 4;

QString grouped(std::int64_t n) {
  QString digits = QString::number(n);
  // Working from the right keeps the positions still to visit unshifted: 1234567 gets a comma at
  // 4, then at 1, and becomes 1,234,567.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits;
}

// n / unit with one decimal when the remainder reaches a tenth, rounded; else a whole number.
QString shortCount(std::int64_t n, std::int64_t unit, const char* suffix) {
  // With a unit of 1000000, 1250000 leaves 250000, which reaches a tenth, so 1.25 is rounded to
  // 1.3M. 1050000 leaves 50000, which does not, so it reads 1M and not 1.0M.
  const bool decimal = n % unit >= unit / 10;
  const double value = double(n) / double(unit);
  const QString shown = decimal ? QString::number(std::round(value * 10) / 10, 'f', 1)
                                : QString::number(std::llround(value));
  return shown + QLatin1String(suffix);
}

// A missing value, an empty one and one of spaces alone count the same.
bool blank(const std::optional<std::string>& value) {
  return !value || QString::fromStdString(*value).trimmed().isEmpty();
}

// A profile value written with its store key.
void put(Json& changes, const char* key, Json value) { changes[key] = std::move(value); }

// The two steps fail separately: an avatar that cannot be downloaded does not keep the sync from
// being tried. Both pointers are taken by value, so the profile and the connection outlive the
// model if it goes away meanwhile.
Task<> avatarRefreshThenSync(std::shared_ptr<DashboardCreatorProfile> profile, std::shared_ptr<KorvelApi> api) {
  try {
    auto caching = profile->cacheAvatar(true);
    co_await std::move(caching);
  } catch (...) {
  }
  if (!api) co_return;
  try {
    auto syncing = profile->synchronize(api);
    co_await std::move(syncing);
  } catch (...) {
  }
}

// A chooser shown and waited for; one that could not be shown reads as closed without a choice.
Task<> presentChooser(std::shared_ptr<DashboardProfilePrompts> prompts, const char* component,
                      std::shared_ptr<ModalViewModel> model) {
  // An exception leaving here would skip the callers' reset of pinEditing, and the pin choosers
  // would then refuse to open. It is dropped, and the callers see a model without a result.
  try {
    auto presenting = prompts->present(QString::fromLatin1(component), std::move(model));
    co_await std::move(presenting);
  } catch (...) {
  }
}

// The profile is already stored when this runs, so a failed sync must not turn a successful save
// into an error.
Task<> syncQuietly(std::shared_ptr<DashboardCreatorProfile> profile, std::shared_ptr<KorvelApi> api) {
  try {
    auto syncing = profile->synchronize(std::move(api));
    co_await std::move(syncing);
  } catch (...) {
  }
}

// The cover a sheet draws: the project's JSON text and the photo cache scope it is read through.
QVariantMap coverOf(const Json& project, const QString& scope) {
  // The first slide with a text asset is enough to know that there is something to draw; the whole
  // project is then serialised, not just that slide. Without such a slide the map stays empty.
  for (const Json& slide : arr(field(project, "slides"))) {
    if (field(slide, "asset").is_string()) {
      return {{QStringLiteral("project"), QString::fromStdString(writeJson(project))}, {QStringLiteral("scope"), scope}};
    }
  }
  return {};
}

QString scopeOf(const std::shared_ptr<KorvelApi>& api) {
  return api ? QString::fromStdString(api->imageCacheScope()) : QString();
}

}  // namespace

// ---- Free rules

QString formatTikTokCount(std::int64_t count) {
  // Counts under ten thousand are written out: 9999 gives 9,999, while 12345 gives 12.3K. The
  // millions are tested first, because the last line takes whatever is left.
  if (count >= 1000000) return shortCount(count, 1000000, "M");
  if (count < 10000) return grouped(count);
  return shortCount(count, 1000, "K");
}

// Accepts a bare handle, one with an @, or a pasted profile address. An address ending in
// @maya/video/7?x=1 is cut after the @, then at the question mark, then at the slash, and gives
// maya. The result can be empty.
std::string tiktokHandleFromInput(const QString& input) {
  QString value = input.trimmed();
  static const QString marker = QStringLiteral("tiktok.com/@");
  // The search runs from the end and ignores case, so when the marker occurs twice the last one
  // counts.
  const qsizetype at = value.lastIndexOf(marker, -1, Qt::CaseInsensitive);
  if (at >= 0) {
    value = value.mid(at + marker.size());
    const qsizetype query = value.indexOf(QLatin1Char('?'));
    if (query >= 0) value.truncate(query);
    const qsizetype slash = value.indexOf(QLatin1Char('/'));
    if (slash >= 0) value.truncate(slash);
    // The address's own "@" is already gone; the handle's text follows as it was typed.
    return value.trimmed().toStdString();
  }
  // In text without the address marker just the first @ is taken out, wherever it stands; slashes
  // and question marks remain.
  const qsizetype sign = value.indexOf(QLatin1Char('@'));
  if (sign >= 0) value.remove(sign, 1);
  return value.trimmed().toStdString();
}

// The size is in bytes, which equals the character count for what can pass: a byte of a non-ASCII
// letter falls outside these ranges and fails the test.
bool tiktokShareableHandle(const std::string& handle) {
  if (handle.empty() || handle.size() > 24) return false;
  return std::all_of(handle.begin(), handle.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

// The handle goes in unescaped, so check it with tiktokShareableHandle first, as shareOn does.
QString tiktokProfileAddress(const std::string& handle) {
  return QStringLiteral("https://www.tiktok.com/@") + QString::fromStdString(handle);
}

unsigned profilePaletteColor(int index) {
  static constexpr unsigned palette[] = {0xFF6A45E8, 0xFF226E65, 0xFFA4553D, 0xFF34488A};
  // A stored index outside the palette is pulled to the nearest end: -1 gives the first color, 9
  // the last. The bounds here, the range in EditProfileDialog::setColor and the loop in colors()
  // must change together with the number of entries.
  return palette[std::clamp(index, 0, 3)];
}

QString profilePrivacyText(const std::optional<ProfilePrivacyAccount>& account) {
  QStringList paragraphs;
  if (account) {
    // One arg call fills both places marked %1, because QString replaces each occurrence of the
    // lowest marker.
    paragraphs << QStringLiteral(
                      "Your creator profile is saved on this device and in %1, and shared with your approved connected "
                      "korvels, including your saved profile photo, stats and pinned slideshow choices. TikTok is "
                      "fetched only when you explicitly link or refresh. Projects are kept in %1; approved device "
                      "sharing transfers project photos and edits between your korvels. Export-library copies are "
                      "local to this device.")
                      .arg(account->workspace);
    // The two-argument form of arg substitutes both values in one pass, so a model name that
    // happened to contain %2 would not be expanded a second time.
    paragraphs << QStringLiteral(
                      "Product searches go to the configured catalog provider. AI generation sends selected photos, "
                      "references and product details to Google Gemini; text planning sends them to %1, the model "
                      "your Text & Arrows setting uses. Both run through %2. Review the action before starting.")
                      .arg(account->textModel, account->workspace);
  } else {
    paragraphs << QStringLiteral(
        "Your creator profile is saved on this device and shared with your approved connected korvels, including "
        "your saved profile photo, stats and pinned slideshow choices. TikTok is fetched only when you explicitly "
        "link or refresh. Projects use your configured korvel; approved device sharing transfers project photos and "
        "edits between your korvels. Export-library copies are local to this device.");
    paragraphs << QStringLiteral(
        "Product searches go to the configured catalog provider. AI generation and text planning send selected "
        "photos, references and product details to Google Gemini. Review the action before starting.");
  }
  paragraphs << QStringLiteral(
      "Saving to Photos creates a copy in your photo library. Sharing sends the selected images to the app you "
      "choose. Removing a copy from the export library leaves your projects and previously saved Photos/folder "
      "copies untouched.");
  paragraphs << QStringLiteral("There is no community feed or public profile in this version.");
  return paragraphs.join(QStringLiteral("\n\n"));
}

QString profilePrivacyCardText(const std::optional<ProfilePrivacyAccount>& account) {
  if (account) {
    return QStringLiteral("Your slideshow projects, edited callouts, and photo assets are stored in %1. Export-library "
                          "copies stay on this device.")
        .arg(account->workspace);
  }
  return QStringLiteral("Your slideshow projects, edited callouts, and photo assets are stored directly on this device. "
                        "Syncing only transfers data to your configured NAS or korvel server over your local network.");
}

// Sorts the project groups into drafts and exported slideshows, then moves pinned slideshows to
// the front in pin order. With A, B and C exported and the pins C and X, the slideshows become C,
// A, B and the pinned set holds C alone. A pin that names a draft or an unknown project has no
// effect, so the pins must be resolved to identities before the call.
ProfileGrid profileGrid(const std::vector<ProjectList>& groups, const std::set<std::string>& exportIds,
                        const std::vector<std::string>& gridPins) {
  ProfileGrid grid;
  std::vector<ProjectRef> exported;
  for (const ProjectList& group : groups) {
    if (!group || group->empty()) continue;
    // The front project stands for its group; its own export record decides where the group goes.
    const ProjectRef& first = group->front();
    (hasRecordedExport(*first, exportIds) ? exported : grid.drafts).push_back(first);
  }
  // Marks the slideshows a pin has already placed, so that a repeated pin does not add one twice
  // and the last loop adds just the rest.
  std::vector<bool> placed(exported.size(), false);
  if (!gridPins.empty()) {
    std::map<std::string, std::size_t> byIdentity;
    // emplace keeps the first index for an identity, so a pin takes the earlier of two equal ones;
    // the later still follows in its usual place.
    for (std::size_t i = 0; i < exported.size(); ++i) byIdentity.emplace(logicalProjectIdentity(*exported[i]), i);
    for (const std::string& pin : gridPins) {
      auto found = byIdentity.find(pin);
      if (found == byIdentity.end() || placed[found->second]) continue;
      placed[found->second] = true;
      grid.slideshows.push_back(exported[found->second]);
      grid.pinned.insert(pin);
    }
  }
  for (std::size_t i = 0; i < exported.size(); ++i) {
    if (!placed[i]) grid.slideshows.push_back(exported[i]);
  }
  // Three cells to a row, with room for one cell beyond the slideshows: 0 to 2 slideshows need one
  // row, and 3 already need two.
  grid.totalRows = int((grid.slideshows.size() + 3) / 3);
  return grid;
}

// ---- Dialog models

EditProfileDialog::EditProfileDialog(QString name, int color, bool tiktokStats, std::optional<std::string> handle)
    : openingName_(name),
      name_(std::move(name)),
      openingColor_(color),
      color_(color),
      openingStats_(tiktokStats),
      stats_(tiktokStats),
      handle_(std::move(handle)) {}

QString EditProfileDialog::linkLabel() const {
  return handle_ ? QStringLiteral("Re-sync TikTok (@%1)").arg(QString::fromStdString(*handle_))
                 : QStringLiteral("Link TikTok profile");
}

QVariantList EditProfileDialog::colors() const {
  QVariantList colors;
  for (int i = 0; i < 4; ++i) {
    // QColor::name leaves out the alpha, so the first entry reads #6a45e8. The tooltip counts from
    // 1 while the stored color counts from 0.
    colors.append(QVariantMap{{QStringLiteral("color"), QColor::fromRgba(profilePaletteColor(i)).name()},
                              {QStringLiteral("tooltip"), QStringLiteral("Profile color %1").arg(i + 1)}});
  }
  return colors;
}

void EditProfileDialog::setName(const QString& name) {
  // Input is refused while saving, because saveEditOn reads the dialog again after its waits and
  // must find the values it wrote. The equality test keeps a bound field from being told about its
  // own text.
  if (saving_ || name == name_) return;
  name_ = name;
  Q_EMIT changed();
}
void EditProfileDialog::setColor(int color) {
  // An index outside the palette is ignored here, not clamped, so the current choice stays.
  if (saving_ || color < 0 || color > 3 || color == color_) return;
  color_ = color;
  Q_EMIT changed();
}
void EditProfileDialog::setTiktokStats(bool on) {
  if (saving_ || on == stats_) return;
  stats_ = on;
  Q_EMIT changed();
}
void EditProfileDialog::save() {
  // Saving is left to saveEditOn, which is connected to this signal and ends with finish or fail.
  if (canSave()) Q_EMIT saveRequested();
}
void EditProfileDialog::cancel() {
  if (!saving_) requestClose();
}
void EditProfileDialog::link() {
  if (saving_) return;
  // Set before the close is requested, since editProfileOn reads linkRequested as soon as the
  // presentation ends. This path does not emit saveRequested, so edits in the form are not stored.
  link_ = true;
  requestClose();
}
void EditProfileDialog::setSaving(bool on) {
  saving_ = on;
  // A new attempt clears the message of the last one; ending an attempt leaves the message alone.
  if (on) error_.clear();
  Q_EMIT changed();
}
void EditProfileDialog::fail(QString error) {
  // Ends the saving state as well, so the fields accept input again and the user can retry from
  // the same dialog.
  saving_ = false;
  error_ = std::move(error);
  Q_EMIT changed();
}

LinkTikTokDialog::LinkTikTokDialog(QString handle) : handle_(std::move(handle)) {}

void LinkTikTokDialog::setHandle(const QString& text) {
  // The comparison uses the text before the cut. With 40 characters held, typing one more leaves
  // handle_ as it was but still emits changed, which lets a bound field drop the extra character.
  if (syncing_ || text == handle_) return;
  handle_ = text.left(40);
  Q_EMIT changed();
}
void LinkTikTokDialog::sync() {
  if (canSync()) Q_EMIT syncRequested();
}
void LinkTikTokDialog::cancel() {
  if (!syncing_) requestClose();
}
void LinkTikTokDialog::setSyncing(bool on) {
  // While this is set, setHandle and cancel do nothing, so the handle shown stays the one being
  // asked for; finishing or fail ends the state.
  syncing_ = on;
  if (on) error_.clear();
  Q_EMIT changed();
}
void LinkTikTokDialog::fail(QString error) {
  syncing_ = false;
  error_ = std::move(error);
  Q_EMIT changed();
}

void ProfileChoiceSheet::choose(const QString& value) {
  // The first choice counts; a second click before the sheet has closed cannot replace it.
  if (result_) return;
  result_ = value;
  requestClose();
}

// ---- The dashboard's profile operations

int DashboardModel::korvelPhotoCount() {
  // The list is compared by pointer, so an unchanged list costs nothing however often the page
  // asks.
  if (f_.projects == f_.photoCountSource) return f_.photoCount;
  f_.photoCountSource = f_.projects;
  // Records are never changed in place: a new list counts only the records it brings.
  std::unordered_map<const Json*, std::pair<ProjectRef, int>> counted;
  counted.reserve(f_.projects->size());
  int count = 0;
  for (const ProjectRef& project : *f_.projects) {
    auto known = f_.recordPhotos.find(project.get());
    int photos = 0;
    if (known != f_.recordPhotos.end()) {
      photos = known->second.second;
    } else {
      for (const Json& slide : arr(field(*project, "slides"))) {
        if (canExportSlide(slide)) ++photos;
      }
    }
    // The ProjectRef kept beside the count holds the record alive. Without it, a freed record's
    // address could be given to a new one, which would then be found under the old key with the
    // wrong count.
    counted.emplace(project.get(), std::pair<ProjectRef, int>(project, photos));
    count += photos;
  }
  // Replacing the map, not adding to it, lets go of records that have left the list.
  f_.recordPhotos = std::move(counted);
  f_.photoCount = count;
  return count;
}

// Turns saved pin origins into the identities the current groups go by, keeping their order and
// dropping repeats. An origin without an alias passes through unchanged, so a pin is not lost
// while its project is absent. A list that is not empty therefore never resolves to an empty one,
// which managePinOn relies on.
std::vector<std::string> DashboardModel::resolveProfilePins(const std::vector<std::string>& origins) {
  if (origins.empty()) return {};
  // Called for its effect: groupsSource and groupsByIdentity, read below, must belong to the
  // current grouping.
  projectGroups();
  // The null test is needed because two null sources compare equal and would pass for a finished
  // alias table.
  if (f_.pinAliasSource != f_.groupsSource || !f_.pinAliasSource) {
    std::map<std::string, std::string> aliases;
    std::set<std::string> ambiguous;
    for (const auto& [identity, group] : f_.groupsByIdentity) {
      for (const ProjectRef& version : *group) {
        // Other names under which a version may have been pinned: its recorded network origin, its
        // home id joined to its own id, and a local form for a project with a cloud home. Home id
        // h1 and id p7 with kind cloud give h1:p7 and local:p7.
        std::vector<std::string> found;
        const Json& origin = field(*version, "_network_origin");
        if (origin.is_string()) found.push_back(trimText(origin.get<std::string>()));
        const Json& home = field(*version, "project_home");
        const Json& id = field(*version, "id");
        const Json& homeId = field(home, "id");
        if (home.is_object() && homeId.is_string() && !homeId.get<std::string>().empty() && id.is_string())
          found.push_back(homeId.get<std::string>() + ":" + id.get<std::string>());
        if (text(home, "kind") == "cloud" && id.is_string()) found.push_back("local:" + id.get<std::string>());
        for (const std::string& alias : found) {
          // A name that is itself the identity of a group is never treated as an alias, so a pin
          // on that group cannot be led to another.
          if (alias.empty() || f_.groupsByIdentity.count(alias) || ambiguous.count(alias)) continue;
          auto [at, inserted] = aliases.emplace(alias, identity);
          // Two groups claim the same alias, so neither gets it. It is also remembered as
          // ambiguous; otherwise a third version with that name would enter it again as if it were
          // unique.
          if (!inserted && at->second != identity) {
            aliases.erase(at);
            ambiguous.insert(alias);
          }
        }
      }
    }
    f_.pinAliases = std::move(aliases);
    f_.pinAliasSource = f_.groupsSource;
  }
  std::vector<std::string> resolved;
  std::set<std::string> seen;
  for (const std::string& origin : origins) {
    auto alias = f_.pinAliases.find(origin);
    const std::string& identity = alias == f_.pinAliases.end() ? origin : alias->second;
    // Two origins can lead to the same identity, such as an alias and the identity itself; the
    // first one keeps its place.
    if (seen.insert(identity).second) resolved.push_back(identity);
  }
  return resolved;
}

ProfileGrid DashboardModel::profileGrid() {
  const std::vector<ProjectList>& groups = projectGroups();
  // Resolved before the cache test, since the grid depends on the identities: saved origins can
  // stay the same while the groups they lead to change.
  std::vector<std::string> pins = resolveProfilePins(f_.gridPinOrigins);
  // Every show of the Profile page asks (each navigation is a rebuild): the grid is made again
  // only from another list, other exports or other pins. An account's export ledger is read anew.
  if (f_.profileGridCache && !c_.exportLedger && f_.profileGridSource == f_.groupsSource &&
      f_.profileGridExports == f_.exportsGeneration && f_.profileGridPins == pins)
    return *f_.profileGridCache;
  // The qualified name is required: inside the class, profileGrid alone means this member and not
  // the free function.
  f_.profileGridCache = korvel::profileGrid(groups, exportProjectIds(), pins);
  f_.profileGridSource = f_.groupsSource;
  f_.profileGridExports = f_.exportsGeneration;
  f_.profileGridPins = std::move(pins);
  return *f_.profileGridCache;
}

// Expects an identity, as resolveProfilePins returns it, and gives the front version of its group,
// or null when there is no such group.
ProjectRef DashboardModel::pinnedProject(const std::string& identity) {
  projectGroups();
  auto found = f_.groupsByIdentity.find(identity);
  return found == f_.groupsByIdentity.end() || found->second->empty() ? nullptr : found->second->front();
}

// The coroutine takes a QPointer and not the object itself, since a member coroutine would go on
// using a model destroyed during the wait. The other pairs of a method and its On function are
// split for the same reason.
Task<> DashboardModel::saveCreatorProfile(Json changes) { return saveProfileOn(this, std::move(changes)); }

Task<> DashboardModel::saveProfileOn(QPointer<DashboardModel> self, Json changes) {
  if (!self || !self->f_.creatorProfile) throw std::runtime_error("The creator profile is not available.");
  // Both are copied out before the first wait, after which the model may no longer exist.
  std::shared_ptr<DashboardCreatorProfile> profile = self->f_.creatorProfile;
  std::shared_ptr<KorvelApi> api = self->c_.api;
  auto updating = profile->update(std::move(changes));
  // A failed update leaves from here to the caller, and no sync is started for values that were
  // not stored.
  co_await std::move(updating);
  if (api) {
    // Not awaited, so the dialogs can report a finished save without waiting for the sync.
    auto syncing = syncQuietly(profile, api);
    (void)syncing;
  }
}

// "Make it yours"

Task<> DashboardModel::editProfile() { return editProfileOn(this); }

Task<> DashboardModel::editProfileOn(QPointer<DashboardModel> self) {
  if (!self || !self->s_.profilePrompts) co_return;
  auto dialog = std::make_shared<EditProfileDialog>(self->f_.profileName, self->f_.profileColor,
                                                    self->f_.showTiktokStats, self->f_.tiktokHandle);
  // The connection belongs to the dialog, so a shared pointer inside the lambda would make the
  // dialog keep itself alive. The weak one is locked for the length of a save.
  std::weak_ptr<EditProfileDialog> weak = dialog;
  QObject::connect(dialog.get(), &EditProfileDialog::saveRequested, self.data(), [self, weak] {
    if (auto held = weak.lock(); held && self) ignoringFailure(saveEditOn(self, held));
  });
  std::shared_ptr<DashboardProfilePrompts> prompts = self->s_.profilePrompts;
  auto presenting = prompts->present(QString::fromLatin1(kEditProfileComponent), dialog);
  co_await std::move(presenting);
  // Linking waits until this dialog has closed, so the two are shown one after the other.
  if (!self || !dialog->linkRequested()) co_return;
  auto linking = self->linkTikTokProfile();
  co_await std::move(linking);
}

// Writes the statistics preference first and the profile second, and undoes the first if the
// second fails, so a failed save does not leave half of the edit behind. The page and the dialog
// are updated after both have succeeded.
Task<> DashboardModel::saveEditOn(QPointer<DashboardModel> self, std::shared_ptr<EditProfileDialog> dialog) {
  if (dialog->saving()) co_return;
  // Set before the first wait, so a second save request returns at the test above.
  dialog->setSaving(true);
  const QString key = QString::fromLatin1(kStatsPreference);
  try {
    Json changes = Json::object();
    const QString name = dialog->name().trimmed();
    // Just the fields that differ from the opening values are sent, which leaves a value changed
    // elsewhere meanwhile alone. Spaces around the name do not count as a change.
    if (name != dialog->openingName().trimmed()) put(changes, "name", name.toStdString());
    if (dialog->color() != dialog->openingColor()) put(changes, "color", dialog->color());
    const bool statsChanged = dialog->tiktokStats() != dialog->openingStats();

    // This text is not shown: the handler at the end replaces whatever was thrown with one
    // message.
    if (!self) throw std::runtime_error("gone");
    std::shared_ptr<PreferenceStore> preferences = self->f_.loadedPreferences;
    if (!preferences && self->f_.preferences) preferences = self->f_.preferences();
    if (!preferences) throw std::runtime_error("Could not save statistics preference.");
    // An unset preference is kept apart from false, so that undoing can remove the key and not
    // write a value that was never there.
    const std::optional<bool> before = preferences->getBool(key);
    if (statsChanged) {
      auto writing = preferences->setBool(key, dialog->tiktokStats());
      const bool written = co_await std::move(writing);
      if (!written) throw std::runtime_error("Could not save statistics preference.");
    }
    if (!changes.empty()) {
      // A catch block may not contain co_await, and undoing the preference has to wait; the
      // exception is therefore carried out of the handler and thrown again afterwards.
      std::exception_ptr failure;
      try {
        auto saving = saveProfileOn(self, changes);
        co_await std::move(saving);
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        // The choice was written for a profile that could not be stored: put it back as it was.
        if (statsChanged) {
          auto restoring = before ? preferences->setBool(key, *before) : preferences->remove(key);
          co_await std::move(restoring);
        }
        std::rethrow_exception(failure);
      }
    }
    // The stored values stand whatever the page does now; this part just brings a page that is
    // still shown up to date.
    if (statsChanged && self && self->shown_ && !self->disposed_) {
      self->f_.showTiktokStats = dialog->tiktokStats();
      self->rebuild();
    }
    // The dialog may have gone during the waits, so it is tested before it is finished.
    if (dialog->shown()) dialog->finish();
    if (self && self->shown_ && !self->disposed_ && self->s_.profilePrompts) {
      ProfileToast toast;
      toast.title = QStringLiteral("Profile updated");
      toast.detail = !changes.empty() || statsChanged ? QStringLiteral("Saved across Korvel")
                                                      : QStringLiteral("Everything up to date");
      self->s_.profilePrompts->toast(std::move(toast));
    }
  } catch (...) {
    if (dialog->shown()) dialog->fail(QStringLiteral("Could not save your profile. Try again."));
  }
}

// "TikTok 1-Time Sync"

Task<> DashboardModel::linkTikTokProfile() { return linkOn(this); }

Task<> DashboardModel::linkOn(QPointer<DashboardModel> self) {
  if (!self || !self->s_.profilePrompts) co_return;
  auto dialog = std::make_shared<LinkTikTokDialog>(QString::fromStdString(self->f_.tiktokHandle.value_or("")));
  std::weak_ptr<LinkTikTokDialog> weak = dialog;
  // Holds the dialog weakly for the same reason as in editProfileOn; the sync runs while the
  // presentation below is still waiting.
  QObject::connect(dialog.get(), &LinkTikTokDialog::syncRequested, self.data(), [self, weak] {
    if (auto held = weak.lock(); held && self) ignoringFailure(syncOn(self, held));
  });
  std::shared_ptr<DashboardProfilePrompts> prompts = self->s_.profilePrompts;
  auto presenting = prompts->present(QString::fromLatin1(kLinkTikTokComponent), dialog);
  co_await std::move(presenting);
}

Task<> DashboardModel::syncOn(QPointer<DashboardModel> self, std::shared_ptr<LinkTikTokDialog> dialog) {
  // An input of spaces ends here without a message; a running sync is not started twice.
  if (dialog->syncing() || dialog->handle().trimmed().isEmpty()) co_return;
  dialog->setSyncing(true);
  try {
    if (!self || !self->c_.api) throw std::runtime_error("no connection");
    const std::string handle = tiktokHandleFromInput(dialog->handle());
    KorvelQuery query{{"handle", handle}};
    // Asking for the handle that is already linked adds the refresh parameter. The comparison
    // ignores case, so typing MayaFinds with mayafinds linked counts as a refresh.
    if (self->f_.tiktokHandle &&
        QString::fromStdString(*self->f_.tiktokHandle).compare(QString::fromStdString(handle), Qt::CaseInsensitive) == 0)
      query.emplace_back("refresh", "1");
    std::shared_ptr<KorvelApi> api = self->c_.api;
    auto asking = api->get("/tiktok/profile", query);
    const Json reply = co_await std::move(asking);
    if (!self) co_return;
    if (!reply.is_object()) throw std::runtime_error("Invalid profile reply");

    const Json& name = field(reply, "name");
    // A count that is missing, fractional or negative yields nothing, and its key is then left out
    // of the changes, so the number stored earlier is not overwritten with a bad one.
    auto count = [&](std::string_view key) -> std::optional<std::int64_t> {
      const Json& value = field(reply, key);
      if (!value.is_number_integer() || value.get<std::int64_t>() < 0) return std::nullopt;
      return value.get<std::int64_t>();
    };
    Json changes = Json::object();
    // A reply without a usable name keeps the name the profile has now, so the sync cannot blank
    // it.
    put(changes, "name",
        name.is_string() && !name.get<std::string>().empty() ? name.get<std::string>()
                                                             : self->f_.profileName.toStdString());
    put(changes, "color", self->f_.profileColor);
    // The handle as the reply spells it is preferred to the typed one.
    put(changes, "tiktok_handle", optionalText(reply, "handle").value_or(handle));
    const std::optional<std::string> avatar = optionalText(reply, "avatar_url");
    if (avatar && !avatar->empty()) put(changes, "tiktok_avatar_url", *avatar);
    if (const std::optional<std::string> bio = optionalText(reply, "bio")) put(changes, "tiktok_bio", *bio);
    if (field(reply, "verified").is_boolean()) put(changes, "tiktok_verified", field(reply, "verified"));
    if (auto n = count("follower_count")) put(changes, "tiktok_followers", *n);
    if (auto n = count("following_count")) put(changes, "tiktok_following", *n);
    if (auto n = count("heart_count")) put(changes, "tiktok_likes", *n);
    // A plain local QDateTime is written without its zone. Converting it to a fixed offset adds an
    // ending such as +02:00, so another device reads the same moment.
    put(changes, "tiktok_synced_at", QDateTime::currentDateTime().toOffsetFromUtc(
                                         QDateTime::currentDateTime().offsetFromUtc()).toString(Qt::ISODate).toStdString());
    // Read before changes is moved into the save below; the toast needs it later.
    const std::string linked = text(changes, "tiktok_handle");
    auto saving = saveProfileOn(self, std::move(changes));
    co_await std::move(saving);

    if (self && self->f_.creatorProfile) {
      // Started after the save, because the avatar is downloaded from the stored address. It is
      // not awaited, so the dialog closes without waiting for the picture.
      auto caching = avatarRefreshThenSync(self->f_.creatorProfile, self->c_.api);
      (void)caching;
    }
    if (dialog->shown()) dialog->finish();
    if (self && self->shown_ && !self->disposed_ && self->s_.profilePrompts) {
      ProfileToast toast;
      toast.title = QStringLiteral("TikTok profile synced");
      toast.detail = QStringLiteral("@%1 \u00b7 shared with korvels").arg(QString::fromStdString(linked));
      toast.details = QStringLiteral(
          "Your profile picture, bio, and follower snapshot were saved and shared with connected korvels.");
      toast.durationMs = 2800;
      self->s_.profilePrompts->toast(std::move(toast));
    }
  } catch (const ApiException& e) {
    // Errors from the connection carry their own message, shown without its technical prefix;
    // other failures, a missing connection among them, get the fixed text below.
    if (dialog->shown()) {
      dialog->fail(QStringLiteral("Could not sync profile: ") +
                   QString::fromStdString(e.message()).remove(QStringLiteral("Exception: ")));
    }
  } catch (...) {
    if (dialog->shown()) dialog->fail(QStringLiteral("Could not sync profile: Invalid profile reply"));
  }
}

Task<> DashboardModel::shareCreatorProfile() { return shareOn(this); }

Task<> DashboardModel::shareOn(QPointer<DashboardModel> self) {
  if (!self) co_return;
  const std::optional<std::string> handle = self->f_.tiktokHandle;
  // Only TikTok's own handle characters make an address worth pasting; any other opens the link.
  if (!blank(handle) && tiktokShareableHandle(*handle) && self->s_.profilePrompts) {
    self->s_.profilePrompts->copyText(tiktokProfileAddress(*handle));
    // The link is copied even when the page is no longer shown; just the toast depends on the
    // page.
    if (self->shown_ && !self->disposed_) {
      ProfileToast toast;
      toast.title = QStringLiteral("Profile link copied");
      toast.detail = QStringLiteral("@%1 \u00b7 ready to paste").arg(QString::fromStdString(*handle));
      toast.icon = QStringLiteral("link");
      self->s_.profilePrompts->toast(std::move(toast));
    }
    co_return;
  }
  auto linking = self->linkTikTokProfile();
  co_await std::move(linking);
}

// Pins

Task<> DashboardModel::chooseProfilePins() { return choosePinsOn(this); }

Task<> DashboardModel::choosePinsOn(QPointer<DashboardModel> self) {
  if (!self || self->f_.pinEditing || self->locked() || !self->s_.profilePrompts) co_return;
  // From here on, a way out that still has the model must clear this flag, or both pin choosers
  // would refuse to open from then on.
  self->f_.pinEditing = true;
  const std::vector<std::string> initial = self->resolveProfilePins(self->f_.pinnedProjectOrigins);
  std::vector<ProjectRef> candidates;
  for (const ProjectList& group : self->projectGroups()) {
    if (!group->empty()) candidates.push_back(group->front());
  }
  const QString scope = scopeOf(self->c_.api);
  // Captures the scope text and not the model, because the picker may call this after the model is
  // gone.
  CreatorPinPicker::Cover cover = [scope](const Json& project) { return coverOf(project, scope); };
  auto picker = std::make_shared<CreatorPinPicker>(std::move(candidates), initial, logicalProjectIdentity,
                                                   korvelProjectName, cover);
  std::shared_ptr<DashboardProfilePrompts> prompts = self->s_.profilePrompts;
  auto presenting = presentChooser(prompts, kPinPickerComponent, picker);
  co_await std::move(presenting);
  if (!self) co_return;
  if (!picker->result() || !self->shown_ || self->disposed_) {
    self->f_.pinEditing = false;
    co_return;
  }
  // Pins can change while the picker is open, so the user's edits are applied to the pins as they
  // are now. Opened with A and B, with C added meanwhile and B and D chosen: A, B, C loses A, then
  // gains D, and B, C, D is saved. Saving the chosen list as it stands would drop C.
  std::vector<std::string> current = self->resolveProfilePins(self->f_.pinnedProjectOrigins);
  const std::vector<std::string> chosen = self->resolveProfilePins(*picker->result());
  for (const std::string& pin : initial) {
    if (std::find(chosen.begin(), chosen.end(), pin) == chosen.end())
      current.erase(std::remove(current.begin(), current.end(), pin), current.end());
  }
  for (const std::string& pin : chosen) {
    if (std::find(current.begin(), current.end(), pin) == current.end()) current.push_back(pin);
  }
  // Pins added during the wait can take the merged list over the limit even when the chosen list
  // was within it.
  if (current.size() > kCreatorPinLimit) {
    // The store refuses a longer list as a whole; keep the saved pins and say why.
    ProfileToast toast;
    toast.type = QStringLiteral("warning");
    toast.title = QStringLiteral("Too many pins");
    toast.detail = QString::fromLatin1(kCreatorPinLimitNotice);
    prompts->toast(std::move(toast));
    self->f_.pinEditing = false;
    co_return;
  }
  Json list = Json::array();
  for (const std::string& pin : current) list.push_back(pin);
  try {
    auto saving = saveProfileOn(self, Json{{"pinned_project_origins", list}});
    co_await std::move(saving);
  } catch (...) {
    ProfileToast toast;
    toast.type = QStringLiteral("error");
    toast.title = QStringLiteral("Could not save pins. Try again.");
    prompts->toast(std::move(toast));
  }
  if (self) self->f_.pinEditing = false;
}

Task<> DashboardModel::manageProfilePin(std::string origin) { return managePinOn(this, std::move(origin)); }

Task<> DashboardModel::managePinOn(QPointer<DashboardModel> self, std::string origin) {
  if (!self || !self->s_.profilePrompts) co_return;
  auto sheet = std::make_shared<ProfileChoiceSheet>(QVariantList{
      QVariantMap{{QStringLiteral("label"), QStringLiteral("Unpin slideshow")},
                  {QStringLiteral("line"), QStringLiteral("Keeps the slideshow in your library")},
                  {QStringLiteral("value"), QStringLiteral("remove")},
                  {QStringLiteral("icon"), QStringLiteral("push_pin")}},
      QVariantMap{{QStringLiteral("label"), QStringLiteral("Move to first")},
                  {QStringLiteral("line"), QString()},
                  {QStringLiteral("value"), QStringLiteral("first")},
                  {QStringLiteral("icon"), QStringLiteral("first_page")}}});
  std::shared_ptr<DashboardProfilePrompts> prompts = self->s_.profilePrompts;
  auto presenting = prompts->present(QString::fromLatin1(kProfileChoiceComponent), sheet);
  co_await std::move(presenting);
  // A sheet closed without a choice changes nothing.
  if (!self || !sheet->result() || !self->shown_ || self->disposed_) co_return;
  std::vector<std::string> pins = self->resolveProfilePins(self->f_.pinnedProjectOrigins);
  // Resolving one origin gives exactly one identity, so front() always has an element here.
  const std::string target = self->resolveProfilePins({origin}).front();
  auto found = std::find(pins.begin(), pins.end(), target);
  // The pin was removed while the sheet was open, so there is nothing left to move or remove.
  if (found == pins.end()) co_return;
  // Removal is common to both answers. With A, B, C and the target B, remove leaves A, C, and
  // first puts B back in front as B, A, C.
  pins.erase(found);
  if (*sheet->result() == QStringLiteral("first")) pins.insert(pins.begin(), target);
  Json list = Json::array();
  for (const std::string& pin : pins) list.push_back(pin);
  try {
    auto saving = saveProfileOn(self, Json{{"pinned_project_origins", list}});
    co_await std::move(saving);
  } catch (...) {
    ProfileToast toast;
    toast.type = QStringLiteral("error");
    toast.title = QStringLiteral("Could not update pin. Try again.");
    prompts->toast(std::move(toast));
  }
}

Task<> DashboardModel::manageGridPin(Json project, QRectF anchor) { return gridPinOn(this, std::move(project), anchor); }

Task<> DashboardModel::gridPinOn(QPointer<DashboardModel> self, Json project, QRectF anchor) {
  if (!self || self->locked() || self->f_.pinEditing || !self->s_.profilePrompts) co_return;
  // The flag follows the same rule as in choosePinsOn: it is cleared on the ways out below while
  // the model exists.
  self->f_.pinEditing = true;
  const std::string identity = logicalProjectIdentity(project);
  // Shared, so that the menu and its copies of the name function can still read the names without
  // this frame or the model.
  auto names = std::make_shared<std::map<std::string, QString>>();
  for (const ProjectList& group : self->projectGroups()) {
    if (group->empty()) continue;
    const Json& first = *group->front();
    const std::string name = text(first, "name");
    const std::string title = text(field(first, "product"), "title");
    (*names)[logicalProjectIdentity(first)] = QString::fromStdString(
        !name.empty() ? name : !title.empty() ? title : std::string("Untitled slideshow"));
  }
  ProfileGridPinMenu::Name nameOf = [names](const std::string& origin) {
    auto found = names->find(origin);
    // A pin can outlast its project; it still needs a label in the menu so that it can be
    // replaced.
    return found == names->end() ? QStringLiteral("unavailable slideshow") : found->second;
  };
  auto menu = std::make_shared<ProfileGridPinMenu>(coverOf(project, scopeOf(self->c_.api)), nameOf, identity,
                                                   self->resolveProfilePins(self->f_.gridPinOrigins), anchor,
                                                   QString::fromStdString(korvelProjectName(project)));
  std::shared_ptr<DashboardProfilePrompts> prompts = self->s_.profilePrompts;
  auto presenting = presentChooser(prompts, kGridPinComponent, menu);
  co_await std::move(presenting);
  if (!self) co_return;
  if (!menu->result() || !self->shown_ || self->disposed_) {
    self->f_.pinEditing = false;
    co_return;
  }
  // The answer is unpin, pin, or the identity of the pinned slideshow to be replaced.
  const std::string answer = *menu->result();
  // Read again after the wait, and the rest judges the answer against these pins, not the ones the
  // menu showed.
  std::vector<std::string> pins = self->resolveProfilePins(self->f_.gridPinOrigins);
  const bool holds = std::find(pins.begin(), pins.end(), identity) != pins.end();
  bool save = true;
  bool changedMeanwhile = false;
  if (answer == "unpin") {
    // When the pin has already gone, there is nothing to write.
    save = holds;
    pins.erase(std::remove(pins.begin(), pins.end(), identity), pins.end());
  } else if (holds) {
    // Already pinned meanwhile: the wish is fulfilled, so neither a save nor a warning follows.
    save = false;
  } else if (answer == "pin" && pins.size() < 3) {
    pins.push_back(identity);
  } else {
    // Reached with a pin answer when three pins are already there, or with a slideshow to replace.
    // A full row, or a replaced pin that has gone, means the pins moved on, and the user is asked
    // to try again. Otherwise the new one takes the old one's place: A, B, C with B replaced by X
    // becomes A, X, C.
    auto replaced = answer == "pin" ? pins.end() : std::find(pins.begin(), pins.end(), answer);
    if (replaced == pins.end()) {
      changedMeanwhile = true;
      save = false;
    } else {
      *replaced = identity;
    }
  }
  if (changedMeanwhile) {
    ProfileToast toast;
    toast.type = QStringLiteral("warning");
    toast.title = QStringLiteral("Pins changed");
    toast.detail = QStringLiteral("Hold the slideshow again to update");
    prompts->toast(std::move(toast));
  }
  if (save) {
    Json list = Json::array();
    for (const std::string& pin : pins) list.push_back(pin);
    try {
      auto saving = saveProfileOn(self, Json{{"grid_pin_origins", list}});
      co_await std::move(saving);
    } catch (...) {
      ProfileToast toast;
      toast.type = QStringLiteral("error");
      toast.title = QStringLiteral("Could not save pin");
      toast.detail = QStringLiteral("Click to read details \u00b7 try again");
      toast.details = QStringLiteral("Could not update this pinned slideshow on your profile. Existing pins stay saved.");
      toast.durationMs = 3000;
      prompts->toast(std::move(toast));
    }
  }
  if (self) self->f_.pinEditing = false;
}

// The page

void DashboardModel::selectProfileTab(int index) {
  // There are three tabs, 0 to 2; choosing the current one emits nothing.
  if (index < 0 || index > 2 || index == f_.profileTab) return;
  f_.profileTab = index;
  Q_EMIT profileViewChanged();
}

bool DashboardModel::profileShown() const { return f_.tab == kProfileTab; }

void DashboardModel::showMoreProfileRows(int totalRows) {
  if (f_.showingMoreRows || f_.profileVisibleRows >= totalRows) return;
  f_.showingMoreRows = true;
  QPointer<DashboardModel> self(this);
  // A zero delay moves the growth to a later pass of the event loop, after the handler that asked
  // has returned. Until then showingMoreRows makes repeated requests count once.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    DashboardFields& f = self->f_;
    // Cleared before the test below, so a request dropped because the page was left does not block
    // later ones.
    f.showingMoreRows = false;
    if (!self->shown_ || self->disposed_ || f.tab != kProfileTab || f.profileTab != 0) return;
    // The step may pass the total: from 7 of 10 rows it goes to 14, and the test at the top then
    // ends further requests.
    f.profileVisibleRows += kRowStep;
    Q_EMIT self->profileViewChanged();
    if (f.viewStateStore) {
      // The store and the number are parameters and not captures: the lambda object is gone after
      // this statement, while a coroutine keeps copies of its parameters.
      auto storing = ignoringFailure(
          [](std::shared_ptr<PreferenceStore> store, int rows) -> Task<> {
            auto writing = store->setInt(QString::fromLatin1(kVisibleRowsKey), rows);
            co_await std::move(writing);
          }(f.viewStateStore, f.profileVisibleRows));
      (void)storing;
    }
  });
}

void DashboardModel::profilePreviewChanged(int delta) {
  // Callers report previews as differences, positive when some begin and negative when they end.
  // The sum is taken at once, but the progress is worked out in one queued update, so a burst
  // gives one signal.
  f_.profilePreviewsPending += delta;
  if (f_.profilePreviewUpdateQueued) return;
  f_.profilePreviewUpdateQueued = true;
  QPointer<DashboardModel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    DashboardFields& f = self->f_;
    f.profilePreviewUpdateQueued = false;
    if (self->disposed_) return;
    if (f.profilePreviewsPending > 0) {
      // The peak is the largest number seen waiting since the last idle moment. With 4 waiting,
      // the progress is 0 raised to 0.06; with 1 left it is 1 - 1/4 = 0.75. If more begin and 6
      // wait, the peak rises to 6 and the progress falls back.
      f.profilePreviewsPeak = std::max(f.profilePreviewsPeak, f.profilePreviewsPending);
      f.profilePreviewProgress =
          std::max(1.0 - double(f.profilePreviewsPending) / double(f.profilePreviewsPeak), 0.06);
    } else {
      // Idle again: the peak starts over for the next batch, and the empty progress differs from a
      // finished one.
      f.profilePreviewsPeak = 0;
      f.profilePreviewProgress.reset();
    }
    Q_EMIT self->profilePreviewProgressChanged();
  });
}

void DashboardModel::avatarLoadFailed() {
  // The failure is noted once, so a view that reports it again after the rebuild does not cause
  // another.
  if (!shown_ || disposed_ || f_.avatarFailed) return;
  f_.avatarFailed = true;
  rebuild();
}

std::optional<ProfilePrivacyAccount> DashboardModel::privacyAccount() const {
  // A demo session has no account to name, so the privacy texts take their form without one.
  if (s_.session && s_.session->demo()) return std::nullopt;
  return s_.privacyAccount ? s_.privacyAccount() : std::nullopt;
}

Task<> DashboardModel::privacy() {
  // This method is not a coroutine itself, so without prompts it has to return a task that simply
  // finishes.
  if (!s_.profilePrompts) return []() -> Task<> { co_return; }();
  auto dialog = std::make_shared<ProfileTextDialog>(QStringLiteral("Your data & privacy"),
                                                    profilePrivacyText(privacyAccount()));
  return s_.profilePrompts->present(QString::fromLatin1(kProfileTextComponent), dialog);
}

Task<> DashboardModel::confirmProfileSignOut() { return signOutOn(this); }

Task<> DashboardModel::signOutOn(QPointer<DashboardModel> self) {
  if (!self || !self->s_.session || !self->s_.profilePrompts) co_return;
  std::shared_ptr<DashboardSession> session = self->s_.session;
  // Remembered so that the answer can be tied to the account the question was asked about.
  const std::optional<std::string> account = session->accountId();
  auto asking = self->s_.profilePrompts->confirm(
      QStringLiteral("Sign out?"),
      QStringLiteral("Your account projects and this device\u2019s personal library are kept. Server jobs continue."),
      QStringLiteral("Stay signed in"), QStringLiteral("Sign out"));
  const bool yes = co_await std::move(asking);
  // If another account is signed in by the time the answer comes, the yes was not meant for it,
  // and nothing is ended.
  if (!yes || !self || !self->shown_ || self->disposed_ || session->accountId() != account) co_return;
  auto leaving = session->logout();
  co_await std::move(leaving);
}

// The demo's sample profile

Task<> DashboardModel::seedDemoProfile() { return seedDemoOn(this); }

Task<> DashboardModel::seedDemoOn(QPointer<DashboardModel> self) {
  if (!self) co_return;
  Json sample = Json::object();
  sample["name"] = "Maya Lin";
  sample["tiktok_handle"] = "mayafinds";
  sample["tiktok_bio"] = "Curating clean TikTok Shop product stories & daily finds";
  sample["tiktok_verified"] = true;
  const std::vector<std::string> ids = self->s_.demoProjectIds ? self->s_.demoProjectIds() : std::vector<std::string>{};
  Json pins = Json::array();
  // At most two projects are pinned, and the first of them also in the grid: ids a, b, c give
  // local:a and local:b, with local:a as the grid pin. Without ids both lists are empty.
  for (std::size_t i = 0; i < ids.size() && i < 2; ++i) pins.push_back("local:" + ids[i]);
  sample["pinned_project_origins"] = pins;
  sample["grid_pin_origins"] = pins.empty() ? Json::array() : Json::array({pins.front()});
  std::shared_ptr<DashboardCreatorProfile> profile = self->f_.creatorProfile;
  // Without a store the sample goes straight to the page and nothing is saved.
  if (!profile) {
    self->applyCreatorProfile(sample);
    co_return;
  }
  // Keys the user set (or cleared to an empty list) stay as they are.
  const Json current = profile->values();
  Json missing = Json::object();
  for (auto& [key, value] : sample.items()) {
    // A key that is absent or null is filled in; a stored name stays while a missing bio is still
    // added.
    if (field(current, key).is_null()) missing[key] = value;
  }
  if (missing.empty()) co_return;
  try {
    auto updating = profile->update(missing);
    co_await std::move(updating);
  } catch (...) {
    // Not stored: the sample still shows this time, and is tried again at the next start.
    if (!self) co_return;
    Json shown = current;
    for (auto& [key, value] : missing.items()) shown[key] = value;
    self->applyCreatorProfile(shown);
    co_return;
  }
  // Read back from the store, so the page shows what was stored and not what was sent.
  if (self) self->applyCreatorProfile(profile->values());
}

}  // namespace korvel
