// The RTF-to-HTML converter: the worked release example byte for byte, the translation table,
// the header phase, typed links, options, events, pictures, files and hostile input.
#include "compose/Scrooge.h"
#include "compose/ScroogeText.h"

#include <gtest/gtest.h>

#include "support/ExpectError.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace {

// Two fonts plus Symbol, and a colour table that opens with the lone ";" followed by red and blue;
// it ends with \pard so that each body follows it.
const std::string kHeader =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}"
    "{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n\\pard";

// A release whose body follows the header's \pard; the body must open with a control word.
std::string Rtf(const std::string& body) { return kHeader + body + "\r\n}\r\n"; }

// The default-font wrapper that opens every body; kArial is the face tag that \f0 yields, with the
// name widened to the more compatible list.
const std::string kWrapOpen = "<FONT FACE=\"Arial\" SIZE=2>";
const std::string kArial = "<FONT FACE=\"Arial,Helvetica\">";

// The program's output around a body: the default-font wrapper, then the closing tags.
std::string Wrapped(const std::string& inner, const std::string& closing) {
  return kWrapOpen + inner + "</FONT>" + closing + "\r\n";
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps CR LF pairs exactly as written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Scrooge, WorkedReleaseExampleComesOutByteForByte) {
  const std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}\r\n"
      "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
      "\\pard\\f0\\fs20 Hello \\cf1\\b World\\b0\\cf0\\par\r\n"
      "See <a href=\"page.htm\">this</a>\\par\r\n"
      "}\r\n";
  // The output is pinned byte for byte: each paragraph ends in <BR> and CR LF, the typed anchor
  // stays live, and every FONT tag opened is closed at the end.
  const std::string expected =
      "<FONT FACE=\"Arial\" SIZE=2><FONT FACE=\"Arial,Helvetica\">Hello "
      "<FONT COLOR=\"#FF0000\"><B>World</B><FONT COLOR=\"#FF0000\"><BR>\r\n"
      "See <a href=\"page.htm\">this</a><BR>\r\n"
      "</FONT></FONT></FONT></FONT>\r\n";
  TScrooge scrooge;
  scrooge.OSDetect = osWindows2000;
  EXPECT_EQ(scrooge.RtfToHtml(rtf), expected);
  scrooge.OSDetect = osAutoDetect;  // the table opens with the lone ";": offset -1
  // For automatic detection, the colour offset is the one chosen from how this table begins.
  EXPECT_EQ(scrooge.ColorOffset(1), -1);
  EXPECT_EQ(scrooge.RtfToHtml(rtf), expected);
}

TEST(Scrooge, RefusesTextWithoutRtfHeader) {
  TScrooge scrooge;
  // The header must stand at byte 0 in lower case and be complete; each text listed raises the
  // same error message.
  for (const char* text : {"", "{\\rtf", "{\\RTF1 x}", " {\\rtf1 x}", "plain text\r\n"}) {
    EXPECT_TRUE(ThrowsError<EScroogeError>([&] { scrooge.RtfToHtml(text); },
                                           "Scrooge: RTF header is missing. Conversion aborted."))
        << "accepted: " << text;
  }
}

struct TBodyCase {
  const char* Name;
  std::string Body;
  std::string Expected;
};

