#include "views/ui/view_end.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <utility>

namespace korvel {

KorvelViewEnd::KorvelViewEnd(QObject* attached, std::function<void()> ended)
    : QObject(attached), ended_(std::move(ended)) {}

void KorvelViewEnd::watch(QObject* object, std::function<void()> ended) {
  if (!object || !qmlEngine(object)) return;
  // The attached object is the object's child: the watch goes with the object it serves.
  QObject* attached = qmlAttachedPropertiesObject<QQmlComponent>(object, true);
  if (!attached) return;
  auto* watch = new KorvelViewEnd(attached, std::move(ended));
  connect(attached, SIGNAL(destruction()), watch, SLOT(end()));
}

void KorvelViewEnd::end() {
  if (auto ended = std::exchange(ended_, nullptr)) ended();
}

}  // namespace korvel
