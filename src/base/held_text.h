#pragma once
// A text that QML carries from one C++ property to another without reading it. Inside a QVariant
// it reaches the script engine as one small opaque value; a QString would become a script string,
// and a slide's JSON with twenty captions (tens of KB) made a script string each time a card bound
// its entry, which brought the engine's collection into the turn that made it.

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace korvel {

struct HeldText {
  QString text;
  friend bool operator==(const HeldText& a, const HeldText& b) { return a.text == b.text; }
  friend bool operator!=(const HeldText& a, const HeldText& b) { return !(a == b); }
};

inline QVariant heldText(QString text) { return QVariant::fromValue(HeldText{std::move(text)}); }

// The text a property was given, held or plain (a script string, undefined as empty).
inline QString textOfHeld(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<HeldText>()) return value.value<HeldText>().text;
  return value.toString();
}

}  // namespace korvel
