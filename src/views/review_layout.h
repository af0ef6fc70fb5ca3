#pragma once
// The review's layout pieces as data. Live Qt Quick items cannot be rebuilt into another shape,
// so a review block is a tree of view descriptors that one QML delegate per kind draws, and the
// flattening of nested content into full-width rows is a pure function on that tree.

#include "views/korvel_action_label.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace korvel {

enum class ReviewViewKind {
  section,      // a collapsible titled card (KorvelReviewSection)
  surface,      // the card surface of creation pages
  explanation,  // a control with its disabled reason (ControlExplanation)
  keyed,        // a subtree under a key
  wrap,         // children side by side, wrapping
  column,       // children one below the other
  button,       // a styled button: text, filled or outlined
  iconButton,   // an icon button, with a tooltip or without
  gap,          // an empty box
  other,        // texts, pills, chips, rows, switches, strips: drawn as they are
};

enum class ReviewButtonStyle { text, filled, outlined };

struct ReviewView {
  ReviewViewKind kind = ReviewViewKind::other;
  QString key;
  // section: title and icon; other: its role ("text", "pill", "chip", "strip", "card", ...).
  QString title, icon, role;
  // button: its text; other: its text; iconButton: its tooltip.
  QString text, tooltip;
  std::optional<KorvelActionLabel> actionLabel;
  ReviewButtonStyle style = ReviewButtonStyle::filled;
  bool enabled = true;
  int action = -1;  // the handler's index in the build's table; -1 for none
  // explanation: the reason, shown while the child is disabled.
  QString reason;
  bool showReason = false;
  // gap: its height and width, when it has them.
  std::optional<double> height, width;
  // a normalized button: left-aligned, full width, at least 48 high.
  bool fullWidth = false;
  double minHeight = 0;
  // Anything else the delegate draws (tone, lines, images, ...).
  QVariantMap data;
  std::vector<ReviewView> children;

  QVariantMap toVariant() const;
};

// Builders for the common shapes.
ReviewView reviewSection(QString key, QString title, QString icon, std::vector<ReviewView> children);
ReviewView reviewSurface(std::vector<ReviewView> children);
ReviewView reviewColumn(std::vector<ReviewView> children);
ReviewView reviewWrap(std::vector<ReviewView> children);
ReviewView reviewKeyed(QString key, ReviewView child);
ReviewView reviewExplained(QString reason, ReviewView control);
ReviewView reviewButton(QString label, int action, bool enabled, ReviewButtonStyle style = ReviewButtonStyle::filled);
ReviewView reviewIconButton(QString icon, QString tooltip, int action, bool enabled);
ReviewView reviewGap(double height);
ReviewView reviewText(QString text, QString tone = {});
ReviewView reviewOther(QString role, QVariantMap data = {});

// Nested review content as one column of full-width rows (KorvelReviewContent).
ReviewView normalize(const ReviewView& view);

// ceil(count / columns) rows; row r holds the items from r × columns, the last row's missing cells
// staying empty. Columns below 1 count as 1.
struct PhotoRowsLayout {
  int columns = 1;
  int rows = 0;
  double cellWidth = 0;
};
PhotoRowsLayout photoRowsLayout(int itemCount, int columns, double width, double spacing);
int photoRowItemCount(const PhotoRowsLayout& layout, int itemCount, int row);
// The review's photo grid: 1 column under 520, 2 under 840, else 3.
int reviewGridColumns(double width);
inline constexpr double kReviewGridSpacing = 16;
inline constexpr double kReviewGridRunSpacing = 20;

// The height of the pinned title over the horizontal review: max(48, 2 × 1.18 × 22 × scale) + 20.
double reviewTitleHeight(double textScale);

}  // namespace korvel
