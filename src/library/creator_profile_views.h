#pragma once
// The pieces the Profile tab builds from the creator profile and the library: the creator header
// (monogram, avatar size, the statistics row that always fits), its shortcut buttons, the pin
// picker sheet, the press tile of the profile grid and the grid pin pop-up. None of them reads or
// writes the profile: the host passes the values in and saves what the user chose.

#include "base/json.h"
#include "library/modal_presenter.h"
#include "library/project_list.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// Shown when the name gives no initials.
inline constexpr const char* kCreatorProductMonogram = "KV";
// The profile keeps at most this many pinned slideshows.
inline constexpr std::size_t kCreatorPinLimit = 500;
inline constexpr const char* kCreatorPinLimitNotice = "You can pin up to 500 slideshows. Unpin one to add another.";

// The first user-perceived character of each of the first two words of the trimmed name,
// upper-cased; the product monogram when there is no word.
QString creatorMonogram(const QString& name);

// "<label>: <value>", read as "Not synced" for a "—" value.
QString creatorStatAccessibleLabel(const QString& label, const QString& value);

// 98, or 76 when the width is below 330 or 14-point text is scaled above 19 points.
double creatorAvatarDiameter(double availableWidth, double textScale);

// One-line width of a statistic's value (`value` true: 23-point heavy) or label (11-point), at the
// current text scale.
using CreatorStatMeasurer = std::function<double(const QString& text, bool value)>;
// Measures in Inter as the header draws it; `bold` when the platform asks for bold text.
CreatorStatMeasurer interStatMeasurer(double textScale, bool bold = false);

struct CreatorStatColumns {
  double gap = 14;
  std::vector<double> widths;  // one per column
  double scale = 1;            // what every natural width was multiplied by
};
// Three columns that always fit `availableWidth`: natural widths (whole points), shrunk together
// when they do not fit.
CreatorStatColumns creatorStatColumns(const std::vector<QString>& values, const std::vector<QString>& labels,
                                      double availableWidth, const CreatorStatMeasurer& measure);

// What the header shows; the host fills it from the profile.
struct CreatorProfileHeader {
  QString name;
  std::optional<QString> handle, bio;
  bool verified = false;
  unsigned avatarColor = 0xFF6A45E8;
  QString avatarSource;  // an image address; empty shows the monogram
  std::vector<QString> statValues, statLabels;
  bool actions = true;  // false: the avatar and the shortcuts are disabled

  // {name, handleLine, bio ("" when blank), verified, avatarColor, avatarSource, monogram,
  //  stats: [{value, label, accessible, key}], shortcuts, avatarLabel, avatarTooltip}
  QVariantMap view() const;
};

// The four shortcut buttons in order: [{key, label, icon, enabled}].
QVariantList creatorProfileShortcuts(bool edit, bool photos, bool exports, bool share);

// The sheet in which the pinned slideshows are chosen. Completes with the selection in its order
// ("Save pins (n)"), or with nothing (the close button, or dismissed).
class CreatorPinPicker final : public ModalViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString line READ line CONSTANT)
  Q_PROPERTY(QString searchHint READ searchHint CONSTANT)
  Q_PROPERTY(QString search READ search NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
  Q_PROPERTY(QString notice READ notice NOTIFY changed)

 public:
  using Identity = std::function<std::string(const Json& project)>;
  using Name = std::function<std::string(const Json& project)>;
  // A cover description the QML draws (for example {projectId, slide}).
  using Cover = std::function<QVariantMap(const Json& project)>;
  CreatorPinPicker(std::vector<ProjectRef> candidates, std::vector<std::string> pinned, Identity identity, Name name,
                   Cover cover);

  QString title() const { return QStringLiteral("Pin your best slideshows"); }
  QString line() const {
    return QStringLiteral("Keep favorites in the circles on your profile. Your photos stay in your library.");
  }
  QString searchHint() const { return QStringLiteral("Find a slideshow"); }
  QString search() const { return search_; }
  // The candidates whose name holds the search text: [{origin, name, cover, selected}].
  QVariantList rows() const;
  QString emptyText() const;
  QString saveLabel() const;
  QString notice() const { return notice_; }
  const std::vector<std::string>& selected() const { return selected_; }
  const std::optional<std::vector<std::string>>& result() const { return result_; }

  Q_INVOKABLE void setSearch(const QString& text);
  // Adds the origin at the end of the selection, or removes it; past the limit nothing is added.
  Q_INVOKABLE void toggle(const QString& origin);
  Q_INVOKABLE void save();
  Q_INVOKABLE void close();

 Q_SIGNALS:
  void changed();

 private:
  struct Candidate {
    ProjectRef project;
    std::string origin, name;
    QString lowerName;
  };
  std::vector<Candidate> candidates_;
  std::vector<std::string> selected_;
  Cover cover_;
  QString search_, notice_;
  std::optional<std::vector<std::string>> result_;
  bool finished_ = false;
};

// The pop-up of a held grid tile: pin, unpin or replace one of the at most three grid pins.
// Completes with "pin", "unpin", the origin of the pin to replace, or nothing.
class ProfileGridPinMenu final : public ModalViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString heading READ heading CONSTANT)
  Q_PROPERTY(bool full READ full CONSTANT)
  Q_PROPERTY(QVariantList entries READ entries CONSTANT)
  Q_PROPERTY(QVariantMap cover READ cover CONSTANT)
  Q_PROPERTY(QRectF from READ from CONSTANT)

 public:
  using Name = std::function<QString(const std::string& origin)>;
  ProfileGridPinMenu(QVariantMap cover, Name name, std::string origin, std::vector<std::string> pins, QRectF from,
                     QString title);

  QString title() const { return title_; }
  QString heading() const;
  bool pinned() const { return pinned_; }
  bool full() const { return full_; }
  // [{label, value, icon}] without the closing "Cancel".
  QVariantList entries() const;
  QVariantMap cover() const { return cover_; }
  QRectF from() const { return from_; }
  const std::optional<std::string>& result() const { return result_; }

  // Where the preview and the menu stand: {previewX, previewY, previewWidth, previewHeight, menuX,
  // menuY, menuWidth, menuHeight} inside the safe area starting at (0, topInset).
  Q_INVOKABLE QVariantMap layout(double availableWidth, double availableHeight, double topInset,
                                 double textScale) const;
  Q_INVOKABLE void choose(const QString& value);
  Q_INVOKABLE void cancel();

 private:
  QVariantMap cover_;
  Name name_;
  std::string origin_;
  std::vector<std::string> pins_;
  QRectF from_;
  QString title_;
  bool pinned_ = false, full_ = false;
  std::optional<std::string> result_;
  bool finished_ = false;
};

}  // namespace korvel
