// The conversion of TScrooge. A reader walks the text one character at a time in two phases:
// the header (font and colour tables) and the body (translation into the line buffer, which is
// moved into the result at each line end). Every read goes through At(), which yields NUL past
// the end, so no input makes the reader leave the text.
#include "compose/Scrooge.h"

#include "compose/ScroogeText.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Line ends in the output and in the text from RichTextToHtml are CR LF; a CR written into the
// line buffer is what makes RunBody flush the line.
constexpr const char* kCrLf = "\r\n";

// These three characters are literals after a backslash, not control words. Step re-enters word
// mode on each of them.
bool IsGroupChar(char c) { return c == '\\' || c == '{' || c == '}'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects IsHexDigit to have held. Setting bit 0x20 lowercases 'A' to 'F', so 'B' and 'b' both
// give 11.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
// The characters that may continue a control word are lowercase letters, digits, '-' for negative
// parameters and '*'. Any other character, uppercase included, ends the token in HandleWordChar.
bool IsTokenChar(char c) { return c == '*' || c == '-' || IsDigit(c) || (c >= 'a' && c <= 'z'); }
bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
// A control word made of `word` and a number, as "fs20" is of "fs".
bool IsWordWithDigit(const std::string& token, std::string_view word) {
  // A digit must follow the word directly. With word "f", "f12" matches, while "f" alone,
  // "fonttbl" and "fs20" do not.
  return token.size() > word.size() && StartsWith(token, word) && IsDigit(token[word.size()]);
}
// Parses what follows prefixLength and returns fallback when that fails, whatever ParseInt left in
// n. For "fs24" with prefix 2 the result is 24.
int NumberAfter(const std::string& token, size_t prefixLength, int fallback) {
  int n = fallback;
  if (!scrooge::ParseInt(std::string_view(token).substr(prefixLength), n)) return fallback;
  return n;
}
// "'" followed by two hexadecimal digits, decoded.
bool DecodeHexToken(const std::string& token, unsigned char& code) {
  // Only the exact three-character form counts: "'e9" gives 14*16+9 = 233. An escape cut short at
  // the end of the text holds NUL from At() and is refused.
  if (token.size() != 3 || token[0] != '\'' || !IsHexDigit(token[1]) || !IsHexDigit(token[2]))
    return false;
  code = static_cast<unsigned char>(HexValue(token[1]) * 16 + HexValue(token[2]));
  return true;
}
// Gives two uppercase digits for components 0 to 255, so 255 becomes "FF" and 5 becomes "05".
// Larger values give more digits.
std::string UpperHex(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(value));
  return buffer;
}
// Division by 15, rounded up for positive n: 31 gives 2 with remainder 1, so 3, and 30 gives
// exactly 2. For negative n the remainder is not positive, so the quotient truncates toward zero.
int CeilDiv15(int n) {
  long long q = n / 15;
  if (n % 15 > 0) ++q;
  return static_cast<int>(q);
}
// Writes a little-endian 16-bit word: 0x1234 writes 0x34 and then 0x12. Bits above 16 are dropped.
void PutWord(std::string& out, unsigned value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// The control words the body translation knows by their whole name.
enum class TWord {
  // Other stands for every token without a whole-name match, including words with parameters such
  // as "fs20" or "cf3". TranslateFont and TranslatePicture test those by prefix.
  Other, Par, Line, Underline, UnderlineOff, Bold, BoldOff, Italic, ItalicOff, Strike, StrikeOff,
  Tab, DoubleQuote, Quote, AlignRight, AlignCenter, BulletLevel, BulletText, Page, Pard, Plain,
  NonBreakingSpace, Sub, Super, NoSuperSub
};

// Looked up by first letter, so that a token costs a few comparisons at most.
TWord WordOf(std::string_view t) {
  // Only exact names match: "b" and "b0" are bold on and off, but "b2" and "bullet" give Other.
  // The left and right double quotes share one value, and so do the single quotes, because each
  // pair writes the same straight quote.
  if (t.empty()) return TWord::Other;
  switch (t[0]) {
    case 'b':
      return t == "b" ? TWord::Bold : t == "b0" ? TWord::BoldOff : TWord::Other;
    case 'i':
      return t == "i" ? TWord::Italic : t == "i0" ? TWord::ItalicOff : TWord::Other;
    case 'l':
      return t == "line" ? TWord::Line : t == "ldblquote" ? TWord::DoubleQuote
             : t == "lquote" ? TWord::Quote : TWord::Other;
    case 'n':
      return t == "nosupersub" ? TWord::NoSuperSub : TWord::Other;
    case 'p':
      return t == "par" ? TWord::Par : t == "pard" ? TWord::Pard : t == "plain" ? TWord::Plain
             : t == "pntext" ? TWord::BulletText : t == "pnlvlblt" ? TWord::BulletLevel
             : t == "page" ? TWord::Page : TWord::Other;
    case 'q':
      return t == "qr" ? TWord::AlignRight : t == "qc" ? TWord::AlignCenter : TWord::Other;
    case 'r':
      return t == "rdblquote" ? TWord::DoubleQuote : t == "rquote" ? TWord::Quote : TWord::Other;
    case 's':
      return t == "strike" ? TWord::Strike : t == "strike0" ? TWord::StrikeOff
             : t == "sub" ? TWord::Sub : t == "super" ? TWord::Super : TWord::Other;
    case 't':
      return t == "tab" ? TWord::Tab : TWord::Other;
    case 'u':
      return t == "ul" ? TWord::Underline
             : (t == "ul0" || t == "ulnone") ? TWord::UnderlineOff : TWord::Other;
    case '~':
      return t == "~" ? TWord::NonBreakingSpace : TWord::Other;
    default:
      return TWord::Other;
  }
}

}  // namespace

