#pragma once
// What the shared QML views ask C++: whether a wrapped Qt Quick control counts as disabled,
// the button pair's layout, the photo placeholder's form and the terms text.

#include "views/control_explanation.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace korvel {

// The table's kind of a Qt Quick item or handler, from its class chain.
ControlKind controlKindOf(const QObject* control);
// In Qt Quick a control without a handler is built with enabled: false; a tap area's handlers are
// its connected tap and long-press signals.
ControlHandlers controlHandlersOf(const QObject* control, ControlKind kind);
bool quickControlDisabled(const QObject* control);

class KorvelViewRules final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int tooltipDelay READ tooltipDelay CONSTANT)
  Q_PROPERTY(int tooltipTimeout READ tooltipTimeout CONSTANT)
  Q_PROPERTY(QString termsTitle READ termsTitle CONSTANT)
  Q_PROPERTY(QString readTermsLabel READ readTermsLabel CONSTANT)
  Q_PROPERTY(QString termsAcceptLabel READ termsAcceptLabel CONSTANT)
  Q_PROPERTY(QString imageUnavailable READ imageUnavailable CONSTANT)

 public:
  using QObject::QObject;
  int tooltipDelay() const { return kExplanationTooltipDelayMs; }
  int tooltipTimeout() const { return kExplanationTooltipTimeoutMs; }
  QString termsTitle() const;
  QString readTermsLabel() const;
  QString termsAcceptLabel() const;
  QString imageUnavailable() const;

  // `enabledNow` is the control's enabled flag, passed so that the binding follows it.
  Q_INVOKABLE bool disabled(QObject* control, bool enabledNow) const;
  Q_INVOKABLE bool sideBySide(double width, const QStringList& labels, double labelPadding, bool alwaysSideBySide,
                              double textScale) const;
  // {withText, iconSize}
  Q_INVOKABLE QVariantMap placeholderLayout(double width, double height, double textScale) const;
  Q_INVOKABLE QString termsText() const;
  // ReviewPhotoEditorBackdrop: whether it fades and its opacity (KorvelLayout).
  Q_INVOKABLE bool editorBackdropFades(bool active, double cover, bool reduced) const;
  Q_INVOKABLE double editorBackdropOpacity(bool active, double cover, bool reduced) const;
  // The fanned strip: {extent, endPadding, height} for the width, the photo at the start for a
  // scroll offset, the label under the strip, an entry's accessible label and its tilt in radians.
  Q_INVOKABLE QVariantMap fannedStrip(double width) const;
  Q_INVOKABLE int fannedStripCurrent(double scrollOffset, double extent, int count) const;
  Q_INVOKABLE QString fannedStripLabel(int current, int count) const;
  Q_INVOKABLE QString fannedStripOpenLabel(int index, int count) const;
  Q_INVOKABLE double fannedStripTilt(int index) const;
};

}  // namespace korvel
