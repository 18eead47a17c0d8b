// One whole decode as a line of JSON, made by the same code natively and in
// WebAssembly so that the two builds' decodes can be compared as text: the
// result code, the message and every position the decode found, floats in
// hexadecimal so that a difference in the last bit shows.
#pragma once

#include <string>

std::string decode_trace_json(const unsigned char* samples, int count, int mode);

// The correlation passes alone, as a line of JSON: for each block length
// and a few speed factors (shared tables and one built on demand), with and
// without magnitudes, the score and a hash of the bits of every block's
// peak and every tone's magnitude.
std::string correlation_trace_json(const unsigned char* samples, int count);
