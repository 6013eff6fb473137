// What a mailing sends of the assembled release: the subject, the content type and the body
// lines. HTML format: the assembled release's rich text through the converter, configured as
// below. Plain-text format: the assembled release's paragraphs laid out at 76 characters broken
// at spaces (wrap toggle down) or one line per paragraph (wrap toggle up) - the same lines the
// Blast step shows. Text is single-byte (code page 1252, "?" for characters it lacks).
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QTextDocument;
class TScrooge;

enum class TMessageFormat { Html, PlainText };

struct TReleaseMessage {
  std::string Subject;      // the e-mail subject as typed
  std::string ContentType;  // "text/html" or "text/plain"
  // The body, line by line, WITHOUT line ends: a sender writes each line followed by CR LF.
  std::vector<std::string> BodyLines;
};

// Sets the converter up as a mailing uses it: default font "Arial" 10 points, meta content type
// "text/html;CHARSET=iso8859-1", soUseColors, soUseDefaultFont, soUseTitle, soOptimize,
// soReplaceStrings, soProcessFontFace, soProcessFontSize, soMoreCompatible and soHyperlinks on
// and every other option off (so no page skeleton), colour offset detected, tab width 0.
void ConfigureReleaseConverter(TScrooge& converter);

// The plain-text body of an assembled release: its paragraphs (the document's last paragraph
// only when it holds text), wrapped at 76 characters with `wrap`, one line each without.
std::vector<std::string> PlainTextBodyLines(const QTextDocument& assembled, bool wrap);
// The same lines as the Blast step shows them.
QStringList PlainTextViewLines(const QTextDocument& assembled, bool wrap);

// The message of an assembled release. HTML conversion errors reach the caller (EScroogeError).
TReleaseMessage BuildReleaseMessage(const QString& subject, const QTextDocument& assembled,
                                    TMessageFormat format, bool wrap);

// Text to the single-byte form of the message and back.
std::string ToMessageBytes(const QString& text);
QString FromMessageBytes(const std::string& bytes);