TEST(Scrooge, TranslatesTheBodyWithTheProgramsConfiguration) {
  const std::string face = kArial;
  // Each body goes through Rtf() and each result through Wrapped(); the second argument to Wrapped
  // lists the tags still open at the end, in the order the converter closes them. In "sizes", 19
  // half-points gives no tag because it matches the wrapper's SIZE=2, 60 gives 7 and 24 gives 3.
  const TBodyCase cases[] = {
      {"plain paragraphs", "\\f0\\fs20 One\\par\r\nTwo\\par",
       Wrapped(face + "One<BR>\r\nTwo<BR>\r\n", "</FONT>")},
      {"last paragraph without par", "\\f0 One\\par\r\nTwo", Wrapped(face + "One<BR>\r\nTwo", "</FONT>")},
      {"markup characters", "\\f0 a & b < c > d", Wrapped(face + "a &amp; b &lt; c &gt; d", "</FONT>")},
      {"courier spaces", "\\f1 a b", Wrapped("<FONT FACE=\"Courier\">a&nbsp;b", "</FONT>")},
      {"latin-1 codes", "\\f0 caf\\'e9 \\'a8 \\'93 \\'b7 \\'A0",
       Wrapped(face + "caf&eacute; &die; \x93 &middot; &nbsp;", "</FONT>")},
      {"bullet list", "\\f0{\\pntext\\f2\\'b7}One\\par\r\n{\\pntext\\f2\\'b7}Two\\par\r\n\\pard After",
       Wrapped(face + "\r\n<UL>\r\n<LI>One</LI>\r\n<LI>Two</LI>\r\n</UL>\r\n\r\nAfter", "</FONT>")},
      {"colours with offset -1", "\\f0 a\\cf2 b\\cf0 c",
       Wrapped(face + "a<FONT COLOR=\"#0000FF\">b<FONT COLOR=\"#FF0000\">c",
               "</FONT></FONT></FONT>")},
      {"colour outside the table", "\\cf9 x", Wrapped("<FONT COLOR=#FFFFFFFF>x", "</FONT>")},
      {"sizes", "\\fs19 a\\fs60 b\\fs24 c\\fs2x d",
       Wrapped("a<FONT SIZE=7>b<FONT SIZE=3>c<FONT SIZE=2>d", "</FONT></FONT></FONT>")},
      {"punctuation after a word is lost", "\\f0 a\\tab. b", Wrapped(face + "a\tb", "</FONT>")},
      {"non-breaking space", "\\f0 a\\~b", Wrapped(face + "a&nbsp;b", "</FONT>")},
      {"plain closes emphasis", "\\b\\i\\ul\\strike x\\plain y",
       Wrapped("<B><I><U><STRIKE>x</STRIKE></U></I></B>y", "")},
      {"unbalanced closing words", "\\b0\\b0 x\\i", Wrapped("</B></B>x<I>", "</I>")},
      {"open emphasis is closed at the end", "\\ul\\b\\i\\strike x",
       Wrapped("<U><B><I><STRIKE>x", "</U></B></I></STRIKE>")},
      {"alignment", "\\qc\\f0 mid\\par\r\n\\pard\\qr right",
       Wrapped("\r\n<P ALIGN=CENTER>\r\n" + face + "mid<BR>\r\n</P>\r\n<P ALIGN=RIGHT>\r\nright",
               "</P></FONT>")},
      {"escaped characters", "\\f0 a\\\\b\\{c\\}d", Wrapped(face + "a\\b{c}d", "</FONT>")},
      {"quotes", "\\ldblquote x\\rdblquote  \\lquote y\\rquote", Wrapped("\"x\" 'y'", "")},
      {"sub and superscript", "\\super 2\\nosupersub x\\sub 3\\nosupersub",
       Wrapped("<sup>2</sup>x<sub>3</sub>", "")},
      {"page and line breaks", "\\f0 a\\line b\\page", Wrapped(face + "a<BR>\r\nb<HR>\r\n", "</FONT>")},
      {"unknown words and groups", "\\f0{\\*\\bkmkstart x}y\\expndtw-2 z",
       Wrapped(face + "xyz", "</FONT>")},
      {"upper-case letters after a word are lost", "\\b\\i0 Word\\b0\\Wrong right",
       Wrapped("<B></I>Word</B>right", "")},
  };
  TScrooge scrooge;
  // One converter runs every case, so no conversion may leave state behind for the next.
  for (const TBodyCase& c : cases) EXPECT_EQ(scrooge.RtfToHtml(Rtf(c.Body)), c.Expected) << c.Name;
}

