#pragma once
// Shared by the fuzz targets: the one application object, running a task to its end in a local
// event loop, and checks that abort (so that libFuzzer and the replay both report them).

#include "base/task.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::fuzz {

// A QCoreApplication for readers that use the event loop, made on first use and kept.
inline void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "korvel_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  (void)application;
}

[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, detail.c_str());
  std::abort();
}

#define KORVEL_FUZZ_CHECK(condition, detail) \
  do {                                       \
    if (!(condition)) ::korvel::fuzz::fail(#condition, (detail)); \
  } while (false)

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs the task to its end; nullopt with the failure kept in `error` when it throws.
template <typename T>
std::optional<T> runToEnd(Task<T> task, std::exception_ptr* error = nullptr) {
  ensureApplication();
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
  };
  auto outcome = std::make_shared<Outcome>();
  QEventLoop loop;
  auto drive = [](Task<T> task, std::shared_ptr<Outcome> outcome, QEventLoop* loop) -> Task<> {
    try {
      outcome->value.emplace(co_await std::move(task));
    } catch (...) {
      outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
  };
  auto driving = drive(std::move(task), outcome, &loop);
  if (!outcome->done) loop.exec();
  if (error) *error = outcome->error;
  return std::move(outcome->value);
}

}  // namespace korvel::fuzz
