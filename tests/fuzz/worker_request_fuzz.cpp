// Fuzz target: the worker's request parser, and the reply parser, fed one
// line's bytes (any byte, any length); what parses must format back to a
// line that parses to the same request, and an error reply quoting the
// bytes stays within the line limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/worker_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  ProtocolRequest request;
  std::string error;
  if (protocol_parse_request(line, &request, &error)) {
    ProtocolRequest again;
    if (!protocol_parse_request(protocol_format_request(request), &again, &error)) std::abort();
    if (again.verb != request.verb || again.test != request.test ||
        again.count != request.count || again.seconds != request.seconds ||
        again.version != request.version) {
      std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }
  ProtocolReply reply;
  protocol_parse_reply(line, &reply, &error);
  // Whatever an error quotes, its reply stays within the line limit.
  if (protocol_format_error(line, 4294967295u).size() + 1 > protocol_line_limit) std::abort();
  if (protocol_format_error("unknown verb: " + protocol_quote_prefix(line), 1).size() > 100)
    std::abort();
  std::string decoded;
  if (protocol_decode(line, &decoded) && protocol_encode(decoded).size() < decoded.size()) {
    std::abort();
  }
  return 0;
}