// Holds all state of one conversion. RtfToHtml builds one per call and uses it once through Run,
// which fixes the order start, header, body, finish. It keeps references to the owner and to the
// text, so both must outlive it.
class TScrooge::TConversion {
public:
  TConversion(TScrooge& owner, const std::string& text) : m_owner(owner), m_text(text) {}

  std::string Run() {
    Start();
    RunHeader();
    RunBody();
    return Finish();
  }

private:
  enum class TAlignment { None, Right, Center };
  // Each counter is the number of open HTML elements of one kind. AppendClosingTags writes that
  // many closing tags in this enum's order, so kClosing must list its tags in the same order.
  enum TCounter { cUnderline, cBold, cItalic, cStrike, cParagraph, cList, cFont, kCounters };

  TScrooge& m_owner;
  const std::string& m_text;
  TScroogeOptions m_opt;
  // Added to each \cfN number to find the entry in m_colors. It is set once, at the end of the
  // header, from the owner's ColorOffset.
  int m_colorOffset = 0;
  // The colour table's start: empty entries are counted until its first colour component.
  enum class TColorTable { None, Opening, Done } m_colorTable = TColorTable::None;
  // The number of ';' seen while the table is Opening, that is, the empty entries before the first
  // red, green or blue word.
  int m_leadingEmptyColors = 0;

  // Indexed by font number. Slot 0 exists from the start, and names arrive with their trailing
  // ';', which CleanFontNames cuts off.
  std::vector<std::string> m_fonts;
  // Each entry collects six hex digits. Entry 0 is a placeholder that the first red word
  // overwrites, and each blue word opens the next entry.
  std::vector<std::string> m_colors;
  TFontInfo m_font;
  // The HTML size last written in a FONT SIZE tag. With soOptimize, a \fsN that maps to this size
  // writes nothing.
  int m_lastSize = 2;
  int m_colorIndex = 0;
  // While the face name starts with "Courier", spaces become &nbsp; so that HTML does not collapse
  // runs of them.
  bool m_courier = false;
  bool m_bold = false, m_italic = false, m_underline = false, m_strike = false;
  // m_atMarker is set by \pntext. The next Symbol face selection then writes no FONT tag and
  // clears it.
  bool m_sub = false, m_super = false, m_inList = false, m_atMarker = false;
  TAlignment m_alignment = TAlignment::None;
  int m_counters[kCounters] = {};
  // m_headerDone ends the header loop. m_picture sends text characters to the hex data. m_embedded
  // lets & < > pass unescaped between the <html> markers.
  bool m_headerDone = false, m_picture = false, m_embedded = false;
  TPictureData m_pic;

  size_t m_pos = 0;  // 0-based
  // m_cur is always At(m_pos). m_prev starts as a space, so the first character never counts as
  // following a backslash.
  char m_cur = 0, m_prev = ' ';
  // Starts true so that the opening "{\rtf1" is read as words. Step sets it again at each
  // backslash or brace.
  bool m_wordMode = true;
  std::string m_token;
  std::string m_line;
  bool m_lineHasCr = false;
  std::string m_result;

  // m_progressStep is about a tenth of the text. m_charCount counts the body steps since the last
  // report, and m_progressPos is the last percentage reported.
  size_t m_progressStep = 0, m_charCount = 0;
  int m_progressPos = 0;
  bool m_stopped = false;
  // The clock is read only once every 4096 body steps.
  unsigned m_sinceClockCheck = 0;
  std::chrono::steady_clock::time_point m_lastEvents;

  // ---- reader ----
  char At(size_t pos) const { return pos < m_text.size() ? m_text[pos] : '\0'; }

  // Moves one character. Landing on a backslash or brace always re-enters word mode, so text mode
  // lasts only until the next group character.
  void Step() {
    m_prev = m_cur;
    m_cur = At(++m_pos);
    if (IsGroupChar(m_cur)) m_wordMode = true;
  }

  // Handles escaped literals. When a backslash is followed by \, { or }, the second character goes
  // into the line buffer as text and is stepped over, in either phase. So "\{" writes "{" and
  // reading continues after it.
  void Advance() {
    Step();
    if (m_wordMode && m_prev == '\\' && IsGroupChar(m_cur)) {
      m_wordMode = false;
      EmitChar(m_cur);
      Step();
    }
  }

  // ---- output into the line buffer ----
  void Emit(std::string_view s) {
    m_line.append(s);
    // Notes a CR anywhere in the appended text, so RunBody flushes the line after the current
    // step.
    if (!m_lineHasCr && s.find('\r') != std::string_view::npos) m_lineHasCr = true;
  }
  void EmitChar(char c) {
    m_line.push_back(c);
    if (c == '\r') m_lineHasCr = true;
  }
  // Moves the line into the result and clears the CR mark. RestoreLinks runs on the buffer just
  // before this, so a link is rebuilt only within one flushed line.
  void FlushLine() {
    m_result += m_line;
    m_line.clear();
    m_lineHasCr = false;
  }