TEST(Scrooge, ReadsTheHeaderTables) {
  TScrooge scrooge;
  // Without a colour table the font names are never finished: no face tags at all.
  EXPECT_EQ(scrooge.RtfToHtml("{\\rtf1{\\fonttbl{\\f0 Arial;}}\r\n\\pard\\f0 Hi\\par\r\n}\r\n"),
            Wrapped("Hi<BR>\r\n", ""));
  // Fonts numbered with a gap: the font after the gap has no entry, \f2 falls back to font 0.
  EXPECT_EQ(scrooge.RtfToHtml("{\\rtf1{\\fonttbl{\\f0 Times New Roman;}{\\f2 Courier;}}"
                              "{\\colortbl ;}\\pard\\f2 x\r\n}\r\n"),
            Wrapped("<FONT FACE=\"Times\">x", "</FONT>"));
  // Names keep what stands before ";" (here a \'xx letter); colour parts become hex digits.
  EXPECT_EQ(scrooge.RtfToHtml("{\\rtf1{\\fonttbl{\\f0 Caf\\'e9 Sans;junk}}"
                              "{\\colortbl\\red1\\green171\\bluex;}\\pard\\f0\\cf0 x\r\n}\r\n"),
            Wrapped("<FONT FACE=\"Caf\xe9 Sans\"><FONT COLOR=\"#01AB00\">x", "</FONT></FONT>"));
  // \plain also ends the header (without cleaning the names).
  EXPECT_EQ(scrooge.RtfToHtml("{\\rtf1{\\colortbl ;}\\plain\\b x\r\n}\r\n"), Wrapped("<B>x", "</B>"));
}

// With osWindows the offset is 0 and \cf1 selects blue, the table's second colour; with
// osWindows2000 it is -1 and \cf1 selects red.
TEST(Scrooge, ColourOffsetFollowsTheSystemChoice) {
  TScrooge scrooge;
  scrooge.OSDetect = osWindows;
  EXPECT_EQ(scrooge.ColorOffset(1), 0);
  EXPECT_EQ(scrooge.RtfToHtml(Rtf("\\cf1 x")), Wrapped("<FONT COLOR=\"#0000FF\">x", "</FONT>"));
  scrooge.OSDetect = osWindows2000;
  EXPECT_EQ(scrooge.ColorOffset(0), -1);
  EXPECT_EQ(scrooge.RtfToHtml(Rtf("\\cf1 x")), Wrapped("<FONT COLOR=\"#FF0000\">x", "</FONT>"));
  // An index above 0 counts as an open colour that \plain closes.
  EXPECT_EQ(scrooge.RtfToHtml(Rtf("\\cf2 x\\plain y")),
            Wrapped("<FONT COLOR=\"#0000FF\">x</FONT>y", ""));
}

// With automatic detection \cfN selects the colour listed at position N of the table, whether
// the table opens with the automatic colour (a lone ";", as written here) or with a colour.
TEST(Scrooge, ColourNumberSelectsTheListedPositionWhateverTheTableStart) {
  struct TCase {
    const char* Name;
    const char* Table;
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"lone ; first", "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}",
       "\\cf1 a\\cf2 b", "<FONT COLOR=\"#FF0000\">a<FONT COLOR=\"#0000FF\">b"},
      {"lone ; without space", "{\\colortbl;\\red255\\green0\\blue0;}", "\\cf1 a",
       "<FONT COLOR=\"#FF0000\">a"},
      {"colour first (AbiWord)",
       "{\\colortbl\r\n\\red0\\green0\\blue0;\r\n\\red255\\green0\\blue0;\r\n\\red0\\green0\\blue255;}",
       "\\cf1 a\\cf2 b\\cf0 c",
       "<FONT COLOR=\"#FF0000\">a<FONT COLOR=\"#0000FF\">b<FONT COLOR=\"#000000\">c"},
      {"two empty entries first", "{\\colortbl ;;\\red0\\green128\\blue0;}", "\\cf2 a",
       "<FONT COLOR=\"#008000\">a"},
      {"position past the table", "{\\colortbl\\red0\\green0\\blue0;}", "\\cf2 a",
       "<FONT COLOR=#FFFFFFFF>a"},
  };
  TScrooge scrooge;
  for (const TCase& c : cases) {
    // Only a substring of the output is searched, so the wrapper and the face tags do not matter.
    const std::string rtf = std::string("{\\rtf1{\\fonttbl{\\f0 Arial;}}") + c.Table + "\r\n\\pard" +
                            c.Body + "\r\n}\r\n";
    const std::string html = scrooge.RtfToHtml(rtf);
    EXPECT_NE(html.find(c.Expected), std::string::npos) << c.Name << "\n" << html;
  }
}

