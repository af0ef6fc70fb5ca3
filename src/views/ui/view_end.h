#pragma once
// A view let go of by its list, repeater or loader loses its bindings' context at once, while its
// items are deleted only on a later turn. Whatever a C++ object of that view signals in between
// runs those bindings on the lost context, where a write through the engine (a variant's, say)
// crashes. The objects that load for a view stop, and stay silent, from the context's end.

#include <QObject>

#include <functional>

namespace korvel {

class KorvelViewEnd : public QObject {
  Q_OBJECT

 public:
  // Calls `ended` once, when the context that made `object` ends (its Component.onDestruction).
  // From classBegin on; an object made outside QML is never told.
  static void watch(QObject* object, std::function<void()> ended);

 private Q_SLOTS:
  void end();

 private:
  KorvelViewEnd(QObject* attached, std::function<void()> ended);
  std::function<void()> ended_;
};

}  // namespace korvel
