/*
 * Turns profile values into display strings, sizes and QML maps, and runs two modal choices over
 * pins. The header functions keep no state: view() combines the monogram, statistics and shortcuts
 * into one map. The picker and the pin menu work on their own copies of the pins and hand back a
 * result without saving it. In both, finished_ lets the first closing action win, and result_ is
 * set before requestClose.
 */
#include "library/creator_profile_views.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// Cuts at a grapheme boundary, so an emoji made of several code points or a letter with a
// combining mark stays whole. An empty word has no further boundary and is returned as it is.
QString firstGrapheme(const QString& word) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
  const qsizetype end = finder.toNextBoundary();
  return end > 0 ? word.left(end) : word;
}

const QString kDash = QStringLiteral("\u2014");

}  // namespace

// "anna maria lopez" gives "AM" and a blank name gives "KV". The result can exceed two characters,
// since upper-casing may expand a letter, as "ß" becomes "SS".
QString creatorMonogram(const QString& name) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
  QString monogram;
  for (qsizetype i = 0; i < words.size() && i < 2; ++i) monogram += firstGrapheme(words[i]);
  return monogram.isEmpty() ? QString::fromLatin1(kCreatorProductMonogram) : monogram.toUpper();
}

QString creatorStatAccessibleLabel(const QString& label, const QString& value) {
  return label + QStringLiteral(": ") + (value == kDash ? QStringLiteral("Not synced") : value);
}

double creatorAvatarDiameter(double availableWidth, double textScale) {
  return availableWidth < 330 || 14 * textScale > 19 ? 76 : 98;
}

// The returned function holds its settings by value and may outlive this call. `bold` affects
// labels only, as values are already drawn in the heaviest weight used here.
CreatorStatMeasurer interStatMeasurer(double textScale, bool bold) {
  return [textScale, bold](const QString& text, bool value) {
    QFont font(QStringLiteral("Inter"));
    // Pixel sizes are whole and must be positive, so at scale 1.1 a value uses 25 and a label 12,
    // and a tiny scale still gives 1.
    font.setPixelSize(std::max(1, int(std::lround((value ? 23 : 11) * textScale))));
    font.setWeight(value ? QFont::Black : (bold ? QFont::Bold : QFont::Normal));
    return QFontMetricsF(font).horizontalAdvance(text);
  };
}

CreatorStatColumns creatorStatColumns(const std::vector<QString>& values, const std::vector<QString>& labels,
                                      double availableWidth, const CreatorStatMeasurer& measure) {
  CreatorStatColumns columns;
  // Below 28 the two gaps share the whole width, leaving no room for columns instead of a negative
  // one.
  columns.gap = availableWidth < 28 ? availableWidth / 2 : 14;
  // The lists may differ in length; a missing value or label counts as width 0.
  const std::size_t count = std::max(values.size(), labels.size());
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Rounded up so that a fraction of a point never makes the text wider than its column.
    const double value = i < values.size() ? std::ceil(measure(values[i], true)) : 0;
    const double label = i < labels.size() ? std::ceil(measure(labels[i], false)) : 0;
    columns.widths.push_back(std::max(value, label));
    sum += columns.widths.back();
  }
  // Two gaps are reserved, which matches three columns. With a width of 200 the room is 172, so
  // natural widths 100, 60 and 55 (sum 215) get scale 0.8 and become 80, 48 and 44.
  const double room = std::max(0.0, availableWidth - 2 * columns.gap);
  if (sum > room && sum > 0) {
    columns.scale = room / sum;
    for (double& width : columns.widths) width *= columns.scale;
  }
  return columns;
}

