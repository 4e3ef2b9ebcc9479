#include "vst2/HostString.h"

#include <cstring>

namespace Larkvane::Vst2 {

void copyToHost(char* destination, std::size_t capacity, const std::string& text)
{
    if (destination == nullptr || capacity == 0) return;
    std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // Step back over continuation bytes so no character is cut in half.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

} // namespace Larkvane::Vst2
