/*
 * Reads and writes TLabelSettings through the settings store. The eight layout lengths go through
 * a table of names and member pointers, read in table order with ReadFloat; columns, rows, font
 * and layout choice go through the "LabelInfo" section. Both functions hold a TSettingsAccess for
 * their whole run and do nothing when the store cannot be opened.
 */
#include "reports/LabelSettings.h"

#include "base/SettingsAccess.h"
#include "base/SettingsStore.h"

namespace {

// The section for every value except the eight lengths.
const QString kSection = QStringLiteral("LabelInfo");

// The stored lengths in their reading order, with the member each one fills.
struct TLength {
  const char* name;
  // The member pointer lets one loop fill or write every length; the table's order is the reading
  // order that decides which lengths a missing value leaves unread.
  double TLabelLayout::*member;
};
const TLength kLengths[] = {
    {"LabelWidth", &TLabelLayout::labelWidth},
    {"LabelHeight", &TLabelLayout::labelHeight},
    {"LeftMargin", &TLabelLayout::leftMargin},
    {"TopMargin", &TLabelLayout::topMargin},
    {"HGap", &TLabelLayout::hGap},
    {"VGap", &TLabelLayout::vGap},
    {"PageShiftX", &TLabelLayout::pageShiftX},
    {"PageShiftY", &TLabelLayout::pageShiftY},
};

}  // namespace

QFont TLabelSettings::Font() const {
  // A stored size of 0 or less is drawn at 11 points.
  QFont font(fontName, fontSize > 0 ? fontSize : 11);
  font.setBold(fontBold);
  font.setItalic(fontItalic);
  font.setUnderline(fontUnderline);
  return font;
}

void TLabelSettings::SetFont(const QFont& font) {
  fontName = font.family();
  // When the whole point size is 0 or less, the rounded fractional size is stored instead.
  fontSize = font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF());
  fontBold = font.bold();
  fontItalic = font.italic();
  fontUnderline = font.underline();
}

bool ReadLabelSettings(TSettingsStore& store, TLabelSettings& settings) {
  TSettingsAccess access(store);
  if (!access.IsOpen()) return false;
  for (const TLength& length : kLengths) {
    const std::optional<double> value = store.ReadFloat(QLatin1String(length.name));
    // The first missing length stops the loop: with "PageShiftX" missing, PageShiftX and
    // PageShiftY both keep their earlier values even if "PageShiftY" is stored.
    if (!value) break;
    settings.layout.*length.member = *value;
  }
  // Missing font and layout-choice values fall back to a fresh TLabelSettings' values, not to what
  // `settings` held before.
  const TLabelSettings defaults;
  // Columns and rows fall back to 0, which gives an empty mask when passed to TLabelMask::Reset.
  settings.layout.columns = store.ReadInteger(kSection, QStringLiteral("LabelColumns"), 0);
  settings.layout.rows = store.ReadInteger(kSection, QStringLiteral("LabelRows"), 0);
  settings.fontName = store.ReadString(kSection, QStringLiteral("FontName"), defaults.fontName);
  settings.fontSize = store.ReadInteger(kSection, QStringLiteral("FontSize"), defaults.fontSize);
  settings.fontBold = store.ReadBool(kSection, QStringLiteral("FontBold"), defaults.fontBold);
  settings.fontItalic = store.ReadBool(kSection, QStringLiteral("FontItalic"), defaults.fontItalic);
  settings.fontUnderline = store.ReadBool(kSection, QStringLiteral("FontUnderline"), defaults.fontUnderline);
  settings.labelType = store.ReadString(kSection, QStringLiteral("LabelType"), defaults.labelType);
  settings.custom = store.ReadBool(kSection, QStringLiteral("Custom"), defaults.custom);
  return true;
}

void WriteLabelSettings(TSettingsStore& store, const TLabelSettings& settings) {
  TSettingsAccess access(store);
  // A store that cannot be opened is left unwritten, and the caller is not told.
  if (!access.IsOpen()) return;
  // The lengths are written in the same table order, with no section.
  for (const TLength& length : kLengths)
    store.WriteFloat(QLatin1String(length.name), settings.layout.*length.member);
  store.WriteInteger(kSection, QStringLiteral("LabelColumns"), settings.layout.columns);
  store.WriteInteger(kSection, QStringLiteral("LabelRows"), settings.layout.rows);
  store.WriteString(kSection, QStringLiteral("FontName"), settings.fontName);
  store.WriteInteger(kSection, QStringLiteral("FontSize"), settings.fontSize);
  store.WriteBool(kSection, QStringLiteral("FontBold"), settings.fontBold);
  store.WriteBool(kSection, QStringLiteral("FontItalic"), settings.fontItalic);
  store.WriteBool(kSection, QStringLiteral("FontUnderline"), settings.fontUnderline);
  store.WriteString(kSection, QStringLiteral("LabelType"), settings.labelType);
  store.WriteBool(kSection, QStringLiteral("Custom"), settings.custom);
}
