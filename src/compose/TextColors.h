// The text colours the Compose toolbar offers: sixteen fixed colours and the automatic colour,
// and the names shown for them. The automatic colour is the editor's own text colour; text in
// it carries no colour of its own, and an invalid QColor stands for it everywhere here.
#pragma once

#include <QColor>
#include <QString>
#include <array>

struct TTextColorEntry {
  const char* Caption;  // "Black" ... "White", "Automatic"
  QColor Color;         // invalid for "Automatic"
};

// The entries of the colour menu, in menu order; the last one is "Automatic".
const std::array<TTextColorEntry, 17>& TextColorEntries();

// "Automatic" for the automatic colour (an invalid colour); the standard name ("Maroon",
// "Teal", ...) of the sixteen fixed colours; any other colour as "#RRGGBB".
QString ColorDisplayName(const QColor& color);

// True when both stand for the same colour: both automatic, or both with the same RGB value.
bool SameTextColor(const QColor& a, const QColor& b);
