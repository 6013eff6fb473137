// Whole messages from TMessageBuilder, judged by real readers: Python's email package with
// email.policy.strict (defects, decoded header values and part texts), python3-dkim and
// libopendkim against a key made here with openssl, and SpamAssassin with local tests only.
#include "MessageOracle.h"
#include "OpenDkimPeer.h"
#include "delivery/DkimSigner.h"
#include "delivery/MergeFields.h"
#include "delivery/MessageBuilder.h"
#include "delivery/QuotedPrintable.h"
#include "support/ExpectError.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

using TLines = std::vector<std::string>;

namespace {

// Stamps of a fixed time (Fri, 11 Dec 2026 10:07:03 +0100) with ids "test.1", "test.2", ...
TStampSource FixedStamps() {
  auto next = std::make_shared<std::atomic<int>>(0);
  return [next] {
    TMessageStamp stamp;
    stamp.Time = 1796980023;
    stamp.ZoneMinutes = 60;
    stamp.UniqueId = "test." + std::to_string(++*next);
    return stamp;
  };
}

TMessageParts PlainRelease() {
  TMessageParts parts;
  parts.From = {"press@acme.example", "Acme Press Office"};
  parts.To = {"editor@daily.example", ""};
  parts.Subject = "Acme opens a new plant";
  parts.Body = {"FOR IMMEDIATE RELEASE", " ", "Acme opened its new plant in Springfield today.", " ",
                "To be removed from this list, reply with \"remove\"."};
  parts.ReturnAddress = "press@acme.example";
  return parts;
}

TMessageParts HtmlRelease() {
  TMessageParts parts = PlainRelease();
  parts.Format = bfHTML;
  parts.Body = {"<p><b>FOR IMMEDIATE RELEASE</b></p>",
                "<p><font face=\"Arial\" size=\"2\">Acme opened its new plant in Springfield today.</font></p>",
                "<p>To be removed from this list, reply with &quot;remove&quot;.</p>"};
  parts.PlainText = {"FOR IMMEDIATE RELEASE", "", "Acme opened its new plant in Springfield today.", "",
                     "To be removed from this list, reply with \"remove\"."};
  return parts;
}

// A text part as Python's get_content() gives it: every line ends in CR LF.
std::string Joined(const TLines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A DKIM key made once for the whole test program.
struct TTestKey {
  TTempFolder folder{"qc-dkim"};
  std::string file = folder.File("dkim.pem");
  bool made = RunCommand("openssl genrsa -out " + ShellQuoted(file) + " 2048 2>/dev/null").exitCode == 0;
};
const TTestKey& TestKey() {
  static const TTestKey key;
  return key;
}

// The names in the h= tag of a DKIM-Signature field, lower-cased.
std::multiset<std::string> SignedHeaderNames(const std::string& field) {
  std::string compact;
  for (char c : field)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += static_cast<char>(std::tolower(c));
  std::multiset<std::string> names;
  const size_t tag = compact.find(";h=");
  if (tag == std::string::npos) return names;
  const size_t end = compact.find(';', tag + 3);
  std::string list = compact.substr(tag + 3, end == std::string::npos ? std::string::npos : end - tag - 3);
  for (size_t start = 0; start <= list.size();) {
    const size_t colon = std::min(list.find(':', start), list.size());
    names.insert(list.substr(start, colon - start));
    start = colon + 1;
  }
  return names;
}

}  // namespace

TEST(MessageBuilder, PlainReleaseHeaderBlock) {
  const TMessageBuilder builder(FixedStamps());
  const TBuiltMessage message = builder.Build(PlainRelease());
  EXPECT_EQ(message.Header, (TLines{
                                "From: Acme Press Office <press@acme.example>",
                                "To: editor@daily.example",
                                "Subject: Acme opens a new plant",
                                "Date: Fri, 11 Dec 2026 10:07:03 +0100",
                                "Message-ID: <test.1@acme.example>",
                                "MIME-Version: 1.0",
                                "Content-Type: text/plain; charset=\"iso-8859-1\"",
                                "Content-Transfer-Encoding: 7bit",
                                "List-Unsubscribe: <mailto:press@acme.example?subject=unsubscribe>",
                            }));
  EXPECT_EQ(message.Body, PlainRelease().Body);
  EXPECT_EQ(message.MessageId, "<test.1@acme.example>");
  EXPECT_EQ(builder.Build(PlainRelease()).MessageId, "<test.2@acme.example>");
  const std::string text = message.Text();
  EXPECT_EQ(text.substr(0, 46), "From: Acme Press Office <press@acme.example>\r\n");
  EXPECT_NE(text.find("unsubscribe>\r\n\r\nFOR IMMEDIATE RELEASE\r\n \r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(MessageBuilder, ValuesThatWouldBreakTheHeaderAreRefused) {
  struct TCase {
    void (*spoil)(TMessageParts&);
    const char* message;
  } cases[] = {
      {[](TMessageParts& p) { p.From.address += "\r\nBcc: x@y.example"; }, "FromAddress contains a line break"},
      {[](TMessageParts& p) { p.From.displayName = "Acme\n"; }, "FromName contains a line break"},
      {[](TMessageParts& p) { p.To.address = "a@b.example\r"; }, "ToAddress contains a line break"},
      {[](TMessageParts& p) { p.To.displayName = "Ed\rX"; }, "ToName contains a line break"},
      {[](TMessageParts& p) { p.Subject = "News\r\nBcc: victim@example.org"; }, "Subject contains a line break"},
      {[](TMessageParts& p) { p.ReturnAddress = "r@acme.example\n"; }, "ReturnAddress contains a line break"},
      {[](TMessageParts& p) { p.From.address.clear(); }, "FromAddress is empty"},
      {[](TMessageParts& p) { p.To.address.clear(); }, "ToAddress is empty"},
      {[](TMessageParts& p) { p.To.address = std::string(250, 'a') + "@b.example"; },
       "ToAddress is longer than 254 characters"},
  };
  const TMessageBuilder builder(FixedStamps());
  for (const TCase& c : cases) {
    TMessageParts parts = PlainRelease();
    c.spoil(parts);
    EXPECT_TRUE(ThrowsError<EMessageError>([&] { builder.Build(parts); }, c.message));
  }
  TMessageBuilder other(FixedStamps());
  EXPECT_TRUE(ThrowsError<EMessageError>([&] { other.SetCharSet("utf-8\r\n"); }, "CharSet contains a line break"));
  EXPECT_TRUE(ThrowsError<EMessageError>([&] { other.SetCharSet("iso 8859-1"); }, "CharSet is not a charset name"));
  EXPECT_EQ(other.CharSet(), "iso-8859-1");
}

TEST(MessageBuilder, MessageIdsAreUniqueAcrossThreadsAndDatesCarryTheLocalZone) {
  const TMessageBuilder builder;  // the system's clock and ids
  std::vector<std::vector<std::string>> ids(4);
  std::vector<std::thread> threads;
  for (auto& list : ids)
    threads.emplace_back([&builder, &list] {
      for (int i = 0; i < 500; ++i) list.push_back(builder.Build(PlainRelease()).MessageId);
    });
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> distinct;
  for (const auto& list : ids) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), 2000u);
  EXPECT_TRUE(TMessageBuilder().Build(PlainRelease()).MessageId != *distinct.begin());

  const TBuiltMessage message = builder.Build(PlainRelease());
  const std::time_t now = std::time(nullptr);
  const std::string date = message.Header[3];
  const int zone = LocalZoneMinutes(now);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, " %c%02d%02d", zone < 0 ? '-' : '+', std::abs(zone) / 60, std::abs(zone) % 60);
  EXPECT_EQ(date.substr(0, 6), "Date: ");
  EXPECT_EQ(date.substr(date.size() - 6), suffix) << date;
}

