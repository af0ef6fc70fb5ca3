#pragma once
// Running a task to its end inside a benchmark, on this thread's event loop so that the
// task's pauses and timers can fire.

#include "base/task.h"

#include <QEventLoop>

#include <optional>
#include <utility>

namespace korvel::bench {

template <typename T>
Task<> finishInto(Task<T> task, std::optional<T>* out, QEventLoop* loop) {
  out->emplace(co_await std::move(task));
  loop->quit();
}

template <typename T>
T await(Task<T> task) {
  QEventLoop loop;
  std::optional<T> out;
  Task<> run = finishInto(std::move(task), &out, &loop);
  if (!out) loop.exec();
  return std::move(*out);
}

}  // namespace korvel::bench