  // ---- start ----
  void Start() {
    // Only text that begins with exactly "{\rtf1" is accepted. Anything else throws before options
    // are read or progress is reported.
    if (m_text.compare(0, 6, "{\\rtf1") != 0)
      throw EScroogeError("Scrooge: RTF header is missing. Conversion aborted.");
    // The options are copied, so changes to the owner's Options during the run do not affect it.
    m_opt = m_owner.Options;
    // Progress is reported in ten steps. For a 95-character text, (95+5)/10 = 10, so
    // ReportProgress reports on every eleventh body step.
    m_progressStep = (m_text.size() + 5) / 10;
    // Slot 0 of both tables exists before the header is read. This keeps m_colors.back() valid for
    // the first red word and index 0 valid in SelectFont.
    m_fonts.assign(1, std::string());
    m_colors.assign(1, std::string());
    if (m_opt.Has(soUseDefaultFont)) {
      m_font.HtmlSize = m_lastSize = SizeOf(m_owner.DefaultFontSize);
      m_font.FontName = FontNameOf(m_owner.DefaultFontName);
    } else {
      m_font.HtmlSize = m_lastSize = 2;
    }
    m_result.reserve(m_text.size() + m_text.size() / 2);
    m_pos = 0;
    m_cur = At(0);
    m_lastEvents = std::chrono::steady_clock::now();
  }

  // Maps points to an HTML size with HtmlSizeOfPoints, then lets the owner's OnGetFontSize handler
  // overwrite that size.
  int SizeOf(int points) const {
    int size = scrooge::HtmlSizeOfPoints(points);
    if (m_owner.OnGetFontSize) m_owner.OnGetFontSize(points, size);
    return size;
  }
  std::string FontNameOf(std::string name) const {
    if (m_owner.OnGetFontName) m_owner.OnGetFontName(name);
    return name;
  }

  // ---- a character in control-word mode, both phases ----
  template <typename Translate>
  void HandleWordChar(Translate translate) {
    // A hex escape such as "\'e9" is consumed here in one go. m_pos moves onto its last digit, so
    // the loop's Advance lands after it, and the token is translated at once. Any pending word was
    // already translated when the preceding backslash was read.
    char c = m_cur;
    if (c == '\'') {
      std::string token{'\'', At(m_pos + 1), At(m_pos + 2)};
      m_pos += 2;
      m_cur = At(m_pos);
      translate(token);
      m_wordMode = false;
    } else if (IsTokenChar(c)) {
      m_token.push_back(c);
    } else if (c == '~') {
      m_token.push_back(c);
      translate(m_token);
      m_token.clear();
      m_wordMode = false;
    } else {
      // Any other character ends the current word, for example the backslash of the next word or a
      // space. After a space or CR, word mode ends, so that delimiter is not output. Other
      // delimiters keep word mode.
      if (!m_token.empty()) {
        translate(m_token);
        m_token.clear();
      }
      if (c == '\r' || c == ' ') m_wordMode = false;
    }
  }

  // ---- header ----
  void RunHeader() {
    // Runs until \pard or \plain ends the header or the text runs out. Characters outside words
    // are kept only while m_font.Collecting is set.
    while (!m_headerDone && m_pos < m_text.size()) {
      if (m_wordMode)
        HandleWordChar([this](const std::string& t) { TranslateHeader(t); });
      else if (m_font.Collecting)
        AppendFontChar(m_cur);
      // Called after HandleWordChar and in both modes. So the ';' that ends "\colortbl" is counted
      // once the table is already Opening.
      NoteColorTableChar(m_cur);
      // A closing brace leaves word mode here, as CloseGroup does in the body.
      if (m_cur == '}') m_wordMode = false;
      Advance();
    }
    // With no colour table, the owner is asked with one leading empty entry. Example:
    // "{\colortbl;\red255\green0\blue0;}" counts one ';' before red255. m_colors becomes
    // {"FF0000", ""}, and under auto-detection the offset is -1, so \cf1 picks "FF0000".
    m_colorOffset = m_owner.ColorOffset(m_colorTable == TColorTable::None ? 1 : m_leadingEmptyColors);
  }

  // Counts the entries that end (";") before the colour table's first colour component.
  void NoteColorTableChar(char c) {
    if (m_colorTable != TColorTable::Opening) return;
    if (c == ';')
      ++m_leadingEmptyColors;
    else if (c == '}')
      m_colorTable = TColorTable::Done;
  }

  // The table grows one slot at a time. A number equal to the size adds a slot, and a larger one
  // is ignored: with slots 0 and 1, f2 adds slot 2 but f5 is dropped. Negative numbers wrap to
  // huge values and are dropped too.
  void AppendFontChar(char c) {
    size_t number = static_cast<size_t>(m_font.FontNumber);
    if (number == m_fonts.size()) m_fonts.emplace_back();
    if (number >= m_fonts.size()) return;
    m_fonts[number].push_back(c);
  }