QVariantMap CreatorProfileHeader::view() const {
  QVariantMap map;
  map[QStringLiteral("name")] = name;
  // A missing handle and an empty one both read as not linked.
  const QString shownHandle = handle ? *handle : QString();
  map[QStringLiteral("handleLine")] =
      shownHandle.isEmpty() ? QStringLiteral("Not linked to TikTok") : QStringLiteral("@") + shownHandle;
  // Trimming only decides whether the bio is blank; the text shown keeps its own spacing.
  map[QStringLiteral("bio")] = bio && !bio->trimmed().isEmpty() ? *bio : QString();
  map[QStringLiteral("verified")] = verified;
  map[QStringLiteral("avatarColor")] = QColor::fromRgba(avatarColor).name(QColor::HexArgb);
  map[QStringLiteral("avatarSource")] = avatarSource;
  map[QStringLiteral("monogram")] = creatorMonogram(name);
  map[QStringLiteral("avatarLabel")] = QStringLiteral("Profile photo. Hold to edit profile");
  map[QStringLiteral("avatarTooltip")] = QStringLiteral("Profile photo \u00b7 hold to edit");
  map[QStringLiteral("actions")] = actions;
  QVariantList stats;
  // Stops at the shorter list, so a value without a label, or a label without a value, is not
  // shown.
  for (std::size_t i = 0; i < statValues.size() && i < statLabels.size(); ++i) {
    stats.append(QVariantMap{{QStringLiteral("value"), statValues[i]},
                             {QStringLiteral("label"), statLabels[i]},
                             {QStringLiteral("accessible"), creatorStatAccessibleLabel(statLabels[i], statValues[i])},
                             {QStringLiteral("key"), QStringLiteral("profile-stat-value-%1").arg(i)}});
  }
  map[QStringLiteral("stats")] = stats;
  // One flag drives all four shortcuts here, though the function can enable them separately.
  map[QStringLiteral("shortcuts")] = creatorProfileShortcuts(actions, actions, actions, actions);
  return map;
}

QVariantList creatorProfileShortcuts(bool edit, bool photos, bool exports, bool share) {
  auto button = [](const char* key, const char* label, const char* icon, bool enabled) {
    return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                       {QStringLiteral("label"), QString::fromLatin1(label)},
                       {QStringLiteral("icon"), QString::fromLatin1(icon)},
                       {QStringLiteral("enabled"), enabled}};
  };
  return {button("edit", "Edit profile", "edit", edit), button("photos", "Photos", "photo_library", photos),
          button("exports", "Exports", "download", exports), button("share", "Share profile", "share", share)};
}

// ---- Pin picker

CreatorPinPicker::CreatorPinPicker(std::vector<ProjectRef> candidates, std::vector<std::string> pinned,
                                   Identity identity, Name name, Cover cover)
    : cover_(std::move(cover)) {
  // Null projects are dropped here because rows() dereferences each candidate. identity and name
  // must be callable, whereas cover may be empty.
  for (const ProjectRef& project : candidates) {
    if (!project) continue;
    Candidate c{project, identity(*project), name(*project), {}};
    // Lower-cased once, since rows() compares every name again whenever the list is read.
    c.lowerName = QString::fromStdString(c.name).toLower();
    candidates_.push_back(std::move(c));
  }
  // Keeps the first of repeated origins, so a, b, a becomes a, b. A pin that matches no candidate
  // has no row but stays in the selection, counts in the save label and survives saving.
  for (std::string& origin : pinned) {
    if (std::find(selected_.begin(), selected_.end(), origin) == selected_.end()) selected_.push_back(std::move(origin));
  }
}

QVariantList CreatorPinPicker::rows() const {
  const QString needle = search_.toLower();
  QVariantList rows;
  for (const Candidate& c : candidates_) {
    // An empty search is contained in every name, so it lists all candidates. The selection does
    // not affect the order of the rows.
    if (!c.lowerName.contains(needle)) continue;
    const bool on = std::find(selected_.begin(), selected_.end(), c.origin) != selected_.end();
    rows.append(QVariantMap{{QStringLiteral("origin"), QString::fromStdString(c.origin)},
                            {QStringLiteral("name"), QString::fromStdString(c.name)},
                            {QStringLiteral("cover"), cover_ ? cover_(*c.project) : QVariantMap()},
                            {QStringLiteral("selected"), on}});
  }
  return rows;
}

QString CreatorPinPicker::emptyText() const {
  return rows().isEmpty() ? QStringLiteral("No matching slideshows") : QString();
}

QString CreatorPinPicker::saveLabel() const { return QStringLiteral("Save pins (%1)").arg(selected_.size()); }

void CreatorPinPicker::setSearch(const QString& text) {
  if (text == search_) return;
  search_ = text;
  Q_EMIT changed();
}

// Emits changed even when the limit refuses the addition, because the notice has to appear. The
// notice needs no clearing on the adding branch: at the limit a pin must be removed first, and
// that clears it.
void CreatorPinPicker::toggle(const QString& origin) {
  if (finished_) return;
  const std::string key = origin.toStdString();
  auto found = std::find(selected_.begin(), selected_.end(), key);
  if (found != selected_.end()) {
    selected_.erase(found);
    notice_.clear();
  } else if (selected_.size() >= kCreatorPinLimit) {
    // The profile refuses a longer list as a whole, which would lose every pin.
    notice_ = QString::fromLatin1(kCreatorPinLimitNotice);
  } else {
    selected_.push_back(key);
  }
  Q_EMIT changed();
}

