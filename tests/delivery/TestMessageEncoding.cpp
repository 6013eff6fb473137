// The message builder's encoders on their own: body lines and quoted-printable, header fields
// (encoded words, folding, mailboxes, dates), merge fields and text from HTML. What decoders
// make of the output is in TestMessageRoundTrip.cpp; whole messages in TestMessageBuilder.cpp.
#include "delivery/HeaderEncoding.h"
#include "delivery/HtmlText.h"
#include "delivery/MergeFields.h"
#include "delivery/QuotedPrintable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using TLines = std::vector<std::string>;

TEST(MessageEncoding, TextIsCutAtEveryKindOfLineBreak) {
  struct TCase {
    std::string text;
    TLines lines;
  } cases[] = {
      {"", {""}},
      {"one line", {"one line"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"ends with a break\r\n", {"ends with a break"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two breaks, not one
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const TCase& c : cases) {
    TLines lines;
    AppendTextLines(c.text, lines);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
  EXPECT_EQ(TextLines({"x\r\n", "", "y\nz"}), (TLines{"x", "", "y", "z"}));
}

TEST(MessageEncoding, SevenBitUnlessEightBitOrLongLines) {
  struct TCase {
    std::string line;
    bool quoted;
  } cases[] = {
      {"Plain words, digits 123 and marks !?=_.", false},
      {std::string(78, 'x'), false},
      {std::string(79, 'x'), true},
      {"Caf\xE9", true},
      {"a\tb", false},
      {"ends in a space ", false},
      {"From the desk of", false},
      {std::string("nul\0byte", 8), true},
      {"del\x7F", true},
      {".", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(NeedsQuotedPrintable({"ok", c.line}), c.quoted) << c.line;
  EXPECT_FALSE(NeedsQuotedPrintable({}));
}

TEST(MessageEncoding, QuotedPrintableLines) {
  const std::string a75(75, 'a'), a74(74, 'a'), a73(73, 'a');
  struct TCase {
    std::string line;
    TLines encoded;
  } cases[] = {
      {"", {""}},
      {"Hello", {"Hello"}},
      {"Caf\xE9 =1", {"Caf=E9 =3D1"}},
      {"trailing  ", {"trailing =20"}},
      {"tab\t", {"tab=09"}},
      {"From here", {"=46rom here"}},
      {"Fromage", {"Fromage"}},
      {".lone dot stays for the client", {".lone dot stays for the client"}},
      {std::string(76, 'a'), {std::string(76, 'a')}},
      {std::string(77, 'a'), {a75 + "=", "aa"}},
      {a74 + "\xE9", {a74 + "=", "=E9"}},           // the last escape needs 77 places
      {a73 + "\xE9" + "b", {a73 + "=", "=E9b"}},    // an escape is never cut by a soft break
      {a75 + "From x", {a75 + "=", "=46rom x"}},    // "From " that begins an encoded line
      {a74 + "  x", {a74 + " =", " x"}},            // a space before a soft break is no line end
  };
  for (const TCase& c : cases) {
    TLines out;
    AppendQuotedPrintable(c.line, out);
    EXPECT_EQ(out, c.encoded) << c.line;
  }
  // A long line of every octet: lines of at most 76 printable ASCII characters.
  std::string all;
  for (int round = 0; round < 12; ++round)
    for (int c = 0; c < 256; ++c)
      if (c != '\r' && c != '\n') all += static_cast<char>(c);
  for (const std::string& line : QuotedPrintableLines({all})) {
    EXPECT_LE(line.size(), MaxQuotedPrintableLine);
    for (unsigned char c : line) EXPECT_TRUE((c >= 32 && c <= 126) || c == '\t') << line;
  }
}

TEST(MessageEncoding, UnstructuredFields) {
  struct TCase {
    std::string value;
    TLines lines;
  } cases[] = {
      {"Quarterly results", {"Subject: Quarterly results"}},
      {"", {"Subject:"}},
      {"Caf\xE9 opens", {"Subject: =?iso-8859-1?Q?Caf=E9?= opens"}},
      {"Gr\xFC\xDF" "e aus K\xF6ln", {"Subject: =?iso-8859-1?Q?Gr=FC=DFe?= aus =?iso-8859-1?Q?K=F6ln?="}},
      {"Sch\xF6ne Gr\xFC\xDF" "e", {"Subject: =?iso-8859-1?Q?Sch=F6ne_Gr=FC=DFe?="}},  // one run, space inside
      {" leading", {"Subject: =?iso-8859-1?Q?_leading?="}},
      {"two  spaces", {"Subject: =?iso-8859-1?Q?two__spaces?="}},
      {"tab\there", {"Subject: =?iso-8859-1?Q?tab=09here?="}},
      {"looks =?like?= a word", {"Subject: looks =?iso-8859-1?Q?=3D=3Flike=3F=3D?= a word"}},
      {"100% (net) _up_", {"Subject: 100% (net) _up_"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(UnstructuredField("Subject", c.value, "iso-8859-1"), c.lines) << c.value;

  // Folding: plain words move to the next line, encoded words never exceed 75 characters.
  const TLines folded = UnstructuredField(
      "Subject", "Acme Corporation announces record results for the third quarter and a new plant in Ohio",
      "iso-8859-1");
  EXPECT_EQ(folded, (TLines{"Subject: Acme Corporation announces record results for the third quarter and a",
                            " new plant in Ohio"}));
  const TLines encoded = UnstructuredField("Subject", std::string(200, '\xE9'), "iso-8859-1");
  ASSERT_GT(encoded.size(), 3u);
  for (size_t i = 0; i < encoded.size(); ++i) {
    EXPECT_LE(encoded[i].size(), FoldWidth) << encoded[i];
    const std::string word = encoded[i].substr(i == 0 ? 9 : 1);
    EXPECT_LE(word.size(), MaxEncodedWord);
    EXPECT_EQ(word.rfind("=?iso-8859-1?Q?", 0), 0u) << word;
  }
}

TEST(MessageEncoding, MailboxFields) {
  struct TCase {
    TMailbox mailbox;
    std::string line;
  } cases[] = {
      {{"editor@daily.example", ""}, "To: editor@daily.example"},
      {{"jane@acme.example", "Jane Doe"}, "To: Jane Doe <jane@acme.example>"},
      {{"jane@acme.example", "Doe, Jane"}, "To: \"Doe, Jane\" <jane@acme.example>"},
      {{"jane@acme.example", "Jane Q. Public"}, "To: \"Jane Q. Public\" <jane@acme.example>"},
      {{"jane@acme.example", "Jane \"JD\" D\\oe"}, "To: \"Jane \\\"JD\\\" D\\\\oe\" <jane@acme.example>"},
      {{"jane@acme.example", "J\xE4ne D\xF6" "e"}, "To: =?iso-8859-1?Q?J=E4ne_D=F6e?= <jane@acme.example>"},
      {{"jane@acme.example", "A (b) c"}, "To: \"A (b) c\" <jane@acme.example>"},
      {{"jane@acme.example", "=?x?q?y?="}, "To: =?iso-8859-1?Q?=3D=3Fx=3Fq=3Fy=3F=3D?= <jane@acme.example>"},
      {{"jane@acme.example", "a_b (c)"}, "To: \"a_b (c)\" <jane@acme.example>"},
      {{"jane@acme.example", "a_b \xE9"}, "To: a_b =?iso-8859-1?Q?=E9?= <jane@acme.example>"},
      {{"jane@acme.example", "Bj\xF6rn M\xFCller, Redaktion"},
       "To: =?iso-8859-1?Q?Bj=F6rn_M=FCller=2C?= Redaktion <jane@acme.example>"},
      {{"jane@acme.example", "  Jane\t\x01 Doe  "}, "To: Jane Doe <jane@acme.example>"},
      {{"jane@acme.example", " \t "}, "To: jane@acme.example"},
  };
  for (const TCase& c : cases) {
    const TLines lines = MailboxField("To", c.mailbox, "iso-8859-1");
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_EQ(lines[0], c.line);
  }
  const TLines longName =
      MailboxField("From", {"press@acme.example", "The Acme Corporation Department of Public and Investor Relations"},
                   "iso-8859-1");
  EXPECT_EQ(longName, (TLines{"From: The Acme Corporation Department of Public and Investor Relations",
                              " <press@acme.example>"}));
}

TEST(MessageEncoding, MailboxesAreReadFromWhatUsersType) {
  struct TCase {
    std::string text;
    std::string address;
    std::string name;
  } cases[] = {
      {"press@acme.example", "press@acme.example", ""},
      {"  press@acme.example ", "press@acme.example", ""},
      {"<press@acme.example>", "press@acme.example", ""},
      {"Acme Press <press@acme.example>", "press@acme.example", "Acme Press"},
      {"\"Doe, \\\"JD\\\"\" < jd@acme.example >", "jd@acme.example", "Doe, \"JD\""},
      {"Broken <press@acme.example", "Broken <press@acme.example", ""},
  };
  for (const TCase& c : cases) {
    const TMailbox mailbox = ParseMailbox(c.text);
    EXPECT_EQ(mailbox.address, c.address) << c.text;
    EXPECT_EQ(mailbox.displayName, c.name) << c.text;
  }
  EXPECT_EQ(AddressDomain("a@b@acme.example"), "acme.example");
  EXPECT_EQ(AddressDomain("no-domain"), "");
}

TEST(MessageEncoding, DatesCarryTheirZone) {
  struct TCase {
    std::time_t utc;
    int zone;
    const char* text;
  } cases[] = {
      {0, 0, "Thu, 1 Jan 1970 00:00:00 +0000"},
      {1796980023, 60, "Fri, 11 Dec 2026 10:07:03 +0100"},
      {1709249400, 60, "Fri, 1 Mar 2024 00:30:00 +0100"},  // across a leap day
      {1709249400, -300, "Thu, 29 Feb 2024 18:30:00 -0500"},
      {1709249400, 330, "Fri, 1 Mar 2024 05:00:00 +0530"},
      {1709249400, -90, "Thu, 29 Feb 2024 22:00:00 -0130"},
  };
  for (const TCase& c : cases) EXPECT_EQ(MailDateText(c.utc, c.zone), c.text);
}

TEST(MessageEncoding, MergeFields) {
  const TMergeValues jane{"Jane", "Doe", "Daily Planet"};
  const TMergeValues noFirst{"", "Doe", "Daily Planet"};
  const TMergeValues none{};
  struct TCase {
    std::string text;
    TMergeValues values;
    TMergeTarget target;
    std::string filled;
  } cases[] = {
      {"Dear {FirstName} {LastName},", jane, mtPlainText, "Dear Jane Doe,"},
      {"Dear {FirstName} {LastName},", noFirst, mtPlainText, "Dear Doe,"},
      {"Dear {FirstName} {LastName},", none, mtPlainText, "Dear,"},
      {"{FirstName} {LastName} of {MediaName}", noFirst, mtPlainText, "Doe of Daily Planet"},
      {"News for {MediaName}", none, mtPlainText, "News for"},
      {"{FirstName}", none, mtPlainText, ""},
      {"Hello {firstname} and {LASTNAME}!", jane, mtPlainText, "Hello Jane and Doe!"},
      {"Keep {Company}, {First Name} and {", jane, mtPlainText, "Keep {Company}, {First Name} and {"},
      {"{{FirstName}}", jane, mtPlainText, "{Jane}"},
      {"At {MediaName}", {"", "", "Tom & Jerry <TV> \"Q\"'s"}, mtHTML, "At Tom &amp; Jerry &lt;TV&gt; &quot;Q&quot;&#39;s"},
      {"At {MediaName}", {"", "", "Tom & Jerry <TV>"}, mtPlainText, "At Tom & Jerry <TV>"},
      {"Hi {FirstName}.", {" Jane\r\nMarie \n", "", ""}, mtPlainText, "Hi Jane Marie."},
      {"Hi {FirstName}.", {" \t ", "", ""}, mtPlainText, "Hi."},
  };
  for (const TCase& c : cases) EXPECT_EQ(FillMergeFields(c.text, c.values, c.target), c.filled) << c.text;

  // Text without placeholders comes back byte for byte, whatever it holds.
  const std::string odd("{FirstName\0} \xE9{} {Last", 23);
  EXPECT_FALSE(HasMergeFields(odd));
  EXPECT_EQ(FillMergeFields(odd, jane), odd);
  EXPECT_EQ(FillMergeFields(TLines{"Dear {FirstName},", "", "{MediaName} readers"}, jane),
            (TLines{"Dear Jane,", "", "Daily Planet readers"}));
}

TEST(MessageEncoding, TextFromHtml) {
  struct TCase {
    TLines html;
    TLines text;
  } cases[] = {
      {{"<p>Hello <b>world</b></p><p>Second</p>"}, {"Hello world", "", "Second"}},
      {{"Line one<br>Line two<BR/><br>After"}, {"Line one", "Line two", "", "After"}},
      {{"<br><br><p>", "Starts late</p><br><br>"}, {"Starts late"}},
      {{"<html><head><title>T</title><style>p {}</style></head>",
        "<body>Caf&eacute; &amp; &#233;&#x41;&nbsp;!</body></html>"},
       {"Caf\xE9 & \xE9" "A !"}},
      {{"a &unknown; b &#9731; c &"}, {"a &unknown; b &#9731; c &"}},
      {{"x < y and 3 > 2"}, {"x < y and 3 > 2"}},
      {{"Hello", "   world  "}, {"Hello world"}},
      {{"a<!-- <p>hidden</p> -->b<script>var x = '<p>';</script>c"}, {"abc"}},
      {{"<a href=\"x>y\">link</a> text"}, {"link text"}},
      {{"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>after"}, {"12", "3", "", "after"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(HtmlToTextLines(c.html), c.text) << c.html[0];
}
