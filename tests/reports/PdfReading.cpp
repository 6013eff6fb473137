/*
 * Runs pdftotext and pdfinfo and parses their text output. ReadPdfWords walks the -bbox XHTML one
 * page element at a time and turns each word element into a TPdfWord with its box and its
 * unescaped, compatibility-normalized text. PdfPageCount and PdfTitle each run pdfinfo once and
 * read a single labelled line from it.
 */
#include "PdfReading.h"

#include <QRegularExpression>

#include "support/PeerProcess.h"

QString TPdfPage::Text() const {
  QStringList texts;
  for (const TPdfWord& word : words) texts << word.text;
  return texts.join(QLatin1Char(' '));
}

namespace {

QString Unescape(QString text) {
  text.replace(QLatin1String("&lt;"), QLatin1String("<"));
  text.replace(QLatin1String("&gt;"), QLatin1String(">"));
  text.replace(QLatin1String("&quot;"), QLatin1String("\""));
  text.replace(QLatin1String("&apos;"), QLatin1String("'"));
  // &amp; is replaced last, so "&amp;lt;" becomes the literal text "&lt;" rather than "<".
  text.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return text;
}

QString PdfInfoField(const QString& path, const QString& field) {
  QByteArray output;
  if (RunProgram(QStringLiteral("pdfinfo"), {path}, &output) != 0) return QString();
  // Takes the first line that starts with the field name and a colon. For example, "Pages:     3"
  // loses its first 6 characters and trims to "3".
  for (const QByteArray& line : output.split('\n'))
    if (line.startsWith(field.toLatin1() + ':'))
      return QString::fromUtf8(line.mid(field.size() + 1)).trimmed();
  return QString();
}

}  // namespace

std::vector<TPdfPage> ReadPdfWords(const QString& path) {
  QByteArray output;
  if (RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")},
                 &output) != 0)
    return {};
  const QString html = QString::fromUtf8(output);
  static const QRegularExpression pageTag(
      QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)">)re"));
  static const QRegularExpression wordTag(QStringLiteral(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  std::vector<TPdfPage> pages;
  qsizetype at = 0;
  while (true) {
    const QRegularExpressionMatch page = pageTag.match(html, at);
    if (!page.hasMatch()) break;
    // Words are matched only between this page's opening tag and its closing tag, so each word
    // lands on its own page.
    const qsizetype end = html.indexOf(QLatin1String("</page>"), page.capturedEnd());
    TPdfPage parsed;
    parsed.size = QSizeF(page.captured(1).toDouble(), page.captured(2).toDouble());
    auto words = wordTag.globalMatch(html.mid(page.capturedEnd(), end - page.capturedEnd()));
    while (words.hasNext()) {
      const QRegularExpressionMatch word = words.next();
      const QPointF topLeft(word.captured(1).toDouble(), word.captured(2).toDouble());
      const QPointF bottomRight(word.captured(3).toDouble(), word.captured(4).toDouble());
      // Ligatures (the "ffi" of "office") come back as their letters.
      parsed.words.push_back({Unescape(word.captured(5)).normalized(QString::NormalizationForm_KC),
                              QRectF(topLeft, bottomRight)});
    }
    pages.push_back(std::move(parsed));
    // A page without a closing tag is the last one read; otherwise the next search starts where
    // this page ends.
    if (end < 0) break;
    at = end;
  }
  return pages;
}

int PdfPageCount(const QString& path) {
  bool ok = false;
  const int pages = PdfInfoField(path, QStringLiteral("Pages")).toInt(&ok);
  // Returns -1 both when pdfinfo fails and when the field is missing or is not a number.
  return ok ? pages : -1;
}

QString PdfTitle(const QString& path) { return PdfInfoField(path, QStringLiteral("Title")); }
