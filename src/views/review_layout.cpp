/*
 * Builds review blocks as trees of ReviewView, flattens them for narrow nesting and turns them
 * into maps for QML, and also computes the sizes of the photo grid and title. Builders fill in the
 * fields of one kind each. normalize returns a new tree in which surfaces are gone, wraps are
 * columns and buttons are full-width rows, and toVariant then writes the result out recursively.
 * The grid functions are pure: photoRowsLayout comes first, and its result is passed to
 * photoRowItemCount with the same item count.
 */
#include "views/review_layout.h"

#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// These names are what the QML side receives as "kind", so a renamed string must change there too.
// The return after the switch serves a value outside the enumerators; leaving out a default label
// lets compilers warn about a new kind without a name.
QString kindName(ReviewViewKind kind) {
  switch (kind) {
    case ReviewViewKind::section: return QStringLiteral("section");
    case ReviewViewKind::surface: return QStringLiteral("surface");
    case ReviewViewKind::explanation: return QStringLiteral("explanation");
    case ReviewViewKind::keyed: return QStringLiteral("keyed");
    case ReviewViewKind::wrap: return QStringLiteral("wrap");
    case ReviewViewKind::column: return QStringLiteral("column");
    case ReviewViewKind::button: return QStringLiteral("button");
    case ReviewViewKind::iconButton: return QStringLiteral("iconButton");
    case ReviewViewKind::gap: return QStringLiteral("gap");
    case ReviewViewKind::other: return QStringLiteral("other");
  }
  return QStringLiteral("other");
}

QString styleName(ReviewButtonStyle style) {
  switch (style) {
    case ReviewButtonStyle::text: return QStringLiteral("text");
    case ReviewButtonStyle::filled: return QStringLiteral("filled");
    case ReviewButtonStyle::outlined: return QStringLiteral("outlined");
  }
  return QStringLiteral("filled");
}

ReviewView make(ReviewViewKind kind, std::vector<ReviewView> children = {}) {
  ReviewView v;
  v.kind = kind;
  v.children = std::move(children);
  return v;
}

// Recurses together with normalize. One view comes out for each view put in, in the same order, so
// siblings keep their positions.
std::vector<ReviewView> normalizeAll(const std::vector<ReviewView>& views) {
  std::vector<ReviewView> out;
  out.reserve(views.size());
  for (const auto& v : views) out.push_back(normalize(v));
  return out;
}

}  // namespace

// Only what differs from a kind's defaults goes in: the delegates read a missing key as its
// default, and a review of many photos builds thousands of these maps.
QVariantMap ReviewView::toVariant() const {
  QVariantMap m;
  m.insert(QStringLiteral("kind"), kindName(kind));
  // An empty string leaves its key out, so a reader cannot tell an empty text from one that was
  // not set.
  const auto put = [&m](const char* key, const QString& value) {
    if (!value.isEmpty()) m.insert(QLatin1String(key), value);
  };
  put("key", key);
  put("title", title);
  put("icon", icon);
  put("role", role);
  put("text", text);
  put("tooltip", tooltip);
  put("reason", reason);
  // For the two button kinds these are written even at their defaults; for other kinds they do not
  // reach the map.
  if (kind == ReviewViewKind::button || kind == ReviewViewKind::iconButton) {
    m.insert(QStringLiteral("style"), styleName(style));
    m.insert(QStringLiteral("enabled"), enabled);
  }
  // Index 0 is a real handler, so the test is for negative values and not for zero.
  if (action >= 0) m.insert(QStringLiteral("action"), action);
  if (showReason) m.insert(QStringLiteral("showReason"), true);
  // Tests whether a height was set, not its value: a gap of height 0 still writes the key.
  if (height) m.insert(QStringLiteral("height"), *height);
  if (fullWidth) m.insert(QStringLiteral("fullWidth"), true);
  if (minHeight > 0) m.insert(QStringLiteral("minHeight"), minHeight);
  if (actionLabel && actionLabel->destination) {
    m.insert(QStringLiteral("destination"), actionLabel->destination->label);
    m.insert(QStringLiteral("destinationDetail"), actionLabel->destination->detail);
  }
  if (!children.empty()) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(children.size()));
    // Children are converted depth first, so the map holds the whole subtree by value and does not
    // refer back to this view.
    for (const auto& c : children) list.push_back(c.toVariant());
    m.insert(QStringLiteral("children"), list);
  }
  // What a builder put in `data` wins over the empty fields of its kind.
  for (auto it = data.begin(); it != data.end(); ++it) m.insert(it.key(), it.value());
  return m;
}

