// DNS datagrams: the MX request bytes and the response decoder, including hostile responses.
#include "delivery/DnsMessage.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Builds datagrams byte by byte.
struct TDatagram {
  std::string bytes;
  TDatagram& U16(unsigned v) {
    bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v & 0xFF);
    return *this;
  }
  TDatagram& U32(unsigned v) { return U16(v >> 16).U16(v & 0xFFFF); }
  TDatagram& Raw(const std::string& raw) {
    bytes += raw;
    return *this;
  }
  TDatagram& Header(unsigned flags, unsigned qd, unsigned an, unsigned id = 0x1234) {
    return U16(id).U16(flags).U16(qd).U16(an).U16(0).U16(0);
  }
  // "example.com" at offset 12, question type MX class IN.
  TDatagram& Question() { return Raw(std::string("\7example\3com\0", 13)).U16(15).U16(1); }
  // An MX answer whose owner and exchange both use pointers.
  TDatagram& Mx(unsigned preference, const std::string& firstLabel) {
    U16(0xC00C).U16(15).U16(1).U32(3600).U16(static_cast<unsigned>(2 + 1 + firstLabel.size() + 2));
    U16(preference).Raw(std::string(1, static_cast<char>(firstLabel.size())) + firstLabel);
    return U16(0xC00C);
  }
  TDnsDecodeResult Decode(TDnsResponse& out) const {
    return DecodeDnsResponse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  }
};

}  // namespace

TEST(DnsMessage, MxRequestBytes) {
  const std::string expected("\0\1\1\0\0\1\0\0\0\0\0\0\7example\3com\0\0\x0f\0\1", 29);
  EXPECT_EQ(BuildMxQuery(1, "example.com"), expected);
  EXPECT_EQ(BuildMxQuery(1, "example.com."), expected);
  EXPECT_EQ(BuildMxQuery(0xABCD, "").substr(0, 2), "\xAB\xCD");
  EXPECT_EQ(BuildMxQuery(7, "").substr(12), std::string("\0\0\x0f\0\1", 5));
  EXPECT_NO_THROW(BuildMxQuery(1, std::string(63, 'a') + ".example"));
}

// Long exchanges push later answers past byte 255, and servers compress each name against the
// earlier answers: such pointers carry the high six bits of their offset in the first byte.
TEST(DnsMessage, PointersPastByte255IntoEarlierAnswersDecode) {
  const std::string a(63, 'a'), b(63, 'b'), c(50, 'c');
  auto label = [](const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; };
  TDatagram d;
  d.Header(0x8180, 1, 5).Question();
  // An MX answer owned by the question's name; its exchange is `labels` then a pointer. Returns
  // the offset of the exchange's first label.
  auto mx = [&](unsigned preference, const std::string& labels, size_t pointer) {
    d.U16(0xC00C).U16(15).U16(1).U32(300).U16(static_cast<unsigned>(2 + labels.size() + 2)).U16(preference);
    const size_t at = d.bytes.size();
    d.Raw(labels).U16(static_cast<unsigned>(0xC000 | pointer));
    return at;
  };
  const size_t first = mx(10, label(a) + label(b), 12);
  const size_t second = mx(20, label(c) + label(a), first + 64);
  const size_t third = mx(30, label("mx3"), second);
  const size_t fourth = mx(40, label("mx4"), third);
  mx(50, label("mx5"), fourth);
  ASSERT_GT(third, 255u);
  TDnsResponse r;
  ASSERT_EQ(d.Decode(r), TDnsDecodeResult::Decoded);
  ASSERT_EQ(r.mxCount, 5);
  const std::string base = c + "." + a + "." + b + ".example.com";
  const std::vector<std::string> expected = {a + "." + b + ".example.com", base, "mx3." + base,
                                             "mx4.mx3." + base, "mx5.mx4.mx3." + base};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.mx[i].preference, 10 * (i + 1)) << i;
    EXPECT_EQ(r.mx[i].exchange, expected[size_t(i)]) << i;
    EXPECT_EQ(r.answers[i].name, "example.com") << i;
  }
}

TEST(DnsMessage, DomainsThatCannotBeWrittenAreRefused) {
  for (const std::string& domain : {std::string("a..example"), std::string(".example"),
                                    std::string(64, 'a') + ".example", std::string(300, 'a'),
                                    std::string("a.") + std::string(260, 'b').replace(60, 1, ".")})
    EXPECT_THROW(BuildMxQuery(1, domain), EDnsQueryException) << domain;
}

