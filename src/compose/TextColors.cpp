/*
 * Keeps the colour menu's seventeen entries in a table built on first use, compares colours with
 * the automatic colour as a value of its own, and names a colour by the first entry it matches,
 * else by its hex code.
 */
#include "compose/TextColors.h"

const std::array<TTextColorEntry, 17>& TextColorEntries() {
  static const std::array<TTextColorEntry, 17> entries = {{
      {"Black", QColor(0x00, 0x00, 0x00)},
      {"Maroon", QColor(0x80, 0x00, 0x00)},
      {"Green", QColor(0x00, 0x80, 0x00)},
      {"Olive", QColor(0x80, 0x80, 0x00)},
      {"Navy", QColor(0x00, 0x00, 0x80)},
      {"Purple", QColor(0x80, 0x00, 0x80)},
      {"Teal", QColor(0x00, 0x80, 0x80)},
      {"Gray", QColor(0x80, 0x80, 0x80)},
      {"Silver", QColor(0xC0, 0xC0, 0xC0)},
      {"Red", QColor(0xFF, 0x00, 0x00)},
      {"Lime", QColor(0x00, 0xFF, 0x00)},
      {"Yellow", QColor(0xFF, 0xFF, 0x00)},
      {"Blue", QColor(0x00, 0x00, 0xFF)},
      {"Fuchsia", QColor(0xFF, 0x00, 0xFF)},
      {"Aqua", QColor(0x00, 0xFF, 0xFF)},
      {"White", QColor(0xFF, 0xFF, 0xFF)},
      {"Automatic", QColor()},
  }};
  return entries;
}

bool SameTextColor(const QColor& a, const QColor& b) {
  // An invalid colour equals only another invalid one; valid ones compare by QColor::rgb, which
  // has an opaque alpha.
  if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
  return a.rgb() == b.rgb();
}

QString ColorDisplayName(const QColor& color) {
  for (const TTextColorEntry& entry : TextColorEntries())
    if (SameTextColor(entry.Color, color)) return QLatin1String(entry.Caption);
  // Example: red 26, green 43, blue 60 is shown as "#1A2B3C".
  return color.name(QColor::HexRgb).toUpper();
}
