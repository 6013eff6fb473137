#include "compose/ReleaseAssembly.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include "targeting/AddressFormat.h"

namespace {

const QString kBlankLine = QStringLiteral(" ");

// Blanks are spaces and control characters, as the contact fields and the headline are trimmed.
bool IsBlank(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > ' ') return false;
  return true;
}

// New first paragraphs, in order, before everything the document holds.
void InsertLinesAtTop(QTextDocument& doc, const QStringList& lines) {
  if (lines.isEmpty()) return;
  QTextCursor cursor(&doc);
  cursor.movePosition(QTextCursor::Start);
  cursor.insertText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// New last paragraphs, in order. An empty last paragraph (a release ending with an empty line)
// takes the first of them, so no empty line comes between the body and what is appended.
void AppendLines(QTextDocument& doc, const QStringList& lines) {
  QTextCursor cursor(&doc);
  cursor.movePosition(QTextCursor::End);
  bool first = true;
  for (const QString& line : lines) {
    if (!first || cursor.block().length() > 1) cursor.insertBlock();
    cursor.insertText(line);
    first = false;
  }
}

}  // namespace

QStringList TextLines(const QString& text) {
  QString normalized = text;
  normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (normalized.isEmpty()) return {};
  if (normalized.endsWith(QLatin1Char('\n'))) normalized.chop(1);
  return normalized.split(QLatin1Char('\n'));
}

QStringList ContactBlockLines(const TContactBlock& c) {
  QStringList lines;
  const QString address = FormatAddress(c.Address1, c.Address2, c.City, c.State, c.Zip);
  if (!address.isEmpty()) lines = TextLines(address);

  bool more = false;  // something beside the address lines
  auto add = [&](const QString& field, const QString& line) {
    if (IsBlank(field)) return;
    lines.append(line);
    more = true;
  };
  add(c.Country, c.Country);
  add(c.Phone, QStringLiteral("Phone: ") + c.Phone);
  add(c.Fax, QStringLiteral("Fax: ") + c.Fax);
  add(c.EMail, c.EMail);
  add(c.WebSite, c.WebSite);
  if (!IsBlank(c.Contact)) {
    lines.prepend(c.Contact);
    more = true;
  }
  if (!IsBlank(c.Company)) {
    lines.prepend(c.Company);
    more = true;
  }
  if (more) lines.prepend(QStringLiteral("CONTACT INFO:"));
  lines.append(kBlankLine);
  return lines;
}

void AssemblePreview(const TReleaseParts& parts, QTextDocument& assembled) {
  assembled.setUndoRedoEnabled(false);
  // 1. The body, with its formatting in HTML format, as plain text otherwise.
  if (parts.Body != nullptr) assembled.setDefaultFont(parts.Body->defaultFont());
  if (parts.RichText && parts.Body != nullptr) {
    assembled.clear();
    QTextCursor(&assembled).insertFragment(QTextDocumentFragment(parts.Body));
  } else {
    assembled.setPlainText(parts.Body != nullptr ? parts.Body->toPlainText() : QString());
  }

  // 2. The headline and a blank line.
  if (!IsBlank(parts.Headline)) InsertLinesAtTop(assembled, {parts.Headline, kBlankLine});

  // 3.-6. The contact block at the top or the bottom.
  const QStringList contact = ContactBlockLines(parts.Contact);
  if (parts.ContactPosition == TContactPosition::Top) {
    InsertLinesAtTop(assembled, contact);
  } else if (parts.ContactPosition == TContactPosition::Bottom) {
    AppendLines(assembled, QStringList{kBlankLine} + contact);
  }

  // 7.-9. The release-date line and a blank line.
  if (parts.DateChoice == TReleaseDateChoice::Immediate) {
    InsertLinesAtTop(assembled, {QStringLiteral("FOR IMMEDIATE RELEASE"), kBlankLine});
  } else if (parts.DateChoice == TReleaseDateChoice::SpecificDate) {
    const QString date = parts.Locale.toString(parts.ReleaseDate, QLocale::ShortFormat);
    InsertLinesAtTop(assembled, {QStringLiteral("RELEASE DATE: ") + date, kBlankLine});
  }

  // 10. The remove notice after a blank line.
  if (parts.IncludeNotice) {
    AppendLines(assembled, QStringList{kBlankLine} + TextLines(parts.RemoveNotice));
  }
}
