/*
 * Exercises the line-based text protocol between a worker and its caller: requests, replies, the
 * strict number parsers beneath them and the reader that cuts a stream into lines. The parsers
 * take one line without its line end, fill a struct the caller passes in, and return false with a
 * reason when they refuse it. Most tests walk a table of lines, and the round-trip tests feed a
 * formatter's output to the matching parser, or the reverse. Parser, formatter and reader share
 * one length limit of 4096 bytes that counts the line end, so 4095 characters is the longest line
 * that passes.
 */
#include "protocol/worker_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// `head` then `count` copies of `fill`, appended piece by piece: GCC 12 at
// -O3 warns falsely (array bounds) on `"..." + std::string(n, c)`.
std::string text_then(const char* head, std::size_t count, char fill) {
  std::string text = head;
  text.append(count, fill);
  return text;
}

// Every request a parser must refuse, with the start of its reason.
TEST(WorkerRequest, RefusesMalformedLines) {
  // The line is a std::string because one row holds a NUL byte, which a plain C string would end
  // at.
  struct Case {
    std::string line;
    const char* error;
  };
  // The rows also fix the order of the checks. "quit " is refused for its spacing and not for an
  // argument count, and "quit\r" for its byte and not as an unknown verb. In the last row
  // "calibrate " is 10 bytes, so 10 + 4086 = 4096, and the line end makes 4097, one over the
  // limit.
  const Case cases[] = {
      {"", "empty request"},
      {"hello", "hello takes 1 argument, not 0 (hello VERSION)"},
      {"hello 1 2", "hello takes 1 argument, not 2"},
      {"hello one", "protocol version is not a whole number: one"},
      {"hello -1", "protocol version is not a whole number: -1"},
      {"hello 99999999999999999999999", "protocol version is not a whole number"},
      {"identity now", "identity takes 0 arguments, not 1"},
      {"validate x y", "validate takes 0 arguments, not 2"},
      {"quit please", "quit takes 0 arguments, not 1"},
      {"calibrate", "calibrate takes 1 argument, not 0 (calibrate KEY)"},
      {"score numeric-sort 10", "score takes 3 arguments, not 2 (score KEY COUNT SECONDS)"},
      {"score numeric-sort 0 1", "count is not a whole number from 1: 0"},
      {"score numeric-sort +5 1", "count is not a whole number from 1: +5"},
      {"score numeric-sort 5.0 1", "count is not a whole number from 1: 5.0"},
      {"score numeric-sort 5 x", "seconds is not a number: x"},
      {"score numeric-sort 5 inf", "seconds is not a number: inf"},
      {"score numeric-sort 5 nan", "seconds is not a number: nan"},
      {"score numeric-sort 5 0x1p3", "seconds is not a number: 0x1p3"},
      {"score numeric-sort 5 +1", "seconds is not a number: +1"},
      {"score numeric-sort 5 1e999", "seconds is not a number: 1e999"},
      {"score numeric-sort 5 0", "seconds must be above 0 and at most 3600: 0"},
      {"score numeric-sort 5 -0.5", "seconds must be above 0 and at most 3600: -0.5"},
      {"score numeric-sort 5 3600.5", "seconds must be above 0 and at most 3600: 3600.5"},
      {"dance", "unknown verb: dance"},
      {"HELLO 1", "unknown verb: HELLO"},
      {" hello 1", "request words must be separated by single spaces"},
      {"hello  1", "request words must be separated by single spaces"},
      {"quit ", "request words must be separated by single spaces"},
      {"hello\t1", "request holds byte 0x09, outside printable ASCII"},
      {"quit\r", "request holds byte 0x0d, outside printable ASCII"},
      {std::string("qu\0it", 5), "request holds byte 0x00, outside printable ASCII"},
      {"hello \xc3\xa9", "request holds byte 0xc3, outside printable ASCII"},
      {text_then("calibrate ", 4086, 'x'), "request longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    ProtocolRequest request;
    std::string error;
    EXPECT_FALSE(protocol_parse_request(c.line, &request, &error)) << c.line;
    // Compares the start of the reason, so a row may leave out the usage hint or a quoted value at
    // the end. An error shorter than the expected text still fails, since substr then returns just
    // what there is.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.line;
  }
}

// Well-formed requests parse to their fields and format back to the same line.
TEST(WorkerRequest, ParsesAndFormatsEveryVerb) {
  // Fields that a verb does not carry are expected at 0 or the empty string, so parsing must leave
  // them at those values.
  struct Case {
    std::string line;
    ProtocolVerb verb;
    std::uint64_t version;
    const char* test;
    std::uint64_t count;
    double seconds;
  };
  // The first score row sits on both upper bounds: 18446744073709551615 is the largest 64-bit
  // count, and 3600 seconds is still allowed while 3600.5 is refused above. "hello 7" shows that
  // parsing accepts a version other than 1.
  const Case cases[] = {
      {"hello 1", ProtocolVerb::hello, 1, "", 0, 0},
      {"hello 7", ProtocolVerb::hello, 7, "", 0, 0},
      {"identity", ProtocolVerb::identity, 0, "", 0, 0},
      {"validate", ProtocolVerb::validate, 0, "", 0, 0},
      {"calibrate lu-decomposition", ProtocolVerb::calibrate, 0, "lu-decomposition", 0, 0},
      {"score numeric-sort 18446744073709551615 3600", ProtocolVerb::score, 0,
       "numeric-sort", 18446744073709551615u, 3600},
      {"score fourier 12 0.01", ProtocolVerb::score, 0, "fourier", 12, 0.01},
      {"quit", ProtocolVerb::quit, 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    ProtocolRequest request;
    std::string error;
    ASSERT_TRUE(protocol_parse_request(c.line, &request, &error)) << c.line << ": " << error;
    EXPECT_EQ(request.verb, c.verb) << c.line;
    EXPECT_EQ(request.version, c.version) << c.line;
    EXPECT_EQ(request.test, c.test) << c.line;
    EXPECT_EQ(request.count, c.count) << c.line;
    EXPECT_EQ(request.seconds, c.seconds) << c.line;
    // Rows must use the formatter's own spelling. With 17 significant digits 0.01 prints as 0.01,
    // but 0.1 prints as 0.10000000000000001, so a row with 0.1 could fail to give back its own
    // line.
    EXPECT_EQ(protocol_format_request(request), c.line);
  }
  // Seconds in another spelling still read back to the same number.
  ProtocolRequest request;
  std::string error;
  ASSERT_TRUE(protocol_parse_request("score x 1 1e-2", &request, &error));
  EXPECT_EQ(request.seconds, 0.01);
  // The longest line the limit allows: 4095 bytes and the line end.
  EXPECT_TRUE(protocol_parse_request(text_then("calibrate ", 4085, 'x'), &request, &error));
}

// Values are percent-encoded so that a space cannot end a field early: a space becomes %20, a
// percent sign %25, and bytes outside printable ASCII %XX in capitals. An equals sign stays as it
// is, because the first one in a word ends the key and later ones belong to the value.
TEST(WorkerReply, RoundTripsFieldsWithEncodedValues) {
  // In the last value the equals sign also ends the \xff escape. A hex digit in its place would be
  // read as part of the escape.
  const std::vector<ProtocolField> fields = {
      {"test", "numeric-sort"},
      {"sizes", "ARRAYSIZE=8111,NUMARRAYS=1"},
      {"flags", "-O3 -march=native 100%"},
      {"empty", ""},
      {"bytes", std::string("\x01\x7f\xff=", 4)},
  };
  const std::string line = protocol_format_ok(fields);
  EXPECT_EQ(line,
            "ok test=numeric-sort sizes=ARRAYSIZE=8111,NUMARRAYS=1 "
            "flags=-O3%20-march=native%20100%25 empty= bytes=%01%7F%FF=");
  ProtocolReply reply;
  std::string error;
  ASSERT_TRUE(protocol_parse_reply(line, &reply, &error)) << error;
  ASSERT_TRUE(reply.ok);
  // Stops the test on a mismatch, as the loop below uses one index for both lists.
  ASSERT_EQ(reply.fields.size(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(reply.fields[i].key, fields[i].key);
    EXPECT_EQ(reply.fields[i].value, fields[i].value) << fields[i].key;
  }
  // A missing key gives a null pointer, so a lookup is checked before it is dereferenced.
  ASSERT_NE(protocol_field(reply, "sizes"), nullptr);
  EXPECT_EQ(*protocol_field(reply, "sizes"), "ARRAYSIZE=8111,NUMARRAYS=1");
  EXPECT_EQ(protocol_field(reply, "nothing"), nullptr);

  // Messages are not percent-encoded: spaces stay, and the tab turns into a question mark, so the
  // original byte cannot be recovered.
  ASSERT_TRUE(protocol_parse_reply(protocol_format_error("bad\tthing here"), &reply, &error));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.message, "bad?thing here");
  // The same reply object held five fields earlier, so the empty list shows that parsing does not
  // add to old contents.
  ASSERT_TRUE(protocol_parse_reply("ok", &reply, &error));
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.fields.empty());
  // A word without an equals sign is a field with an empty value, not an error.
  ASSERT_TRUE(protocol_parse_reply("ok bye", &reply, &error));
  ASSERT_NE(protocol_field(reply, "bye"), nullptr);
  EXPECT_EQ(*protocol_field(reply, "bye"), "");
}

// Replies carry the number of the request they answer after their status
// word; an error's message is cut to keep the line within the limit.
TEST(WorkerReply, CarriesItsRequestsSeqAndStaysWithinTheLimit) {
  // The last member is compared with the message of an error reply, or with the first field's key
  // of an ok reply, where "" stands for no fields. A seq of 0 means that the line carried none.
  const struct {
    std::string line;
    bool ok;
    std::uint64_t seq;
    std::string message_or_first_key;
  } cases[] = {
      {protocol_format_ok({{"valid", "yes"}}, 3), true, 3, "valid"},
      {protocol_format_ok({}, 7), true, 7, ""},
      {protocol_format_error("unknown verb: x", 12), false, 12, "unknown verb: x"},
      {"ok valid=yes", true, 0, "valid"},             // protocol 1: no seq
      {"error seq=x oops", false, 0, "seq=x oops"},   // not a seq: all message
      {"ok seq=0 a=1", true, 0, "seq"},               // 0 is no request's number
  };
  for (const auto& c : cases) {
    ProtocolReply reply;
    std::string error;
    ASSERT_TRUE(protocol_parse_reply(c.line, &reply, &error)) << c.line << ": " << error;
    EXPECT_EQ(reply.ok, c.ok) << c.line;
    EXPECT_EQ(reply.seq, c.seq) << c.line;
    EXPECT_EQ(c.ok ? (reply.fields.empty() ? "" : reply.fields[0].key) : reply.message,
              c.message_or_first_key)
        << c.line;
  }
  EXPECT_EQ(protocol_format_ok({{"a", "1"}}, 5), "ok seq=5 a=1");
  const std::string long_error = protocol_format_error(std::string(5000, 'm'), 99);
  // The 1 is the line end: a cut message fills the limit exactly, with the three dots counted
  // inside it.
  EXPECT_EQ(long_error.size() + 1, protocol_line_limit);
  EXPECT_EQ(long_error.substr(long_error.size() - 4), "m...");
  EXPECT_EQ(protocol_quote_prefix("short"), "short");
  // Here the dots come on top of the given length: 10 characters are kept and 13 returned.
  EXPECT_EQ(protocol_quote_prefix(std::string(100, 'q'), 10), std::string(10, 'q') + "...");
}

// A count past 64 bits is too large, said with the bound; other bad counts
// are not whole numbers from 1.
TEST(WorkerRequest, SaysACountIsTooLargeWithTheBound) {
  // 18446744073709551616 is 2 to the power 64, one past the largest count. "000" consists of
  // digits but has the value 0, so it gets the other reason.
  const struct {
    const char* count;
    const char* error;
  } cases[] = {
      {"99999999999999999999",
       "count is too large: 99999999999999999999 (at most 18446744073709551615)"},
      {"18446744073709551616",
       "count is too large: 18446744073709551616 (at most 18446744073709551615)"},
      {"0", "count is not a whole number from 1: 0"},
      {"000", "count is not a whole number from 1: 000"},
      {"-1", "count is not a whole number from 1: -1"},
  };
  for (const auto& c : cases) {
    ProtocolRequest request;
    std::string error;
    EXPECT_FALSE(protocol_parse_request(std::string("score numeric-sort ") + c.count + " 1",
                                        &request, &error));
    EXPECT_EQ(error, c.error);
  }
}

// The rows cover an empty line, status words that merely resemble "ok", an empty word from a
// double space, empty keys, a cut-off and a non-hex escape, an error without a message, and a raw
// control byte.
TEST(WorkerReply, RefusesMalformedReplies) {
  const char* lines[] = {
      "", "okay", "ok  a=1", "ok =1", "ok =", "ok a=%4", "ok a=%zz", "error", "ok a=1\t", "fine",
  };
  for (const char* line : lines) {
    ProtocolReply reply;
    std::string error;
    EXPECT_FALSE(protocol_parse_reply(line, &reply, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

// These parsers check the spelling and leave the range to the request parser: 0 is a valid count
// here and -0.25 valid seconds, though a score request refuses a count of 0 and negative seconds.
TEST(WorkerProtocol, StrictNumbersAndKeys) {
  std::uint64_t count = 0;
  EXPECT_TRUE(protocol_parse_count("0", &count));
  EXPECT_FALSE(protocol_parse_count("", &count));
  EXPECT_FALSE(protocol_parse_count("18446744073709551616", &count));
  EXPECT_FALSE(protocol_parse_count(" 1", &count));
  double seconds = 0;
  EXPECT_TRUE(protocol_parse_seconds("-0.25", &seconds));
  EXPECT_EQ(seconds, -0.25);
  EXPECT_FALSE(protocol_parse_seconds("1.5s", &seconds));
  EXPECT_FALSE(protocol_parse_seconds("", &seconds));
  // Seventeen significant digits are enough to read back the same double.
  EXPECT_EQ(protocol_format_number(0.1), "0.10000000000000001");
  // Lower case with dashes for spaces lets a test name travel as one word of a request.
  EXPECT_EQ(protocol_test_key("NUMERIC SORT"), "numeric-sort");
  EXPECT_EQ(protocol_test_key("FP EMULATION"), "fp-emulation");
}

// Lines come whole; an overlong one is dropped to its line end and the next
// line reads normally.
TEST(WorkerProtocol, ReadsLinesAndDropsOverlongOnes) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The a-line is 4095 characters plus its line end, exactly 4096, and passes. The b-line is one
  // character longer and must be dropped. "quit" has no line end and still counts as a line.
  std::string text = text_then("hello 1\n", 4095, 'a');
  text += '\n';
  text.append(4096, 'b');
  text += "\nquit";
  std::fwrite(text.data(), 1, text.size(), file);
  // Moving from writing to reading on one stream needs a repositioning call in between; this also
  // flushes the text.
  std::rewind(file);
  std::string line;
  EXPECT_EQ(protocol_read_line(file, &line), ProtocolLine::line);
  EXPECT_EQ(line, "hello 1");
  EXPECT_EQ(protocol_read_line(file, &line), ProtocolLine::line);
  EXPECT_EQ(line.size(), 4095u);
  EXPECT_EQ(protocol_read_line(file, &line), ProtocolLine::too_long);
  EXPECT_EQ(protocol_read_line(file, &line), ProtocolLine::line);
  EXPECT_EQ(line, "quit");
  EXPECT_EQ(protocol_read_line(file, &line), ProtocolLine::end);
  std::fclose(file);
}

}  // namespace
