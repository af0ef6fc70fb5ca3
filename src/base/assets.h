#pragma once
// The application's asset files and fonts.

#include <QString>
#include <QStringList>

namespace korvel {

// The caption family that callouts ask for; served by Inter.
inline constexpr const char* kCalloutFontFamily = "KorvelCallout";
// The interface family.
inline constexpr const char* kInterfaceFontFamily = "Inter";

// The folder that holds the assets: beside the executable when installed, else the build tree's.
QString assetsDirectory();
QString assetPath(const QString& relative);

// Loads the bundled fonts and maps the families the code asks for onto them.
// Returns the families that were loaded; safe to call more than once.
QStringList registerApplicationFonts();

// The licences of bundled material, registered at start for the about screen.
void registerFontLicence();
QStringList registeredLicences();

}  // namespace korvel
