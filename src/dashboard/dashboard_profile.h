#pragma once
// The Profile tab's rules that are not the dashboard state itself: the short TikTok counts, the
// handle taken from what the user typed or pasted, the share address, the privacy texts, the
// derived slideshow grid, and the view models of the tab's dialogs and sheets (layout in QML).

#include "base/json.h"
#include "base/task.h"
#include "library/modal_presenter.h"
#include "library/project_list.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

// 999, "9,999", "10K", "12.3K", "12K", "2.4M", "2M"; decimals rounded.
QString formatTikTokCount(std::int64_t count);

// The handle in a typed or pasted text: the part after the last TikTok profile address ("/@"),
// cut at "?" and "/", without its first "@", trimmed.
std::string tiktokHandleFromInput(const QString& input);
// TikTok's handle characters: letters, digits, "_" and "."; 1 to 24 of them.
bool tiktokShareableHandle(const std::string& handle);
QString tiktokProfileAddress(const std::string& handle);

// What the privacy texts name for a signed-in account (not the demo).
struct ProfilePrivacyAccount {
  QString workspace;  // where the account's projects are kept
  QString textModel;  // the text AI the account's model setting uses
};
QString profilePrivacyText(const std::optional<ProfilePrivacyAccount>& account);
QString profilePrivacyCardText(const std::optional<ProfilePrivacyAccount>& account);

// The Slideshows sub-tab's grid, derived from the groups, the export marks and the grid pins.
struct ProfileGrid {
  std::vector<ProjectRef> slideshows;  // grid order: pinned ones first
  std::vector<ProjectRef> drafts;
  std::set<std::string> pinned;  // identities of the pinned tiles shown
  int totalRows = 1;
};
ProfileGrid profileGrid(const std::vector<ProjectList>& groups, const std::set<std::string>& exportIds,
                        const std::vector<std::string>& gridPins);

// The texts the dashboard's toasts carry.
struct ProfileToast {
  QString type = QStringLiteral("success");  // "success", "error" or "warning"
  QString title;
  std::optional<QString> detail, details;
  int durationMs = 2200;
  QString icon;
};

// What the Profile tab opens around the dashboard; the shell fills it with its views, tests with fakes.
class DashboardProfilePrompts {
 public:
  virtual ~DashboardProfilePrompts() = default;
  // Shows `component` (a QML file of the App) over `model`; completes once the view is gone.
  virtual Task<> present(QString component, std::shared_ptr<ModalViewModel> model) = 0;
  virtual void toast(ProfileToast toast) = 0;
  virtual void copyText(QString text) = 0;
  // True for `yes`; `no` and any other way of closing give false.
  virtual Task<bool> confirm(QString title, QString text, QString no, QString yes) = 0;
};

// "Make it yours": the name, colour and statistics choice, and the save's state.
class EditProfileDialog final : public ModalViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(int color READ color NOTIFY changed)
  Q_PROPERTY(bool tiktokStats READ tiktokStats NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
  Q_PROPERTY(QString linkLabel READ linkLabel CONSTANT)
  Q_PROPERTY(QVariantList colors READ colors CONSTANT)

 public:
  EditProfileDialog(QString name, int color, bool tiktokStats, std::optional<std::string> handle);

  QString title() const { return QStringLiteral("Make it yours"); }
  QString name() const { return name_; }
  int color() const { return color_; }
  bool tiktokStats() const { return stats_; }
  QString error() const { return error_; }
  bool saving() const { return saving_; }
  bool canSave() const { return !saving_ && !name_.trimmed().isEmpty(); }
  QString saveLabel() const { return saving_ ? QStringLiteral("Saving\u2026") : QStringLiteral("Save"); }
  QString linkLabel() const;
  // [{color, tooltip}] in palette order.
  QVariantList colors() const;

  const QString& openingName() const { return openingName_; }
  int openingColor() const { return openingColor_; }
  bool openingStats() const { return openingStats_; }
  bool linkRequested() const { return link_; }

  Q_INVOKABLE void setName(const QString& name);
  Q_INVOKABLE void setColor(int color);
  Q_INVOKABLE void setTiktokStats(bool on);
  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();
  // Closes this dialog so that the link dialog opens.
  Q_INVOKABLE void link();

  void setSaving(bool on);
  void fail(QString error);
  void finish() { requestClose(); }

 Q_SIGNALS:
  void changed();
  void saveRequested();

 private:
  QString openingName_, name_;
  int openingColor_, color_;
  bool openingStats_, stats_;
  std::optional<std::string> handle_;
  QString error_;
  bool saving_ = false, link_ = false;
};

