// The label layout and font kept in the settings store: the eight lengths as raw 8-byte
// doubles directly under the product key ("LabelWidth", "LabelHeight", "LeftMargin",
// "TopMargin", "HGap", "VGap", "PageShiftX", "PageShiftY"), and section "LabelInfo" with the
// columns, rows, font, the chosen layout's name and whether the dimension panel was shown.
// Written when labels are printed, read when the labels window is shown.
#pragma once

#include <QFont>
#include <QString>

#include "reports/LabelLayout.h"

class TSettingsStore;

struct TLabelSettings {
  TLabelLayout layout;
  QString fontName = QStringLiteral("Times New Roman");
  int fontSize = 11;
  bool fontBold = false;
  bool fontItalic = false;
  bool fontUnderline = false;
  QString labelType = QStringLiteral("5160 Address");
  bool custom = false;

  QFont Font() const;
  void SetFont(const QFont& font);
};

// Reads the stored values into `settings`. The lengths are read in the order above; the first
// one missing or unreadable ends their reading, and it and the ones after it keep the values
// `settings` had. A missing value of "LabelInfo" gives its default. False, with `settings`
// unchanged, when the store cannot be opened.
bool ReadLabelSettings(TSettingsStore& store, TLabelSettings& settings);
void WriteLabelSettings(TSettingsStore& store, const TLabelSettings& settings);
