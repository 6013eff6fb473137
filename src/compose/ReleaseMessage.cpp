/*
 * Turns the assembled release into the message a mailing sends: the subject as bytes, a content
 * type and the body lines. Plain text goes through PlainTextLayout on single-byte text, one byte
 * per character through the RTF code page. HTML goes through a converter set up by
 * ConfigureReleaseConverter, and its output is cut at CR LF. PlainTextViewLines maps the same
 * bytes back, so the view shows what will be sent.
 */
#include "compose/ReleaseMessage.h"

#include <QTextDocument>

#include "compose/PlainTextLayout.h"
#include "compose/RichTextToHtml.h"
#include "compose/RtfCodePage.h"
#include "compose/Scrooge.h"

void ConfigureReleaseConverter(TScrooge& converter) {
  converter.Options =
      TScroogeOptions{soUseColors,       soUseDefaultFont,  soUseTitle,       soOptimize,  soReplaceStrings,
                      soProcessFontFace, soProcessFontSize, soMoreCompatible, soHyperlinks};
  converter.OSDetect = osAutoDetect;
  converter.DefaultFontName = "Arial";
  converter.DefaultFontSize = 10;
  converter.MetaContentType = "text/html;CHARSET=iso8859-1";
  converter.TabWidth = 0;
}

std::string ToMessageBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (QChar c : text) {
    const unsigned char b = rtf::ByteOfChar(c);
    // A character that maps to byte 0 without being NUL itself has no byte, so it is sent as '?'.
    bytes.push_back(b != 0 || c.unicode() == 0 ? static_cast<char>(b) : '?');
  }
  return bytes;
}

QString FromMessageBytes(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (char b : bytes) text.append(rtf::CharOfByte(static_cast<unsigned char>(b)));
  return text;
}

std::vector<std::string> PlainTextBodyLines(const QTextDocument& assembled, bool wrap) {
  // toPlainText gives paragraphs and line breaks (Shift+Enter) alike as line feeds.
  QString text = assembled.toPlainText();
  // "a\n" gives the single line "a" instead of "a" and an empty line.
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);  // an empty last paragraph is no line
  // A document with nothing in it gives no body lines at all, rather than one empty line.
  if (text.isEmpty() && assembled.isEmpty()) return {};
  return plaintext::LayOutBody(ToMessageBytes(text), wrap);
}

QStringList PlainTextViewLines(const QTextDocument& assembled, bool wrap) {
  QStringList lines;
  for (const std::string& line : PlainTextBodyLines(assembled, wrap)) lines.append(FromMessageBytes(line));
  return lines;
}

TReleaseMessage BuildReleaseMessage(const QString& subject, const QTextDocument& assembled,
                                    TMessageFormat format, bool wrap) {
  TReleaseMessage message;
  message.Subject = ToMessageBytes(subject);
  if (format == TMessageFormat::PlainText) {
    message.ContentType = "text/plain";
    message.BodyLines = PlainTextBodyLines(assembled, wrap);
    return message;
  }
  message.ContentType = "text/html";
  TScrooge converter;
  ConfigureReleaseConverter(converter);
  const std::string html = DocumentToHtml(converter, assembled);
  std::size_t start = 0;
  // Each CR LF ends one line; after a final CR LF `start` equals the size, so no empty last line
  // follows. "a\r\n\r\nb" gives "a", "", "b".
  while (start < html.size()) {
    std::size_t end = html.find("\r\n", start);
    if (end == std::string::npos) end = html.size();
    message.BodyLines.emplace_back(html, start, end - start);
    start = end + 2;
  }
  return message;
}
