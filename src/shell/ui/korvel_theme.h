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

 public:
  using QObject::QObject;
  QColor background() const { return QColor(0x10, 0x11, 0x14); }
  QColor foreground() const { return QColor(0xf4, 0xf4, 0xf6); }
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
};

}  // namespace korvel
