// The loopback server's pure parts: request heads and their bounds, body framing, the chunked
// decoder and Range resolution.
#include <gtest/gtest.h>

#include <string>

#include "bridge/body_limits.h"
#include "bridge/http_head.h"
#include "bridge/http_range.h"
#include "dispatch/command_table.h"

namespace quip::app::http {
namespace {

// Feeds literal requests to the HTTP parsing code and compares the status, the refusal code and
// the values read, without opening a socket. Heads go through parse_head in one piece and through
// HeadReader as growing prefixes; body framing, chunk decoding, ranges and body limits are called
// directly. The larger tests are tables whose rows set a SCOPED_TRACE, so that a failure names its
// row. The tests share no state, and a row's bounds are often met or passed by a single byte, so
// changing a literal can change what it proves.
TEST(HttpHead, ReadsARequestAndItsHeaders) {
  RequestHead h;
  // An empty line before the request line is skipped. In the query "%2B" is a plus and a bare "+"
  // a space, so "a%2Bb+c" reads "a+b c".
  std::string text = "\r\nPOST /cmd/set%20it?secret=a%2Bb+c&x=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nX-Long:  v a l \t\r\n\r\nBODY";
  HeadResult r = parse_head(text, {}, h);
  ASSERT_EQ(r.status, HeadStatus::Done) << r.message;
  // consumed counts the skipped empty line too and ends just after the blank line that closes the
  // head.
  EXPECT_EQ(text.substr(r.consumed), "BODY");
  EXPECT_EQ(h.method, "POST");
  EXPECT_EQ(h.path, "/cmd/set it");
  EXPECT_EQ(h.query_param("secret"), "a+b c");
  EXPECT_EQ(h.query_param("missing"), "");
  ASSERT_NE(h.find("x-long"), nullptr);
  // Blanks around the value are trimmed, those inside it stay.
  EXPECT_EQ(*h.find("x-long"), "v a l");
  EXPECT_EQ(h.minor_version, 1);
}

TEST(HttpHead, TableOfRefusals) {
  HeadLimits small;
  small.max_value = 100;
  // In the "head too large" row each value of 90 bytes is within max_value, but the head comes to
  // 16 + 3 * 95 + 2 = 303 bytes.
  small.max_total = 300;
  small.max_headers = 3;
  small.max_request_line = 64;
  struct Case {
    const char* label;
    // A std::string, not a char pointer, so that the row with a NUL keeps its 26 bytes instead of
    // ending at the NUL.
    std::string text;
    int status;
  } cases[] = {
      {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", 400},
      {"folded line", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
      {"no colon", "GET / HTTP/1.1\r\nAb\r\n\r\n", 400},
      {"space before colon", "GET / HTTP/1.1\r\nA : b\r\n\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"http 2", "GET / HTTP/2.0\r\n\r\n", 505},
      {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", 400},
      {"nul in value", std::string("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 26), 400},
      {"value too long", "GET / HTTP/1.1\r\nA: " + std::string(101, 'v') + "\r\n\r\n", 431},
      {"too many headers", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", 431},
      {"head too large", "GET / HTTP/1.1\r\nA: " + std::string(90, 'v') + "\r\nB: " + std::string(90, 'v') +
                             "\r\nC: " + std::string(90, 'v') + "\r\n\r\n", 431},
      {"line too long, unfinished", "GET /" + std::string(100, 'a'), 414},
      {"value too long, unfinished", "GET / HTTP/1.1\r\nA: " + std::string(2000, 'v'), 431},
      {"endless head, unfinished", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE", 431},
  };
  // The rows marked unfinished have no closing blank line: they must be refused at once, not
  // answered with NeedMore, or a client could make the buffer grow without end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RequestHead h;
    HeadResult r = parse_head(c.text, small, h);
    ASSERT_EQ(r.status, HeadStatus::Bad);
    EXPECT_EQ(r.http_status, c.status);
    EXPECT_FALSE(r.message.empty());
  }
}

// The default bounds must leave room for one value of max_value bytes beside the ordinary headers;
// one byte more is refused with 431.
TEST(HttpHead, OneValueOfTheFullSizeFitsTheDefaultBounds) {
  HeadLimits limits;
  std::string text = "POST /cmd/x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nx-quipstack-secret: " + std::string(64, 'a') +
                     "\r\nContent-Type: application/octet-stream\r\nx-template: " + std::string(limits.max_value, 't') +
                     "\r\n\r\n";
  RequestHead h;
  EXPECT_EQ(parse_head(text, limits, h).status, HeadStatus::Done);
  std::string over = "POST /cmd/x HTTP/1.1\r\nx-template: " + std::string(limits.max_value + 1, 't') + "\r\n\r\n";
  HeadResult r = parse_head(over, limits, h);
  EXPECT_EQ(r.http_status, 431);
  EXPECT_EQ(r.message, "A request header is longer than 1,048,576 bytes.");
}

TEST(HttpHead, AHeadArrivingAByteAtATimeIsReadOnce) {
  std::string text = "GET /a HTTP/1.1\r\nHost: h\r\n" + std::string(2000, ' ') + "X: y\r\n\r\n";
  HeadReader reader;
  RequestHead h;
  std::string buf;
  HeadResult r;
  for (char c : text) {
    buf.push_back(c);
    // next gets the whole buffer so far, not just the new byte.
    r = reader.next(buf, h);
    if (r.status != HeadStatus::NeedMore) break;
  }
  ASSERT_EQ(r.status, HeadStatus::Bad);  // a line that starts with whitespace is folding
  // The same reader then takes a second head, so its progress through the first has to be dropped
  // along with the buffer. This one ends its lines with a bare "\n".
  reader.reset();
  text = "GET /a HTTP/1.1\nHost: h\n\n";
  buf.clear();
  for (char c : text) {
    buf.push_back(c);
    r = reader.next(buf, h);
    if (r.status != HeadStatus::NeedMore) break;
  }
  ASSERT_EQ(r.status, HeadStatus::Done);
  // Done came with the very last byte, not before it.
  EXPECT_EQ(r.consumed, text.size());
  EXPECT_EQ(h.path, "/a");
}

// Runs each text through both ways of reading and requires the same outcome, down to the message
// and the bytes consumed.
TEST(HttpHead, TheSameAnswerWholeAndAByteAtATime) {
  HeadLimits small;
  small.max_value = 100;
  // The row just within this bound has 16 + 905 + 1077 + 2 = 2000 bytes, closing blank line
  // included; the row before it has one more and is refused.
  small.max_total = 2000;
  small.max_headers = 3;
  // The line end counts: "GET /", 48 letters, " HTTP/1.1" and "\r\n" make exactly 64 bytes.
  small.max_request_line = 64;
  // The bound is on the line, here 1128 bytes, not on the name: names of 1024 and 1025 bytes
  // beside a full value fall on either side of it, while one of 1072 bytes with a short value
  // passes.
  const size_t line = HeadReader(small).max_header_line();  // a 1 KiB name next to a full value
  ASSERT_EQ(line, 1024u + 2 + 100 + 2);
  const std::string start = "GET / HTTP/1.1\r\n";  // 16 bytes
  struct Case {
    const char* label;
    std::string text;
    // A malformed line gives 400 once its head is complete, but 431 when an endless line follows
    // it, so both readers must rank the two faults alike.
    HeadStatus status;
    int http_status;
  } cases[] = {
      {"ordinary", "GET /a?b=c HTTP/1.1\r\nHost: h\r\nX: y\r\n\r\nrest", HeadStatus::Done, 0},
      {"bare line ends", "\n\nGET / HTTP/1.0\nA: b\n\n", HeadStatus::Done, 0},
      {"a 1 KiB name next to a full value", start + std::string(1024, 'n') + ": " + std::string(100, 'v') + "\r\n\r\n",
       HeadStatus::Done, 0},
      {"a name one byte longer", start + std::string(1025, 'n') + ": " + std::string(100, 'v') + "\r\n\r\n",
       HeadStatus::Bad, 431},
      {"a long name and a short value", start + std::string(line, 'n') + ": v\r\n\r\n", HeadStatus::Bad, 431},
      {"a long value", start + "A: " + std::string(101, 'v') + "\r\n\r\n", HeadStatus::Bad, 431},
      {"the head's last line end passes its bound",
       start + std::string(900, 'a') + ": 1\r\n" + std::string(1073, 'b') + ": 1\r\n\r\n", HeadStatus::Bad, 431},
      {"the head just within its bound",
       start + std::string(900, 'a') + ": 1\r\n" + std::string(1072, 'b') + ": 1\r\n\r\n", HeadStatus::Done, 0},
      {"one header too many, and long", start + "A: 1\r\nB: 2\r\nC: 3\r\nD: " + std::string(2000, 'v') + "\r\n\r\n",
       HeadStatus::Bad, 431},
      {"request line one byte too long", "GET /" + std::string(49, 'a') + " HTTP/1.1\r\n\r\n", HeadStatus::Bad, 414},
      {"request line of the full length", "GET /" + std::string(48, 'a') + " HTTP/1.1\r\n\r\n", HeadStatus::Done, 0},
      {"many empty lines first", std::string(70, '\n') + start + "\r\n", HeadStatus::Bad, 400},
      {"malformed, then an endless line", start + "no colon\r\nB: " + std::string(2000, 'v'), HeadStatus::Bad, 431},
      {"malformed, complete", start + "no colon\r\n\r\n", HeadStatus::Bad, 400},
      {"unfinished", start + "A: 1\r\n", HeadStatus::NeedMore, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RequestHead whole;
    HeadResult a = parse_head(c.text, small, whole);
    EXPECT_EQ(a.status, c.status) << a.message;
    EXPECT_EQ(a.http_status, c.http_status) << a.message;
    HeadReader reader(small);
    RequestHead bytes;
    HeadResult b;
    for (size_t n = 1; n <= c.text.size(); ++n) {
      b = reader.next(std::string_view(c.text).substr(0, n), bytes);
      // Stops at the first verdict, since bytes after a finished head belong to the body, like
      // "rest" in the first row. The unfinished row runs to its end with NeedMore.
      if (b.status != HeadStatus::NeedMore) break;
    }
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.http_status, a.http_status);
    EXPECT_EQ(b.message, a.message);
    EXPECT_EQ(b.consumed, a.consumed);
    // A refused or unfinished head may be partly filled, so its fields are not compared.
    if (a.status == HeadStatus::Done) {
      EXPECT_EQ(bytes.target, whole.target);
      EXPECT_EQ(bytes.headers, whole.headers);
    }
  }
}

TEST(HttpHead, BodyFraming) {
  struct Case {
    const char* label;
    // Set on the head directly, without parsing. The mixed case of the names shows that they are
    // matched regardless of case, and a repeated length is accepted only when both agree.
    std::vector<std::pair<std::string, std::string>> headers;
    bool ok;
    BodyFraming::Kind kind;
    // A length of 0 counts as no body. The "huge" row, twenty nines, is beyond what 64 bits hold
    // and must be refused rather than wrapped.
    uint64_t length;
  } cases[] = {
      {"none", {}, true, BodyFraming::Kind::None, 0},
      {"zero", {{"Content-Length", "0"}}, true, BodyFraming::Kind::None, 0},
      {"length", {{"Content-Length", "1073741824"}}, true, BodyFraming::Kind::Length, 1073741824},
      {"same twice", {{"Content-Length", "5"}, {"content-length", "5"}}, true, BodyFraming::Kind::Length, 5},
      {"differing", {{"Content-Length", "5"}, {"content-length", "6"}}, false, {}, 0},
      {"signed", {{"Content-Length", "-1"}}, false, {}, 0},
      {"huge", {{"Content-Length", "99999999999999999999"}}, false, {}, 0},
      {"chunked", {{"Transfer-Encoding", "chunked"}}, true, BodyFraming::Kind::Chunked, 0},
      {"gzip chunked", {{"Transfer-Encoding", "gzip, chunked"}}, false, {}, 0},
      {"both", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RequestHead h;
    h.headers = c.headers;
    std::string message;
    auto f = body_framing(h, &message);
    ASSERT_EQ(f.has_value(), c.ok) << message;
    // A refused row has no framing to read; its kind and length in the table are only fillers.
    if (!f) continue;
    EXPECT_EQ(f->kind, c.kind);
    EXPECT_EQ(f->length, c.length);
  }
}

TEST(HttpHead, ChunkedBodiesFedInPieces) {
  // Chunk sizes are hexadecimal. The extension after ";" and the trailer are read past and do not
  // reach the output.
  std::string body = "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: x\r\n\r\nNEXT";
  for (size_t piece : {size_t(1), size_t(3), body.size()}) {
    SCOPED_TRACE(piece);
    ChunkedDecoder d;
    std::string out;
    size_t pos = 0;
    ChunkedDecoder::State st = ChunkedDecoder::State::More;
    while (st == ChunkedDecoder::State::More && pos < body.size()) {
      size_t used = 0;
      st = d.feed(std::string_view(body).substr(pos, piece), out, used);
      // Moves on by what the decoder used, not by the piece offered: at the end of the body it
      // stops short of "NEXT", which stays for the next request.
      pos += used;
    }
    ASSERT_EQ(st, ChunkedDecoder::State::Done);
    EXPECT_EQ(out, "hello world");
    EXPECT_EQ(body.substr(pos), "NEXT");
  }
  ChunkedDecoder limited;
  std::string out;
  size_t used = 0;
  // "10" announces 16 bytes against a limit of 8.
  EXPECT_EQ(limited.feed("10\r\n0123456789abcdef\r\n", out, used, 8), ChunkedDecoder::State::Bad);
  EXPECT_TRUE(limited.over_limit());
  ChunkedDecoder bad;
  EXPECT_EQ(bad.feed("zz\r\n", out, used), ChunkedDecoder::State::Bad);
  ChunkedDecoder endless_size;
  // Forty digits with no line end are refused right away, not held while waiting for one.
  EXPECT_EQ(endless_size.feed(std::string(40, 'f'), out, used), ChunkedDecoder::State::Bad);
}

TEST(HttpRange, TableOfRanges) {
  struct Case {
    const char* header;
    uint64_t size;
    RangeAnswer::Kind kind;
    // Both ends of a range count, so 2-5 is 4 bytes. An end past the file is clipped (90-1000
    // leaves 3 of 93) and "-10" means the last ten, from 83. Ranges that overlap or touch merge,
    // 0-10, 5-20 and 21-30 into 31 bytes; a gap between them, or a malformed header, gives the
    // whole file.
    uint64_t start, length;
  } cases[] = {
      {nullptr, 93, RangeAnswer::Kind::Whole, 0, 0},
      {"bytes=2-5", 93, RangeAnswer::Kind::Partial, 2, 4},
      {"bytes=0-", 93, RangeAnswer::Kind::Partial, 0, 93},
      {"bytes=90-1000", 93, RangeAnswer::Kind::Partial, 90, 3},
      {"bytes=-10", 93, RangeAnswer::Kind::Partial, 83, 10},
      {"bytes=-1000", 93, RangeAnswer::Kind::Partial, 0, 93},
      {"bytes=93-", 93, RangeAnswer::Kind::Unsatisfiable, 0, 0},
      {"bytes=1000000-", 93, RangeAnswer::Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", 93, RangeAnswer::Kind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeAnswer::Kind::Unsatisfiable, 0, 0},
      {"bytes=0-10, 5-20, 21-30", 93, RangeAnswer::Kind::Partial, 0, 31},
      {"bytes=0-1, 50-60", 93, RangeAnswer::Kind::Whole, 0, 0},
      {"bytes=5-2", 93, RangeAnswer::Kind::Whole, 0, 0},
      {"items=0-1", 93, RangeAnswer::Kind::Whole, 0, 0},
      {"bytes=x-1", 93, RangeAnswer::Kind::Whole, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "(none)");
    // A string_view must not be built from a null pointer, so a missing header gets an empty one
    // here and is passed on as null below.
    std::string_view v = c.header ? c.header : "";
    RangeAnswer a = resolve_range(c.header ? &v : nullptr, c.size);
    EXPECT_EQ(a.kind, c.kind);
    if (a.kind == RangeAnswer::Kind::Partial) {
      EXPECT_EQ(a.start, c.start);
      EXPECT_EQ(a.length, c.length);
    }
  }
  // 900 overlapping ranges on a small file come to one range; more than 100 are ignored.
  std::string many = "bytes=0-50";
  // With the first one this makes 81 ranges, which merge into 0-92, hence 93 bytes.
  for (int i = 0; i < 80; ++i) many += ",0-92";
  std::string_view v = many;
  RangeAnswer a = resolve_range(&v, 93);
  EXPECT_EQ(a.kind, RangeAnswer::Kind::Partial);
  EXPECT_EQ(a.length, 93u);
  // Now 981 ranges, past the bound, so the header is ignored although they would still merge into
  // one.
  for (int i = 0; i < 900; ++i) many += ",0-92";
  // Appending may have moved the string's buffer, so the view is taken again.
  v = many;
  EXPECT_EQ(resolve_range(&v, 93).kind, RangeAnswer::Kind::Whole);
}

TEST(BodyLimits, EachCommandItsLimit) {
  RequestHead h;
  EXPECT_EQ(body_limit(*find_command("set_setting"), h), kJsonBodyLimit);
  EXPECT_EQ(body_limit(*find_command("ingest_bytes"), h), 209'715'200u);
  h.headers = {{"x-width", "100"}, {"x-height", "50"}};
  // The limit follows the size given in the headers: 100 * 50 * 5 = 25,000 bytes.
  EXPECT_EQ(body_limit(*find_command("steal_clean"), h), 100u * 50 * 5);
  // Both sides are 2^32 - 1. Their product still fits in 64 bits, but five times that does not, so
  // the pixel count has to be capped before it is multiplied.
  h.headers = {{"x-width", "4294967295"}, {"x-height", "4294967295"}};
  EXPECT_EQ(body_limit(*find_command("save_thumb"), h), kMaxFramePixels * 5);
  EXPECT_EQ(too_large_text(kJsonBodyLimit), "The request is too large: at most 16 MiB for this command.");
}

}  // namespace
}  // namespace quip::app::http
