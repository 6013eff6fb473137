// Arbitrary RTF text through TScrooge under a configuration taken from the input's first bytes;
// also checks the link restoration against a literal, search-by-search version of it.
#include "compose/Scrooge.h"
#include "compose/ScroogeText.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Typed links restored one search at a time, as the rule reads.
std::string RestoreLinksLiterally(std::string line) {
  using scrooge::LowerCase;
  using scrooge::Replace;
  while (LowerCase(line).find("&lt;a href=") != std::string::npos) {
    const std::string lower = LowerCase(line);
    size_t greater = lower.find("&gt;"), close = lower.find("&lt;/a&gt;");
    if (close == std::string::npos || greater == std::string::npos || greater >= close) break;
    line = Replace(line, "&lt;a href=", "<a href=", true, false);
    line = Replace(line, "&gt;", ">", true, false);
    line = Replace(line, "&lt;/a&gt;", "</a>", true, false);
  }
  while (LowerCase(line).find("&lt;img src=") != std::string::npos) {
    line = Replace(line, "&lt;img src=", "<img src=", true, false);
    line = Replace(line, "&gt;", ">", true, false);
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
