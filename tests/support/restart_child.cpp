/*
 * Starts the running test program again as a child limited to one test, then kills it or watches
 * it die. Both constructors put their settings into environment variables and hand over to
 * start(); in the child, restartChildSetup() reads the same variables back. The waiting methods
 * run the parent's events between checks, so work on its thread goes on while the child runs. What
 * the child prints gathers in two buffers that grow with each read.
 */
#include "support/restart_child.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcessEnvironment>

#include <cstdlib>

namespace korvel::testing {

namespace {

constexpr const char* kDirVariable = "KORVEL_RESTART_CHILD_DIR";
constexpr const char* kModeVariable = "KORVEL_RESTART_CHILD_MODE";
constexpr const char* kConnectVariable = "KORVEL_RESTART_CHILD_CONNECT";
constexpr const char* kAuthorityVariable = "KORVEL_RESTART_CHILD_AUTHORITY";
constexpr const char* kPeerVariable = "KORVEL_RESTART_CHILD_PEER";
constexpr int kStartMs = 10'000;
constexpr int kReachMs = 60'000;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::optional<RestartChildSetup> restartChildSetup() {
  // The folder variable doubles as the sign of being a child: unset and empty read alike, and
  // either gives nullopt whatever the other variables hold.
  const std::string dir = variable(kDirVariable);
  if (dir.empty()) return std::nullopt;
  RestartChildSetup setup;
  setup.dir = QString::fromStdString(dir);
  setup.mode = variable(kModeVariable);
  setup.providerOptions.connectTo = {variable(kConnectVariable)};
  setup.providerOptions.trustedRootPem = QByteArray::fromStdString(variable(kAuthorityVariable));
  setup.peer = variable(kPeerVariable);
  return setup;
}

RestartChild::RestartChild(const FakeGemini& gemini, const QString& dir, const char* childTest,
                           const std::string& mode) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kConnectVariable, QString::fromStdString(gemini.connectTo()));
  environment.insert(kAuthorityVariable, QString::fromLatin1(gemini.authorityPem()));
  start(std::move(environment), dir, childTest, mode);
}

RestartChild::RestartChild(const std::string& peer, const QString& dir, const char* childTest,
                           const std::string& mode) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kPeerVariable, QString::fromStdString(peer));
  start(std::move(environment), dir, childTest, mode);
}

void RestartChild::start(QProcessEnvironment environment, const QString& dir, const char* childTest,
                         const std::string& mode) {
  environment.insert(kDirVariable, dir);
  environment.insert(kModeVariable, QString::fromStdString(mode));
  // Without a valid folder of its own the child keeps the TMPDIR it inherits.
  if (childTemp_.isValid()) environment.insert(QStringLiteral("TMPDIR"), childTemp_.path());
  process_.setProcessEnvironment(environment);
  process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + childTest});
}

RestartChild::~RestartChild() {
  // A test that returns early can leave its child running, so it is ended before childTemp_
  // removes the folder it works in.
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(kStartMs);
  }
}

bool RestartChild::killWhen(const std::function<bool()>& reached) {
  if (!process_.waitForStarted(kStartMs)) return false;
  QElapsedTimer elapsed;
  elapsed.start();
  // Tested before the loop, so a condition that already holds needs no round of events.
  bool done = reached();
  while (!done && elapsed.elapsed() < kReachMs && process_.state() == QProcess::Running) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    done = reached();
  }
  process_.kill();  // SIGKILL
  const bool gone = process_.waitForFinished(kStartMs);
  output();
  return done && gone;
}

bool RestartChild::killAfterPost(const FakeGemini& gemini, FakeGemini::Kind kind) {
  // This looks at the fake's total, so a count already at one before the child starts ends the
  // wait at once.
  return killWhen([&] { return gemini.posts(kind) >= 1; });
}

bool RestartChild::waitUntilKilled() {
  if (!process_.waitForStarted(kStartMs)) return false;
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < kReachMs && process_.state() != QProcess::NotRunning)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // The parent's own kill would also show as a crash exit, so a timeout returns false before the
  // exit status is looked at.
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(kStartMs);
    output();
    return false;
  }
  output();
  return process_.exitStatus() == QProcess::CrashExit;
}

const QByteArray& RestartChild::output() {
  // Reading empties the process's buffer, so each piece is appended to keep the whole output
  // across calls.
  output_ += process_.readAllStandardOutput();
  return output_;
}

std::string RestartChild::transcript() {
  errors_ += process_.readAllStandardError();
  return output().toStdString() + errors_.toStdString();
}

}  // namespace korvel::testing
