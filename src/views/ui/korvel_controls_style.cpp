// Every Qt Quick control in the App comes from one themed set (the "KorvelControls" module):
// chosen when the application object is made, before any screen imports the controls.

#include <QCoreApplication>
#include <QQuickStyle>

namespace {

void useKorvelControls() { QQuickStyle::setStyle(QStringLiteral("KorvelControls")); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(useKorvelControls)
