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
  int titleSize() const { return 44; }
  int bodySize() const { return 16; }
  int captionSize() const { return 13; }
};

}  // namespace korvel
