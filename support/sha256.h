// SHA-256 of a byte string, for telling which training file a run used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::uint8_t* bytes, std::size_t size);

// The digest of a file's bytes; false when it cannot be read.
bool sha256_file(const char* path, std::string* hex);
