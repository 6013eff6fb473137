// TRtfWriter: saves the release editor's QTextDocument as RTF in the form the converter and the
// project file expect: {\rtf1\ansi..., a font table, a colour table that opens with the lone ";",
// \pard in the header, \par closing every paragraph (the last one's \par is the document's final
// mark, as word processors write it), bytes above 127 as \'xx, "}" and CR LF at the end. The same
// document always gives the same bytes, and reading them back gives them again.
#pragma once

#include <QByteArray>

class QTextDocument;

// Rich: fonts, sizes, emphasis, colours, alignment and bullets. Plain: the text in the
// document's default font, no formatting.
enum class TRichTextMode { Rich, Plain };

class TRtfWriter {
public:
  static QByteArray Write(const QTextDocument& document, TRichTextMode mode = TRichTextMode::Rich);
};
