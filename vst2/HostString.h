#pragma once
// Copies text into a buffer the host owns, never past its capacity: at most
// capacity - 1 bytes, cut before a UTF-8 sequence that would not fit whole,
// always terminated.

#include <cstddef>
#include <string>

namespace Larkvane::Vst2 {

void copyToHost(char* destination, std::size_t capacity, const std::string& text);

} // namespace Larkvane::Vst2