// AbiWord's RTF (abiword --to=rtf abiword-release.html): a colour table without the automatic
// colour, LF line ends; the red words come out red and the blue ones blue.
TEST(Scrooge, ConvertsAbiWordColours) {
  const std::string rtf =
      ReadFile(std::filesystem::path(QC_SOURCE_DIR) / "tests/compose/data/abiword-release.rtf");
  ASSERT_FALSE(rtf.empty());
  TScrooge scrooge;
  const std::string html = scrooge.RichTextToHtml(rtf);
  // The colour tag in effect at a text: the last one before it.
  auto colourAt = [&html](const std::string& text) {
    const size_t at = html.find(text);
    if (at == std::string::npos) return std::string("(text missing)");
    const size_t tag = html.rfind("<FONT COLOR=", at);
    // 22 characters are exactly one tag such as <FONT COLOR="#FF0000">: 13 for '<FONT COLOR="', 7
    // for the colour and 2 for '">'.
    return tag == std::string::npos ? std::string("(none)") : html.substr(tag, 22);
  };
  EXPECT_EQ(colourAt("red words"), "<FONT COLOR=\"#FF0000\">") << html;
  EXPECT_EQ(colourAt("blue words"), "<FONT COLOR=\"#0000FF\">") << html;
}

TEST(Scrooge, RestoresTypedLinksWithinOneLine) {
  // A "<" opens a tag that ends at the next ">" only when no other "<" comes first; anchors must
  // open and close within one line, and live tags are written in lower case.
  const TBodyCase cases[] = {
      {"anchor", "\\b0 <a href=\"x.htm\">x</a> and <A HREF=y>y</A>\\par",
       "</B><a href=\"x.htm\">x</a> and <a href=y>y</a><BR>\r\n"},
      {"anchor in a last line without par", "\\b0 <a href=x>y</a>", "</B><a href=x>y</a>"},
      {"anchor split over two lines", "\\b0 <a href=\"x.htm\">\\par\r\nx</a>",
       "</B>&lt;a href=\"x.htm\"&gt;<BR>\r\nx&lt;/a&gt;"},
      {"a > typed before the anchor stays text", "\\b0 1 > 0 <a href=x>y</a>\\par",
       "</B>1 &gt; 0 <a href=x>y</a><BR>\r\n"},
      {"a tag ends before the next <", "\\b0 <a href=x </a> <a href=y>z</a>\\par",
       "</B>&lt;a href=x &lt;/a&gt; <a href=y>z</a><BR>\r\n"},
      {"an image needs its own >", "\\b0 <img src=a.gif <a href=x>y</a> <img src=b.gif>\\par",
       "</B>&lt;img src=a.gif <a href=x>y</a> <img src=b.gif><BR>\r\n"},
      {"anchor without closing tag", "\\b0 <a href=x>y", "</B>&lt;a href=x&gt;y"},
      {"image", "\\b0 <img src=\"p.gif\"> <IMG SRC=q.gif>\\par",
       "</B><img src=\"p.gif\"> <img src=q.gif><BR>\r\n"},
  };
  TScrooge scrooge;
  for (const TBodyCase& c : cases)
    EXPECT_EQ(scrooge.RtfToHtml(Rtf(c.Body)), Wrapped(c.Expected, "")) << c.Name;
  // Without soHyperlinks, typed markup is escaped like any other text.
  scrooge.Options.Exclude(soHyperlinks);
  EXPECT_EQ(scrooge.RtfToHtml(Rtf("\\b0 <a href=x>y</a>")),
            Wrapped("</B>&lt;a href=x&gt;y&lt;/a&gt;", ""));
}

struct TOptionCase {
  const char* Name;
  std::function<void(TScrooge&)> Configure;
  std::string Body;
  std::string Expected;
};