// The table of messages Python must read without a single defect and decode exactly.
TEST(MessageBuilder, EveryMessageParsesStrictlyAndDecodesBackExactly) {
  const std::string longLine = [] {
    std::string s;
    for (int i = 0; s.size() < 2500; ++i) s += "word" + std::to_string(i) + (i % 7 ? " " : "\xE9 ");
    return s;
  }();
  struct TCase {
    const char* name;
    TMessageParts parts;
    TLines text;              // the decoded text part (plain or alternative)
    std::string encoding;     // its transfer encoding
    TLines html;              // HTML: lines the decoded HTML part must contain, in order
  };
  std::vector<TCase> cases;
  cases.push_back({"plain ASCII", PlainRelease(), PlainRelease().Body, "7bit", {}});
  {
    TMessageParts p = PlainRelease();
    p.Subject = "Gr\xFC\xDF" "e aus K\xF6ln: Caf\xE9 er\xF6" "ffnet";
    p.From.displayName = "B\xFCro f\xFCr Presse";
    p.To = {"redaction@journal.example", "R\xE9" "daction, Le Journal"};
    p.Body = {"Das Caf\xE9 er\xF6" "ffnet am Montag.", "Preis: 5 \xA3 / 6 \xA4"};
    cases.push_back({"Latin-1 text everywhere", p, p.Body, "quoted-printable", {}});
  }
  {
    TMessageParts p = PlainRelease();
    p.Body = {longLine,
              std::string(1200, 'x'),
              ".",
              ".starts with a dot",
              "From the desk of the president",
              "trailing blanks  \t ",
              "a=b =?x?= ==",
              "\ttab first",
              "one\rtwo\nthree\r\nfour",
              ""};
    cases.push_back({"long lines, dots, From, blanks, line breaks inside entries", p, TextLines(p.Body),
                     "quoted-printable", {}});
  }
  {
    TMessageParts p = PlainRelease();
    p.Body = {".", "..", ".starts with a dot", "From the desk of the president", "trailing blanks  ", "a=b =?x?= =="};
    cases.push_back({"dots, From and blanks in 7bit", p, p.Body, "7bit", {}});
  }
  {
    TMessageParts p = PlainRelease();
    std::string subject;
    for (int i = 0; i < 30; ++i) subject += "Ank\xFCndigung " + std::to_string(i) + " ";
    subject += "ende";
    p.Subject = subject;
    p.From.displayName = "Soci\xE9t\xE9 G\xE9n\xE9rale Europ\xE9" "enne d'\xC9lectricit\xE9 et du Gaz, Bureau de Presse";
    cases.push_back({"long encoded subject and name", p, p.Body, "7bit", {}});
  }
  {
    TMessageParts p = PlainRelease();
    p.Subject = "  two  spaces, =?not?= a word, tab\there ";
    p.From.displayName = "Doe, Jane \"JD\" (Acme)";
    p.To.displayName = "  Ed.\tItor  ";
    cases.push_back({"odd blanks and specials", p, p.Body, "7bit", {}});
  }
  {
    TMessageParts p = PlainRelease();
    p.Subject.clear();
    p.Body.clear();
    p.ReturnAddress.clear();
    cases.push_back({"empty subject and body", p, {}, "7bit", {}});
  }
  {
    TMessageParts p = HtmlRelease();
    cases.push_back({"HTML with its plain text", p, p.PlainText, "7bit",
                     {"<html>", "<title>Acme opens a new plant</title>", "<body>", p.Body[0], p.Body[1], p.Body[2],
                      "</body>", "</html>"}});
  }
  {
    TMessageParts p = HtmlRelease();
    p.PlainText.clear();
    p.Subject = "Caf\xE9 & <Co>";
    p.Body = {"<p>Caf&eacute; opens</p><p>Second&nbsp;paragraph", "continues<br>here</p>"};
    cases.push_back({"HTML with text made from it", p, {"Caf\xE9 opens", "", "Second paragraph continues", "here"},
                     "quoted-printable", {"<title>Caf\xE9 &amp; &lt;Co&gt;</title>", p.Body[0], p.Body[1]}});
  }
  {
    // Each message comes from a builder of its own, so every boundary is "=_qc_test.1".
    TMessageParts p = HtmlRelease();
    p.PlainText = {"--=_qc_test.1 is no boundary here", "nor --=_qc_test.1--"};
    p.Body = {"<p>" + std::string(3000, 'h') + "</p>"};
    cases.push_back({"HTML whose text looks like the boundary", p, p.PlainText, "quoted-printable", {p.Body[0]}});
  }
  {
    TMessageParts p = HtmlRelease();
    p.Body = {"<!DOCTYPE html>", "<html><body><p>Whole</p></body></html>"};
    cases.push_back({"HTML that is already a document", p, p.PlainText, "7bit", p.Body});
  }

  TTempFolder folder("qc-messages");
  std::vector<std::string> files;
  std::vector<TBuiltMessage> built;
  for (size_t i = 0; i < cases.size(); ++i) {
    built.push_back(TMessageBuilder(FixedStamps()).Build(cases[i].parts));
    files.push_back(folder.File("m" + std::to_string(i) + ".eml"));
    ASSERT_TRUE(WriteFile(files.back(), built.back().Text()));
  }
  const std::vector<TOracleReport> reports = JudgeMessages(files);
  ASSERT_EQ(reports.size(), cases.size()) << (reports.empty() ? "" : reports[0].at("error"));
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    TOracleReport r = reports[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(r.count("error"), 0u) << r["error"] << "\n" << built[i].Text().substr(0, 3000);
    EXPECT_EQ(r["defects"], "");
    EXPECT_LE(std::stoi(r["longest"]), 998);
    for (const std::string& line : built[i].Header) EXPECT_LE(line.size(), 998u);
    EXPECT_EQ(r["header.subject"], c.parts.Subject);
    // A name too long for one encoded word is checked with email.header: email.headerregistry
    // keeps the blank between adjacent encoded words that RFC 2047 drops.
    EXPECT_EQ(r["from.name.rfc2047"], c.parts.From.displayName);
    if (!HasAdjacentEncodedWords(built[i].Text().substr(0, built[i].Text().find("\r\nTo:")))) {
      EXPECT_EQ(r["from.name"], c.parts.From.displayName);
    }
    EXPECT_EQ(r["from.address"], c.parts.From.address);
    EXPECT_EQ(r["to.name"], c.parts.To.displayName == "  Ed.\tItor  " ? "Ed. Itor" : c.parts.To.displayName);
    EXPECT_EQ(r["to.address"], c.parts.To.address);
    EXPECT_EQ(r["header.mime-version"], "1.0");
    EXPECT_EQ(r["header.message-id"], built[i].MessageId);
    EXPECT_EQ(r["header.date"], "Fri, 11 Dec 2026 10:07:03 +0100");
    if (c.parts.ReturnAddress.empty())
      EXPECT_EQ(r.count("header.list-unsubscribe"), 0u);
    else
      EXPECT_EQ(r["header.list-unsubscribe"], "<mailto:" + c.parts.ReturnAddress + "?subject=unsubscribe>");
    EXPECT_EQ(r["part.0.type"], "text/plain");
    EXPECT_EQ(r["part.0.charset"], "iso-8859-1");
    EXPECT_EQ(r["part.0.cte"], c.encoding);
    EXPECT_EQ(r["part.0.text"], Joined(c.text));
    if (c.parts.Format == bfHTML) {
      EXPECT_EQ(r["header.content-type"].rfind("multipart/alternative;", 0), 0u) << r["header.content-type"];
      EXPECT_EQ(r["part.1.type"], "text/html");
      EXPECT_EQ(r["part.1.charset"], "iso-8859-1");
      EXPECT_EQ(r.count("part.2.type"), 0u);
      const std::string html = r["part.1.text"];
      size_t at = 0;
      for (const std::string& line : c.html) {
        const size_t found = html.find(line + "\r\n", at);
        EXPECT_NE(found, std::string::npos) << line << "\nin\n" << html.substr(0, 400);
        if (found != std::string::npos) at = found + line.size();
      }
    } else {
      EXPECT_EQ(r.count("part.1.type"), 0u);
    }
  }
}

