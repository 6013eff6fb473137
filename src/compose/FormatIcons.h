// The pictures of the Compose toolbar and the colour menu's swatches, drawn in code (the
// desktop theme's icons are used where the theme has them).
#pragma once

#include <QColor>
#include <QIcon>

enum class TFormatIcon { Bold, Italic, Underline, Color, AlignLeft, Center, AlignRight, Print, Spell, Wrap };

QIcon FormatIcon(TFormatIcon icon);
// A small square of `color` with a dark border.
QIcon ColorSwatch(const QColor& color);