TEST(Scrooge, OptionsChangeTheTranslation) {
  // Tab spaces repeat &nbsp; TabWidth times, and -1 drops the tab. Replace pairs are "from=to"
  // entries applied to the finished HTML, so "B>=b>" turns <B> into <b>. The template fills the
  // first %HTML% only. Body options are joined by CR LF inside the BODY tag.
  const TOptionCase cases[] = {
      {"paragraphs as P", [](TScrooge& s) { s.Options.Include(soUsePar); }, "\\b0 a\\par b",
       Wrapped("</B>a<P>\r\nb", "")},
      {"tab as spaces", [](TScrooge& s) { s.TabWidth = 3; }, "\\b0 a\\tab b",
       Wrapped("</B>a&nbsp;&nbsp;&nbsp;b", "")},
      {"tab dropped", [](TScrooge& s) { s.TabWidth = -1; }, "\\b0 a\\tab b", Wrapped("</B>ab", "")},
      {"no closing tags", [](TScrooge& s) { s.Options.Include(soNoClosingTags); }, "\\b x",
       kWrapOpen + "<B>x</FONT>\r\n"},
      {"no entity names", [](TScrooge& s) { s.Options.Include(soNoISOCodes); },
       "\\b0 \\'e9{\\pntext\\'b7}x", Wrapped("</B>\xe9\r\n<UL>\r\n<LI>x", "</UL>")},
      {"no default font", [](TScrooge& s) { s.Options.Exclude(soUseDefaultFont); },
       "\\fs20 x\\fs24 y", "x<FONT SIZE=3>y</FONT>\r\n"},
      {"sizes without optimizing", [](TScrooge& s) { s.Options.Exclude(soOptimize); },
       "\\fs20 x\\plain y", Wrapped("<FONT SIZE=2>x<FONT SIZE=2>y", "</FONT></FONT>")},
      {"no colours, faces or sizes",
       [](TScrooge& s) {
         for (auto o : {soUseColors, soProcessFontFace, soProcessFontSize}) s.Options.Exclude(o);
       },
       "\\f1\\fs60\\cf1 x", Wrapped("x", "")},
      {"names as written", [](TScrooge& s) { s.Options.Exclude(soMoreCompatible); }, "\\f1 x",
       Wrapped("<FONT FACE=\"Courier New\">x", "</FONT>")},
      {"text only", [](TScrooge& s) { s.Options.Include(soTextOnly); },
       "\\b\\f0 a<b>&\\tab x\\par\r\n{\\pntext\\f2\\'b7}y\\line z",
       Wrapped("a<b>& x\r\n* y\r\nz", "")},
      {"embedded HTML", [](TScrooge& s) { s.Options.Include(soEmbeddedHTML); },
       "\\b0 <i>a</i><Html><i>b</i></HTML><i>c</i>",
       Wrapped("</B>&lt;i&gt;a&lt;/i&gt;<i>b</i>&lt;i&gt;c&lt;/i&gt;", "")},
      {"replace strings",
       [](TScrooge& s) { s.ReplaceStrings = {"foo=bar", "no equals sign", "=x", "B>=b>"}; },
       "\\b FOO foo fOo", kWrapOpen + "<b>bar bar fOo</FONT></B>\r\n"},
      {"template",
       [](TScrooge& s) {
         s.Options.Include(soUseTemplate);
         s.Template = "<div>%HTML%</div>%HTML%";
       },
       "\\b0 x %HTML%", "<div>" + kWrapOpen + "</B>x %HTML%</FONT></div>%HTML%\r\n"},
      {"page skeleton",
       [](TScrooge& s) {
         s.Options.Include(soWrapHTML);
         s.Title = "Caf\xe9 <news>";
         s.Headtags = {"<style></style>"};
         s.MetaAuthor = "Ann";
         s.MetaKeywords = "k";
         s.BodyOptions = {"bgcolor=white"};
       },
       "\\b0 x",
       "<HTML>\r\n<HEAD>\r\n<TITLE>Caf&eacute; <news></TITLE>\r\n<style></style>\r\n"
       "<meta name=\"author\" content=\"Ann\">\r\n"
       "<meta http-equiv=\"content-type\" content=\"text/html;CHARSET=iso8859-1\">\r\n"
       "<meta name=\"keywords\" content=\"k\">\r\n</HEAD>\r\n<BODY bgcolor=white>\r\n" +
           kWrapOpen + "</B>x</FONT>\r\n</BODY>\r\n</HTML>"},
      {"page skeleton, several body lines, no title",
       [](TScrooge& s) {
         s.Options.Include(soWrapHTML);
         s.Options.Exclude(soUseTitle);
         s.MetaContentType.clear();
         s.BodyOptions = {"a=1", "b=2"};
       },
       "\\b0 x",
       "<HTML>\r\n<HEAD>\r\n</HEAD>\r\n<BODY a=1\r\nb=2\r\n>\r\n" + kWrapOpen +
           "</B>x</FONT>\r\n</BODY>\r\n</HTML>"},
  };
  for (const TOptionCase& c : cases) {
    // A fresh converter per case keeps one case's options out of the next.
    TScrooge scrooge;
    c.Configure(scrooge);
    EXPECT_EQ(scrooge.RtfToHtml(Rtf(c.Body)), c.Expected) << c.Name;
  }
}

