/*
 * Checks the preset file format and its use by the controller: the exact byte layout of a saved
 * file, the name and folder taken from a path, saves and loads through DialbenchController,
 * compatibility with the SDK's own PresetFile loader, and refusal of damaged files. Each test gets
 * a fresh temporary folder and an initialised controller whose host handler counts edits, group
 * edits and dirty calls, so a test can prove that a failed operation reached the host not at all.
 * Values are read and written as raw bytes at fixed offsets with memcpy.
 */
#include "core/state/PresetFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/source/fobject.h"
#include "core/state/ClassIds.h"
#include "core/DialbenchController.h"
#include "core/state/PresetFileReader.h"
#include "core/state/StateChunks.h"
#include "core/model/ParameterTable.h"
#include "engine/DialbenchProcessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "DialbenchControllerTestAccess.h"

using namespace Larkvane;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// An unopenable file gives an empty vector, because the stream iterator range is then empty.
Bytes readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Opening without append truncates an existing file, so the file holds exactly these bytes
// afterwards.
void writeAll(const fs::path& p, const Bytes& b)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// memcpy avoids misaligned and aliasing reads from the byte buffer. The value is taken in host
// byte order, exactly as it was stored.
template <typename T>
T load(const Bytes& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

template <typename T>
void store(Bytes& b, size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof v);
}

// Counts the edit calls a host would see.
class CountingHandler : public IComponentHandler, public IComponentHandler2 {
public:
    // edits counts performEdit calls, groups counts startGroupEdit calls and dirty counts setDirty
    // calls. Only these three calls are recorded.
    int edits = 0, groups = 0, dirty = 0;
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override
    {
        ++edits;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    tresult PLUGIN_API setDirty(TBool) override
    {
        ++dirty;
        return kResultOk;
    }
    tresult PLUGIN_API requestOpenEditor(FIDString) override { return kResultOk; }
    tresult PLUGIN_API startGroupEdit() override
    {
        ++groups;
        return kResultOk;
    }
    tresult PLUGIN_API finishGroupEdit() override { return kResultOk; }
    // IComponentHandler2 is handed out as well, so the controller can wrap a preset load in one
    // group edit. The load test expects exactly one group.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = static_cast<IComponentHandler*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, IComponentHandler2::iid)) {
            *obj = static_cast<IComponentHandler2*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The handler is a fixture member rather than a heap object, so the counts are fixed and
    // release never deletes it.
    uint32 PLUGIN_API addRef() override { return 2; }
    uint32 PLUGIN_API release() override { return 1; }
};

// A folder for the test's files and an initialised controller.
class PresetFileTest : public ::testing::Test {
protected:
    // owned() adopts the reference that new creates, so the IPtr frees the controller when the
    // fixture ends.
    void SetUp() override
    {
        char pattern[] = "/tmp/kvx7-presets-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        controller = owned(new DialbenchController());
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);
        // The handler is attached after initialize, so only edits made by the test itself are
        // counted.
        controller->setComponentHandler(&handler);
    }
    void TearDown() override
    {
        // The handler is detached before terminate, so no call reaches it during shutdown.
        controller->setComponentHandler(nullptr);
        controller->terminate();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    std::vector<double> values() const
    {
        std::vector<double> v;
        for (int32_t id = 0; id < kNumAutomatable; ++id)
            v.push_back(controller->getParamNormalized(static_cast<ParamID>(id)));
        return v;
    }
    // The array size 59 matches kNumAutomatable. The layout test shows this: 59 doubles fill
    // offsets 60 to 532.
    void setValues(const double (&v)[59])
    {
        for (int32_t id = 0; id < kNumAutomatable; ++id)
            controller->setParamNormalized(static_cast<ParamID>(id), v[id]);
    }
    // The test access writes the controller's preset strings directly. Tests can then see whether
    // a save or a load replaced them or left them as they were.
    void setStrings(const char* name, const char* folderText, const char* path)
    {
        DialbenchControllerTestAccess::presetName(*controller) = name;
        DialbenchControllerTestAccess::presetFolder(*controller) = folderText;
        DialbenchControllerTestAccess::presetPath(*controller) = path;
    }
    void expectStrings(const std::string& name, const std::string& folderText, const std::string& path)
    {
        EXPECT_EQ(controller->getPresetName(), name);
        EXPECT_EQ(controller->getPresetFolder(), folderText);
        EXPECT_EQ(controller->getPresetPath(), path);
    }

    fs::path folder;
    // handler is declared before controller, so members are destroyed in reverse order and the
    // controller goes first, while the handler it held still exists.
    CountingHandler handler;
    IPtr<DialbenchController> controller;
};

// Distinct values in 0..1 so a misplaced one shows.
void sampleValues(double (&v)[59])
{
    // Every seventh index gets an end value: 0 for even multiples and 1 for odd ones, so i=0 gives
    // 0 and i=7 gives 1. Every other index gets (i+1)/61, for example i=1 gives 2/61. These all
    // lie strictly between 0 and 1, and each differs from the rest.
    for (int i = 0; i < 59; ++i) v[i] = (i % 7 == 0) ? (i % 2 ? 1.0 : 0.0) : (i + 1) / 61.0;
}

Bytes validPresetImage(const double (&v)[59], const fs::path& where)
{
    // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
    // value. A failed write still marks the test as failed.
    EXPECT_TRUE(writePresetFile(where, v));
    return readAll(where);
}

} // namespace

