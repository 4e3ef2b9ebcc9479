/*
 * Exercises the readers and writers for two binary state chunks. The component chunk is a 12-byte
 * header followed by 59 little-endian doubles; the header holds magic, version 2 and count 59,
 * each a little-endian int32. The controller chunk is an 8-byte header (magic, version 1) followed
 * by three length-prefixed strings. Local helpers build byte images by hand, so layouts are
 * checked apart from the writers; the images go into an SDK MemoryStream rewound to the start, and
 * written streams are copied back out. LimitedStream models a stream that runs out of room, and
 * refusal tests prefill outputs with a marker to show readers change nothing unless the whole
 * chunk is accepted.
 */
#include "core/state/StateChunks.h"

#include "public.sdk/source/common/memorystream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Larkvane;
using namespace Steinberg;

namespace {

using Bytes = std::vector<unsigned char>;

// Appends v as four bytes, least significant first, through its unsigned bit pattern, so -1
// becomes FF FF FF FF without shifting a signed value.
void putInt32(Bytes& b, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

// Copies the double's bits into a uint64_t with memcpy and appends them least significant byte
// first, so NaN and -0.0 keep their exact bits.
void putDouble(Bytes& b, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

// Builds a component chunk image: magic, version and count, then 59 copies of value whatever count
// says, so header cases differ only in the header. The default image is 12 + 59 * 8 = 484 bytes,
// and the value at slot i starts at byte 12 + 8 * i.
Bytes componentChunk(double value, int32_t magic = 0x4B565831, int32_t version = 2, int32_t count = 59)
{
    Bytes b;
    putInt32(b, magic);
    putInt32(b, version);
    putInt32(b, count);
    for (int i = 0; i < 59; ++i) putDouble(b, value);
    return b;
}

// A stream holding a copy of the bytes, read from the start.
struct Stream {
    // Copies the bytes into the MemoryStream and seeks back to offset 0 so a reader starts at the
    // first byte; an empty vector skips the write and leaves an empty stream.
    explicit Stream(const Bytes& bytes)
    {
        int32 written = 0;
        if (!bytes.empty())
            mem.write(const_cast<unsigned char*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
        mem.seek(0, IBStream::kIBSeekSet, nullptr);
    }
    MemoryStream mem;
};

// Returns everything written to mem, getSize bytes starting at getData.
Bytes contents(const MemoryStream& mem)
{
    const auto* p = reinterpret_cast<const unsigned char*>(mem.getData());
    return Bytes(p, p + mem.getSize());
}

// Takes at most `limit` bytes, then writes short; reads nothing.
class LimitedStream : public IBStream {
public:
    explicit LimitedStream(size_t limit) : limit(limit) {}
    tresult PLUGIN_API queryInterface(const TUID, void**) override { return kNoInterface; }
    // addRef and release count nothing, because each instance lives on the stack and is never
    // freed through release.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    // Every read fails with zero bytes, and seek and tell fail too, so only a writer's calls to
    // write get through.
    tresult PLUGIN_API read(void*, int32, int32* n) override
    {
        if (n) *n = 0;
        return kResultFalse;
    }
    // Keeps only as many bytes as fit below limit but still returns kResultOk, reporting the
    // shortened count through n; a caller must compare n with numBytes to notice. With limit 12, a
    // 4-byte write after 10 stored bytes keeps 2.
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* n) override
    {
        const size_t room = limit - data.size();
        const size_t take = std::min(room, static_cast<size_t>(numBytes));
        const auto* p = static_cast<const unsigned char*>(buffer);
        data.insert(data.end(), p, p + take);
        if (n) *n = static_cast<int32>(take);
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kResultFalse; }
    tresult PLUGIN_API tell(int64*) override { return kResultFalse; }
    size_t limit;
    Bytes data;
};

void fill(double (&v)[59], double x)
{
    for (double& d : v) d = x;
}

} // namespace

// Valid chunks must fill every slot; outputs start at 0.77, so a slot left unwritten shows up as a
// mismatch.
TEST(ComponentStateChunk, AcceptsValidChunks)
{
    struct Case {
        const char* what;
        Bytes bytes;
        double expect;
    };
    Bytes trailing = componentChunk(0.5);
    // Nine extra bytes after the 484-byte chunk must be ignored, not refused.
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // -0.0 compares equal to 0.0, so the negative zero case shows only that -0.0 is accepted, not
    // that its sign bit is kept.
    const Case cases[] = {
        {"all 0.5", componentChunk(0.5), 0.5},        {"trailing bytes ignored", trailing, 0.5},
        {"exact zero", componentChunk(0.0), 0.0},     {"exact one", componentChunk(1.0), 1.0},
        {"negative zero", componentChunk(-0.0), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(componentChunk(0.5).size(), 484u);
        Stream s(c.bytes);
        double values[59];
        fill(values, 0.77);
        ASSERT_TRUE(readStateChunk(&s.mem, values));
        for (double v : values) EXPECT_EQ(v, c.expect);
    }
}

// Each malformed chunk is read twice, through the plain overload and through the one that fills a
// StateChunkRefusal, and both times the 59 outputs must keep their 0.77 marker.
TEST(ComponentStateChunk, RefusesMalformedChunksWithoutChanges)
{
    using Refusal = Larkvane::StateChunkRefusal;
    struct Case {
        std::string what;
        Bytes bytes;
        Refusal::Kind kind;
        int32_t index;
    };
    std::vector<Case> cases;
    // Values just above 1, just below 0, both infinities and NaN, so the accepted range is 0 to 1
    // inclusive; each is tried in the first, a middle and the last slot.
    const double bad[] = {1.0000001, -0.000001, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double v : bad) {
        for (int pos : {0, 30, 58}) {
            Bytes b = componentChunk(0.5);
            Bytes one;
            putDouble(one, v);
            // Overwrites only the double in slot pos, bytes 12 + 8 * pos onward; pos 58 patches
            // bytes 476 to 483. The refusal must report that same pos as valueIndex.
            std::memcpy(&b[12 + 8 * pos], one.data(), 8);
            cases.push_back(
                {"value " + std::to_string(v) + " at " + std::to_string(pos), b, Refusal::kBadValue, pos});
        }
    }
    Bytes cut = componentChunk(0.5);
    // 483 bytes hold the header and 58 whole values (12 + 464 = 476 bytes) plus 7 of the last
    // value's 8 bytes.
    cut.resize(483); // ends inside the 59th value
    cases.push_back({"ends inside the last value", cut, Refusal::kTruncated, -1});
    const Bytes whole = componentChunk(0.5);
    // A header alone (12 bytes), 10 bytes and an empty stream are truncations as well; only bad
    // values carry an index, every other refusal reports -1.
    cases.push_back({"header only", Bytes(whole.begin(), whole.begin() + 12), Refusal::kTruncated, -1});
    cases.push_back(
        {"ends inside the header", Bytes(whole.begin(), whole.begin() + 10), Refusal::kTruncated, -1});
    cases.push_back({"empty", Bytes(), Refusal::kTruncated, -1});
    // A different magic, a version other than 2 or a count other than 59 each give kWrongHeader,
    // even though 59 good values follow.
    cases.push_back(
        {"magic most significant byte first", componentChunk(0.5, 0x31585648), Refusal::kWrongHeader, -1});
    cases.push_back({"version 1", componentChunk(0.5, 0x4B565831, 1), Refusal::kWrongHeader, -1});
    cases.push_back({"version 3", componentChunk(0.5, 0x4B565831, 3), Refusal::kWrongHeader, -1});
    cases.push_back({"count 58", componentChunk(0.5, 0x4B565831, 2, 58), Refusal::kWrongHeader, -1});
    cases.push_back({"count 65", componentChunk(0.5, 0x4B565831, 2, 65), Refusal::kWrongHeader, -1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s(c.bytes);
        double values[59];
        fill(values, 0.77);
        EXPECT_FALSE(readStateChunk(&s.mem, values));
        for (double v : values) ASSERT_EQ(v, 0.77);
        // The same refusal, with its reason.
        Stream again(c.bytes);
        Refusal refusal;
        EXPECT_FALSE(readStateChunk(&again.mem, values, refusal));
        EXPECT_EQ(refusal.kind, c.kind);
        EXPECT_EQ(refusal.valueIndex, c.index);
        for (double v : values) ASSERT_EQ(v, 0.77);
    }
    double values[59];
    fill(values, 0.77);
    // A null stream is refused as kNoStream and leaves the outputs untouched.
    EXPECT_FALSE(readStateChunk(nullptr, values));
    EXPECT_EQ(values[0], 0.77);
    Refusal refusal;
    EXPECT_FALSE(readStateChunk(nullptr, values, refusal));
    EXPECT_EQ(refusal.kind, Refusal::kNoStream);
}

TEST(ComponentStateChunk, WriterMatchesLayoutAndRoundTripsBitForBit)
{
    double values[59];
    // nextafter moves each i / 58 one step toward 0.5, giving values with long mantissas; i = 29
    // is already 0.5 and stays. The ends are then set to exactly 0 and 1 so both boundary values
    // are written and read.
    for (int i = 0; i < 59; ++i) values[i] = std::nextafter(i / 58.0, 0.5); // awkward bit patterns
    values[0] = 0.0;
    values[58] = 1.0;
    MemoryStream mem;
    ASSERT_TRUE(writeStateChunk(&mem, values));
    const Bytes bytes = contents(mem);
    ASSERT_EQ(bytes.size(), 484u);
    // The header the writer must produce: magic, version 2 and count 59, each four bytes with the
    // least significant first.
    const unsigned char head[12] = {0x31, 0x58, 0x56, 0x4B, 2, 0, 0, 0, 59, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), head, 12), 0);

    Stream s(bytes);
    double back[59];
    fill(back, 0.3);
    ASSERT_TRUE(readStateChunk(&s.mem, back));
    // memcmp rather than == so a difference in any bit, such as the sign of a zero, fails the
    // test.
    EXPECT_EQ(std::memcmp(back, values, sizeof values), 0);

    MemoryStream again;
    ASSERT_TRUE(writeStateChunk(&again, back));
    EXPECT_EQ(contents(again), bytes);
}

TEST(ComponentStateChunk, WriterRefusesAndReportsFailures)
{
    double values[59];
    fill(values, 0.5);
    EXPECT_FALSE(writeStateChunk(nullptr, values));

    // A value no reader would take is not written at all.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), 1.5, -0.25}) {
        // Slot 17 gets NaN, 1.5 or -0.25 in turn; the stream must stay empty, so every value is
        // checked before any byte is written.
        values[17] = bad;
        MemoryStream mem;
        EXPECT_FALSE(writeStateChunk(&mem, values));
        EXPECT_EQ(mem.getSize(), 0);
    }
    // Restores slot 17 so the writes below fail only for lack of room.
    values[17] = 0.5;

    // A stream that fills up: the first short write fails, earlier bytes stay.
    for (size_t limit : {size_t(0), size_t(3), size_t(12), size_t(100), size_t(483)}) {
        LimitedStream stream(limit);
        EXPECT_FALSE(writeStateChunk(&stream, values)) << limit;
        EXPECT_LE(stream.data.size(), limit);
    }
    LimitedStream roomy(484);
    EXPECT_TRUE(writeStateChunk(&roomy, values));
}

namespace {

// Builds a controller chunk image: magic and version, then for each string its byte length as an
// int32 followed by its bytes with no terminator. Three empty strings give 8 + 3 * 4 = 20 bytes.
Bytes controllerChunk(const std::vector<std::string>& strings, int32_t magic = 0x474D4250,
                      int32_t version = 1)
{
    Bytes b;
    putInt32(b, magic);
    putInt32(b, version);
    for (const std::string& s : strings) {
        putInt32(b, static_cast<int32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

// Starting contents for reads that differ from every expected result, so a field left unwritten is
// caught.
ControllerStrings sample() { return {"Old name", "/old/folder", "/old/folder/Old name.vstpreset"}; }

// Compares the three fields one by one so a failure names the field.
void expectStrings(const ControllerStrings& s, const ControllerStrings& e)
{
    EXPECT_EQ(s.presetName, e.presetName);
    EXPECT_EQ(s.presetFolder, e.presetFolder);
    EXPECT_EQ(s.presetPath, e.presetPath);
}

} // namespace

// Each valid chunk replaces all three strings and returns kResultOk; a 65536-byte string is
// accepted, and a byte after the third string is ignored.
TEST(ControllerStateChunk, ReadsValidChunks)
{
    const std::string big(65536, 'x');
    struct Case {
        const char* what;
        Bytes bytes;
        ControllerStrings expect;
    };
    Bytes trailing = controllerChunk({"a", "b", "c"});
    trailing.push_back(0xEE);
    const Case cases[] = {
        {"three empty strings clear", controllerChunk({"", "", ""}), {"", "", ""}},
        {"utf-8 text",
         controllerChunk({"Crunch \xC3\xBC", "/p", "/p/x.vstpreset"}),
         {"Crunch \xC3\xBC", "/p", "/p/x.vstpreset"}},
        {"longest string", controllerChunk({big, "", "z"}), {big, "", "z"}},
        {"trailing bytes ignored", trailing, {"a", "b", "c"}},
    };
    EXPECT_EQ(controllerChunk({"", "", ""}).size(), 20u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s(c.bytes);
        ControllerStrings strings = sample();
        EXPECT_EQ(readControllerStateChunk(&s.mem, strings), kResultOk);
        expectStrings(strings, c.expect);
    }
}

TEST(ControllerStateChunk, RefusesMalformedChunksWithoutChanges)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Two good strings, then a third that declares length but is followed by only 16 bytes of
    // text.
    auto withLength = [](int32_t length) {
        Bytes b = controllerChunk({"new name", "new folder"});
        putInt32(b, length);
        b.insert(b.end(), 16, 'q');
        return b;
    };
    // The third string declares 10 bytes, but only 3 follow.
    Bytes shortText = controllerChunk({"abc", "def"});
    putInt32(shortText, 10);
    shortText.insert(shortText.end(), {'1', '2', '3'});
    Bytes noThird = controllerChunk({"abc", "def"});
    // The wrong magic case is the expected magic with its four bytes in reverse order.
    const Case cases[] = {
        {"length 65537", withLength(65537)},
        {"length -1", withLength(-1)},
        {"length INT32_MIN", withLength(INT32_MIN)},
        {"text shorter than its length", shortText},
        {"third string missing", noThird},
        {"wrong magic", controllerChunk({"", "", ""}, 0x50424D47)},
        {"version 2", controllerChunk({"", "", ""}, 0x474D4250, 2)},
        {"version 0", controllerChunk({"", "", ""}, 0x474D4250, 0)},
        {"header cut", Bytes{0x50, 0x42, 0x4D, 0x47, 1, 0}},
        {"empty", Bytes()},
    };
    // Each refusal returns kResultFalse and leaves all three strings as sample set them, including
    // the first two, which were read without error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s(c.bytes);
        ControllerStrings strings = sample();
        EXPECT_EQ(readControllerStateChunk(&s.mem, strings), kResultFalse);
        expectStrings(strings, sample());
    }
    ControllerStrings strings = sample();
    // A null stream gives kInvalidArgument instead of kResultFalse.
    EXPECT_EQ(readControllerStateChunk(nullptr, strings), kInvalidArgument);
    expectStrings(strings, sample());
}

TEST(ControllerStateChunk, WriterLayoutRoundTripAndFailures)
{
    const ControllerStrings strings = sample();
    MemoryStream mem;
    ASSERT_EQ(writeControllerStateChunk(&mem, strings), kResultOk);
    const Bytes bytes = contents(mem);
    // The writer's output must equal the hand-built image, and the first and last bytes of the
    // magic show its least significant byte comes first.
    EXPECT_EQ(bytes, controllerChunk({strings.presetName, strings.presetFolder, strings.presetPath}));
    EXPECT_EQ(bytes[0], 0x50);
    EXPECT_EQ(bytes[3], 0x47);

    Stream s(bytes);
    ControllerStrings back{"x", "y", "z"};
    ASSERT_EQ(readControllerStateChunk(&s.mem, back), kResultOk);
    expectStrings(back, strings);
    MemoryStream again;
    ASSERT_EQ(writeControllerStateChunk(&again, back), kResultOk);
    EXPECT_EQ(contents(again), bytes);

    MemoryStream empty;
    ASSERT_EQ(writeControllerStateChunk(&empty, ControllerStrings{}), kResultOk);
    // Default strings are written as three zero lengths after the header: 20 bytes.
    EXPECT_EQ(empty.getSize(), 20);

    EXPECT_EQ(writeControllerStateChunk(nullptr, strings), kInvalidArgument);

    // A path above the limit fails after header, name and folder were written.
    const ControllerStrings tooLong{"name", "folder", std::string(65537, 'p')};
    MemoryStream partial;
    EXPECT_EQ(writeControllerStateChunk(&partial, tooLong), kResultFalse);
    // Unlike the component writer, no string is checked up front: the output holds exactly the
    // header and the first two length-prefixed strings, with no length for the third. A 65536-byte
    // path is still accepted.
    EXPECT_EQ(contents(partial), controllerChunk({"name", "folder"}));
    const ControllerStrings longest{"", "", std::string(65536, 'p')};
    MemoryStream full;
    EXPECT_EQ(writeControllerStateChunk(&full, longest), kResultOk);

    // With sample the chunk is 69 bytes: 8 header, 4 + 8 name, 4 + 11 folder, 4 + 30 path. The
    // limits stop it inside the header (5), right after it (8), inside the name (13), right after
    // the name (20) and one byte short; each must fail.
    for (size_t limit : {size_t(0), size_t(5), size_t(8), size_t(13), size_t(20), bytes.size() - 1}) {
        LimitedStream stream(limit);
        EXPECT_EQ(writeControllerStateChunk(&stream, strings), kResultFalse) << limit;
    }
    LimitedStream roomy(bytes.size());
    EXPECT_EQ(writeControllerStateChunk(&roomy, strings), kResultOk);
}