TEST(Scrooge, RecursiveReplacePairFails) {
  TScrooge scrooge;
  // The replacement "bab" contains its own key "a", so the converter throws rather than replace
  // without end.
  scrooge.ReplaceStrings = {"a=bab"};
  EXPECT_TRUE(ThrowsError<EScroogeError>([&] { scrooge.RtfToHtml(Rtf("\\b0 x")); },
                                         "Scrooge: recursive string replace"));
  scrooge.Options.Exclude(soReplaceStrings);
  // With soReplaceStrings off, the same list is ignored and no error is raised.
  EXPECT_NO_THROW(scrooge.RtfToHtml(Rtf("\\b0 x")));
}

TEST(Scrooge, ReplaceRoutine) {
  using scrooge::Replace;
  // The third argument ignores case and the fourth replaces all: "xa" matches "Xa" first, giving
  // "ay xa", and with all occurrences "ay y". Case-sensitive, "XA" is left alone.
  EXPECT_EQ(Replace("aXa xa", "xa", "y", true, false), "ay xa");
  EXPECT_EQ(Replace("aXa xa", "xa", "y", true, true), "ay y");
  EXPECT_EQ(Replace("XA xa", "xa", "y", false, true), "XA y");
  // Later searches run on the new text, so an occurrence made by a replacement is replaced too.
  EXPECT_EQ(Replace("aabb", "ab", "", false, true), "");
  // An empty search string leaves the text unchanged.
  EXPECT_EQ(Replace("abc", "", "z", true, true), "abc");
  // The replacement contains the searched text, so replacing everywhere would never end, and the
  // routine throws.
  EXPECT_THROW(Replace("abc", "b", "bb", false, true), EScroogeError);
}

TEST(Scrooge, EventsHookIntoTheTranslation) {
  TScrooge scrooge;
  std::vector<std::string> before;
  scrooge.OnBeforeProcessToken = [&](TScrooge&, const std::string& token, std::string& html,
                                     bool& handled) {
    before.push_back(token);
    if (token == "par" || token == "b") {
      html = "[" + token + "]";
      handled = true;
    }
  };
  // The after-hook's html shows only for "foo", a word the converter does not know; known words
  // keep their own output.
  scrooge.OnAfterProcessToken = [](TScrooge&, const std::string& token, std::string& html) {
    html = "(" + token + ")";
  };
  scrooge.OnGetFontName = [](std::string& name) { name = "X" + name; };
  // The size hook receives points (\fs24 gives 12) and also sizes the wrapper (10); the name hook
  // changes the face tag but not the wrapper.
  scrooge.OnGetFontSize = [](int points, int& size) { size = points; };
  EXPECT_EQ(scrooge.RtfToHtml(Rtf("\\f0\\b\\fs24 x\\par\\foo\\'e9\\~")),
            "<FONT FACE=\"Arial\" SIZE=10><FONT FACE=\"XArial,Helvetica\">[b]<FONT SIZE=12>x[par]\r\n"
            "(foo)&eacute;&nbsp;</FONT></FONT></FONT>\r\n");
  EXPECT_EQ(before, (std::vector<std::string>{"f0", "b", "fs24", "par", "foo", "'e9", "~"}));
}