TEST_F(PresetFileTest, SavedFileHasTheExactLayout)
{
    const fs::path target = folder / "My Bass.vstpreset";
    setStrings("old", "/old", "/old/old.vstpreset");
    // The new strings come from the target path: the stem becomes the name and the parent folder
    // becomes the folder.
    ASSERT_TRUE(controller->saveUserPreset(target.c_str()));
    expectStrings("My Bass", folder.string(), target.string());

    const Bytes f = readAll(target);
    // 560 = 48-byte header + 484-byte component chunk + 28-byte chunk list (4 id + 4 count + 4
    // entry id + 8 offset + 8 size).
    ASSERT_EQ(f.size(), 560u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "VST3");
    EXPECT_EQ(load<int32_t>(f, 4), 1);
    // Bytes 8..40 hold the processor class ID as 32 hex characters. The malformed-file test swaps
    // in the controller's ID text at the same place.
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 40), "80C7A932E31447B69A651B2DC47F083E");
    // The header's list offset is 532 = 48 + 484, the first byte after the component chunk.
    EXPECT_EQ(load<int64_t>(f, 40), 532);
    // The component chunk opens with a 12-byte head. Byte 52 is its version and bytes 56..59 are
    // its value count; the malformed cases change both. The doubles therefore start at 48 + 12 =
    // 60.
    const Bytes head = {0x31, 0x58, 0x56, 0x4B, 0x02, 0, 0, 0, 0x3B, 0, 0, 0};
    EXPECT_EQ(Bytes(f.begin() + 48, f.begin() + 60), head);
    for (int32_t id = 0; id < kNumAutomatable; ++id)
        EXPECT_EQ(load<double>(f, 60 + 8 * id), defaultNormalized(id)) << id;
    EXPECT_EQ(std::string(f.begin() + 532, f.begin() + 536), "List");
    // The list at 532 holds one entry. It names the component chunk with offset 48 and size 484,
    // which matches the list offset above.
    EXPECT_EQ(load<int32_t>(f, 536), 1);
    EXPECT_EQ(std::string(f.begin() + 540, f.begin() + 544), "Comp");
    EXPECT_EQ(load<int64_t>(f, 544), 48);
    EXPECT_EQ(load<int64_t>(f, 552), 484);

    // The component chunk reads back whole.
    IPtr<MemoryStream> chunk = owned(new MemoryStream(const_cast<unsigned char*>(f.data()) + 48, 484));
    double back[59] = {};
    ASSERT_TRUE(readStateChunk(chunk, back));
    for (int32_t id = 0; id < kNumAutomatable; ++id) EXPECT_EQ(back[id], defaultNormalized(id));
}