  // \colortbl ends name collection and trims the names. \pard and \plain both end the header, but
  // only \pard trims the names first. Colour words are matched by prefix, so "red255" counts.
  void TranslateHeader(const std::string& token) {
    if (token == "colortbl") {
      m_font.Collecting = false;
      CleanFontNames();
      if (m_colorTable == TColorTable::None) m_colorTable = TColorTable::Opening;
    } else if (token == "pard") {
      CleanFontNames();
      m_headerDone = true;
    } else if (IsWordWithDigit(token, "f")) {
      m_font.FontNumber = NumberAfter(token, 1, 0);
    } else if (StartsWith(token, "red")) {
      // Red starts the current entry, green and blue append to it, and blue opens the next slot. A
      // number that does not parse gives "00".
      m_colors.back() = ColorComponent(token, 3);
      ColorComponentSeen();
    } else if (StartsWith(token, "green")) {
      m_colors.back() += ColorComponent(token, 5);
      ColorComponentSeen();
    } else if (StartsWith(token, "blue")) {
      m_colors.back() += ColorComponent(token, 4);
      m_colors.emplace_back();
      ColorComponentSeen();
    } else if (token == "plain") {
      m_headerDone = true;
    } else if (token[0] == '\'') {
      unsigned char code;
      if (m_font.Collecting && DecodeHexToken(token, code)) AppendFontChar(static_cast<char>(code));
    }
  }

  void ColorComponentSeen() {
    if (m_colorTable == TColorTable::Opening) m_colorTable = TColorTable::Done;
  }

  static std::string ColorComponent(const std::string& token, size_t prefixLength) {
    int n;
    if (!scrooge::ParseInt(std::string_view(token).substr(prefixLength), n)) return "00";
    return UpperHex(n);
  }

  // Cuts each name at its first ';'. With soMoreCompatible, some faces are replaced, so "Courier
  // New;" becomes "Courier". Running again at \pard changes nothing, since the names no longer
  // hold ';' and the replacements map to themselves.
  void CleanFontNames() {
    for (std::string& name : m_fonts) {
      size_t semicolon = name.find(';');
      if (semicolon != std::string::npos) name.erase(semicolon);
      if (!m_opt.Has(soMoreCompatible)) continue;
      if (name == "Arial")
        name = "Arial,Helvetica";
      else if (StartsWith(name, "Courier"))
        name = "Courier";
      else if (StartsWith(name, "Times"))
        name = "Times";
    }
  }

  // ---- body ----
  void RunBody() {
    // Restarts in word mode at the position where the header stopped. The loop leaves the last two
    // characters unread, such as the final CR LF that RichTextToHtml adds.
    m_wordMode = true;
    while (m_pos + 2 < m_text.size()) {
      if (m_wordMode)
        HandleWordChar([this](const std::string& t) { TranslateBody(t); });
      else
        HandleTextChar();
      // The first '}' after \pict ends the picture, even if that brace closes an inner group. An
      // escaped "\}" never reaches this check, because Advance writes it and steps past.
      if (m_cur == '}') CloseGroup();
      Advance();
      LetEventsRun();
      // A handler that answers stop ends the loop. The partial line is still flushed and Finish
      // still runs, but without the final report of 100.
      if (m_owner.OnProgress && !ReportProgress()) break;
      // A CR anywhere in the line, from the HTML of \par or from a mapped character, flushes it.
      // Links are therefore restored one line at a time.
      if (m_lineHasCr) {
        if (m_opt.Has(soHyperlinks)) scrooge::RestoreLinks(m_line);
        FlushLine();
      }
      // In text-only mode every step flushes, so the buffer never holds more than one step's
      // output.
      if (m_opt.Has(soTextOnly)) FlushLine();
    }
    // The last line may lack its \par; a link typed on it is restored all the same.
    if (m_opt.Has(soHyperlinks)) scrooge::RestoreLinks(m_line);
    FlushLine();
  }

  // Inside a picture group only hex digits are kept. Line breaks and all other characters between
  // them are dropped.
  void HandleTextChar() {
    if (m_opt.Has(soEmbeddedHTML) && SkipEmbeddedMarker()) return;
    if (m_picture) {
      if (IsHexDigit(m_cur)) m_pic.HexData.push_back(m_cur);
      return;
    }
    OutputText(m_cur);
  }

  // A case-insensitive compare at the current position. Past the end, At() gives NUL, which
  // matches no character of the markers.
  bool MarkerAt(std::string_view marker) const {
    for (size_t i = 0; i < marker.size(); ++i)
      if (LowerAscii(At(m_pos + i)) != marker[i]) return false;
    return true;
  }

  // The markers themselves are not output, and "</html>" counts only after an opening "<html>".
  // Step is called length-1 times, so for "<html>" five steps leave m_cur on '>' and the loop's
  // Advance moves past it.
  bool SkipEmbeddedMarker() {
    if (m_cur != '<') return false;
    size_t length;
    if (MarkerAt("<html>"))
      length = 6, m_embedded = true;
    else if (m_embedded && MarkerAt("</html>"))
      length = 7, m_embedded = false;
    else
      return false;
    for (size_t i = 1; i < length; ++i) Step();
    return true;
  }