TEST(MessageBuilder, MergedReleaseKeepsItsEscapesInHtml) {
  TMessageParts parts = HtmlRelease();
  const TMergeValues values{"Zo\xEB", "O'Neil & Sons", "<Daily>"};
  parts.Subject = FillMergeFields("News for {FirstName} {LastName}", values);
  parts.Body = FillMergeFields(TLines{"<p>Dear {FirstName} {LastName} of {MediaName},</p>"}, values, mtHTML);
  parts.PlainText = FillMergeFields(TLines{"Dear {FirstName} {LastName} of {MediaName},"}, values);
  TTempFolder folder("qc-merge");
  const std::string file = folder.File("m.eml");
  ASSERT_TRUE(WriteFile(file, TMessageBuilder(FixedStamps()).Build(parts).Text()));
  TOracleReport r = JudgeMessages({file}).at(0);
  EXPECT_EQ(r["defects"], "");
  EXPECT_EQ(r["header.subject"], "News for Zo\xEB O'Neil & Sons");
  EXPECT_EQ(r["part.0.text"], "Dear Zo\xEB O'Neil & Sons of <Daily>,\r\n");
  EXPECT_NE(r["part.1.text"].find("<p>Dear Zo\xEB O&#39;Neil &amp; Sons of &lt;Daily&gt;,</p>"), std::string::npos);
}

