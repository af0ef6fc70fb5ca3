#pragma once
// The classic full-screen editor's decisions over the editor core: its layouts, zoom, quick
// tools, sliders, the text field's limit, the keyboard, the back guard and the editor bar.

#include "editors/callout_editor.h"

#include <QString>
#include <QTransform>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// What the app's editor bar offers while the editor's route is on top; empty actions are absent.
struct EditorBarActions {
  std::function<void()> previous;
  std::function<void()> next;
  std::function<void()> expand;
  std::function<void()> tools;
  bool busy = false;
  bool immersive = false;
};

// The editor route's side of the navigation controller.
class EditorBarPort {
 public:
  virtual ~EditorBarPort() = default;
  virtual void publish(const EditorBarActions& actions) = 0;
  virtual void routesChanged() = 0;
  // Only the immersive mark, with no editor bar at all.
  virtual void markImmersive() {
    EditorBarActions actions;
    actions.immersive = true;
    publish(actions);
  }
};

inline constexpr double kEditorToolsBesideWidth = 800;
inline constexpr double kEditorToolsPanelWidth = 320;
inline constexpr double kEditorMinZoom = 0.7;
inline constexpr double kEditorMaxZoom = 4.0;
inline constexpr std::size_t kEditorMaxTextCodePoints = 180;

inline constexpr const char* kEditorBusyReason = "Saving your text and arrows. Please wait before editing or leaving.";
inline constexpr const char* kEditorNoSelectionReason = "Select a callout to edit its text or arrow.";
inline constexpr const char* kQuickToolReason = "Select an item or make a change first.";
inline constexpr const char* kQuickToolBusyReason = "Wait for saving to finish.";

struct EditorBody {
  bool toolsBeside = false;   // the tools panel, 320 wide, beside the photo row
  bool toolsShown = true;
  bool scrolls = false;       // one vertical scroll: photo row, then the tools at full width
  double photoRowHeight = 0;  // 0: fills what is left
  double toolsHeight = 0;     // under the photo row in the expanded layout; 0 otherwise
  bool zoomBar = false;
};
EditorBody editorBody(double width, double height, bool expanded, bool toolsOpen);
// The canvas's height in a photo area of this size.
double editorCanvasHeight(double areaWidth, double areaHeight);

double largestAxisScale(const QTransform& transform);
// Scales by `factor` about `centre`, after the present transformation, within 0.7 … 4.0.
QTransform zoomAbout(const QTransform& present, double factor, QPointF centre);
QString zoomLabel(const QTransform& transform);

struct QuickTool {
  std::string id;
  QString tooltip;
  bool enabled = false;
  QString reason;  // when disabled
};

struct EditorSlider {
  std::string id;
  QString label;
  double minimum = 0;
  double maximum = 1;
  double value = 0;  // the stored value clamped into the range
  QString accessibleValue;
};

enum class EditorFocus { None, TextField, Slider };

class OverlayEditor : public QObject {
  Q_OBJECT
 public:
  OverlayEditor(CalloutEditor* core, EditorBarPort* bar = nullptr, QObject* parent = nullptr);

  CalloutEditor& core() const { return *core_; }
  bool expanded() const { return expanded_; }
  bool toolsOpen() const { return toolsOpen_; }
  bool panMode() const { return panMode_; }
  bool cleanPreview() const { return cleanPreview_; }
  bool showSafeZones() const { return showSafeZones_; }
  const QTransform& zoomTransform() const { return zoom_; }

  QString title() const;
  QString leadingLabel() const;
  bool expandToggleShown() const;

  void toggleExpanded();
  void openTools();
  void setPanMode(bool on);
  void setCleanPreview(bool on);
  void setShowSafeZones(bool on);
  void zoom(double factor, QPointF areaCentre);
  void fitPhoto() { zoom_ = QTransform(); Q_EMIT changed(); }
  // Pan mode's drags move the zoomed photo.
  void pan(QPointF delta);

  std::vector<QuickTool> quickTools() const;
  std::optional<QuickTool> quickTool(const std::string& id) const;
  // Runs a quick tool; false when it is disabled.
  bool runQuickTool(const std::string& id);

  std::vector<EditorSlider> sliders() const;
  void setSlider(const std::string& id, double value);
  void setCornerPreset(bool right, bool lower);
  void setCurvedArrow(bool on);
  void removeCallout();

  // The text field: input that would pass 180 code points is refused and changes nothing.
  bool setText(const QString& text);

  // Key presses: true when taken. Nothing is taken from a focused text field or slider.
  bool handleKey(int key, Qt::KeyboardModifiers modifiers, EditorFocus focus, bool autoRepeat = false);
  // A plain back gesture goes through only when this is true; otherwise refusedBack runs.
  bool backAllowed() const;
  void refusedBack();

  void publishNavigation();

 Q_SIGNALS:
  void changed();
  // The text field shows an empty text (the delete tool emptied the caption).
  void clearTextField();
  // The compact layout scrolls the tools into view.
  void scrollToTools();

 private:
  void step(int direction);
  void selectAfterRemoval(int index);
  CalloutEditor* core_;
  EditorBarPort* bar_;
  bool expanded_;
  bool toolsOpen_ = false;
  bool panMode_ = false;
  bool cleanPreview_ = false;
  bool showSafeZones_ = true;
  QTransform zoom_;
};

}  // namespace korvel
