#pragma once
// A library run in a child copy of this test program and killed with SIGKILL at the point the test
// waits for, so that the test can reopen what the child left on disk. The child is one of the
// program's own tests, which skips unless a RestartChild started it; it reaches the parent's Gemini
// fake through the client options it is handed, or a plain loopback fake by its address.

#include "base/http_client.h"
#include "support/fake_gemini.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

namespace korvel::testing {

// What the child test runs with.
struct RestartChildSetup {
  QString dir;                         // the library folder
  std::string mode;                    // the test's own choice of step, or empty
  HttpClientOptions providerOptions;   // reach and trust the parent's fake
  std::string peer;                    // the base address of the parent's plain fake, or empty
};

// In the child test: its setup, or nullopt when the test runs on its own (it should skip then).
std::optional<RestartChildSetup> restartChildSetup();

class RestartChild {
 public:
  // Starts the test `childTest` ("Suite.Name") of this program on the library in `dir`.
  RestartChild(const FakeGemini& gemini, const QString& dir, const char* childTest, const std::string& mode = {});
  // The same for a child that reaches a plain loopback fake at the base address `peer`.
  RestartChild(const std::string& peer, const QString& dir, const char* childTest, const std::string& mode = {});
  ~RestartChild();
  RestartChild(const RestartChild&) = delete;
  RestartChild& operator=(const RestartChild&) = delete;

  // Runs this thread's events until `reached` holds, the child ends or a minute passes; then kills
  // the child with SIGKILL and waits for it. True when `reached` held and the child is gone.
  bool killWhen(const std::function<bool()>& reached);
  // killWhen the fake has counted a POST of `kind`.
  bool killAfterPost(const FakeGemini& gemini, FakeGemini::Kind kind);
  // For a child that kills itself: runs this thread's events until the child ends or a minute
  // passes. True when it ended by a signal (a child that finished its test on its own did not).
  bool waitUntilKilled();

  // The child's standard output so far.
  const QByteArray& output();
  // Its output and errors, for a failure message.
  std::string transcript();

 private:
  void start(QProcessEnvironment environment, const QString& dir, const char* childTest, const std::string& mode);

  // The child's temporary folder: one of this process's, so that what a killed child made in it
  // goes when the test ends.
  QTemporaryDir childTemp_;
  QProcess process_;
  QByteArray output_;
  QByteArray errors_;
};

}  // namespace korvel::testing
