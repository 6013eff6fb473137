// Documents and views of documents shared by the rich-text tests: a release that uses every
// feature of the editor, and a comparable summary of what a document shows.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTextDocument>
#include <vector>

// Every feature the writer knows: fonts, sizes, emphasis, colours (and automatic colour after a
// colour), alignment, bullets, a line break, Latin-1, code page and other characters, markup.
void BuildRichRelease(QTextDocument& doc);

// What a reader sees of one visible character.
struct TShownChar {
  QChar Char;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Strike = false;
  bool operator==(const TShownChar&) const = default;
};

// The visible characters with their emphasis; whitespace (and bullet marks) left out, so that
// documents laid out differently but showing the same text compare equal.
std::vector<TShownChar> ShownText(const QTextDocument& doc);
// The text with each run of whitespace as one space, trimmed.
QString NormalizedText(const QTextDocument& doc);

QByteArray ReadDataFile(const QString& name);

// Readable form of a summary difference for failure messages.
QString DescribeFirstDifference(const std::vector<TShownChar>& a, const std::vector<TShownChar>& b);