TEST(Scrooge, ProgressRunsInTenthsAndCanStop) {
  std::string body = "\\b0 ";
  for (int i = 0; i < 100; ++i) body += "line\\par\r\n";
  const std::string rtf = Rtf(body);
  TScrooge scrooge;
  std::vector<int> positions;
  scrooge.OnProgress = [&](TScrooge&, int position, bool&) { positions.push_back(position); };
  const std::string full = scrooge.RtfToHtml(rtf);
  // Progress is reported in tenths: 10, 20 and so on up to a final 100.
  ASSERT_GE(positions.size(), 9u);
  EXPECT_EQ(positions.front(), 10);
  EXPECT_EQ(positions.back(), 100);
  for (size_t i = 1; i + 1 < positions.size(); ++i) EXPECT_EQ(positions[i], positions[i - 1] + 10);

  positions.clear();
  scrooge.OnProgress = [&](TScrooge&, int position, bool& continueIt) {
    positions.push_back(position);
    // Answering false at 30 stops the conversion: no further calls follow, the output stays short,
    // and the closing tags are still written.
    continueIt = position < 30;
  };
  const std::string stopped = scrooge.RtfToHtml(rtf);
  EXPECT_EQ(positions, (std::vector<int>{10, 20, 30}));  // no final call after a stop
  EXPECT_LT(stopped.size(), full.size() / 2);
  EXPECT_EQ(stopped.compare(stopped.size() - 9, 9, "</FONT>\r\n"), 0);  // finishing still ran
}

TEST(Scrooge, LetsEventsRunNowAndThenNotPerCharacter) {
  std::string body = "\\b0 ";
  for (int i = 0; i < 20000; ++i) body += "some text ";
  TScrooge scrooge;
  // With an interval of 0 every chance to process events fires, yet the body's 200,000 bytes must
  // give fewer than 200 calls, so events are offered at most once per 1000 bytes.
  scrooge.ProcessEventsInterval = std::chrono::milliseconds(0);
  int calls = 0;
  scrooge.OnProcessEvents = [&] { ++calls; };
  scrooge.RtfToHtml(Rtf(body));
  EXPECT_GT(calls, 0);
  EXPECT_LT(calls, static_cast<int>(body.size() / 1000));
}

TEST(Scrooge, PicturesBecomeImageTags) {
  TTempFolder folder("qc-scrooge");
  TScrooge scrooge;
  scrooge.Options.Include(soPictures);
  scrooge.PictureFolder = folder.Path().string();
  // \picwgoal and \pichgoal are twips, 15 to a pixel: 300 gives WIDTH=20 and 151 gives HEIGHT=11,
  // rounded up. Each \wmetafile picture is saved to the picture folder, while the bitmap only gets
  // an image tag.
  const std::string html = scrooge.RtfToHtml(
      Rtf("\\b0 a{\\pict\\wmetafile8\\picw1000\\pich500\\picwgoal300\\pichgoal151 "
          "0102ABff\r\n}b{\\pict\\wbitmap0\\picwgoal15 00}c"));
  EXPECT_EQ(html, Wrapped("</B>a<img src=\"test.wmf\" HEIGHT=11 WIDTH=20 >\r\n"
                          "b<img src=\"unknown.gif\" HEIGHT=0 WIDTH=1 >\r\nc",
                          ""));
  const std::string wmf = ReadFile(folder.Path() / "test.wmf");
  // The saved file is a 22-byte header followed by the data's four hex pairs as bytes. Hex case
  // does not matter ("ff"), and the CR LF inside the data is skipped.
  const std::string expected("\xD7\xCD\xC6\x9A\0\0\0\0\0\0\x14\0\x0B\0\x60\0\0\0\0\0\0\0"
                             "\x01\x02\xAB\xFF",
                             26);
  EXPECT_EQ(wmf, expected);

  // The hook's HtmlText replaces the image tag; PicWidth and PicHeight come from \picw and \pich,
  // and HexData is the raw hex text.
  scrooge.OnPictureData = [](TScrooge&, TPictureData& picture) {
    picture.HtmlText = "[" + std::to_string(picture.PicWidth) + "x" +
                       std::to_string(picture.PicHeight) + ":" + picture.HexData + "]";
  };
  EXPECT_EQ(scrooge.RtfToHtml(Rtf("\\b0{\\pict\\picw7\\pich8 0a}")), Wrapped("</B>[7x8:0a]\r\n", ""));
  // Without the option a picture's data is text like any other.
  scrooge.Options.Exclude(soPictures);
  EXPECT_EQ(scrooge.RtfToHtml(Rtf("\\b0{\\pict\\picw7 0a}")), Wrapped("</B>0a", ""));
}

