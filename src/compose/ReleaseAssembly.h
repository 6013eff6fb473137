// AssemblePreview: the assembled release, built from the editor's body, the headline, the
// release-date line, the sender's contact block and the remove notice. It is what the Blast
// step shows, what is printed from there and what is mailed. A line inserted or appended here
// is one paragraph; a "blank line" is a paragraph holding one space. Inserted lines take the
// formatting that text typed at that place would get; they have none of their own.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>

class QTextDocument;

// The sender's company block of the Contact step, field by field as typed.
struct TContactBlock {
  QString Contact;  // contact person
  QString Company;
  QString Address1;
  QString Address2;
  QString City;
  QString State;
  QString Zip;
  QString Country;
  QString EMail;
  QString WebSite;
  QString Phone;
  QString Fax;
};

// Where the contact block goes: "At the Top", "At the bottom", "Don't insert".
enum class TContactPosition { Top, Bottom, DontInsert };

// "For Immediate Release", "Specific Date", "No Release Date" (also when none is chosen).
enum class TReleaseDateChoice { Immediate, SpecificDate, NoReleaseDate };

struct TReleaseParts {
  const QTextDocument* Body = nullptr;  // the editor's content
  bool RichText = true;                 // HTML format: the body's formatting is kept
  QString Headline;                     // as typed
  TContactBlock Contact;
  TContactPosition ContactPosition = TContactPosition::Top;
  TReleaseDateChoice DateChoice = TReleaseDateChoice::Immediate;
  QDate ReleaseDate;
  QLocale Locale = QLocale::system();  // its short date format writes the release date
  bool IncludeNotice = false;          // the Preferences' "Include "Remove" notice" box
  QString RemoveNotice;                // the notice's text, lines separated by line breaks
};

// The contact block's lines: "CONTACT INFO:" (only when something beside the address is
// filled in), company, contact person, the address lines, country, "Phone: ...", "Fax: ...",
// e-mail, web site, each when filled in, and a closing blank line.
QStringList ContactBlockLines(const TContactBlock& contact);

// The lines of a multi-line text (CR LF, CR or LF), without an empty line after a final break.
QStringList TextLines(const QString& text);

// Replaces the content of `assembled` with the assembled release. Undo is switched off on it:
// the assembled release is rebuilt, never edited.
void AssemblePreview(const TReleaseParts& parts, QTextDocument& assembled);
