// One whole decode as a line of JSON, made by the same code natively and in
// WebAssembly so that the two builds' decodes can be compared as text: the
// result code, the message and every position the decode found, floats in
// hexadecimal so that a difference in the last bit shows.
#pragma once

#include <string>

std::string decode_trace_json(const unsigned char* samples, int count, int mode);
