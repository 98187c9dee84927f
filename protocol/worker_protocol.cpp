// The worker protocol's lines: parsing and formatting requests and replies.
#include "protocol/worker_protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace {

// One row ties a verb to its word on the wire and to the number of words that must follow it. The
// request parser and the formatter both read these rows, so the two directions use the same
// spelling.
struct VerbRow {
  ProtocolVerb verb;
  const char* name;
  std::size_t arguments;
  const char* usage;  // the request's form, for the wrong-arguments message
};

// The argument counts must match the words[] indexes used in protocol_parse_request: score's 3
// allows words[1] to words[3]. A new verb needs a row here and a case in the switches of both the
// parser and the formatter.
constexpr VerbRow verb_rows[] = {
    {ProtocolVerb::hello, "hello", 1, "hello VERSION"},
    {ProtocolVerb::identity, "identity", 0, "identity"},
    {ProtocolVerb::validate, "validate", 0, "validate"},
    {ProtocolVerb::calibrate, "calibrate", 1, "calibrate KEY"},
    {ProtocolVerb::score, "score", 3, "score KEY COUNT SECONDS"},
    {ProtocolVerb::quit, "quit", 0, "quit"},
};

// A verb without a row falls back to the first one, hello, so the returned reference is always
// valid.
const VerbRow& verb_row(ProtocolVerb verb) {
  for (const VerbRow& row : verb_rows) {
    if (row.verb == verb) return row;
  }
  return verb_rows[0];
}

// Taking an unsigned char keeps bytes from 0x80 up above the range instead of turning them
// negative. Tabs, carriage returns and DEL are refused too.
bool printable(unsigned char byte) { return byte >= 0x20 && byte <= 0x7e; }

// Splits on single spaces; false when a word would be empty (a leading,
// trailing or doubled space).
bool split_words(std::string_view line, std::vector<std::string_view>* words) {
  words->clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t space = line.find(' ', start);
    // After the last space `space` is npos, and the huge length that results is clipped by substr
    // to the rest of the line. The words are views into `line`, which must outlive them.
    const std::string_view word = line.substr(start, space - start);
    // For "a  b" the second search starts at 2 and finds a space at 2, so the word has length 0
    // and the line is refused.
    if (word.empty()) return false;
    words->push_back(word);
    if (space == std::string_view::npos) return true;
    start = space + 1;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool protocol_parse_count(std::string_view text, std::uint64_t* value) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // Overflow shows only in `status`: 18446744073709551616 is all digits but one past 64 bits, so
  // it fails here. Leading zeros are accepted, so "007" gives 7.
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return status == std::errc() && end == text.data() + text.size();
}

