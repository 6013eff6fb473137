// Reading printed PDF files back with poppler-utils: the text of each page, the words with
// their boxes (in points from the page's top left corner), the page count and the title.
#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

struct TPdfWord {
  QString text;
  QRectF box;  // points
};

struct TPdfPage {
  QSizeF size;  // points
  std::vector<TPdfWord> words;
  QString Text() const;  // the words joined by single spaces
};

// pdftotext -bbox; an empty list when the file cannot be read.
std::vector<TPdfPage> ReadPdfWords(const QString& path);
// pdfinfo's "Pages:" (-1 when unreadable) and "Title:".
int PdfPageCount(const QString& path);
QString PdfTitle(const QString& path);
