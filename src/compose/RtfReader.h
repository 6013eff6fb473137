// TRtfReader: loads RTF into the release editor's QTextDocument. Reads what TRtfWriter writes
// and the usual output of word processors: font and colour tables, sizes, bold, italic,
// underline, strike-through, sub/superscript (also raised and lowered text, \up and \dn),
// alignment, bullet paragraphs, \'xx, \uN, field results (a HYPERLINK field's result becomes
// anchor text with the link's target as its href); groups it does not know are skipped. Bytes that are not RTF are taken as plain text. Any input gives a
// document; the reader never reads outside the bytes it is given.
#pragma once

#include <QByteArray>

class QTextDocument;

class TRtfReader {
public:
  // Replaces the content of `document`.
  static void Read(const QByteArray& data, QTextDocument& document);
};
