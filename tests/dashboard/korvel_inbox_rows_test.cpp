// The Inbox's row model: rows follow their groups by key and tell a view only what moved, came,
// went or changed, so a cell keeps a row that did not change (its values the very same object),
// and a row whose look changed shows the change; a row's values are made only once read.

#include "dashboard/korvel_inbox_rows.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <map>

namespace korvel::testing {
namespace {

// "a b c": rows a, b and c; "b*": row b whose summary has another title; "b!" row b under "Priority".
std::vector<KorvelInboxRows::Shown> rowsOf(const std::string& words) {
  std::vector<KorvelInboxRows::Shown> out;
  for (const QString& word : QString::fromStdString(words).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const bool retitled = word.contains(QLatin1Char('*')), priority = word.contains(QLatin1Char('!'));
    const std::string key = word.left(1).toStdString();
    KorvelActivity a;
    a.id = key + "-1";
    a.title = retitled ? key + " moved on" : key + " ready";
    auto group = std::make_shared<const KorvelInboxGroup>(key, nullptr, std::vector<KorvelActivity>{a});
    InboxRowSignature signature;
    signature.summaryId = group->activities().front().id;
    signature.title = group->activities().front().title;
    out.push_back({group, priority ? QStringLiteral("Priority") : QStringLiteral("Other activity"), signature});
  }
  return out;
}

KorvelInboxRows::Maker maker(int& made) {
  return [&made](const KorvelInboxGroup& group) {
    ++made;
    InboxRowValues v;
    v.groupKey = QString::fromStdString(group.key());
    v.title = QString::fromStdString(group.activities().front().title);
    return v;
  };
}

QObject* valuesAt(const KorvelInboxRows& rows, int i) {
  return rows.data(rows.index(i), KorvelInboxRows::kRowRole).value<QObject*>();
}

std::string shown(const KorvelInboxRows& rows) {
  std::string out;
  for (int i = 0; i < rows.count(); ++i) {
    if (!out.empty()) out += ' ';
    const InboxRowValues& v = rows.values(i);
    out += v.groupKey.toStdString();
    if (v.title.endsWith(QLatin1String("moved on"))) out += '*';
    if (rows.data(rows.index(i), KorvelInboxRows::kSectionRole).toString() == QLatin1String("Priority")) out += '!';
  }
  return out;
}

TEST(KorvelInboxRows, RowsFollowTheirGroupsAndTellOnlyWhatChanged) {
  struct Case {
    const char* before;
    const char* after;
    int changed, inserted, removed, moved;
  };
  const Case cases[] = {
      {"a b c", "a b c", 0, 0, 0, 0},
      {"a b c", "a b* c", 1, 0, 0, 0},     // a kept row whose summary changed
      {"a b c d", "a d", 0, 0, 1, 0},      // the unread filter: b and c go as one run
      {"a d", "a b c d", 0, 1, 0, 0},      // and come back
      {"a b c", "c a b", 0, 0, 0, 1},      // a newer activity moves its row to the top
      {"a b c", "b! a c", 1, 0, 0, 1},     // into "Priority": moved, and its section told
      {"a b c", "x y", 0, 1, 1, 0},        // another category
      {"a b", "", 0, 0, 1, 0},             // back to the main view: no reset either
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    int made = 0;
    KorvelInboxRows rows(maker(made));
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setRows(rowsOf(c.before));
    std::map<std::string, QObject*> before;
    for (int i = 0; i < rows.count(); ++i) before[rows.values(i).groupKey.toStdString()] = valuesAt(rows, i);
    int changed = 0;
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&](auto, auto, const QList<int>& roles) {
      changed += roles.contains(KorvelInboxRows::kRowRole) || roles.contains(KorvelInboxRows::kSectionRole) ? 1 : 0;
    });
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted),
        removed(&rows, &QAbstractItemModel::rowsRemoved), moved(&rows, &QAbstractItemModel::rowsMoved),
        resets(&rows, &QAbstractItemModel::modelReset);

    rows.setRows(rowsOf(c.after));
    EXPECT_EQ(shown(rows), c.after);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(inserted.size(), c.inserted);
    EXPECT_EQ(removed.size(), c.removed);
    EXPECT_EQ(moved.size(), c.moved);
    EXPECT_EQ(resets.size(), 0);
    // Each section's name stands on its first row only, however the rows moved.
    for (int i = 0; i < rows.count(); ++i) {
      const QString section = rows.data(rows.index(i), KorvelInboxRows::kSectionRole).toString();
      const bool first = i == 0 || rows.data(rows.index(i - 1), KorvelInboxRows::kSectionRole).toString() != section;
      EXPECT_EQ(rows.data(rows.index(i), KorvelInboxRows::kHeadingRole).toString(), first ? section : QString()) << i;
    }
    // A row whose look is the same keeps its values object; a changed one has new values.
    for (int i = 0; i < rows.count(); ++i) {
      const std::string word = rowsOf(c.after)[std::size_t(i)].group->key();
      const auto kept = before.find(word);
      if (kept == before.end()) continue;
      const bool retitled = std::string(c.after).find(word + "*") != std::string::npos;
      if (retitled) EXPECT_NE(valuesAt(rows, i), kept->second) << word;
      else EXPECT_EQ(valuesAt(rows, i), kept->second) << word;
    }
  }
}

TEST(KorvelInboxRows, ARowsValuesAreMadeOnlyWhenReadAndOnceASignature) {
  int made = 0;
  KorvelInboxRows rows(maker(made));
  rows.setRows(rowsOf("a b c d e f g h"));
  EXPECT_EQ(made, 0) << "a thousand rows are not made for the few shown";
  QObject* first = valuesAt(rows, 0);
  EXPECT_EQ(valuesAt(rows, 0), first);
  EXPECT_EQ(rows.values(1).groupKey, "b");
  EXPECT_EQ(made, 2);
  rows.setRows(rowsOf("a* b c d e f g h"));
  EXPECT_EQ(made, 2) << "a changed row is made again when next read";
  EXPECT_EQ(rows.values(0).title, "a moved on");
  EXPECT_EQ(made, 3);
}

}  // namespace
}  // namespace korvel::testing