  // Raw CR and LF in RTF are not content and are dropped, so breaks come only from control words.
  // & < > are escaped unless the mode is text-only or the reader is inside embedded HTML.
  void OutputText(char c) {
    switch (c) {
      case '\r':
      case '\n':
        return;
      case ' ':
        if (m_courier)
          Emit("&nbsp;");
        else
          EmitChar(' ');
        return;
      case '&':
      case '<':
      case '>':
        if (m_opt.Has(soTextOnly) || m_embedded)
          EmitChar(c);
        else
          Emit(c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;");
        return;
      default:
        EmitChar(c);
    }
  }

  // Every '}' leaves word mode, so what follows a group is read as text until the next backslash
  // or brace. When a picture ends, an OnPictureData handler replaces WritePicture entirely. Either
  // way m_pic.HtmlText is written with CR LF, which flushes the line.
  void CloseGroup() {
    m_wordMode = false;
    if (!m_picture) return;
    if (m_owner.OnPictureData)
      m_owner.OnPictureData(m_owner, m_pic);
    else
      WritePicture();
    Emit(m_pic.HtmlText);
    Emit(kCrLf);
    m_picture = false;
  }

  // Calls OnProcessEvents at most once per ProcessEventsInterval, and reads the clock only on
  // every 4096th call.
  void LetEventsRun() {
    if (!m_owner.OnProcessEvents || ++m_sinceClockCheck < 4096) return;
    m_sinceClockCheck = 0;
    auto now = std::chrono::steady_clock::now();
    if (now - m_lastEvents < m_owner.ProcessEventsInterval) return;
    m_lastEvents = now;
    m_owner.OnProcessEvents();
  }

  // Each report raises the position by 10. Setting m_stopped when the handler clears continueIt
  // keeps Finish from reporting 100.
  bool ReportProgress() {
    if (++m_charCount <= m_progressStep) return true;
    m_charCount = 0;
    m_progressPos += 10;
    bool continueIt = true;
    m_owner.OnProgress(m_owner, m_progressPos, continueIt);
    m_stopped = !continueIt;
    return continueIt;
  }

  // ---- body translation ----
  void TranslateBody(const std::string& token) {
    if (m_owner.OnBeforeProcessToken) {
      std::string html;
      bool handled = false;
      m_owner.OnBeforeProcessToken(m_owner, token, html, handled);
      if (token == "par") html += kCrLf;
      if (handled) {
        Emit(html);
        return;
      }
    }
    if (m_opt.Has(soTextOnly))
      TranslateTextOnly(token);
    else if (!TranslateStyle(token) && !TranslateFont(token) && !TranslatePicture(token))
      TranslateUnknown(token);
  }

  // Only breaks, tabs and bullet markers produce output here. All other words, hex escapes
  // included, are dropped.
  void TranslateTextOnly(const std::string& token) {
    if (token == "par" || token == "line")
      Emit(kCrLf);
    else if (token == "tab")
      EmitChar(' ');
    else if (token == "pntext")
      Emit("* ");
  }

  // Each tag written adjusts its counter, which AppendClosingTags later uses to close what is
  // still open. Close writes its tag whether or not the element is open.
  void Open(const char* tag, bool& flag, TCounter counter) {
    Emit(tag);
    flag = true;
    ++m_counters[counter];
  }
  void Close(const char* tag, bool& flag, TCounter counter) {
    Emit(tag);
    flag = false;
    --m_counters[counter];
  }

  // Breaks, emphasis, alignment, lists and special characters; false when none matched.
  // Breaks, emphasis, alignment, lists and special characters; false when none matched.
  bool TranslateStyle(const std::string& token) {
    switch (WordOf(token)) {
      case TWord::Par:
        // Inside a list, \par closes the item. Otherwise soUsePar chooses <P> over <BR>.
        Emit(m_inList ? "</LI>\r\n" : m_opt.Has(soUsePar) ? "<P>\r\n" : "<BR>\r\n");
        return true;
      case TWord::Line: Emit("<BR>\r\n"); return true;
      case TWord::Underline: Open("<U>", m_underline, cUnderline); return true;
      case TWord::UnderlineOff: Close("</U>", m_underline, cUnderline); return true;
      case TWord::Bold: Open("<B>", m_bold, cBold); return true;
      case TWord::BoldOff: Close("</B>", m_bold, cBold); return true;
      case TWord::Italic: Open("<I>", m_italic, cItalic); return true;
      case TWord::ItalicOff: Close("</I>", m_italic, cItalic); return true;
      case TWord::Strike: Open("<STRIKE>", m_strike, cStrike); return true;
      case TWord::StrikeOff: Close("</STRIKE>", m_strike, cStrike); return true;
      case TWord::Tab: EmitTab(); return true;
      case TWord::DoubleQuote: EmitChar('"'); return true;
      case TWord::Quote: EmitChar('\''); return true;
      case TWord::AlignRight: Align("\r\n<P ALIGN=RIGHT>\r\n", TAlignment::Right); return true;
      case TWord::AlignCenter: Align("\r\n<P ALIGN=CENTER>\r\n", TAlignment::Center); return true;
      // Both bullet words open a list only when none is open, so the list counter stays at 0 or 1.
      case TWord::BulletLevel:
        if (m_counters[cList] == 0) OpenList();
        return true;
      case TWord::BulletText:
        if (m_counters[cList] == 0) OpenList();
        Emit("<LI>");
        m_atMarker = true;
        return true;
      case TWord::Page: Emit("<HR>\r\n"); return true;
      case TWord::Pard: ResetParagraph(); return true;
      case TWord::Plain: ResetCharacters(); return true;
      case TWord::NonBreakingSpace: Emit("&nbsp;"); return true;
      default: break;
    }
    // A hex escape that matched no word is mapped by AppendMappedChar. A decoded CR marks the line
    // for flushing, just as \par does.
    unsigned char code;
    if (!DecodeHexToken(token, code)) return false;
    scrooge::AppendMappedChar(m_line, code, m_inList, m_opt.Has(soNoISOCodes));
    if (code == '\r') m_lineHasCr = true;
    return true;
  }

  // A positive TabWidth writes that many &nbsp;, zero writes a tab character, and a negative width
  // writes nothing.
  void EmitTab() {
    if (m_owner.TabWidth > 0)
      for (int i = 0; i < m_owner.TabWidth; ++i) Emit("&nbsp;");
    else if (m_owner.TabWidth == 0)
      EmitChar('\t');
  }

  // Each alignment word opens and counts a new P. Only the latest alignment is remembered, so
  // ResetParagraph writes a single </P>.
  void Align(const char* html, TAlignment alignment) {
    Emit(html);
    m_alignment = alignment;
    ++m_counters[cParagraph];
  }

  void OpenList() {
    Emit("\r\n<UL>\r\n");
    m_inList = true;
    ++m_counters[cList];
  }

  // \pard closes the list and then the aligned paragraph. Character formatting is left to \plain.
  void ResetParagraph() {
    if (m_inList) {
      Emit("</UL>\r\n\r\n");
      m_inList = false;
      --m_counters[cList];
    }
    if (m_alignment != TAlignment::None) {
      Emit("</P>");
      m_alignment = TAlignment::None;
      --m_counters[cParagraph];
    }
  }

  // Closes whichever of strike, underline, italic and bold are open, plus a colour FONT. Face and
  // size FONT tags stay open until AppendClosingTags. When sizes are processed without soOptimize,
  // the size is reset to the owner's default, or 10 points, and a new FONT SIZE is written.
  void ResetCharacters() {
    if (m_strike) Close("</STRIKE>", m_strike, cStrike);
    if (m_underline) Close("</U>", m_underline, cUnderline);
    if (m_italic) Close("</I>", m_italic, cItalic);
    if (m_bold) Close("</B>", m_bold, cBold);
    if (m_colorIndex > 0) {
      Emit("</FONT>");
      m_colorIndex = 0;
      --m_counters[cFont];
    }
    if (m_opt.Has(soProcessFontSize) && !m_opt.Has(soOptimize)) {
      int points = m_opt.Has(soUseDefaultFont) ? m_owner.DefaultFontSize : 10;
      m_font.HtmlSize = m_lastSize = SizeOf(points);
      EmitSizeTag();
    }
  }

  void EmitSizeTag() {
    Emit("<FONT SIZE=" + std::to_string(m_lastSize) + ">");
    ++m_counters[cFont];
  }

  // Size, face, colour and sub/superscript; false when none matched.
  bool TranslateFont(const std::string& token) {
    // \fsN is in half-points, so \fs24 becomes 12 points before mapping, and a number that does
    // not parse falls back to 20, that is 10 points. With soOptimize, a size equal to the last one
    // written adds no tag.
    if (m_opt.Has(soProcessFontSize) && IsWordWithDigit(token, "fs")) {
      m_font.HtmlSize = SizeOf(NumberAfter(token, 2, 20) / 2);
      if (!m_opt.Has(soOptimize) || m_font.HtmlSize != m_lastSize) {
        m_lastSize = m_font.HtmlSize;
        EmitSizeTag();
      }
    } else if (m_opt.Has(soProcessFontFace) && IsWordWithDigit(token, "f")) {
      SelectFont(NumberAfter(token, 1, 0));
    } else if (m_opt.Has(soUseColors) && IsWordWithDigit(token, "cf")) {
      SelectColor(NumberAfter(token, 2, 0));
    } else if (WordOf(token) == TWord::Sub) {
      Emit("<sub>");
      m_sub = true;
    } else if (WordOf(token) == TWord::Super) {
      Emit("<sup>");
      m_super = true;
    } else if (WordOf(token) == TWord::NoSuperSub && (m_sub || m_super)) {
      // When both are open, subscript closes first. Each \nosupersub writes only one closing tag.
      if (m_sub)
        Emit("</sub>"), m_sub = false;
      else
        Emit("</sup>"), m_super = false;
    } else {
      return false;
    }
    return true;
  }

  // While names are still being collected, the number is only stored. An unknown number falls back
  // to slot 0. A Symbol face chosen while m_atMarker is set writes no tag and clears the flag.
  void SelectFont(int number) {
    m_font.FontNumber = number;
    if (m_font.Collecting) return;
    if (static_cast<size_t>(number) >= m_fonts.size()) m_font.FontNumber = number = 0;
    m_font.FontName = FontNameOf(m_fonts[static_cast<size_t>(number)]);
    m_courier = StartsWith(m_font.FontName, "Courier");
    if (m_font.FontName == "Symbol" && m_atMarker) {
      m_atMarker = false;
      return;
    }
    Emit("<FONT FACE=\"" + m_font.FontName + "\">");
    ++m_counters[cFont];
  }

  // The colour number plus the header's offset indexes m_colors, clamped at 0, so with offset -1
  // both \cf0 and \cf1 give index 0. Every colour word counts one FONT for closing, whether or not
  // the index exists.
  void SelectColor(int number) {
    long long index = static_cast<long long>(number) + m_colorOffset;
    m_colorIndex = index < 0 ? 0 : static_cast<int>(index);
    ++m_counters[cFont];
    if (static_cast<size_t>(m_colorIndex) < m_colors.size())
      Emit("<FONT COLOR=\"#" + m_colors[static_cast<size_t>(m_colorIndex)] + "\">");
    else
      Emit("<FONT COLOR=#FFFFFFFF>");
  }

  // Picture groups and their words; false when none matched.
  bool TranslatePicture(const std::string& token) {
    // Works only with soPictures. \pict starts a fresh TPictureData. "picwgoal" and "pichgoal" are
    // tested before "picw" and "pich" because those shorter words are their prefixes. Goal sizes
    // are divided by 15 and rounded up: picwgoal1000 gives 67, from 66 remainder 10.
    if (!m_opt.Has(soPictures)) return false;
    if (token == "pict") {
      m_picture = true;
      m_pic = TPictureData();
      return true;
    }
    if (!m_picture) return false;
    if (token == "wbitmap0")
      m_pic.Kind = 5;
    else if (StartsWith(token, "wmetafile"))
      m_pic.Kind = 3;
    else if (StartsWith(token, "picwgoal"))
      m_pic.Width = CeilDiv15(NumberAfter(token, 8, 0));
    else if (StartsWith(token, "picw"))
      m_pic.PicWidth = NumberAfter(token, 4, 0);
    else if (StartsWith(token, "pichgoal"))
      m_pic.Height = CeilDiv15(NumberAfter(token, 8, 0));
    else if (StartsWith(token, "pich"))
      m_pic.PicHeight = NumberAfter(token, 4, 0);
    else
      return false;
    return true;
  }

  // Words that nothing else handled produce output only through OnAfterProcessToken.
  void TranslateUnknown(const std::string& token) {
    if (!m_owner.OnAfterProcessToken) return;
    std::string html;
    m_owner.OnAfterProcessToken(m_owner, token, html);
    Emit(html);
  }

  // The built-in picture handler: metafiles become a placeable metafile file beside the page.
  void WritePicture() {
    // Only kind 3 writes a file. Other kinds get an img tag with the other name, and no file is
    // written.
    std::string name = m_pic.Kind == 3 ? "test.wmf" : "unknown.gif";
    if (m_pic.Kind == 3) WriteMetafile(name);
    m_pic.HtmlText = "<img src=\"" + name + "\" HEIGHT=" + std::to_string(m_pic.Height) +
                     " WIDTH=" + std::to_string(m_pic.Width) + " >";
  }

  // Writes eleven 16-bit little-endian header words, with m_pic.Width and Height among them. The
  // hex data follows, decoded in pairs, and an odd last digit is dropped. A failed open or write
  // throws EFileError.
  void WriteMetafile(const std::string& name) const {
    std::filesystem::path path = m_owner.PictureFolder.empty()
                                     ? std::filesystem::path(name)
                                     : std::filesystem::path(m_owner.PictureFolder) / name;
    std::string bytes;
    const unsigned header[] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<unsigned>(m_pic.Width),
                               static_cast<unsigned>(m_pic.Height), 96, 0, 0, 0};
    for (unsigned word : header) PutWord(bytes, word);
    const std::string& hex = m_pic.HexData;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1])));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw EFileError("Cannot create file " + path.string());
  }

  // ---- finishing ----
  std::string Finish() {
    // Replacement pairs run first, so they act only on the converted body and never on the
    // default-font wrapper, template, head or foot added after them.
    if (m_opt.Has(soReplaceStrings)) ApplyReplaceStrings();
    if (m_opt.Has(soUseDefaultFont))
      m_result = "<FONT FACE=\"" + m_owner.DefaultFontName +
                 "\" SIZE=" + std::to_string(SizeOf(m_owner.DefaultFontSize)) + ">" + m_result +
                 "</FONT>";
    // The template is used only when it contains %HTML%, otherwise it is ignored.
    if (m_opt.Has(soUseTemplate) && m_owner.Template.find("%HTML%") != std::string::npos)
      m_result = scrooge::Replace(m_owner.Template, "%HTML%", m_result, false, false);
    std::string head, foot;
    if (m_opt.Has(soWrapHTML)) {
      head = PageHead();
      foot = "</BODY>\r\n</HTML>";
    }
    m_result.insert(0, head);
    // Closing tags come after the wrapper and the template's tail, and before the page foot.
    if (!m_opt.Has(soNoClosingTags)) AppendClosingTags();
    m_result += kCrLf;
    m_result += foot;
    if (!m_stopped && m_owner.OnProgress) {
      bool continueIt = true;
      m_owner.OnProgress(m_owner, 100, continueIt);
    }
    return std::move(m_result);
  }

  // Each entry is "old=new", split at its first '=', so "a=b=c" replaces "a" with "b=c". Entries
  // without '=' or with empty old text are skipped. Pairs apply in list order, each on the
  // previous pair's result.
  void ApplyReplaceStrings() {
    for (const std::string& pair : m_owner.ReplaceStrings) {
      size_t equals = pair.find('=');
      if (equals == std::string::npos || equals == 0) continue;
      m_result = scrooge::Replace(m_result, pair.substr(0, equals), pair.substr(equals + 1), true,
                                  true);
    }
  }

  // The title is escaped like body text, head tags are written as given, and a meta tag appears
  // only for a non-empty value. A single body option is written inline, while several are each
  // followed by CR LF inside the BODY tag.
  std::string PageHead() const {
    std::string head = "<HTML>\r\n<HEAD>\r\n";
    if (m_opt.Has(soUseTitle)) head += "<TITLE>" + m_owner.EscapeText(m_owner.Title) + "</TITLE>\r\n";
    for (const std::string& line : m_owner.Headtags) head += line + kCrLf;
    AppendMeta(head, "<meta name=\"author\" content=\"", m_owner.MetaAuthor);
    AppendMeta(head, "<meta http-equiv=\"content-type\" content=\"", m_owner.MetaContentType);
    AppendMeta(head, "<meta name=\"description\" content=\"", m_owner.MetaDescription);
    AppendMeta(head, "<meta name=\"generator\" content=\"", m_owner.MetaGenerator);
    AppendMeta(head, "<meta name=\"keywords\" content=\"", m_owner.MetaKeywords);
    head += "</HEAD>\r\n<BODY";
    const std::vector<std::string>& body = m_owner.BodyOptions;
    if (body.empty()) {
      head += ">";
    } else if (body.size() == 1) {
      head += " " + body.front() + ">\r\n";
    } else {
      head += " ";
      for (const std::string& line : body) head += line + kCrLf;
      head += ">\r\n";
    }
    return head;
  }

  // The value is inserted as given, without escaping.
  static void AppendMeta(std::string& head, const char* opening, const std::string& value) {
    if (value.empty()) return;
    head += opening + value + "\">\r\n";
  }

  // Writes each kind's closing tag as many times as its counter, in the fixed order U, B, I,
  // STRIKE, P, UL, FONT rather than the order the tags were opened. A counter at or below zero
  // writes none.
  void AppendClosingTags() {
    static const char* const kClosing[kCounters] = {"</U>", "</B>",  "</I>",   "</STRIKE>",
                                                    "</P>", "</UL>", "</FONT>"};
    for (int c = 0; c < kCounters; ++c)
      for (int n = 0; n < m_counters[c]; ++n) m_result += kClosing[c];
  }
};