// "TikTok 1-Time Sync": the handle field, its error and the running sync.
class LinkTikTokDialog final : public ModalViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString intro READ intro CONSTANT)
  Q_PROPERTY(QString handle READ handle NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
  Q_PROPERTY(bool canSync READ canSync NOTIFY changed)
  Q_PROPERTY(QString syncLabel READ syncLabel NOTIFY changed)

 public:
  explicit LinkTikTokDialog(QString handle);

  QString title() const { return QStringLiteral("TikTok 1-Time Sync"); }
  QString intro() const {
    return QStringLiteral("Fetch your profile picture and stats once. Your connected korvels share the saved copy. "
                          "TikTok is contacted again only when you choose to refresh.");
  }
  QString handle() const { return handle_; }
  QString error() const { return error_; }
  bool syncing() const { return syncing_; }
  bool canSync() const { return !syncing_ && !handle_.trimmed().isEmpty(); }
  QString syncLabel() const { return syncing_ ? QStringLiteral("Syncing\u2026") : QStringLiteral("Sync Profile"); }

  Q_INVOKABLE void setHandle(const QString& text);
  // The button or Enter.
  Q_INVOKABLE void sync();
  Q_INVOKABLE void cancel();

  void setSyncing(bool on);
  void fail(QString error);
  void finish() { requestClose(); }

 Q_SIGNALS:
  void changed();
  void syncRequested();

 private:
  QString handle_, error_;
  bool syncing_ = false;
};

// A bottom sheet of entries; completes with the chosen entry's value or nothing.
class ProfileChoiceSheet final : public ModalViewModel {
  Q_OBJECT
  Q_PROPERTY(QVariantList entries READ entries CONSTANT)

 public:
  // [{label, line, value, icon}]
  explicit ProfileChoiceSheet(QVariantList entries) : entries_(std::move(entries)) {}
  QVariantList entries() const { return entries_; }
  const std::optional<QString>& result() const { return result_; }
  Q_INVOKABLE void choose(const QString& value);
  Q_INVOKABLE void cancel() { requestClose(); }

 private:
  QVariantList entries_;
  std::optional<QString> result_;
};

// A dialog of text with one "Done" button (the privacy explanation).
class ProfileTextDialog final : public ModalViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString body READ body CONSTANT)

 public:
  ProfileTextDialog(QString title, QString body) : title_(std::move(title)), body_(std::move(body)) {}
  QString title() const { return title_; }
  QString body() const { return body_; }
  Q_INVOKABLE void done() { requestClose(); }

 private:
  QString title_, body_;
};

inline constexpr const char* kEditProfileComponent = "KorvelEditProfileDialog.qml";
inline constexpr const char* kLinkTikTokComponent = "KorvelLinkTikTokDialog.qml";
inline constexpr const char* kPinPickerComponent = "CreatorPinPickerSheet.qml";
inline constexpr const char* kProfileChoiceComponent = "KorvelProfileChoiceSheet.qml";
inline constexpr const char* kGridPinComponent = "ProfileGridPinSheet.qml";
inline constexpr const char* kProfileTextComponent = "KorvelProfileTextDialog.qml";

// The palette of the profile's `color`: violet, teal, terracotta, blue.
unsigned profilePaletteColor(int index);

}  // namespace korvel
