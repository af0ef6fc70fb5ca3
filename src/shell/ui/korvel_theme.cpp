/*
 * Looks up text styles, element settings and font families by name for QML. The two tables are
 * function statics, built on the first call and constant from then on. An unknown name gives an
 * empty map, so a view reads undefined for its keys instead of getting an error.
 */
#include "shell/ui/korvel_theme.h"

#include <map>

namespace korvel {

namespace {

// A color of 0 leaves the key out, so fully transparent black cannot be given as a style's colour.
// A lineHeight of 0 is still stored, and the reader has to handle it.
QVariantMap style(double size, int weight, double spacing, double lineHeight, QRgb color = 0) {
  QVariantMap map{{"size", size}, {"weight", weight}, {"letterSpacing", spacing}, {"lineHeight", lineHeight}};
  if (color) map.insert("color", QColor::fromRgba(color));
  return map;
}

// The same values as onSurface and onSurfaceVariant in the header, written out again: a change to
// one has to be made in both places.
constexpr QRgb ink = 0xFF291955;
constexpr QRgb muted = 0xFF635E57;

}  // namespace

QVariantMap KorvelTheme::textStyle(const QString& name) const {
  static const std::map<QString, QVariantMap> styles{
      {"headlineLarge", style(32, 800, -1.0, 1.15, ink)},
      {"headlineMedium", style(24, 700, -0.6, 1.2, ink)},
      {"titleLarge", style(20, 700, -0.4, 1.25, ink)},
      {"titleMedium", style(16, 700, -0.2, 1.32, ink)},
      {"titleSmall", style(14, 700, 0, 1.32, ink)},
      {"bodyLarge", style(15, 400, 0, 1.48, ink)},
      {"bodyMedium", style(14, 400, 0, 1.45, ink)},
      {"bodySmall", style(12.5, 400, 0, 1.4, muted)},
      {"labelLarge", style(14, 700, -0.1, 0)},
      {"labelMedium", style(12, 600, 0, 0, muted)},
      {"labelSmall", style(11, 600, 0, 0, muted)},
  };
  // Names match exactly, case included: "titlelarge" finds nothing.
  const auto it = styles.find(name);
  return it != styles.end() ? it->second : QVariantMap();
}

QVariantMap KorvelTheme::element(const QString& name) const {
  // fromRgba keeps the alpha byte, which QColor's plain QRgb constructor drops. The snack bar
  // needs it: 0xF5 is 245 of 255, slightly see-through.
  auto c = [](QRgb v) { return QColor::fromRgba(v); };
  // Colours are literals here, not calls to the getters. The violet 0xFF6A45E8 of the filled
  // button, the text button and the focused border is also primary(), so a new primary has to be
  // entered here as well.
  static const std::map<QString, QVariantMap> elements{
      {"textField",
       {{"fill", c(0xFFFFFFFF)}, {"paddingH", 16}, {"paddingV", 14}, {"radius", 16},
        {"border", c(0xFFE8E2DA)}, {"borderWidth", 1}, {"focusedBorder", c(0xFF6A45E8)}, {"focusedBorderWidth", 1.6},
        {"errorBorder", c(0xFFD43245)}, {"labelSize", 14}, {"labelColor", c(0xFF635E57)}, {"hintSize", 14},
        {"hintColor", c(0xFF8C857D)}}},
      {"card", {{"color", c(0xFFFFFFFF)}, {"radius", 20}, {"border", c(0xFFE8E2DA)}, {"borderWidth", 1}}},
      {"dialog",
       {{"color", c(0xFFFFF8F4)}, {"radius", 24}, {"titleSize", 20}, {"titleWeight", 800},
        {"titleColor", c(0xFF291955)}, {"titleLetterSpacing", -0.3}}},
      {"bottomSheet", {{"color", c(0xFFFFF8F4)}, {"topRadius", 28}}},
      {"chip",
       {{"color", c(0xFFF3EDE9)}, {"selectedColor", c(0xFFE9DEFF)}, {"labelSize", 12}, {"labelWeight", 600},
        {"labelColor", c(0xFF635E57)}, {"selectedLabelWeight", 700}, {"selectedLabelColor", c(0xFF2A126D)}}},
      {"filledButton",
       {{"color", c(0xFF6A45E8)}, {"textColor", c(0xFFFFFFFF)}, {"disabledColor", c(0xFFE6E0F2)},
        {"disabledTextColor", c(0xFF968EA6)}, {"minHeight", 48}, {"paddingH", 20}, {"paddingV", 13},
        {"textSize", 14}, {"textWeight", 700}, {"letterSpacing", -0.1}, {"radius", 16}}},
      {"outlinedButton",
       {{"color", c(0xFFFFFFFF)}, {"textColor", c(0xFF291955)}, {"minHeight", 48}, {"paddingH", 18},
        {"paddingV", 13}, {"textSize", 14}, {"textWeight", 600}, {"letterSpacing", -0.1}, {"radius", 16},
        {"border", c(0xFFD6CEC4)}, {"borderWidth", 1}}},
      {"textButton", {{"textColor", c(0xFF6A45E8)}, {"textSize", 14}, {"textWeight", 700}, {"radius", 12}}},
      {"snackBar",
       {{"color", c(0xF51D1B19)}, {"textColor", c(0xFFFFFFFF)}, {"textSize", 13}, {"textWeight", 600},
        {"elevation", 6}, {"radius", 16}}},
      {"appBar",
       {{"color", c(0xFFFFF8F4)}, {"foreground", c(0xFF291955)}, {"titleSize", 20}, {"titleWeight", 800},
        {"titleLetterSpacing", -0.4}, {"centerTitle", false}}},
  };
  const auto it = elements.find(name);
  return it != elements.end() ? it->second : QVariantMap();
}

QString KorvelTheme::family(const QString& requested) const {
  // An empty name gets the default family too. Any other name passes through unchanged, with no
  // check that such a font is installed.
  if (requested.isEmpty() || requested == QStringLiteral(".AppleSystemUIFont")) return fontFamily();
  return requested;
}

}  // namespace korvel
