/*
 * Hands QML two sets of fixed colours, a dark one and a light one, along with sizes, a font family
 * and lookups by name. The plain getters are bound as properties, while the text styles and
 * element settings are fetched through invokable calls that return maps. Nothing here holds state,
 * so the answers do not depend on the order of calls.
 */
#pragma once
// The design system as data: colours, sizes and fonts that every view binds to.

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace korvel {

// A QML singleton, which the engine creates through the inherited constructor with its optional
// parent. The properties are CONSTANT and have no change signal, so a binding is not told of a new
// value: a theme that switches at run time would need NOTIFY signals first.
class KorvelTheme final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QColor background READ background CONSTANT)
  Q_PROPERTY(QColor foreground READ foreground CONSTANT)
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
  Q_PROPERTY(QColor mutedForeground READ mutedForeground CONSTANT)
  Q_PROPERTY(QColor error READ error CONSTANT)
  Q_PROPERTY(QColor accent READ accent CONSTANT)
  Q_PROPERTY(QColor surface READ surface CONSTANT)
  Q_PROPERTY(QColor card READ card CONSTANT)
  Q_PROPERTY(QColor pillBackground READ pillBackground CONSTANT)
  Q_PROPERTY(QColor approvalIdle READ approvalIdle CONSTANT)
  Q_PROPERTY(QColor approvalRing READ approvalRing CONSTANT)
  Q_PROPERTY(int titleSize READ titleSize CONSTANT)
  Q_PROPERTY(int bodySize READ bodySize CONSTANT)
  Q_PROPERTY(int captionSize READ captionSize CONSTANT)
  // The callout editors.
  Q_PROPERTY(QColor editorBackdrop READ editorBackdrop CONSTANT)
  Q_PROPERTY(QColor handleActive READ handleActive CONSTANT)
  Q_PROPERTY(QColor handleMuted READ handleMuted CONSTANT)
  Q_PROPERTY(QColor handleBorder READ handleBorder CONSTANT)
  Q_PROPERTY(QColor handleLabelStrip READ handleLabelStrip CONSTANT)
  Q_PROPERTY(QColor gutterLight READ gutterLight CONSTANT)
  Q_PROPERTY(QColor gutterDark READ gutterDark CONSTANT)
  Q_PROPERTY(QColor gutterInkLight READ gutterInkLight CONSTANT)
  Q_PROPERTY(QColor gutterInkDark READ gutterInkDark CONSTANT)
  Q_PROPERTY(QColor gutterSelected READ gutterSelected CONSTANT)
  // The application's light scheme (the home, its pages, toasts and notices). Colours are ARGB.
  Q_PROPERTY(QColor pageBackground READ pageBackground CONSTANT)
  Q_PROPERTY(QColor primary READ primary CONSTANT)
  Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
  Q_PROPERTY(QColor primaryContainer READ primaryContainer CONSTANT)
  Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer CONSTANT)
  Q_PROPERTY(QColor primaryContainerPressed READ primaryContainerPressed CONSTANT)
  Q_PROPERTY(QColor secondary READ secondary CONSTANT)
  Q_PROPERTY(QColor onSecondary READ onSecondary CONSTANT)
  Q_PROPERTY(QColor secondaryContainer READ secondaryContainer CONSTANT)
  Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer CONSTANT)
  Q_PROPERTY(QColor tertiary READ tertiary CONSTANT)
  Q_PROPERTY(QColor onTertiary READ onTertiary CONSTANT)
  Q_PROPERTY(QColor schemeError READ schemeError CONSTANT)
  Q_PROPERTY(QColor onError READ onError CONSTANT)
  Q_PROPERTY(QColor schemeSurface READ schemeSurface CONSTANT)
  Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
  Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest CONSTANT)
  Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow CONSTANT)
  Q_PROPERTY(QColor surfaceContainer READ surfaceContainer CONSTANT)
  Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh CONSTANT)
  Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant CONSTANT)
  Q_PROPERTY(QColor outline READ outline CONSTANT)
  Q_PROPERTY(QColor outlineVariant READ outlineVariant CONSTANT)
  Q_PROPERTY(QColor schemeBackground READ schemeBackground CONSTANT)
  Q_PROPERTY(QColor onBackground READ onBackground CONSTANT)
  Q_PROPERTY(QColor divider READ divider CONSTANT)
  // The toast's and notice's card at rest: translucent white, where a blur is not to be had.
  Q_PROPERTY(QColor frostedCard READ frostedCard CONSTANT)
  Q_PROPERTY(QColor frostedBorder READ frostedBorder CONSTANT)
  Q_PROPERTY(int themeChangeDuration READ themeChangeDuration CONSTANT)

 public:
  using QObject::QObject;
  // The dark set starts here. The three-number QColor constructor makes opaque colours; the
  // getters that need transparency use fromRgba with the alpha byte first.
  QColor background() const { return QColor(0x10, 0x11, 0x14); }
  QColor foreground() const { return QColor(0xf4, 0xf4, 0xf6); }
  // Cards and sheets over the background, secondary text, and the one filled-action colour.
  QString fontFamily() const { return QStringLiteral("Inter"); }
  QColor mutedForeground() const { return QColor(0xa0, 0xa3, 0xab); }
  // A paler red than schemeError(), for the dark set; the two are separate values and do not
  // follow each other.
  QColor error() const { return QColor(0xff, 0x6b, 0x6b); }
  // Not the same violet as primary(): this is 7C4DFF, the light scheme's is 6A45E8.
  QColor accent() const { return QColor(0x7c, 0x4d, 0xff); }
  // The dark layers get lighter step by step: background 101114, surface 1B1C21, card 26272E, pill
  // 2A2B33. Changing one should keep that order, or a layer sinks into the one beneath it.
  QColor surface() const { return QColor(0x1b, 0x1c, 0x21); }
  QColor card() const { return QColor(0x26, 0x27, 0x2e); }
  QColor pillBackground() const { return QColor(0x2a, 0x2b, 0x33); }
  QColor approvalIdle() const { return QColor(0xf6, 0xf4, 0xfb); }
  QColor approvalRing() const { return QColor(0xcd, 0xbe, 0xff); }
  // These three sizes are apart from those of textStyle(): 44 here is larger than its biggest
  // headline, which is 32.
  int titleSize() const { return 44; }
  int bodySize() const { return 16; }
  int captionSize() const { return 13; }
  QColor editorBackdrop() const { return QColor(0x1c, 0x1b, 0x20); }
  QColor handleActive() const { return QColor(0x5b, 0x21, 0xb6); }
  QColor handleMuted() const { return QColor::fromRgba(0xFF716084); }
  QColor handleBorder() const { return QColor(0xff, 0xff, 0xff); }
  // Black at alpha 0x99, 153 of 255, so 60% opaque: what lies beneath still shows through.
  QColor handleLabelStrip() const { return QColor::fromRgba(0x99000000); }
  QColor gutterLight() const { return QColor(0xf1, 0xea, 0xfb); }
  QColor gutterDark() const { return QColor(0x0e, 0x0e, 0x11); }
  // Light and Dark in the ink names tell which gutter the ink goes on, not how the ink looks: the
  // ink for the light gutter is dark, and the one for the dark gutter is nearly white.
  QColor gutterInkLight() const { return QColor(0x2e, 0x1f, 0x47); }
  QColor gutterInkDark() const { return QColor(0xf4, 0xf4, 0xf6); }
  // The violet of handleActive() at alpha 0x40, 64 of 255 or about a quarter; the two should
  // change together.
  QColor gutterSelected() const { return QColor::fromRgba(0x405b21b6); }

  // The light set starts here. This cream is also schemeSurface() and the colour of the dialog,
  // bottom sheet and app bar in element(), each written out separately.
  QColor pageBackground() const { return QColor::fromRgba(0xFFFFF8F4); }
  QColor primary() const { return QColor::fromRgba(0xFF6A45E8); }
  // An "on" colour is for text and icons over the colour it names, so a change to either has to
  // keep the pair readable.
  QColor onPrimary() const { return Qt::white; }
  QColor primaryContainer() const { return QColor::fromRgba(0xFFE9DEFF); }
  QColor onPrimaryContainer() const { return QColor::fromRgba(0xFF2A126D); }
  // Slightly darker than primaryContainer(), so a press shows without a change of text colour.
  QColor primaryContainerPressed() const { return QColor::fromRgba(0xFFDCCDFF); }
  QColor secondary() const { return QColor::fromRgba(0xFF5633CE); }
  QColor onSecondary() const { return Qt::white; }
  QColor secondaryContainer() const { return QColor::fromRgba(0xFFF3EFFF); }
  QColor onSecondaryContainer() const { return QColor::fromRgba(0xFF2A126D); }
  QColor tertiary() const { return QColor::fromRgba(0xFFFF913C); }
  // Dark ink, unlike the white on primary and secondary: white would stand out poorly on this
  // light orange.
  QColor onTertiary() const { return QColor::fromRgba(0xFF291955); }
  QColor schemeError() const { return QColor::fromRgba(0xFFD43245); }
  QColor onError() const { return Qt::white; }
  // The prefix keeps this apart from surface(), which is the dark set's 1B1C21; binding the wrong
  // one puts a dark panel on a light page.
  QColor schemeSurface() const { return QColor::fromRgba(0xFFFFF8F4); }
  QColor onSurface() const { return QColor::fromRgba(0xFF291955); }
  // In this family a higher container is darker: white, F9F2EF, F3EDE9, then EDE7E3.
  QColor surfaceContainerLowest() const { return Qt::white; }
  QColor surfaceContainerLow() const { return QColor::fromRgba(0xFFF9F2EF); }
  QColor surfaceContainer() const { return QColor::fromRgba(0xFFF3EDE9); }
  QColor surfaceContainerHigh() const { return QColor::fromRgba(0xFFEDE7E3); }
  QColor onSurfaceVariant() const { return QColor::fromRgba(0xFF635E57); }
  // The stronger of the two line colours, also the outlined button's border in element(). Cards
  // and text fields there use the paler outlineVariant() value, which divider() repeats.
  QColor outline() const { return QColor::fromRgba(0xFFD6CEC4); }
  QColor outlineVariant() const { return QColor::fromRgba(0xFFE8E2DA); }
  // Pure white, not the cream of pageBackground(); its partner onBackground() is pure black, not
  // the violet ink.
  QColor schemeBackground() const { return Qt::white; }
  QColor onBackground() const { return Qt::black; }
  QColor divider() const { return QColor::fromRgba(0xFFE8E2DA); }
  // Alpha 0xFC is 252 of 255, so the card is nearly opaque and its text stays readable over
  // whatever lies behind.
  QColor frostedCard() const { return QColor::fromRgba(0xFCFFFEFD); }
  // The dark ink at alpha 0x1F, 31 of 255 or about 12%, which makes a faint edge.
  QColor frostedBorder() const { return QColor::fromRgba(0x1F291955); }
  // Qt Quick animations count in milliseconds, so bound to one this lasts a fifth of a second.
  int themeChangeDuration() const { return 200; }

  // A text style by name ("headlineLarge" ... "labelSmall"): size, weight, letterSpacing,
  // lineHeight (0: the font's own) and color (absent: the caller's).
  Q_INVOKABLE QVariantMap textStyle(const QString& name) const;
  // The settings of a themed element by name ("textField", "card", "dialog", "bottomSheet",
  // "chip", "filledButton", "outlinedButton", "textButton", "snackBar", "appBar").
  Q_INVOKABLE QVariantMap element(const QString& name) const;
  // The family a font name stands for: the system UI font is Inter here.
  Q_INVOKABLE QString family(const QString& requested) const;
};

}  // namespace korvel