bool protocol_parse_seconds(std::string_view text, double* value) {
  // from_chars takes no leading '+' or space but would take "inf", "nan" and
  // hexadecimal-looking words; only digits, one point, an exponent and signs
  // are let through to it.
  if (text.empty()) return false;
  for (char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
                         c == '-' || c == '+';
    if (!allowed) return false;
  }
  if (text[0] == '+') return false;
  const auto [end, status] =
      std::from_chars(text.data(), text.data() + text.size(), *value);
  // The end test refuses text that only starts as a number, such as "1.5.2", where parsing stops
  // at the second point. Negative values pass, so the caller must check the range.
  return status == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

std::string protocol_format_number(double value) {
  char text[40];
  // 17 significant digits are enough for a double to be read back as exactly the same value.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// protocol_read_build looks these keys up by name, so a key changed here must change there too.
// The features share one value joined by commas, so a feature's own name must not contain one.
std::vector<ProtocolField> protocol_build_fields(const BuildInfo& build) {
  std::string features;
  for (const std::string& feature : build.features)
    features += (features.empty() ? "" : ",") + feature;
  return {{"compiler", build.compiler},
          {"compiler_version", build.compiler_version},
          {"build_type", build.build_type},
          {"flags", build.flags},
          {"architecture", build.architecture},
          {"features", features},
          {"assertions", build.assertions ? "1" : "0"},
          {"sanitizers", build.sanitizers ? "1" : "0"}};
}

// A field absent from the reply reads as empty text, and an absent assertions or sanitizers field
// as false. No error is raised for either.
BuildInfo protocol_read_build(const ProtocolReply& reply) {
  const auto text = [&reply](const char* key) {
    const std::string* value = protocol_field(reply, key);
    return value != nullptr ? *value : std::string();
  };
  BuildInfo build;
  build.compiler = text("compiler");
  build.compiler_version = text("compiler_version");
  build.build_type = text("build_type");
  build.flags = text("flags");
  build.architecture = text("architecture");
  const std::string features = text("features");
  for (std::size_t start = 0; start < features.size();) {
    // The min turns "no comma found" into the end of the text, so the last item is taken like the
    // others. Empty items are dropped: "a,,b" gives a and b.
    const std::size_t comma = std::min(features.find(',', start), features.size());
    if (comma > start) build.features.push_back(features.substr(start, comma - start));
    start = comma + 1;
  }
  build.assertions = text("assertions") == "1";
  build.sanitizers = text("sanitizers") == "1";
  return build;
}

// *request is written only when the whole line has been accepted. On failure it keeps its old
// value and *error holds the reason.
bool protocol_parse_request(std::string_view line, ProtocolRequest* request,
                            std::string* error) {
  if (line.size() + 1 > protocol_line_limit) {
    *error = "request longer than 4096 bytes";
    return false;
  }
  for (unsigned char byte : line) {
    if (!printable(byte)) {
      char text[80];
      std::snprintf(text, sizeof text, "request holds byte 0x%02x, outside printable ASCII",
                    byte);
      *error = text;
      return false;
    }
  }
  // Tested before the split, which would also refuse an empty line but with a message about
  // spaces.
  if (line.empty()) {
    *error = "empty request";
    return false;
  }
  std::vector<std::string_view> words;
  if (!split_words(line, &words)) {
    *error = "request words must be separated by single spaces";
    return false;
  }
  const VerbRow* row = nullptr;
  for (const VerbRow& candidate : verb_rows) {
    if (words[0] == candidate.name) row = &candidate;
  }
  if (row == nullptr) {
    *error = "unknown verb: " + protocol_quote_prefix(words[0]);
    return false;
  }
  const std::size_t given = words.size() - 1;
  // The exact count is what allows the switch below to index words[] without further checks.
  if (given != row->arguments) {
    *error = std::string(row->name) + " takes " + std::to_string(row->arguments) +
             (row->arguments == 1 ? " argument" : " arguments") + ", not " +
             std::to_string(given) + " (" + row->usage + ")";
    return false;
  }
  ProtocolRequest parsed;
  parsed.verb = row->verb;
  switch (row->verb) {
    case ProtocolVerb::hello:
      if (!protocol_parse_count(words[1], &parsed.version)) {
        *error = "protocol version is not a whole number: " + protocol_quote_prefix(words[1]);
        return false;
      }
      break;
    case ProtocolVerb::score:
      // A count of 0 lands here as well. Being all zeros it does not qualify as too large, so it
      // gets the "whole number from 1" message.
      if (!protocol_parse_count(words[2], &parsed.count) || parsed.count == 0) {
        // All digits yet unreadable: a whole number past what 64 bits hold.
        const bool too_large =
            words[2].find_first_not_of("0123456789") == std::string_view::npos &&
            words[2].find_first_not_of('0') != std::string_view::npos;
        *error = too_large
                     ? "count is too large: " + protocol_quote_prefix(words[2]) +
                           " (at most " +
                           std::to_string(std::numeric_limits<std::uint64_t>::max()) + ")"
                     : "count is not a whole number from 1: " + protocol_quote_prefix(words[2]);
        return false;
      }
      if (!protocol_parse_seconds(words[3], &parsed.seconds)) {
        *error = "seconds is not a number: " + protocol_quote_prefix(words[3]);
        return false;
      }
      // "0" and "-1" are valid numbers to protocol_parse_seconds and are refused only here.
      if (!(parsed.seconds > 0.0 && parsed.seconds <= protocol_most_seconds)) {
        *error = "seconds must be above 0 and at most 3600: " + protocol_quote_prefix(words[3]);
        return false;
      }
      // The key is taken as written. Whether such a test exists is decided by the worker, in
      // requested_test.
      parsed.test = words[1];
      break;
    case ProtocolVerb::calibrate: parsed.test = words[1]; break;
    case ProtocolVerb::identity:
    case ProtocolVerb::validate:
    case ProtocolVerb::quit: break;
  }
  *request = parsed;
  return true;
}

// Nothing is validated here: a test key with a space in it would be read back as two words. Keys
// from protocol_test_key have hyphens in place of spaces.
std::string protocol_format_request(const ProtocolRequest& request) {
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on a chain of
  // operator+ that starts from a literal.
  std::string line = verb_row(request.verb).name;
  const auto word = [&line](const std::string& text) {
    line += ' ';
    line += text;
  };
  switch (request.verb) {
    case ProtocolVerb::hello: word(std::to_string(request.version)); break;
    case ProtocolVerb::calibrate: word(request.test); break;
    case ProtocolVerb::score:
      word(request.test);
      word(std::to_string(request.count));
      word(protocol_format_number(request.seconds));
      break;
    case ProtocolVerb::identity:
    case ProtocolVerb::validate:
    case ProtocolVerb::quit: break;
  }
  return line;
}

std::string protocol_encode(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (unsigned char byte : text) {
    // Space and '%' are escaped along with unprintable bytes, so a value can neither split a word
    // nor look like an escape: "a b%" becomes "a%20b%25". An '=' stays bare because the reply
    // parser splits at the first one only.
    if (byte >= 0x21 && byte <= 0x7e && byte != '%') {
      encoded += static_cast<char>(byte);
    } else {
      encoded += '%';
      encoded += digits[byte >> 4];
      encoded += digits[byte & 0xf];
    }
  }
  return encoded;
}

bool protocol_decode(std::string_view text, std::string* decoded) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both hex digits must lie inside the text: "%41" has size 3 and passes at i = 0, while "%4"
    // is refused.
    if (i + 2 >= text.size()) return false;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    // For "%7e" this is 7 * 16 + 14 = 126, the character '~'.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  *decoded = std::move(out);
  return true;
}

// `most` does not count the dots, so a cut text comes out at most + 3 bytes.
std::string protocol_quote_prefix(std::string_view text, std::size_t most) {
  if (text.size() <= most) return std::string(text);
  return std::string(text.substr(0, most)) + "...";
}

std::string protocol_format_ok(const std::vector<ProtocolField>& fields, std::uint64_t seq) {
  std::string line = "ok";
  // A seq of 0 means unnumbered. The worker builds its ok answers that way, and its reply function
  // puts the number in after "ok".
  if (seq != 0) line += " seq=" + std::to_string(seq);
  for (const ProtocolField& field : fields) {
    // Only the value is encoded, so a key must itself be free of spaces, '=' and unprintable
    // bytes.
    line += " " + field.key + "=" + protocol_encode(field.value);
  }
  return line;
}

std::string protocol_format_error(std::string_view message, std::uint64_t seq) {
  std::string line = "error ";
  if (seq != 0) line += "seq=" + std::to_string(seq) + " ";
  // The line end counts in the limit.
  const std::size_t room = protocol_line_limit - 1 - line.size();
  const bool cut = message.size() > room;
  // Three bytes are kept back for the dots. With a limit of 4096 and no seq, room is 4096 - 1 - 6
  // = 4089, so a longer message keeps 4086 bytes.
  if (cut) message = message.substr(0, room - 3);
  // Each unprintable byte becomes exactly one '?', so the length worked out above still holds.
  // Error text is sent plain, not percent-encoded.
  for (unsigned char byte : message) line += printable(byte) ? static_cast<char>(byte) : '?';
  if (cut) line += "...";
  return line;
}

bool protocol_parse_reply(std::string_view line, ProtocolReply* reply, std::string* error) {
  if (line.size() + 1 > protocol_line_limit) {
    *error = "reply longer than 4096 bytes";
    return false;
  }
  for (unsigned char byte : line) {
    if (!printable(byte)) {
      *error = "reply holds a byte outside printable ASCII";
      return false;
    }
  }
  ProtocolReply parsed;
  // seq=N as the first word after the status: the request it answers.
  const auto take_seq = [&parsed](std::string_view word) {
    std::uint64_t seq = 0;
    // A word that fails this test is not an error. It stays part of the message, or becomes an
    // ordinary field in an ok reply.
    if (word.substr(0, 4) != "seq=" || !protocol_parse_count(word.substr(4), &seq) || seq == 0)
      return false;
    parsed.seq = seq;
    return true;
  };
  if (line.substr(0, 6) == "error ") {
    std::string_view message = line.substr(6);
    const std::size_t space = message.find(' ');
    // "error seq=7 bad key" gives seq 7 and the message "bad key". Without a valid seq word the
    // whole text is the message.
    if (space != std::string_view::npos && take_seq(message.substr(0, space))) {
      message = message.substr(space + 1);
    }
    parsed.message = message;
    *reply = parsed;
    return true;
  }
  std::vector<std::string_view> words;
  if (!split_words(line, &words) || words[0] != "ok") {
    *error = "reply is neither ok nor error: " + std::string(line.substr(0, 80));
    return false;
  }
  parsed.ok = true;
  for (std::size_t i = 1; i < words.size(); ++i) {
    // Only the first word can carry the number, so a later "seq=" word is kept as a field.
    if (i == 1 && take_seq(words[i])) continue;
    // A bare word ("ok bye") is a field without a value.
    const std::size_t equals = std::min(words[i].find('='), words[i].size());
    ProtocolField field;
    // "=x" is refused for its empty key, while "a=b=c" gives key a and value "b=c". A bare word
    // skips decoding, since it has no value part.
    if (equals == 0 || (equals < words[i].size() &&
                        !protocol_decode(words[i].substr(equals + 1), &field.value))) {
      *error = "malformed reply field: " + std::string(words[i].substr(0, 80));
      return false;
    }
    field.key = words[i].substr(0, equals);
    parsed.fields.push_back(std::move(field));
  }
  *reply = std::move(parsed);
  return true;
}

// With repeated keys the first one wins. The pointer leads into `reply`, so it holds only while
// that reply's fields live unchanged.
const std::string* protocol_field(const ProtocolReply& reply, std::string_view key) {
  for (const ProtocolField& field : reply.fields) {
    if (field.key == key) return &field.value;
  }
  return nullptr;
}

// Only ASCII capitals and spaces change, whatever the locale. Names that differ only in these ways
// share a key, and test_index_of_key would find just the first.
std::string protocol_test_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ') {
      key += '-';
    } else if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else {
      key += c;
    }
  }
  return key;
}

ProtocolLine protocol_read_line(std::FILE* in, std::string* line) {
  line->clear();
  bool too_long = false;
  bool any = false;
  int c = 0;
  // `c` is an int so that a byte of 0xff stays distinct from EOF.
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    // The line end counts in the limit, so a line may hold limit - 1 bytes.
    if (line->size() + 1 < protocol_line_limit) {
      *line += static_cast<char>(c);
    } else {
      // Reading goes on to the line end without storing, so the next call starts at the next
      // request and not in the middle of this one.
      too_long = true;
    }
  }
  // `any` tells an empty line from the end of input. A last line without a newline is still
  // returned as a line.
  if (!any) return ProtocolLine::end;
  if (too_long) {
    // Cleared so that the caller cannot take the truncated start for a request.
    line->clear();
    return ProtocolLine::too_long;
  }
  return ProtocolLine::line;
}