// Each call builds a fresh conversion, so no state carries over between calls.
std::string TScrooge::RtfToHtml(const std::string& rtf) { return TConversion(*this, rtf).Run(); }

// Rejoins the lines from SplitLines so that each one, the last included, ends in CR LF.
std::string TScrooge::RichTextToHtml(const std::string& savedRtf) {
  std::string text;
  text.reserve(savedRtf.size() + 2);
  for (const std::string& line : scrooge::SplitLines(savedRtf)) {
    text += line;
    text += kCrLf;
  }
  return RtfToHtml(text);
}

// Checks for an existing file before converting. The function returns true or throws.
bool TScrooge::RtfToHtmlFile(const std::string& rtf, const std::string& fileName) {
  RefuseExistingFile(fileName);
  WriteResultFile(RtfToHtml(rtf), fileName);
  return true;
}

bool TScrooge::RichTextToHtmlFile(const std::string& savedRtf, const std::string& fileName) {
  RefuseExistingFile(fileName);
  WriteResultFile(RichTextToHtml(savedRtf), fileName);
  return true;
}

// Only acts when FailIfFileExists is set. An error while checking counts as the file not existing.
void TScrooge::RefuseExistingFile(const std::string& fileName) const {
  std::error_code error;
  if (FailIfFileExists && std::filesystem::exists(fileName, error))
    throw EFileError("File exists");
}

