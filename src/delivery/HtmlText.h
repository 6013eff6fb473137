// Plain text made from HTML: the text part of an HTML message when the caller has no plain
// version of the release. Standard C++ only. Tags go; line breaks come from <br> and from
// block elements (paragraphs, headings, tables and lists leave an empty line after them); white
// space runs become one space as a browser shows them; the contents of head, title, style and
// script elements and comments are dropped; character references are decoded (numeric ones
// above 255 and unknown names stay as written, since the text is Latin-1); no empty lines at
// the start or the end.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> HtmlToTextLines(const std::vector<std::string>& html);