TEST(DnsMessage, MxAnswersKeepTheirOrderAndPointersIntoTheQuestionDecode) {
  TDatagram d;
  d.Header(0x8180 | 0x0400, 1, 2).Question().Mx(20, "mx1").Mx(10, "mx2");
  TDnsResponse r;
  ASSERT_EQ(d.Decode(r), TDnsDecodeResult::Decoded);
  EXPECT_EQ(r.id, 0x1234);
  EXPECT_TRUE(r.authoritative);
  EXPECT_TRUE(r.recursionAvailable);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.questionName, "example.com");
  EXPECT_EQ(r.questionType, 15);
  ASSERT_EQ(r.mxCount, 2);
  EXPECT_EQ(r.answers[0].name, "example.com");
  EXPECT_EQ(r.answers[0].tag, 0);
  EXPECT_EQ(r.answers[1].tag, 1);
  EXPECT_EQ(r.mx[0].preference, 20);
  EXPECT_EQ(r.mx[0].exchange, "mx1.example.com");
  EXPECT_EQ(r.mx[1].preference, 10);
  EXPECT_EQ(r.mx[1].exchange, "mx2.example.com");
}

TEST(DnsMessage, CnameFirstHasNoMxTag) {
  TDatagram d;
  d.Header(0x8183 | 0x3000, 1, 2).Question();
  d.U16(0xC00C).U16(5).U16(1).U32(60).U16(7).Raw(std::string("\4real", 5)).U16(0xC014);
  d.Mx(5, "mx");
  TDnsResponse r;
  ASSERT_EQ(d.Decode(r), TDnsDecodeResult::Decoded);
  EXPECT_EQ(r.responseCode, 3);
  EXPECT_EQ(r.opCode, 6);
  EXPECT_EQ(r.answers[0].type, 5);
  EXPECT_EQ(r.answers[0].tag, -1);
  EXPECT_EQ(r.answers[1].tag, 0);
  EXPECT_EQ(r.mx[0].exchange, "mx.example.com");
  EXPECT_EQ(r.answers[0].data, "real.com");  // the CNAME's target, through its pointer
}