// Saving with nothing selected yields an empty list, which differs from the absent result that
// close() leaves.
void CreatorPinPicker::save() {
  if (finished_) return;
  finished_ = true;
  result_ = selected_;
  requestClose();
}

void CreatorPinPicker::close() {
  if (finished_) return;
  finished_ = true;
  requestClose();
}

// ---- Grid pin pop-up

ProfileGridPinMenu::ProfileGridPinMenu(QVariantMap cover, Name name, std::string origin, std::vector<std::string> pins,
                                       QRectF from, QString title)
    : cover_(std::move(cover)),
      name_(std::move(name)),
      origin_(std::move(origin)),
      pins_(std::move(pins)),
      from_(from),
      title_(std::move(title)) {
  // pinned_ comes first because full_ depends on it: a tile that is itself one of three pins still
  // gets "Unpin", while a fourth tile gets the replace choices.
  pinned_ = std::find(pins_.begin(), pins_.end(), origin_) != pins_.end();
  full_ = !pinned_ && pins_.size() >= 3;
}

QString ProfileGridPinMenu::heading() const {
  return full_ ? QStringLiteral("Choose a pin to replace") : QStringLiteral("%1 of 3 pinned").arg(pins_.size());
}

// Each value is the string choose() stores as the result: a fixed word, or the origin of the pin
// to replace. Without a name function the replace label carries no name.
QVariantList ProfileGridPinMenu::entries() const {
  QVariantList entries;
  if (full_) {
    for (const std::string& pin : pins_) {
      entries.append(QVariantMap{{QStringLiteral("label"), QStringLiteral("Replace ") + (name_ ? name_(pin) : QString())},
                                 {QStringLiteral("value"), QString::fromStdString(pin)},
                                 {QStringLiteral("icon"), QStringLiteral("swap_horiz")}});
    }
  } else {
    entries.append(QVariantMap{
        {QStringLiteral("label"), pinned_ ? QStringLiteral("Unpin from profile") : QStringLiteral("Pin to profile")},
        {QStringLiteral("value"), pinned_ ? QStringLiteral("unpin") : QStringLiteral("pin")},
        {QStringLiteral("icon"), QStringLiteral("push_pin")}});
  }
  return entries;
}

// Fits a 9:16 preview above the menu and centres the pair. For 400 by 640, no inset, scale 1 and a
// menu that is not full, the menu is 136 high and the preview 258.75 by 460, at y 17. The menu
// starts at 487 and ends at 623, again 17 from the edge.
QVariantMap ProfileGridPinMenu::layout(double availableWidth, double availableHeight, double topInset,
                                       double textScale) const {
  const double k = std::clamp(textScale, 1.0, 2.4);
  const double menuHeight = std::min(0.46 * availableHeight, (full_ ? 248.0 : 136.0) * k);
  // The 44 covers the gap of 10 and 34 of outer margin. The floor of 1 keeps the preview size
  // positive when the menu leaves almost no height.
  const double previewWidth =
      std::min({0.78 * availableWidth, std::max(availableHeight - menuHeight - 44, 1.0) * 9 / 16, 420.0});
  const double previewHeight = previewWidth * 16 / 9;
  const double previewX = (availableWidth - previewWidth) / 2;
  const double previewY = topInset + (availableHeight - previewHeight - menuHeight - 10) / 2;
  // At least 216 wide, unless the screen is narrower than 240, where the side margins of 12 take
  // precedence.
  const double menuWidth = std::min(std::max(216.0, 0.85 * previewWidth), availableWidth - 24);
  return {{QStringLiteral("previewX"), previewX},
          {QStringLiteral("previewY"), previewY},
          {QStringLiteral("previewWidth"), previewWidth},
          {QStringLiteral("previewHeight"), previewHeight},
          {QStringLiteral("menuX"), (availableWidth - menuWidth) / 2},
          {QStringLiteral("menuY"), previewY + previewHeight + 10},
          {QStringLiteral("menuWidth"), menuWidth},
          {QStringLiteral("menuHeight"), menuHeight}};
}

// The value is stored unchecked, so callers should pass one taken from entries(). A second tap
// while the menu closes changes nothing.
void ProfileGridPinMenu::choose(const QString& value) {
  if (finished_) return;
  finished_ = true;
  result_ = value.toStdString();
  requestClose();
}

void ProfileGridPinMenu::cancel() {
  if (finished_) return;
  finished_ = true;
  requestClose();
}

}  // namespace korvel