TEST(MessageBuilder, DkimSignaturesVerifyAndBreakWhenTheMessageChanges) {
  ASSERT_TRUE(TestKey().made) << "openssl genrsa failed";
  const auto signer = TDkimSigner::FromSettings({" acme.example ", "press2026", TestKey().file});
  ASSERT_TRUE(signer);
  EXPECT_EQ(signer->KeyBits(), 2048);
  TMessageBuilder builder(FixedStamps());
  builder.SetSigner(signer);

  TMessageParts latin = PlainRelease();
  latin.Subject = "Caf\xE9 opens";
  latin.Body = {"Das Caf\xE9 er\xF6" "ffnet.", std::string(2000, 'z'), ".dot", "From here", ""};
  const TMessageParts sources[] = {PlainRelease(), HtmlRelease(), latin};
  TTempFolder folder("qc-dkim-messages");
  std::vector<std::string> files;
  for (const TMessageParts& parts : sources) {
    const TBuiltMessage message = builder.Build(parts);
    EXPECT_EQ(VerifyWithOpenDkim(message, signer->PublicKey()), "pass");
    ASSERT_EQ(message.Header[0].rfind("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=acme.example;", 0), 0u)
        << message.Header[0];
    for (const std::string& line : message.Header) EXPECT_LE(line.size(), 998u);
    const std::multiset<std::string> signedNames = SignedHeaderNames(message.Fields()[0]);
    for (const char* name : {"from", "to", "subject", "date", "message-id", "mime-version", "content-type",
                             "list-unsubscribe"})
      EXPECT_EQ(signedNames.count(name), 1u + (name == std::string("from") || name == std::string("subject")))
          << name << " in " << message.Fields()[0];
    files.push_back(folder.File("signed" + std::to_string(files.size()) + ".eml"));
    ASSERT_TRUE(WriteFile(files.back(), message.Text()));
  }
  // The same message changed after signing: a body line, the subject, a second From above the
  // first (which a verifier would not see without the From listed twice in h=).
  const TBuiltMessage original = builder.Build(PlainRelease());
  TBuiltMessage body = original, subject = original, from = original;
  body.Body[2] = "Acme opened its new plant in Shelbyville today.";
  for (std::string& line : subject.Header)
    if (line.rfind("Subject:", 0) == 0) line = "Subject: Acme closes a plant";
  from.Header.insert(from.Header.begin(), "From: someone@else.example");
  for (const TBuiltMessage* changed : {&body, &subject, &from}) {
    EXPECT_EQ(VerifyWithOpenDkim(*changed, signer->PublicKey()).substr(0, 5), "fail:");
    files.push_back(folder.File("changed" + std::to_string(files.size()) + ".eml"));
    ASSERT_TRUE(WriteFile(files.back(), changed->Text()));
  }
  const std::vector<TOracleReport> reports =
      JudgeMessages(files, {{"press2026._domainkey.acme.example", signer->PublicKey()}});
  ASSERT_EQ(reports.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    TOracleReport r = reports[i];
    EXPECT_EQ(r["dkim"], i < 3 ? "pass" : "fail") << files[i];
    if (i < 3) {
      EXPECT_EQ(r["defects"], "") << files[i];
    }
  }
}