TEST_F(PresetFileTest, PresetStringsFollowThePath)
{
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {
        {"/presets/My Bass.vstpreset", "My Bass", "/presets"},
        {"/presets/.vstpreset", ".vstpreset", "/presets"},
        {"/presets/Lead.v2.vstpreset", "Lead.v2", "/presets"},
        {"/presets/noext", "noext", "/presets"},
        {"/root.vstpreset", "root", "/"},
        {"/a/b/Grüße.vstpreset", "Grüße", "/a/b"},
        // Latin-1 bytes: the path stays bytes, the name is shown with U+FFFD.
        {"/caf\xe9/caf\xe9.vstpreset", "caf\xEF\xBF\xBD", "/caf\xe9"},
        {"/p/a\xC3\xA9\xC3\xff\x80"
         "b.vstpreset",
         "a\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "b",
         "/p"},
    };
    for (const Case& c : cases) {
        // The name is the path's stem: only the last extension is dropped, a leading-dot name is
        // its own stem, and a file directly under the root gets "/" as its folder. Bytes that are
        // not valid UTF-8 show as U+FFFD in the name, while path and folder keep the raw bytes. In
        // the last case "é" survives and C3, FF and 80 each become one replacement.
        const PresetFileStrings s = presetStringsForPath(c.path);
        EXPECT_EQ(s.name, c.name) << c.path;
        EXPECT_EQ(s.folder, c.folder) << c.path;
        EXPECT_EQ(s.path, c.path);
    }
}

