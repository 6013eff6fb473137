// The HTML body of a release: the document saved as RTF in the editor's rich form, then given to
// the converter as a rich-text control's content (lines joined with CR LF).
#pragma once

#include <string>

class QTextDocument;
class TScrooge;

std::string DocumentToHtml(TScrooge& converter, const QTextDocument& document);