// Relaxed body canonicalization is where signers differ: blank runs, blanks at line ends, empty
// lines at the end, an empty body. Our body hash must be libopendkim's, and both verifiers
// must accept the signature.
TEST(MessageBuilder, DkimBodyHashAgreesWithLibopendkim) {
  ASSERT_TRUE(TestKey().made);
  const auto signer = TDkimSigner::FromSettings({"acme.example", "press2026", TestKey().file});
  std::ifstream keyFile(TestKey().file);
  const std::string keyPem((std::istreambuf_iterator<char>(keyFile)), std::istreambuf_iterator<char>());
  const TLines bodies[] = {
      {},
      {""},
      {"", "", ""},
      {"text", "", " ", "\t"},
      {"a  \t b \t", "\t", "  ", "x"},
      {" lead", "trail ", "", "mid  dle", "\ttab\t\tinside"},
      {"", "after empty lines"},
      {"Caf\xE9 with =", std::string(100, 'q') + "  "},  // quoted-printable
  };
  TTempFolder folder("qc-dkim-bodies");
  std::vector<std::string> files;
  for (const TLines& body : bodies) {
    TMessageParts parts = PlainRelease();
    parts.Body = body;
    parts.Subject = "A subject long enough to be folded over more than one line of the header block, twice over";
    const TBuiltMessage plain = TMessageBuilder(FixedStamps()).Build(parts);
    TMessageBuilder signing(FixedStamps());
    signing.SetSigner(signer);
    const TBuiltMessage message = signing.Build(parts);
    const std::string theirs = SignWithOpenDkim(plain, keyPem, "acme.example", "press2026");
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(DkimTag(message.Fields()[0], "bh"), DkimTag(theirs, "bh")) << ::testing::PrintToString(body);
    EXPECT_EQ(VerifyWithOpenDkim(message, signer->PublicKey()), "pass") << ::testing::PrintToString(body);
    files.push_back(folder.File("b" + std::to_string(files.size()) + ".eml"));
    ASSERT_TRUE(WriteFile(files.back(), message.Text()));
  }
  const auto reports = JudgeMessages(files, {{"press2026._domainkey.acme.example", signer->PublicKey()}});
  ASSERT_EQ(reports.size(), files.size());
  for (const TOracleReport& r : reports) EXPECT_EQ(r.at("dkim"), "pass") << r.at("file");
}

