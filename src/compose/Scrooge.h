// TScrooge: the rich-text to HTML converter that turns a release saved as RTF into the HTML body
// of a mailing. A single-pass, character-level translator, not an RTF parser: it keeps no group
// stack, emits a tag at once for each change it understands, counts what it opened and closes
// whatever is still open at the end. Standard C++ only; conversions share nothing but the
// configuration.
#pragma once

#include "compose/ScroogeError.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Conversion switches, in their stored order (a set of them is 18 bits in this order).
enum TScroogeOption {
  soUseColors,
  soUseDefaultFont,
  soUseTitle,
  soWrapHTML,
  soOptimize,
  soReplaceStrings,
  soProcessFontFace,
  soProcessFontSize,
  soMoreCompatible,
  soHyperlinks,
  soNoClosingTags,
  soNoISOCodes,
  soTextOnly,
  soUseCSS,
  soUsePar,
  soUseTemplate,
  soEmbeddedHTML,
  soPictures
};

class TScroogeOptions {
public:
  static constexpr std::uint32_t kAllBits = (1u << (soPictures + 1)) - 1;

  constexpr TScroogeOptions() = default;
  constexpr TScroogeOptions(std::initializer_list<TScroogeOption> members) {
    for (TScroogeOption m : members) Include(m);
  }
  static constexpr TScroogeOptions FromBits(std::uint32_t bits) {
    TScroogeOptions o;
    o.m_bits = bits & kAllBits;
    return o;
  }
  constexpr std::uint32_t Bits() const { return m_bits; }
  constexpr bool Has(TScroogeOption m) const { return (m_bits >> m) & 1u; }
  constexpr void Include(TScroogeOption m) { m_bits |= 1u << m; }
  constexpr void Exclude(TScroogeOption m) { m_bits &= ~(1u << m); }
  constexpr bool operator==(const TScroogeOptions&) const = default;

private:
  std::uint32_t m_bits = 0;
};

// How the colour offset added to every \cfN is chosen: fixed (osWindows 0, osWindows2000 -1) or
// from each text's colour table (osAutoDetect).
enum TOSDetect { osWindows, osWindows2000, osAutoDetect };

// The current font record of a conversion.
struct TFontInfo {
  bool Collecting = true;  // font names are collected until the header's colour table
  int FontNumber = 0;
  int HtmlSize = 2;        // 1..7
  std::string FontName;
};

// One embedded picture; filled while its group is read, handed to OnPictureData at its end.
struct TPictureData {
  std::uint8_t Kind = 0;   // 3 metafile, 5 bitmap
  int Width = 0;           // pixels, from the goal sizes
  int Height = 0;
  int PicWidth = 0;        // as given by \picw and \pich
  int PicHeight = 0;
  std::string HexData;
  std::string HtmlText;    // what the picture handler produces
};

class TScrooge {
public:
  using TBeforeTokenEvent = std::function<void(TScrooge& sender, const std::string& rtfToken,
                                               std::string& htmlCode, bool& handled)>;
  using TAfterTokenEvent =
      std::function<void(TScrooge& sender, const std::string& rtfToken, std::string& htmlCode)>;
  using TFontNameEvent = std::function<void(std::string& fontName)>;
  using TFontSizeEvent = std::function<void(int rtfFontSize, int& htmlFontSize)>;
  using TPictureEvent = std::function<void(TScrooge& sender, TPictureData& picture)>;
  using TProgressEvent = std::function<void(TScrooge& sender, int position, bool& continueIt)>;

  // The defaults are the configuration of the program's own instance.
  TScroogeOptions Options{soUseColors,       soUseDefaultFont,  soUseTitle,       soOptimize,
                          soReplaceStrings,  soProcessFontFace, soProcessFontSize,
                          soMoreCompatible,  soHyperlinks};
  TOSDetect OSDetect = osAutoDetect;
  std::string DefaultFontName = "Arial";
  int DefaultFontSize = 10;                    // points
  int TabWidth = 0;                            // "&nbsp;" per tab; 0 keeps a tab character
  std::vector<std::string> ReplaceStrings;     // name=value lines
  std::string Template;                        // holds "%HTML%"
  std::string Title;
  std::vector<std::string> Headtags;
  std::vector<std::string> BodyOptions;
  std::string MetaAuthor;
  std::string MetaContentType = "text/html;CHARSET=iso8859-1";
  std::string MetaDescription;
  std::string MetaGenerator;
  std::string MetaKeywords;
  std::string PictureFolder;
  bool FailIfFileExists = false;

  TBeforeTokenEvent OnBeforeProcessToken;
  TAfterTokenEvent OnAfterProcessToken;
  TFontNameEvent OnGetFontName;
  TFontSizeEvent OnGetFontSize;
  TPictureEvent OnPictureData;    // unset: the built-in picture handler
  TProgressEvent OnProgress;

  // Lets the caller's pending events run during a long conversion; called at most once per
  // ProcessEventsInterval of work, never per character.
  std::function<void()> OnProcessEvents;
  std::chrono::milliseconds ProcessEventsInterval{10};

  // Converts RTF text, which must begin with "{\rtf1".
  std::string RtfToHtml(const std::string& rtf);
  // Converts what a rich-text control saved: its lines are joined with CR LF after each one
  // first, so the text ends with CR LF whatever line ends the control wrote.
  std::string RichTextToHtml(const std::string& savedRtf);
  // The same, writing the result as CR LF lines into a file; true on success.
  bool RtfToHtmlFile(const std::string& rtf, const std::string& fileName);
  bool RichTextToHtmlFile(const std::string& savedRtf, const std::string& fileName);

  // Every character of a plain string through the character mapping (used for Title).
  std::string EscapeText(const std::string& text) const;
  // Added to the number of every \cfN of a text whose colour table opens with
  // `leadingEmptyEntries` entries that carry no colour (the automatic colour, a lone ";"); such
  // entries take no place in the colour list. osWindows and osWindows2000 fix the offset at 0
  // and -1; osAutoDetect gives -leadingEmptyEntries, so that \cfN selects the colour the table
  // lists at position N whether or not it opens with the automatic colour. A text without a
  // colour table is taken as one that opens with one empty entry.
  int ColorOffset(int leadingEmptyEntries) const;

private:
  class TConversion;
  void WriteResultFile(const std::string& html, const std::string& fileName) const;
  void RefuseExistingFile(const std::string& fileName) const;
};
