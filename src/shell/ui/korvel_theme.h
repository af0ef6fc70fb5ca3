#pragma once
// The design system as data: colours, sizes and fonts that every view binds to.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace korvel {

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

 public:
  using QObject::QObject;
  QColor background() const { return QColor(0x10, 0x11, 0x14); }
  QColor foreground() const { return QColor(0xf4, 0xf4, 0xf6); }
  // Cards and sheets over the background, secondary text, and the one filled-action colour.
  QString fontFamily() const { return QStringLiteral("Inter"); }
  QColor mutedForeground() const { return QColor(0xa0, 0xa3, 0xab); }
  QColor error() const { return QColor(0xff, 0x6b, 0x6b); }
  QColor accent() const { return QColor(0x7c, 0x4d, 0xff); }
  QColor surface() const { return QColor(0x1b, 0x1c, 0x21); }
  QColor card() const { return QColor(0x26, 0x27, 0x2e); }
  QColor pillBackground() const { return QColor(0x2a, 0x2b, 0x33); }
  QColor approvalIdle() const { return QColor(0xf6, 0xf4, 0xfb); }
  QColor approvalRing() const { return QColor(0xcd, 0xbe, 0xff); }
  int titleSize() const { return 44; }
  int bodySize() const { return 16; }
  int captionSize() const { return 13; }
  QColor editorBackdrop() const { return QColor(0x1c, 0x1b, 0x20); }
  QColor handleActive() const { return QColor(0x5b, 0x21, 0xb6); }
  QColor handleMuted() const { return QColor::fromRgba(0xFF716084); }
  QColor handleBorder() const { return QColor(0xff, 0xff, 0xff); }
  QColor handleLabelStrip() const { return QColor::fromRgba(0x99000000); }
  QColor gutterLight() const { return QColor(0xf1, 0xea, 0xfb); }
  QColor gutterDark() const { return QColor(0x0e, 0x0e, 0x11); }
  QColor gutterInkLight() const { return QColor(0x2e, 0x1f, 0x47); }
  QColor gutterInkDark() const { return QColor(0xf4, 0xf4, 0xf6); }
  QColor gutterSelected() const { return QColor::fromRgba(0x405b21b6); }
};

}  // namespace korvel