TEST_F(PresetFileTest, SaveReplacesAndDotNameIsItsOwnStem)
{
    double v[59];
    sampleValues(v);
    setValues(v);
    const fs::path target = folder / ".vstpreset";
    // A 1000-byte file is already in place. After the save it must be exactly 560 bytes, so the
    // old content is not merely overwritten from the start.
    writeAll(target, Bytes(1000, 0xAA));
    ASSERT_TRUE(controller->saveUserPreset(target.c_str()));
    EXPECT_EQ(controller->getPresetName(), ".vstpreset");
    const Bytes f = readAll(target);
    ASSERT_EQ(f.size(), 560u);
    for (int32_t id = 0; id < kNumAutomatable; ++id) EXPECT_EQ(load<double>(f, 60 + 8 * id), v[id]) << id;
    // Only the target remains, so no temporary file is left behind next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(PresetFileTest, FailedSavesChangeNothing)
{
    fs::create_directory(folder / "taken.vstpreset");
    const std::string missing = (folder / "missing" / "x.vstpreset").string();
    const std::string taken = (folder / "taken.vstpreset").string();
    const std::string asFolder = (folder / "sub").string() + "/";
    const std::string badUtf8 = (folder / "bad\xC3(.vstpreset").string();
    // Refused cases: null, empty, missing folder, a folder with the target's name, a trailing
    // slash, and a file name that is not valid UTF-8. Loading accepts non-UTF-8 names, but saving
    // refuses this one.
    const char* cases[] = {nullptr, "", missing.c_str(), taken.c_str(), asFolder.c_str(), badUtf8.c_str()};

    setStrings("keep", "/keep", "/keep/keep.vstpreset");
    const std::vector<double> before = values();
    for (const char* path : cases) {
        EXPECT_FALSE(controller->saveUserPreset(path)) << (path ? path : "null");
        expectStrings("keep", "/keep", "/keep/keep.vstpreset");
        // A refused save changes neither the preset strings nor any parameter, and it sends no
        // edit to the host.
        EXPECT_EQ(values(), before);
    }
    // Only the folder that was in the way remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(handler.edits, 0);
}

TEST_F(PresetFileTest, WriterRefusesUnsafeValues)
{
    const double bad[] = {std::nan(""), INFINITY, -0.000001, 1.0000001};
    for (double b : bad) {
        double v[59];
        sampleValues(v);
        // Index 30 is an ordinary middle value, so only the one bad value decides the result.
        v[30] = b;
        EXPECT_FALSE(writePresetFile(folder / "v.vstpreset", v)) << b;
    }
    // A refused write creates nothing in the folder, not even a temporary file.
    EXPECT_TRUE(fs::is_empty(folder));

    double edges[59];
    sampleValues(edges);
    edges[0] = 0.0;
    edges[1] = 1.0;
    // -0.0 compares equal to 0.0, so it passes the 0..1 range check.
    edges[2] = -0.0;
    EXPECT_TRUE(writePresetFile(folder / "edges.vstpreset", edges));
}

// The SDK's own loader takes our file into a fresh processor and controller.
TEST_F(PresetFileTest, SdkLoaderRestoresProcessorAndController)
{
    double v[59];
    sampleValues(v);
    const fs::path target = folder / "Round Trip.vstpreset";
    const Bytes image = validPresetImage(v, target);

    IPtr<DialbenchProcessor> processor = owned(new DialbenchProcessor());
    ASSERT_EQ(processor->initialize(nullptr), kResultOk);
    IPtr<DialbenchController> fresh = owned(new DialbenchController());
    ASSERT_EQ(fresh->initialize(nullptr), kResultOk);

    IPtr<MemoryStream> file =
        owned(new MemoryStream(const_cast<unsigned char*>(image.data()), static_cast<TSize>(image.size())));
    // The SDK loader checks the class ID against ProcessorUID. The component chunk must then reach
    // both the processor and the fresh controller; the loop below checks both.
    ASSERT_TRUE(PresetFile::loadPreset(file, ProcessorUID, processor, fresh));

    IPtr<MemoryStream> state = owned(new MemoryStream());
    ASSERT_EQ(processor->getState(state), kResultOk);
    // getState leaves the stream at its end, so it is rewound before the chunk is read back.
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    double back[59] = {};
    ASSERT_TRUE(readStateChunk(state, back));
    for (int32_t id = 0; id < kNumAutomatable; ++id) {
        EXPECT_EQ(back[id], v[id]) << id;
        EXPECT_EQ(fresh->getParamNormalized(static_cast<ParamID>(id)), v[id]) << id;
    }
    fresh->terminate();
    processor->terminate();
}

TEST_F(PresetFileTest, LoadAppliesFileAsGroupedEditAndSetsStrings)
{
    double v[59];
    sampleValues(v);
    const fs::path target = folder / "Lead Fizz.vstpreset";
    validPresetImage(v, target);

    ASSERT_TRUE(controller->loadUserPreset(target.c_str()));
    const std::vector<double> now = values();
    for (int32_t id = 0; id < kNumAutomatable; ++id) EXPECT_EQ(now[id], v[id]) << id;
    expectStrings("Lead Fizz", folder.string(), target.string());
    // A load is reported as one group edit, one performEdit per parameter (59) and a single
    // setDirty.
    EXPECT_EQ(handler.groups, 1);
    EXPECT_EQ(handler.edits, 59);
    EXPECT_EQ(handler.dirty, 1);
}

// Linux file names are bytes: a preset in a folder and with a name in
// Latin-1 loads, and saving next to it works with a UTF-8 name.
TEST_F(PresetFileTest, PathsThatAreNotUtf8PassThroughAsBytes)
{
    double v[59];
    sampleValues(v);
    const fs::path latin1Folder = folder / "Pr\xe9sets";
    fs::create_directory(latin1Folder);
    const fs::path target = latin1Folder / "caf\xe9.vstpreset";
    validPresetImage(v, target);

    ASSERT_TRUE(controller->loadUserPreset(target.c_str()));
    const std::vector<double> now = values();
    for (int32_t id = 0; id < kNumAutomatable; ++id) EXPECT_EQ(now[id], v[id]) << id;
    // The name shows U+FFFD for the Latin-1 byte, while folder and path keep their raw bytes.
    expectStrings("caf\xEF\xBF\xBD", latin1Folder.string(), target.string());

    // The literal is split because "e" is a hex digit and would otherwise be read as part of the
    // \x9F escape.
    const fs::path saved = latin1Folder / "Gr\xC3\xBC\xC3\x9F"
                                          "e.vstpreset";
    ASSERT_TRUE(controller->saveUserPreset(saved.c_str()));
    expectStrings("Gr\xC3\xBC\xC3\x9F"
                  "e",
                  latin1Folder.string(), saved.string());
    EXPECT_EQ(fs::file_size(saved), 560u);
}

// Files written by other tools for this plug-in may carry controller state
// and meta information: the component state alone decides.
TEST_F(PresetFileTest, ReaderAcceptsExtraChunks)
{
    double v[59];
    sampleValues(v);
    IPtr<MemoryStream> component = owned(new MemoryStream());
    ASSERT_TRUE(writeStateChunk(component, v));
    component->seek(0, IBStream::kIBSeekSet, nullptr);
    IPtr<MemoryStream> controllerState = owned(new MemoryStream());
    // Besides the component chunk, the file carries a controller state chunk and a meta-info XML
    // chunk. The reader must skip both and take only the component values.
    ASSERT_EQ(writeControllerStateChunk(controllerState, {"a", "b", "c"}), kResultOk);
    controllerState->seek(0, IBStream::kIBSeekSet, nullptr);
    IPtr<MemoryStream> file = owned(new MemoryStream());
    const char xml[] = "<?xml version=\"1.0\"?><MetaInfo/>";
    ASSERT_TRUE(PresetFile::savePreset(file, ProcessorUID, component, controllerState, xml, -1));

    double back[59] = {};
    // The file stream is not rewound after savePreset, so the reader has to position the stream
    // itself.
    ASSERT_TRUE(readPresetFileStream(file, back));
    for (int i = 0; i < 59; ++i) EXPECT_EQ(back[i], v[i]);
}

// Damaged or foreign files: refused with no parameter, string or host change.
TEST_F(PresetFileTest, MalformedFilesAreRefusedWithNothingChanged)
{
    double v[59];
    sampleValues(v);
    const Bytes good = validPresetImage(v, folder / "good.vstpreset");
    ASSERT_EQ(good.size(), 560u);
    // int64 maximum is used for offsets and sizes that would overflow if added to another value.
    const int64_t kHuge = std::numeric_limits<int64_t>::max();

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }},
        {"cut inside the header", [](Bytes& b) { b.resize(47); }},
        {"cut after the header", [](Bytes& b) { b.resize(48); }},
        {"cut inside the component chunk", [](Bytes& b) { b.resize(300); }},
        {"cut before the chunk list", [](Bytes& b) { b.resize(532); }},
        {"cut inside the list entry", [](Bytes& b) { b.resize(559); }},
        {"wrong file id", [](Bytes& b) { b[3] = '2'; }},
        {"controller class id",
         [](Bytes& b) {
             // The text is a well-formed class ID, just not the processor's, so only the ID
             // comparison can reject it.
             char text[33];
             ControllerUID.toString(text);
             std::memcpy(b.data() + 8, text, 32);
         }},
        {"class id not hex", [](Bytes& b) { std::memset(b.data() + 8, 'Z', 32); }},
        {"no component chunk", [](Bytes& b) { std::memcpy(b.data() + 540, "Cont", 4); }},
        {"no entries", [](Bytes& b) { store<int32_t>(b, 536, 0); }},
        {"negative list offset", [](Bytes& b) { store<int64_t>(b, 40, -8); }},
        {"list offset past the end", [](Bytes& b) { store<int64_t>(b, 40, 100000); }},
        {"huge list offset", [=](Bytes& b) { store<int64_t>(b, 40, kHuge); }},
        {"huge chunk size", [=](Bytes& b) { store<int64_t>(b, 552, kHuge); }},
        {"chunk size past the end", [](Bytes& b) { store<int64_t>(b, 552, 485 + 28); }},
        {"huge chunk offset", [=](Bytes& b) { store<int64_t>(b, 544, kHuge - 10); }},
        {"negative chunk offset", [](Bytes& b) { store<int64_t>(b, 544, -48); }},
        {"negative chunk size", [](Bytes& b) { store<int64_t>(b, 552, -1); }},
        {"chunk too short", [](Bytes& b) { store<int64_t>(b, 552, 483); }},
        {"chunk pointing at the header", [](Bytes& b) { store<int64_t>(b, 544, 0); }},
        {"wrong magic",
         [](Bytes& b) {
             b[48] = 0x4B;
             b[51] = 0x31;
         }},
        {"wrong version", [](Bytes& b) { b[52] = 3; }},
        {"wrong count", [](Bytes& b) { b[56] = 58; }},
        {"value above 1", [](Bytes& b) { store<double>(b, 60 + 8 * 20, 1.0000001); }},
        {"negative value", [](Bytes& b) { store<double>(b, 60 + 8 * 58, -0.000001); }},
        {"not a number", [](Bytes& b) { store<double>(b, 60, std::nan("")); }},
        {"infinity", [](Bytes& b) { store<double>(b, 60 + 8 * 5, INFINITY); }},
    };

    setStrings("keep", "/keep", "/keep/keep.vstpreset");
    const std::vector<double> before = values();
    for (const Case& c : cases) {
        // Each damage is applied to a fresh copy of the good image, so each case holds just one
        // fault.
        Bytes bad = good;
        c.damage(bad);
        const fs::path file = folder / "bad.vstpreset";
        writeAll(file, bad);
        EXPECT_FALSE(controller->loadUserPreset(file.c_str())) << c.what;

        IPtr<MemoryStream> stream = owned(new MemoryStream());
        // An empty image leaves the stream empty and does not write from the data pointer of an
        // empty vector.
        if (!bad.empty()) stream->write(bad.data(), static_cast<int32>(bad.size()), nullptr);
        double out[59];
        // The output is prefilled with 0.125, so any partial write by a failing reader shows up.
        // ASSERT stops at the first value that changed.
        std::fill(std::begin(out), std::end(out), 0.125);
        EXPECT_FALSE(readPresetFileStream(stream, out)) << c.what;
        for (double o : out) ASSERT_EQ(o, 0.125) << c.what;
    }
    expectStrings("keep", "/keep", "/keep/keep.vstpreset");
    EXPECT_EQ(values(), before);
    EXPECT_EQ(handler.edits, 0);
    EXPECT_EQ(handler.groups, 0);

    // Paths that lead to no preset file at all.
    fs::create_directory(folder / "dir.vstpreset");
    const std::string missing = (folder / "missing.vstpreset").string();
    const std::string dir = (folder / "dir.vstpreset").string();
    // A named pipe nobody writes to would stall the user interface at open.
    const std::string pipe = (folder / "pipe.vstpreset").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Besides null and empty paths, a missing file, a folder, an unwritten pipe and /dev/zero, a
    // device whose reads never reach an end, must all be refused.
    for (const char* path :
         {static_cast<const char*>(nullptr), "", missing.c_str(), dir.c_str(), pipe.c_str(), "/dev/zero"})
        EXPECT_FALSE(controller->loadUserPreset(path));
    expectStrings("keep", "/keep", "/keep/keep.vstpreset");
    EXPECT_EQ(values(), before);
}

TEST_F(PresetFileTest, OversizedFileIsNotRead)
{
    double v[59];
    sampleValues(v);
    Bytes image = validPresetImage(v, folder / "big.vstpreset");
    // One byte over kMaxPresetFileSize is refused even though the preset inside it is valid.
    image.resize(kMaxPresetFileSize + 1, 0);
    writeAll(folder / "big.vstpreset", image);
    double out[59] = {};
    EXPECT_FALSE(readPresetFilePath(folder / "big.vstpreset", out));
    // At exactly kMaxPresetFileSize the same image loads, so zero bytes trailing after the chunk
    // list are tolerated.
    image.resize(kMaxPresetFileSize);
    writeAll(folder / "big.vstpreset", image);
    EXPECT_TRUE(readPresetFilePath(folder / "big.vstpreset", out));
    EXPECT_EQ(out[10], v[10]);
}