TEST(MessageBuilder, DkimSetupRefusesUnusableSettingsBeforeSending) {
  ASSERT_TRUE(TestKey().made);
  TTempFolder folder("qc-dkim-keys");
  const std::string missing = folder.File("missing.pem");
  const std::string garbage = folder.File("garbage.pem");
  const std::string encrypted = folder.File("encrypted.pem");
  const std::string ec = folder.File("ec.pem");
  const std::string small = folder.File("small.pem");
  const std::string traditional = folder.File("pkcs1.pem");
  WriteFile(garbage, "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n");
  RunCommand("openssl genrsa -aes128 -passout pass:secret -out " + ShellQuoted(encrypted) + " 2048 2>/dev/null");
  RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuoted(ec) + " 2>/dev/null");
  RunCommand("openssl genrsa -out " + ShellQuoted(small) + " 768 2>/dev/null");
  RunCommand("openssl genrsa -traditional -out " + ShellQuoted(traditional) + " 1024 2>/dev/null");
  const std::string key = TestKey().file;
  struct TCase {
    TDkimSettings settings;
    std::string message;
  } cases[] = {
      {{"acme.example", "", key}, "DKIM signing needs a domain, a selector and a private key file."},
      {{"", "s1", key}, "DKIM signing needs a domain, a selector and a private key file."},
      {{"acme.example", "s1", " "}, "DKIM signing needs a domain, a selector and a private key file."},
      {{"acme example", "s1", key}, "The DKIM domain \"acme example\" is not a domain name."},
      {{"localhost", "s1", key}, "The DKIM domain \"localhost\" is not a domain name."},
      {{"acme.example", "s1;x", key}, "The DKIM selector \"s1;x\" is not a valid selector."},
      {{"acme.example", "s1", missing}, "The DKIM private key file \"" + missing + "\" cannot be read."},
      {{"acme.example", "s1", folder.Path().string()},
       "The DKIM private key file \"" + folder.Path().string() + "\" cannot be read."},
      {{"acme.example", "s1", garbage}, "The DKIM private key file \"" + garbage + "\" holds no RSA private key."},
      {{"acme.example", "s1", encrypted},
       "The DKIM private key file \"" + encrypted + "\" is protected by a passphrase."},
      {{"acme.example", "s1", ec}, "The DKIM private key file \"" + ec + "\" holds no RSA private key."},
      {{"acme.example", "s1", small}, "The DKIM private key in \"" + small + "\" is shorter than 1024 bits."},
  };
  for (const TCase& c : cases)
    EXPECT_TRUE(ThrowsError<EDkimError>([&] { TDkimSigner::FromSettings(c.settings); }, c.message)) << c.message;
  EXPECT_EQ(TDkimSigner::FromSettings({}), nullptr);
  EXPECT_EQ(TDkimSigner::FromSettings({" ", "", "  "}), nullptr);
  // A PKCS#1 key ("BEGIN RSA PRIVATE KEY") of 1024 bits is accepted and signs.
  const auto signer = TDkimSigner::FromSettings({"acme.example", "old_key", traditional});
  ASSERT_TRUE(signer);
  TMessageBuilder builder(FixedStamps());
  builder.SetSigner(signer);
  const std::string file = folder.File("pkcs1.eml");
  WriteFile(file, builder.Build(PlainRelease()).Text());
  EXPECT_EQ(JudgeMessages({file}, {{"old_key._domainkey.acme.example", signer->PublicKey()}}).at(0).at("dkim"), "pass");
}