TEST(DnsMessage, AddressQueriesAndTheirAnswers) {
  EXPECT_EQ(BuildDnsQuery(1, "example.com", DnsTypeA), std::string("\0\1\1\0\0\1\0\0\0\0\0\0\7example\3com\0\0\1\0\1", 29));
  EXPECT_EQ(BuildDnsQuery(2, "example.com", DnsTypeAaaa).substr(25), std::string("\0\x1c\0\1", 4));
  EXPECT_THROW(BuildDnsQuery(1, "a..example", DnsTypeA), EDnsQueryException);

  TDatagram d;
  d.Header(0x8180, 1, 4).Question();
  d.U16(0xC00C).U16(1).U16(1).U32(300).U16(4).Raw(std::string("\x7f\0\0\x02", 4));
  d.U16(0xC00C).U16(28).U16(1).U32(300).U16(16).Raw(std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\1");
  d.U16(0xC00C).U16(1).U16(1).U32(300).U16(3).Raw("\1\2\3");  // an A record of the wrong size
  d.U16(0xC00C).U16(1).U16(1).U32(300).U16(4).Raw("\x0a\0");     // cut short
  TDnsResponse r;
  ASSERT_EQ(d.Decode(r), TDnsDecodeResult::Decoded);
  EXPECT_EQ(r.answers[0].data, "127.0.0.2");
  EXPECT_EQ(r.answers[1].data, "2001:db8::1");
  EXPECT_EQ(r.answers[2].type, 1);
  EXPECT_EQ(r.answers[2].data, "");
  EXPECT_EQ(r.answers[3].type, 0);  // not decoded: its data runs past the end
}

TEST(DnsMessage, AddressesOfTheAdditionalSectionAreKept) {
  TDatagram d;  // one MX answer, one authority record, then an A, a TXT and an AAAA record
  d.bytes.clear();
  d.U16(0x1234).U16(0x8180).U16(1).U16(1).U16(1).U16(3).Question().Mx(10, "mx");
  d.U16(0xC00C).U16(2).U16(1).U32(60).U16(2).U16(0xC02B);                              // NS
  d.U16(0xC02B).U16(1).U16(1).U32(60).U16(4).Raw(std::string("\x7f\0\0\x09", 4));      // A of mx
  d.U16(0xC02B).U16(16).U16(1).U32(60).U16(3).Raw("\2hi");                             // TXT
  d.U16(0xC02B).U16(28).U16(1).U32(60).U16(16).Raw(std::string(15, '\0') + "\1");        // AAAA of mx
  TDnsResponse r;
  ASSERT_EQ(d.Decode(r), TDnsDecodeResult::Decoded);
  ASSERT_EQ(r.mxCount, 1);
  ASSERT_EQ(r.additionalAddresses, 2);
  EXPECT_EQ(r.additional[0].name, "mx.example.com");
  EXPECT_EQ(r.additional[0].data, "127.0.0.9");
  EXPECT_EQ(r.additional[1].type, 28);
  EXPECT_EQ(r.additional[1].data, "::1");

  d.bytes.resize(d.bytes.size() - 5);  // the last record is cut: what came before stays
  ASSERT_EQ(d.Decode(r), TDnsDecodeResult::Decoded);
  EXPECT_EQ(r.additionalAddresses, 1);
}

// Responses no honest server sends: decoding stays inside the bytes, ends, keeps what it could.
TEST(DnsMessage, HostileResponsesDecodeAsFarAsTheyGo) {
  TDnsResponse r;
  {
    TDatagram loop;  // the answer's name points at itself
    loop.Header(0x8000, 0, 1).U16(0xC00C).U16(15).U16(1).U32(0).U16(4).U16(1).U16(0xC00C);
    ASSERT_EQ(loop.Decode(r), TDnsDecodeResult::Decoded);
    EXPECT_EQ(r.answerCount, 1);
    EXPECT_EQ(r.answers[0].type, 0);
    EXPECT_EQ(r.mxCount, 0);
  }
  {
    TDatagram counts;  // declares 40 answers, holds one
    counts.Header(0x8000, 1, 40).Question().Mx(1, "only");
    ASSERT_EQ(counts.Decode(r), TDnsDecodeResult::Decoded);
    EXPECT_EQ(r.answerCount, 40);
    EXPECT_EQ(r.mxCount, 1);
    EXPECT_EQ(r.mx[0].exchange, "only.example.com");
    EXPECT_EQ(r.answers[1].type, 0);
  }
  {
    TDatagram cut;  // stops inside the MX data
    cut.Header(0x8000, 1, 1).Question().Mx(1, "mx");
    cut.bytes.resize(cut.bytes.size() - 3);
    ASSERT_EQ(cut.Decode(r), TDnsDecodeResult::Decoded);
    EXPECT_EQ(r.mxCount, 0);
    EXPECT_EQ(r.answers[0].type, 0);
  }
  {
    TDatagram far;  // label length and pointer beyond the end
    far.Header(0x8000, 1, 1).Raw("\x3f" "abc");
    ASSERT_EQ(far.Decode(r), TDnsDecodeResult::Decoded);
    EXPECT_EQ(r.questionName, "");
    TDatagram pointer;
    pointer.Header(0x8000, 1, 0).U16(0xC3FF);
    ASSERT_EQ(pointer.Decode(r), TDnsDecodeResult::Decoded);
  }
  {
    TDatagram many;  // 60 answers fill the 50 slots and stop there
    many.Header(0x8000, 1, 60).Question();
    for (int i = 0; i < 60; ++i) many.Mx(static_cast<unsigned>(i), "m");
    ASSERT_EQ(many.Decode(r), TDnsDecodeResult::Decoded);
    EXPECT_EQ(r.answerCount, 60);
    EXPECT_EQ(r.mxCount, 50);
    EXPECT_EQ(r.mx[49].preference, 49);
  }
  TDatagram query;
  query.Header(0x0100, 1, 0).Question();
  EXPECT_EQ(query.Decode(r), TDnsDecodeResult::NotResponse);
  EXPECT_EQ(DecodeDnsResponse(reinterpret_cast<const unsigned char*>("\x12\x34\x81\x80\0\0\0\0\0\0\0"), 11, r),
            TDnsDecodeResult::TooShort);
}