TEST(Scrooge, WritesFilesAsCrLfLines) {
  TTempFolder folder("qc-scrooge");
  const std::string file = (folder.Path() / "out.html").string();
  TScrooge scrooge;
  EXPECT_TRUE(scrooge.RtfToHtmlFile(Rtf("\\b0 a\\par b"), file));
  EXPECT_EQ(ReadFile(file), Wrapped("</B>a<BR>\r\nb", ""));
  // RichTextToHtmlFile re-lines its input first: LF-only RTF converts like CR LF.
  EXPECT_TRUE(scrooge.RichTextToHtmlFile("{\\rtf1{\\colortbl ;}\\pard\\b0 a\\par\nb\n}\n", file));
  EXPECT_EQ(ReadFile(file), Wrapped("</B>a<BR>\r\nb", ""));
  // With FailIfFileExists set, writing over the existing file throws EFileError, while a new path
  // still succeeds.
  scrooge.FailIfFileExists = true;
  EXPECT_TRUE(ThrowsError<EFileError>([&] { scrooge.RtfToHtmlFile(Rtf("\\b0 x"), file); }, "File exists"))
      << "overwrote an existing file";
  EXPECT_TRUE(scrooge.RtfToHtmlFile(Rtf("\\b0 x"), (folder.Path() / "new.html").string()));
}

TEST(Scrooge, SurvivesTruncatedAndHostileText) {
  const std::string sample =
      Rtf("\\f0\\fs20 a\\'e9{\\pntext\\f2\\'b7}b\\par\r\n\\pard\\qc\\cf1 c<a href=x>d</a>\\\\\\{");
  TScrooge scrooge;
  scrooge.Options.Include(soPictures);
  scrooge.Options.Include(soEmbeddedHTML);
  scrooge.OnPictureData = [](TScrooge&, TPictureData& p) { p.HtmlText = "pic"; };
  // Every prefix is converted, starting at 6 bytes, the length of "{\rtf1".
  for (size_t n = 6; n <= sample.size(); ++n) EXPECT_NO_THROW(scrooge.RtfToHtml(sample.substr(0, n)));
  // Inputs that end inside an escape, hold an invalid hex pair, open a picture that never ends, or
  // use a huge font number.
  const char* endings[] = {"{\\rtf1\\'", "{\\rtf1\\'4", "{\\rtf1 {\\colortbl;}\\pard\\'",
                           "{\\rtf1{\\colortbl;}\\pard x\\'zz y\r\n}\r\n",
                           "{\\rtf1{\\colortbl;}\\pard\\pict{\\pict 0<HTML", "{\\rtf1\\fonttbl\\f99999999999 x"};
  for (const char* text : endings) EXPECT_NO_THROW(scrooge.RtfToHtml(text)) << text;
  // A header that never ends gives an empty body.
  EXPECT_EQ(scrooge.RtfToHtml("{\\rtf1{\\fonttbl{\\f0 Arial;}}\r\nno pard here}\r\n"), Wrapped("", ""));
}