// Every line of the HTML ends in CR LF, and any existing file is replaced.
void TScrooge::WriteResultFile(const std::string& html, const std::string& fileName) const {
  std::string bytes;
  bytes.reserve(html.size() + 2);
  for (const std::string& line : scrooge::SplitLines(html)) {
    bytes += line;
    bytes += kCrLf;
  }
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw EFileError("Cannot create file " + fileName);
}

// Maps each byte as body text outside a list would be mapped, following soNoISOCodes.
std::string TScrooge::EscapeText(const std::string& text) const {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    scrooge::AppendMappedChar(out, static_cast<unsigned char>(c), false,
                              Options.Has(soNoISOCodes));
  return out;
}

// The fixed settings ignore the count: osWindows makes \cfN entry N, and osWindows2000 makes it
// entry N - 1. Auto-detection uses the negated count of leading empty entries, so 1 gives -1 and 0
// gives 0.
int TScrooge::ColorOffset(int leadingEmptyEntries) const {
  switch (OSDetect) {
    case osWindows:
      return 0;
    case osWindows2000:
      return -1;
    case osAutoDetect:
      break;
  }
  // Rich text saved here opens its colour table with the automatic colour (\cfN is list entry
  // N - 1); AbiWord, for one, starts with a real colour (\cfN is list entry N).
  return -leadingEmptyEntries;
}
