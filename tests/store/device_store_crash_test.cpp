// A writer process killed in the middle of a commit must leave the previous state whole.
#include "store/device_store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvel {
namespace {

constexpr const char* kChildDirVariable = "KORVEL_STORE_CRASH_CHILD_DIR";
constexpr int kProjects = 200;

Json generationState(int generation) {
  Json projects = Json::object();
  const std::string padding(2000, 'x');
  for (int i = 0; i < kProjects; ++i) {
    const std::string id = "p" + std::to_string(i);
    projects[id] = Json{{"id", id}, {"generation", generation}, {"notes", padding + std::to_string(generation)}};
  }
  return Json{{"projects", projects}, {"products", Json::object()}, {"generation", generation}};
}

// The child: when this test program is started with the variable set, it commits new
// generations until it is killed, printing each generation once it is durable.
[[maybe_unused]] const bool childRan = [] {
  const char* dir = std::getenv(kChildDirVariable);
  if (!dir || !*dir) return false;
  for (int generation = 1;; ++generation) {
    Json state = generationState(generation);
    writeKorvelState(QString::fromUtf8(dir), state);
    std::printf("%d\n", generation);
    std::fflush(stdout);
  }
}();

int lastLine(const QByteArray& output) {
  const QList<QByteArray> lines = output.trimmed().split('\n');
  return lines.isEmpty() || lines.last().isEmpty() ? 0 : lines.last().toInt();
}

TEST(DeviceStoreCrashTest, KilledWriterLeavesTheLastCommittedStateWhole) {
  QTemporaryDir dir;
  // Kill at different points of a commit on each round.
  for (int round = 0; round < 4; ++round) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildDirVariable, dir.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_list_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    while (lastLine(output) < 2 + round) {
      ASSERT_TRUE(child.waitForReadyRead(30000)) << "the writer stopped committing";
      output += child.readAllStandardOutput();
    }
    QThread::msleep(3 + 7 * round);
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    output += child.readAllStandardOutput();
    const int reported = lastLine(output);

    const Json state = readKorvelState(dir.path());
    const int generation = int(integer(state, "generation"));
    EXPECT_GE(generation, reported) << "a reported commit was lost";
    EXPECT_LE(generation, reported + 1);
    ASSERT_EQ(state["projects"].size(), std::size_t(kProjects));
    for (const auto& [id, project] : state["projects"].items())
      ASSERT_EQ(integer(project, "generation"), generation) << id << " is from another commit";
  }
}

}  // namespace
}  // namespace korvel
