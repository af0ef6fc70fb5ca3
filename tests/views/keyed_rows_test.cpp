/*
 * Checks that KeyedRowsModel::sync turns the difference between two row lists into the fewest
 * useful view signals. Each case fills a model from text, attaches a Told that writes every signal
 * down as a short mark, syncs to the second list, then compares both the final rows and the marks.
 */
#include "views/keyed_rows.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

namespace korvel {
namespace {

// Rows "a=1 b=2" as keys and values.
std::vector<KeyedRowsModel::Row> rows(const std::string& text) {
  std::vector<KeyedRowsModel::Row> out;
  for (const QString& part : QString::fromStdString(text).split(' ', Qt::SkipEmptyParts)) {
    const QStringList kv = part.split('=');
    // A part without "=" gets an empty value, since value(1) tolerates a missing index.
    out.push_back({kv[0], kv.value(1)});
  }
  return out;
}

std::string contents(const KeyedRowsModel& model) {
  QStringList out;
  for (int i = 0; i < model.rowCount(); ++i) {
    const QModelIndex at = model.index(i);
    out << model.data(at, KeyedRowsModel::KeyRole).toString() + "=" + model.data(at, KeyedRowsModel::ValueRole).toString();
  }
  return out.join(' ').toStdString();
}

// What a view is told: each change in order.
struct Told {
  QStringList said;
  explicit Told(KeyedRowsModel& model) {
    // The lambdas capture this without a context object, so a Told has to outlive the last change
    // made to its model.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int a, int b) { said << QStringLiteral("+%1-%2").arg(a).arg(b); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) { said << QStringLiteral("-%1-%2").arg(a).arg(b); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex& b) { said << QStringLiteral("~%1-%2").arg(a.row()).arg(b.row()); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { said << QStringLiteral("reset"); });
  }
};

TEST(KeyedRows, TellsOnlyTheRowsThatWentCameOrChanged) {
  struct Case {
    const char* from;
    const char* to;
    const char* told;
  };
  // Row numbers count in the list as it stands after the earlier signals. From a b c to x a c: b
  // leaves row 1, x enters at row 0, and c, now at row 2, reports its new value.
  for (const Case& c : {
           Case{"", "a=1 b=2", "+0-1"},
           Case{"a=1 b=2 c=3", "a=1 b=2 c=3", ""},
           Case{"a=1 b=2 c=3", "a=1 b=9 c=3", "~1-1"},                  // a kept row shows its change
           Case{"a=1 b=2 c=3 d=4", "a=1 d=4", "-1-2"},                  // a run that went, at once
           Case{"a=1 d=4", "a=1 b=2 c=3 d=4 e=5", "+1-2 +4-4"},         // runs that came, in place
           Case{"a=1 b=2 c=3", "x=0 a=1 c=7", "-1-1 +0-0 ~2-2"},        // all three at once
           Case{"a=1 b=2 c=3", "c=3 b=2 a=1", "reset"},                  // another order lays out again
           Case{"a=1 b=2", "x=1 y=2", "reset"},                          // nothing shared
           Case{"a=1 b=2", "", "-0-1"},
       }) {
    KeyedRowsModel model;
    model.sync(rows(c.from));
    // Attached after the first sync, so the filling of the model is not among the marks.
    Told told(model);
    model.sync(rows(c.to));
    EXPECT_EQ(contents(model), QString(c.to).simplified().toStdString()) << c.from << " -> " << c.to;
    EXPECT_EQ(told.said.join(' ').toStdString(), c.told) << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace korvel