ReviewView reviewSection(QString key, QString title, QString icon, std::vector<ReviewView> children) {
  auto v = make(ReviewViewKind::section, std::move(children));
  v.key = std::move(key);
  v.title = std::move(title);
  v.icon = std::move(icon);
  return v;
}
ReviewView reviewSurface(std::vector<ReviewView> children) { return make(ReviewViewKind::surface, std::move(children)); }
ReviewView reviewColumn(std::vector<ReviewView> children) { return make(ReviewViewKind::column, std::move(children)); }
ReviewView reviewWrap(std::vector<ReviewView> children) { return make(ReviewViewKind::wrap, std::move(children)); }
ReviewView reviewKeyed(QString key, ReviewView child) {
  auto v = make(ReviewViewKind::keyed, {std::move(child)});
  v.key = std::move(key);
  return v;
}
ReviewView reviewExplained(QString reason, ReviewView control) {
  auto v = make(ReviewViewKind::explanation, {std::move(control)});
  v.reason = std::move(reason);
  return v;
}
// action is an index into the handler table of the build that made this view, so the view must not
// be paired with the table of another build.
ReviewView reviewButton(QString label, int action, bool enabled, ReviewButtonStyle style) {
  auto v = make(ReviewViewKind::button);
  v.text = std::move(label);
  v.action = action;
  v.enabled = enabled;
  v.style = style;
  return v;
}
ReviewView reviewIconButton(QString icon, QString tooltip, int action, bool enabled) {
  auto v = make(ReviewViewKind::iconButton);
  v.icon = std::move(icon);
  v.tooltip = std::move(tooltip);
  v.action = action;
  v.enabled = enabled;
  return v;
}
ReviewView reviewGap(double height) {
  auto v = make(ReviewViewKind::gap);
  v.height = height;
  return v;
}
// A text is an "other" view with the role "text". The tone has no field of its own and travels in
// data, from where toVariant copies it under the same key.
ReviewView reviewText(QString text, QString tone) {
  auto v = make(ReviewViewKind::other);
  v.role = QStringLiteral("text");
  v.text = std::move(text);
  if (!tone.isEmpty()) v.data.insert(QStringLiteral("tone"), tone);
  return v;
}
ReviewView reviewOther(QString role, QVariantMap data) {
  auto v = make(ReviewViewKind::other);
  v.role = std::move(role);
  v.data = std::move(data);
  return v;
}

// The input is left as it is and a changed copy is returned. Not meant to be repeated on its own
// output: an icon button turned into a button would take the button case the second time and gain
// the padding entries.
ReviewView normalize(const ReviewView& view) {
  switch (view.kind) {
    case ReviewViewKind::section: {
      ReviewView out = view;
      out.children = normalizeAll(view.children);
      return out;
    }
    case ReviewViewKind::surface:
      // The card is dropped: its child stands in the section's own card.
      if (view.children.size() == 1) return normalize(view.children.front());
      // Several children, or none, become a column, so an empty surface gives an empty full-width
      // column and not a missing view.
      return normalize(reviewColumn(view.children));
    case ReviewViewKind::explanation:
    case ReviewViewKind::keyed: {
      // The wrapper stays because it carries the reason or the key; only what is inside it is
      // flattened.
      ReviewView out = view;
      out.children = normalizeAll(view.children);
      return out;
    }
    case ReviewViewKind::wrap:
    case ReviewViewKind::column: {
      ReviewView out = view;
      // Side-by-side children are stacked, and a nested column stays a column of its own, not
      // merged into its parent.
      out.kind = ReviewViewKind::column;
      out.fullWidth = true;
      out.children = normalizeAll(view.children);
      return out;
    }
    case ReviewViewKind::button: {
      ReviewView out = view;
      out.style = ReviewButtonStyle::text;
      out.fullWidth = true;
      out.minHeight = 48;
      // These have no fields in ReviewView, so they go through data and replace entries of the
      // same name there.
      out.data.insert(QStringLiteral("align"), QStringLiteral("left"));
      out.data.insert(QStringLiteral("padX"), 8);
      out.data.insert(QStringLiteral("padY"), 12);
      return out;
    }
    case ReviewViewKind::iconButton: {
      // Without a tooltip there are no words for a text row, so the view keeps its icon form.
      if (view.tooltip.isEmpty()) return view;
      ReviewView out = view;
      out.kind = ReviewViewKind::button;
      out.style = ReviewButtonStyle::text;
      // The tooltip becomes the visible label; the icon, action and enabled state come along with
      // the copy.
      out.text = view.tooltip;
      out.fullWidth = true;
      out.minHeight = 48;
      out.data.insert(QStringLiteral("align"), QStringLiteral("left"));
      return out;
    }
    case ReviewViewKind::gap: {
      // A gap that holds children, or has no height of its own, is not plain vertical space and
      // stays unchanged.
      if (!view.children.empty() || !view.height) return view;
      ReviewView out = view;
      // A gap of 24 shrinks to 8, one of 4 stays 4 and a negative one becomes 0. The width goes,
      // since the rows are stacked.
      out.height = std::clamp(*view.height, 0.0, 8.0);
      out.width.reset();
      return out;
    }
    case ReviewViewKind::other: return view;
  }
  return view;
}

PhotoRowsLayout photoRowsLayout(int itemCount, int columns, double width, double spacing) {
  PhotoRowsLayout out;
  out.columns = std::max(1, columns);
  const int count = std::max(0, itemCount);
  // Rounds up without floating point: 7 items in 3 columns give (7 + 2) / 3 = 3 rows. With width
  // 500 and spacing 16 a cell is (500 − 32) / 3 = 156 wide, and a width too small for the spacing
  // gives 0.
  out.rows = (count + out.columns - 1) / out.columns;
  out.cellWidth = std::max(0.0, (width - spacing * (out.columns - 1)) / out.columns);
  return out;
}

int photoRowItemCount(const PhotoRowsLayout& layout, int itemCount, int row) {
  if (row < 0 || row >= layout.rows) return 0;
  // Full rows give the column count and the last one the remainder: with 7 items in 3 columns, row
  // 2 holds min(3, 7 − 6) = 1.
  return std::min(layout.columns, itemCount - row * layout.columns);
}

int reviewGridColumns(double width) {
  // The limits belong to the wider side: exactly 520 gives 2 columns and exactly 840 gives 3.
  if (width < 520) return 1;
  if (width < 840) return 2;
  return 3;
}

double reviewTitleHeight(double textScale) {
  // A scale that is zero, negative or not finite counts as 1. Scale 1 gives 51.92 + 20 = 71.92; at
  // 0.8 the two lines need only 41.536, so the minimum of 48 applies and the result is 68.
  const double s22 = 22 * (textScale > 0 && std::isfinite(textScale) ? textScale : 1.0);
  return std::max(48.0, 2 * 1.18 * s22) + 20;
}

}  // namespace korvel
