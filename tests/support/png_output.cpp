/*
 * Writes a test's image as PNG into the KORVEL_TEST_OUTPUT folder, or one under the temporary
 * directory when unset.
 */
#include "support/png_output.h"

#include <QDir>

namespace korvel::testing {

QString savePng(const QImage& image, const QString& name) {
  QString dir = qEnvironmentVariable("KORVEL_TEST_OUTPUT", QDir::tempPath() + "/korvel-test-output");
  QDir().mkpath(dir);
  QString path = dir + "/" + name;
  image.save(path, "PNG");
  return path;
}

}  // namespace korvel::testing
