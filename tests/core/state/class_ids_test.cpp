// The class IDs: word values, their 16-byte form on this platform, and that
// the two IDs differ.
#include "core/state/ClassIds.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

struct IdCase {
    const char* name;
    const Steinberg::FUID* uid;
    std::array<uint32_t, 4> words;
    std::array<uint8_t, 16> bytes; // expected toTUID output (non-COM order)
};

const IdCase kCases[] = {
    {"processor",
     &Larkvane::ProcessorUID,
     {0x80C7A932, 0xE31447B6, 0x9A651B2D, 0xC47F083E},
     {0x80, 0xC7, 0xA9, 0x32, 0xE3, 0x14, 0x47, 0xB6, 0x9A, 0x65, 0x1B, 0x2D, 0xC4, 0x7F, 0x08, 0x3E}},
    {"controller",
     &Larkvane::ControllerUID,
     {0x29B871D4, 0x6AF34092, 0xBFC62785, 0xA381E05D},
     {0x29, 0xB8, 0x71, 0xD4, 0x6A, 0xF3, 0x40, 0x92, 0xBF, 0xC6, 0x27, 0x85, 0xA3, 0x81, 0xE0, 0x5D}},
};

TEST(ClassIds, WordsAndBytesMatch)
{
    for (const IdCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Steinberg::FUID& uid = *c.uid;
        EXPECT_EQ(uid.getLong1(), c.words[0]);
        EXPECT_EQ(uid.getLong2(), c.words[1]);
        EXPECT_EQ(uid.getLong3(), c.words[2]);
        EXPECT_EQ(uid.getLong4(), c.words[3]);

        Steinberg::TUID tuid;
        uid.toTUID(tuid);
        EXPECT_EQ(0, std::memcmp(tuid, c.bytes.data(), 16));
        // The reference form and the copying form agree.
        EXPECT_EQ(0, std::memcmp(uid.toTUID(), tuid, 16));

        // Rebuilding from the bytes gives the same ID back.
        EXPECT_TRUE(Steinberg::FUID::fromTUID(tuid) == uid);
        EXPECT_TRUE(uid.isValid());
    }
}

TEST(ClassIds, ProcessorAndControllerDiffer)
{
    EXPECT_TRUE(Larkvane::ProcessorUID != Larkvane::ControllerUID);
}

} // namespace