TEST(MessageBuilder, SpamAssassinFindsNothingToHoldAgainstAPlainOrHtmlRelease) {
  ASSERT_EQ(RunCommand("command -v spamassassin").exitCode, 0) << "spamassassin is not installed (scripts/deps)";
  ASSERT_TRUE(TestKey().made);
  TMessageBuilder builder(FixedStamps());
  builder.SetSigner(TDkimSigner::FromSettings({"acme.example", "press2026", TestKey().file}));
  TMessageParts latin = HtmlRelease();
  latin.Subject = "Gr\xFC\xDF" "e: Acme er\xF6" "ffnet ein Werk";
  latin.From.displayName = "Acme B\xFCro";
  latin.PlainText[2] = "Acme hat heute sein neues Werk in K\xF6ln er\xF6" "ffnet.";
  latin.Body[1] = "<p><font face=\"Arial\" size=\"2\">Acme hat heute sein neues Werk in K&ouml;ln er&ouml;ffnet.</font></p>";
  struct TCase {
    const char* name;
    TMessageParts parts;
  } cases[] = {{"plain", PlainRelease()}, {"HTML", HtmlRelease()}, {"HTML, Latin-1", latin}};
  TTempFolder folder("qc-spam");
  for (const TCase& c : cases) {
    const std::string file = folder.File(std::string(c.name) + ".eml");
    ASSERT_TRUE(WriteFile(file, builder.Build(c.parts).Text()));
    const TSpamVerdict verdict = SpamAssassinScore(file, folder.Path().string());
    ASSERT_TRUE(verdict.ran) << c.name << "\n" << verdict.report;
    EXPECT_LE(verdict.score, 0.0) << c.name << ": " << verdict.tests << "\n" << verdict.report;
    std::printf("SpamAssassin, %s release: %.1f points (%s)\n", c.name, verdict.score, verdict.tests.c_str());
  }
}
