// A runner road moves between screens only by pressing what a user presses. A call into a screen's
// model that opens a tab, a section, a tile or a review step would pass even when the control for
// it is hidden or wired to nothing, so this reads the roads' sources and fails on every such call
// that is not listed below: set-up a user cannot do from the window, and moves the window offers
// no control for.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvel {
namespace {

// Calls that change what the window shows without a press.
const char* const kScreenChanges[] = {
    "openSection(", "selectTab(", "showVersions(", "->request(", "QMetaObject::invokeMethod(", "changeState(",
    "reviewModel()->select(", "navigation().goBack(", "editorAction(", "dismissPopup(",
};

// A call a road may make: the file, a piece of its line, and why no press does it.
struct Allowed {
  const char* file;
  const char* fragment;
  const char* why;
};
// Set-up a user cannot do from the window.
const std::vector<Allowed> kSetUp = {
    {"app_create_demo_test.cpp", "s.creatingBatch = ",
     "the home's batch flag is set around a check of the single slideshow's steps; no screen is opened"},
    {"app_library_pages_test.cpp", "model->openSection(QStringLiteral(\"Exports\"))",
     "the export is written into the history by the road behind the App's back; opening the section reloads it"},
};
// Screen changes still made through a model, each with what the window lacks for it or the press
// still to be made to work. This list only shrinks: a new road presses its controls.
const std::vector<Allowed> kNotYetPressed = {
};
struct Site {
  std::string file;
  int line;
  std::string code;
};

std::vector<Site> screenChanges(std::set<const Allowed*>& used) {
  std::vector<Site> found;
  const QDir folder(QStringLiteral(KORVEL_TEST_SOURCE_DIR "/runner"));
  QDirIterator files(folder.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    const std::string name = folder.relativeFilePath(path).toStdString();
    if (name == "road_presses_test.cpp") continue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      ADD_FAILURE() << "cannot read " << name;
      continue;
    }
    QTextStream in(&file);
    int number = 0;
    while (!in.atEnd()) {
      const std::string line = in.readLine().toStdString();
      ++number;
      const std::string code = line.substr(0, line.find("//"));
      bool changes = false;
      for (const char* call : kScreenChanges) changes = changes || code.find(call) != std::string::npos;
      if (!changes) continue;
      const Allowed* allowed = nullptr;
      for (const auto* list : {&kSetUp, &kNotYetPressed})
        for (const Allowed& a : *list)
          if (name == a.file && code.find(a.fragment) != std::string::npos) allowed = &a;
      if (allowed)
        used.insert(allowed);
      else
        found.push_back({name, number, line});
    }
  }
  return found;
}

TEST(RoadPresses, NoRoadCallsAModelToChangeScreens) {
  std::set<const Allowed*> used;
  const std::vector<Site> sites = screenChanges(used);
  std::string listed;
  for (const Site& s : sites) listed += s.file + ":" + std::to_string(s.line) + ":" + s.code + "\n";
  EXPECT_TRUE(sites.empty()) << "press the control a user presses instead of calling its model:\n" << listed;
  // The list names only calls that are still there.
  for (const auto* list : {&kSetUp, &kNotYetPressed})
    for (const Allowed& a : *list)
      EXPECT_TRUE(used.count(&a)) << a.file << ": \"" << a.fragment << "\" is no longer called; take it off the list";
}

}  // namespace
}  // namespace korvel
