// The worker protocol: the request and reply lines quorvex-compare and a
// `quorvex --worker` process exchange on a pipe. The standard library and the
// record's build facts only, so both programs (and the fuzz target) share one
// reading of every line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "record/build_info.h"

// The version this build speaks; `hello N` with another N is refused.
// Version 2: every reply carries the number of its request (seq=N), and
// hello gives the build's and machine's whole provenance.
constexpr std::uint64_t protocol_version = 2;
// The longest request or reply line, its line end included.
constexpr std::size_t protocol_line_limit = 4096;
// The longest timed stretch one `score` may ask for, in seconds.
constexpr double protocol_most_seconds = 3600.0;

enum class ProtocolVerb { hello, identity, validate, calibrate, score, quit };

// One request. Only the fields of its verb are read or filled: hello the
// version, calibrate the test, score the test, count and seconds.
struct ProtocolRequest {
  ProtocolVerb verb = ProtocolVerb::quit;
  std::uint64_t version = 0;
  std::string test;  // a test key: "numeric-sort"
  std::uint64_t count = 0;
  double seconds = 0.0;
};

// Parses one request line (without its line end). On failure returns false
// with the reason in `error`, the text an `error` reply carries. Checks what
// the line alone can tell: printable ASCII, single spaces, a known verb, the
// verb's number of arguments, a count from 1 and seconds in (0, 3600].
// Whether the test exists and the count fits it is the worker's to check.
bool protocol_parse_request(std::string_view line, ProtocolRequest* request,
                            std::string* error);

// The request's line, without a line end.
std::string protocol_format_request(const ProtocolRequest& request);

// A reply field; the value is held decoded and encoded on the line.
struct ProtocolField {
  std::string key;
  std::string value;
};

struct ProtocolReply {
  bool ok = false;
  std::vector<ProtocolField> fields;  // ok replies, without seq
  std::string message;                // error replies
  // The number of the request it answers (the worker counts every line it
  // reads from 1): what ties a reply to its request. 0 when the reply has
  // none (a worker of protocol 1).
  std::uint64_t seq = 0;
};

// "ok seq=N key=value ..." with every value percent-encoded; no line end.
// A `seq` of 0 leaves the seq field out.
std::string protocol_format_ok(const std::vector<ProtocolField>& fields,
                               std::uint64_t seq = 0);
// "error seq=N MESSAGE"; bytes of the message outside printable ASCII
// become '?' so the reply stays one line, and a message that would make
// the line longer than the limit is cut (ending "..."). No line end.
std::string protocol_format_error(std::string_view message, std::uint64_t seq = 0);

// Parses a reply line (without its line end); a bare word among the fields
// ("ok bye") is a field with an empty value; a first word seq=N after ok or
// error is taken as the reply's seq. False with the reason in `error` when
// it is neither a well-formed ok nor an error reply.
bool protocol_parse_reply(std::string_view line, ProtocolReply* reply, std::string* error);

// At most `most` bytes of `text`, with "..." in place of the rest: how a
// message quotes what it was sent, so a reply stays within the limit.
std::string protocol_quote_prefix(std::string_view text, std::size_t most = 64);

// The value of the field `key`, or null when the reply has none.
const std::string* protocol_field(const ProtocolReply& reply, std::string_view key);

// Percent-encoding: '%' and every byte outside 0x21-0x7e become %XX
// (upper-case hexadecimal), so a value never holds a space.
std::string protocol_encode(std::string_view text);
// The inverse; false on a '%' not followed by two hexadecimal digits.
bool protocol_decode(std::string_view text, std::string* decoded);

// Strict numbers: the whole text, decimal digits only for a count (no sign,
// no spaces, no overflow); a finite decimal number for seconds.
bool protocol_parse_count(std::string_view text, std::uint64_t* value);
bool protocol_parse_seconds(std::string_view text, double* value);
// A number as replies carry it: %.17g, so it reads back to the same double.
std::string protocol_format_number(double value);

// The build facts a `hello` reply carries, one field each in this order,
// every fact of a record's build block (features comma separated): the
// worker writes them and the controller reads them back with the same keys.
std::vector<ProtocolField> protocol_build_fields(const BuildInfo& build);
// Reads them from a hello reply; a fact the reply lacks reads as empty or
// false.
BuildInfo protocol_read_build(const ProtocolReply& reply);

// A test's key: its name in lower case with spaces as hyphens.
std::string protocol_test_key(std::string_view name);

enum class ProtocolLine { line, too_long, end };
// Reads one line from `in` into `line` without its line end. A line longer
// than the limit is read to its end and dropped (too_long, `line` empty);
// `end` when the input ended before any byte of a new line. A last line
// without a line end counts as a line.
ProtocolLine protocol_read_line(std::FILE* in, std::string* line);
