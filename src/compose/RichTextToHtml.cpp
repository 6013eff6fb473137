// Feeds a QTextDocument to TScrooge through the RTF writer; nothing else is needed to turn an
// editor's content into the mailing's HTML body.
#include "compose/RichTextToHtml.h"

#include "compose/RtfWriter.h"
#include "compose/Scrooge.h"

std::string DocumentToHtml(TScrooge& converter, const QTextDocument& document) {
  const QByteArray rtf = TRtfWriter::Write(document, TRichTextMode::Rich);
  return converter.RichTextToHtml(rtf.toStdString());
}
