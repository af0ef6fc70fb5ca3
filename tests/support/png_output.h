#pragma once
// Test images saved as PNG, for looking at what a test drew.

#include <QImage>
#include <QString>

namespace korvel::testing {

// Saves under the test output folder; returns the file's path.
QString savePng(const QImage& image, const QString& name);

}  // namespace korvel::testing
