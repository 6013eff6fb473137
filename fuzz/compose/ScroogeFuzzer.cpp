// Arbitrary RTF text through TScrooge under a configuration taken from the input's first bytes;
// also checks the link restoration against a literal, search-by-search version of it.
#include "compose/Scrooge.h"
#include "compose/ScroogeText.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The "&gt;" of the tag opened at `open` in the lower-cased line: the first one after it when no
// "&lt;" comes first.
size_t TagEnd(const std::string& lower, size_t open) {
  const size_t gt = lower.find("&gt;", open + 1);
  const size_t lt = lower.find("&lt;", open + 1);
  return gt != std::string::npos && (lt == std::string::npos || gt < lt) ? gt : std::string::npos;
}

// Typed links restored one search at a time, as the rule reads: each tag is replaced in the
// text before the next search.
std::string RestoreLinksLiterally(std::string line) {
  using scrooge::LowerCase;
  for (size_t from = 0;;) {
    const std::string lower = LowerCase(line);
    const size_t anchor = lower.find("&lt;a href=", from);
    if (anchor == std::string::npos) break;
    const size_t greater = TagEnd(lower, anchor);
    if (greater == std::string::npos) {
      from = anchor + 1;
      continue;
    }
    const size_t close = lower.find("&lt;/a&gt;", greater);
    if (close == std::string::npos) break;
    line.replace(close, 10, "</a>");
    line.replace(greater, 4, ">");
    line.replace(anchor, 11, "<a href=");
    from = close - (4 - 1) - (11 - 8) + 4;  // just after the "</a>"
  }
  for (size_t from = 0;;) {
    const std::string lower = LowerCase(line);
    const size_t image = lower.find("&lt;img src=", from);
    if (image == std::string::npos) break;
    from = image + 1;
    const size_t greater = TagEnd(lower, image);
    if (greater == std::string::npos) continue;
    line.replace(greater, 4, ">");
    line.replace(image, 12, "<img src=");
  }
  return line;
}

const std::filesystem::path& PictureFolder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "qc-fuzz-scrooge";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);

  std::string line = text;
  scrooge::RestoreLinks(line);
  if (line != RestoreLinksLiterally(text)) std::abort();

  TScrooge scrooge;
  scrooge.Options = TScroogeOptions::FromBits(data[0] | data[1] << 8 | (data[2] & 3) << 16);
  scrooge.OSDetect = static_cast<TOSDetect>(data[2] >> 2 & 1 ? osWindows : osAutoDetect);
  scrooge.TabWidth = static_cast<int8_t>(data[3]) % 4;
  scrooge.DefaultFontSize = data[3] >> 2;
  scrooge.ReplaceStrings = {"<BR>=<br>", "&nbsp;= "};
  scrooge.Template = "<div>%HTML%</div>";
  scrooge.Title = "T\xe9";
  scrooge.BodyOptions = {"a", "b"};
  scrooge.PictureFolder = PictureFolder().string();
  scrooge.RtfToHtml("{\\rtf1" + text);
  scrooge.RichTextToHtml("{\\rtf1" + text);
  return 0;
}
