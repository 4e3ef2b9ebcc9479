#include "tools/ComponentChunk.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Larkvane {

namespace {

constexpr int32_t kMagic = 0x4B565831;  // 'KVX1'
constexpr int32_t kVersion = 2;
constexpr size_t kChunkSize = 12 + 8 * kComponentValueCount;

void putLittleEndian(std::vector<char>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t getLittleEndian(const std::vector<char>& in, size_t offset, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
    return value;
}

} // namespace

std::vector<char> makeComponentChunk(const ComponentValues& values) {
    std::vector<char> out;
    out.reserve(kChunkSize);
    putLittleEndian(out, static_cast<uint32_t>(kMagic), 4);
    putLittleEndian(out, static_cast<uint32_t>(kVersion), 4);
    putLittleEndian(out, static_cast<uint32_t>(kComponentValueCount), 4);
    for (double v : values) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        putLittleEndian(out, bits, 8);
    }
    return out;
}

bool parseComponentChunk(const std::vector<char>& bytes, ComponentValues& values,
                         std::string& error) {
    if (bytes.size() < kChunkSize) {
        error = "the component state is too short";
        return false;
    }
    if (static_cast<int32_t>(getLittleEndian(bytes, 0, 4)) != kMagic ||
        static_cast<int32_t>(getLittleEndian(bytes, 4, 4)) != kVersion ||
        getLittleEndian(bytes, 8, 4) != kComponentValueCount) {
        error = "the component state is not a KVX7 state";
        return false;
    }
    ComponentValues parsed{};
    for (size_t i = 0; i < kComponentValueCount; ++i) {
        const uint64_t bits = getLittleEndian(bytes, 12 + 8 * i, 8);
        double v = 0.0;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v) || v < 0.0 || v > 1.0) {
            error = "the component state holds an invalid value for parameter " + std::to_string(i);
            return false;
        }
        parsed[i] = v;
    }
    values = parsed;
    return true;
}

} // namespace Larkvane
