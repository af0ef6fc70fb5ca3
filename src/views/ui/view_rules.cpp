/*
 * Answers the questions of the QML views by turning Qt Quick objects and plain values into calls
 * on the shared C++ rules, and the results back into strings, numbers and maps. For the disabled
 * check a control goes through controlKindOf, which reads its class chain, then controlHandlersOf,
 * which reads its enabled flag and signal connections, and controlDisabled decides from the two.
 * The KorvelViewRules methods keep no state, so QML may call them in any order.
 */
#include "views/ui/view_rules.h"

#include "views/korvel_layout.h"
#include "views/korvel_terms.h"
#include "views/small_views.h"

#include <QMetaMethod>
#include <cstring>

namespace korvel {
namespace {

// isSignalConnected is protected; a member pointer taken through a subclass reaches it lawfully.
struct SignalProbe : QObject {
  // The name has no signature, so overloads are tried one by one, inherited signals included,
  // until a connected one turns up. A name the class does not have gives false, which lets callers
  // ask a mouse area for "tapped".
  static bool connected(const QObject* object, const char* name) {
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Signal || method.name() != name) continue;
      // QObject declares the method, so the pointer's type belongs to QObject and it can be
      // applied to an object that is no SignalProbe.
      constexpr auto probe = &SignalProbe::isSignalConnected;
      if ((object->*probe)(method)) return true;
    }
    return false;
  }
};

// Compares the text of the names, since equal names need not share a pointer.
bool isNamed(const QMetaObject* meta, const char* name) { return std::strcmp(meta->className(), name) == 0; }

}  // namespace

ControlKind controlKindOf(const QObject* control) {
  if (control == nullptr) return ControlKind::Other;
  struct Known {
    const char* className;
    ControlKind kind;
  };
  // A component written in QML has a generated class name that matches no row; the walk up the
  // chain then reaches its C++ base, which does.
  static const Known known[] = {
      {"QQuickSwitch", ControlKind::SwitchRow},       {"QQuickSwitchDelegate", ControlKind::SwitchRow},
      {"QQuickCheckBox", ControlKind::CheckboxRow},   {"QQuickCheckDelegate", ControlKind::CheckboxRow},
      {"QQuickComboBox", ControlKind::DropdownField}, {"QQuickSlider", ControlKind::Slider},
      {"QQuickTextField", ControlKind::TextField},    {"QQuickTextArea", ControlKind::TextField},
      {"QQuickTextInput", ControlKind::TextField},    {"QQuickMouseArea", ControlKind::TapArea},
      {"QQuickTapHandler", ControlKind::TapArea},     {"QQuickRoundButton", ControlKind::IconButton},
      {"QQuickToolButton", ControlKind::IconButton},  {"QQuickAbstractButton", ControlKind::PushButton},
  };
  // The most derived known class wins: a switch is also an abstract button.
  for (const QMetaObject* meta = control->metaObject(); meta != nullptr; meta = meta->superClass()) {
    for (const auto& k : known) {
      if (!isNamed(meta, k.className)) continue;
      // An icon button that shows text counts as a push button: a tool button with the text "Save"
      // gives PushButton, one with no text stays IconButton.
      if (k.kind == ControlKind::IconButton && !control->property("text").toString().isEmpty()) {
        return ControlKind::PushButton;
      }
      return k.kind;
    }
  }
  return ControlKind::Other;
}

ControlHandlers controlHandlersOf(const QObject* control, ControlKind kind) {
  ControlHandlers h;
  if (control == nullptr) return h;
  // An object without an enabled property yields an invalid variant, which reads as false.
  const bool enabled = control->property("enabled").toBool();
  switch (kind) {
    case ControlKind::TapArea:
      // A tap area that is enabled but has nothing connected still gets no handlers. With
      // pressAndHold alone connected, tap is false and longPress is true.
      h.tap = enabled && (SignalProbe::connected(control, "clicked") || SignalProbe::connected(control, "tapped"));
      h.longPress =
          enabled && (SignalProbe::connected(control, "pressAndHold") || SignalProbe::connected(control, "longPressed"));
      break;
    case ControlKind::TextField:
      h.enabled = enabled;
      break;
    default:
      // All three follow the one flag, because connections are not looked at for these kinds.
      h.press = h.change = h.selection = enabled;
      break;
  }
  return h;
}

bool quickControlDisabled(const QObject* control) {
  const ControlKind kind = controlKindOf(control);
  return controlDisabled(kind, controlHandlersOf(control, kind));
}

QString KorvelViewRules::termsTitle() const { return QString::fromUtf8(kTermsTitle); }
QString KorvelViewRules::readTermsLabel() const { return QString::fromUtf8(kReadTermsLabel); }
QString KorvelViewRules::termsAcceptLabel() const { return QString::fromUtf8(kTermsAcceptLabel); }
QString KorvelViewRules::imageUnavailable() const { return QString::fromUtf8(kImageUnavailable); }

bool KorvelViewRules::disabled(QObject* control, bool) const { return quickControlDisabled(control); }

bool KorvelViewRules::sideBySide(double width, const QStringList& labels, double labelPadding, bool alwaysSideBySide,
                                 double textScale) const {
  // Returns before any label is measured, which is why the last call below can pass false for this
  // flag.
  if (alwaysSideBySide) return true;
  // A text scale of zero or less counts as 1.0, here and in placeholderLayout.
  const double widest = widestLabelWidth(labels, buttonPairLabelFont(textScale > 0 ? textScale : 1.0));
  return buttonPairSideBySide(width, widest, labelPadding, false);
}

QVariantMap KorvelViewRules::placeholderLayout(double width, double height, double textScale) const {
  // The width comes first because the text's height depends on where it wraps.
  const double maxWidth = photoPlaceholderTextMaxWidth(width);
  const auto layout =
      photoPlaceholderLayout(width, height, photoPlaceholderTextHeight(maxWidth, textScale > 0 ? textScale : 1.0));
  return {{QStringLiteral("withText"), layout.withText},
          {QStringLiteral("iconSize"), layout.iconSize},
          {QStringLiteral("textMaxWidth"), layout.textMaxWidth}};
}

// The korvel:: qualifier is needed: without it the name finds this member, which would call itself
// without end. The fanned strip methods below of the same name as their function need it too.
QString KorvelViewRules::termsText() const { return korvel::termsText(); }

QVariantMap KorvelViewRules::fannedStrip(double width) const {
  const FannedStripGeometry g = fannedStripGeometry(width);
  return {{QStringLiteral("extent"), g.extent},
          {QStringLiteral("endPadding"), g.endPadding},
          {QStringLiteral("height"), g.height}};
}

int KorvelViewRules::fannedStripCurrent(double scrollOffset, double extent, int count) const {
  return korvel::fannedStripCurrent(scrollOffset, extent, count);
}

QString KorvelViewRules::fannedStripLabel(int current, int count) const {
  return korvel::fannedStripLabel(current, count);
}

QString KorvelViewRules::fannedStripOpenLabel(int index, int count) const {
  return korvel::fannedStripOpenLabel(index, count);
}

double KorvelViewRules::fannedStripTilt(int index) const { return korvel::fannedStripTilt(index); }

bool KorvelViewRules::editorBackdropFades(bool active, double cover, bool reduced) const {
  return KorvelLayout::editorBackdropFades(active, cover, reduced);
}

double KorvelViewRules::editorBackdropOpacity(bool active, double cover, bool reduced) const {
  return KorvelLayout::editorBackdropOpacity(active, cover, reduced);
}

}  // namespace korvel
