/*
 * Exercises the plug-in's edit controller through its VST 3 interfaces with GoogleTest: parameter
 * registration, component and controller state chunks, editor creation, value texts, and the meter
 * and spectrum messages the processor sends. Byte helpers build little-endian chunks by hand and
 * wrap them in a rewound MemoryStream, so setComponentState and setState read exactly the bytes
 * each case lays out. Private state (preset strings, analyser, display, busy flag, clock) is
 * reached through DialbenchControllerTestAccess. The spectrum cases use it to plant inputs and
 * hold time still through the shared simulatedNow. Most tests use a fixture that initializes
 * without a host context and terminates in TearDown.
 */
#include "core/DialbenchController.h"
#include "core/EditorFactory.h"
#include "public.sdk/source/common/pluginview.h"
#include "core/model/ParameterTable.h"
#include "core/model/SpectrumAnalyser.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "DialbenchControllerTestAccess.h"

using namespace Larkvane;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

using Bytes = std::vector<unsigned char>;

// Appends v low byte first, giving the stream a little-endian 32-bit word; for example 1 becomes
// 01 00 00 00. The cast to uint32_t keeps the right shifts defined for negative values.
void putInt32(Bytes& b, int32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
}

void putDouble(Bytes& b, double v)
{
    // The bit pattern of v is copied into an integer with memcpy, then its 8 bytes are appended
    // low first, the same byte order as putInt32.
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

// Builds a component chunk: a 32-bit tag, the version, a count of 59, then 59 doubles all equal to
// value, 12 + 59 * 8 = 484 bytes in all. Tests overwrite single bytes or cut it short to make
// variants the controller must refuse.
Bytes componentChunk(double value, int32_t version = 2)
{
    Bytes b;
    putInt32(b, 0x4B565831);
    putInt32(b, version);
    putInt32(b, 59);
    for (int i = 0; i < 59; ++i) putDouble(b, value);
    return b;
}

// Wraps bytes in a fresh MemoryStream and seeks back to 0, because write leaves the position at
// the end and a reader would otherwise see nothing. An empty vector gives an empty stream without
// calling write.
IPtr<MemoryStream> streamOf(const Bytes& bytes)
{
    auto s = owned(new MemoryStream());
    int32 written = 0;
    if (!bytes.empty())
        s->write(const_cast<unsigned char*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    s->seek(0, IBStream::kIBSeekSet, nullptr);
    return s;
}

// Gives every TEST_F a controller initialized with a null context. ASSERT_EQ in SetUp stops the
// test if initialize fails, and TearDown terminates only when a controller exists.
struct ControllerFixture : ::testing::Test {
    void SetUp() override
    {
        controller = owned(new DialbenchController());
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    }
    void TearDown() override
    {
        if (controller) controller->terminate();
    }
    IPtr<DialbenchController> controller;
};

// Shared fake time read by simulatedClock. The spectrum tests install that function as the
// controller's clock and set this value, so no result depends on real elapsed time.
double simulatedNow = 0.0;
double simulatedClock() { return simulatedNow; }

// Makes a message carrying the ID the controller treats as a meters answer; setValues and
// setSpectrum add its attributes.
IPtr<HostMessage> metersMessage()
{
    auto m = owned(new HostMessage());
    m->setMessageID("KVX7.Meters");
    return m;
}

void setValues(IMessage* m, const std::vector<double>& values)
{
    // Stores the doubles as one binary attribute of size * 8 bytes: six values give the 48 bytes
    // the controller accepts, five give 40.
    m->getAttributes()->setBinary("values", values.data(),
                                  static_cast<uint32>(values.size() * sizeof(double)));
}

void setSpectrum(IMessage* m, double rate, int64 n, const std::vector<StereoFrame>& frames,
                 int64 bytesAdjust = 0)
{
    // Rate and frame count are always written; the frame bytes are written only when frames is
    // non-empty.
    m->getAttributes()->setFloat("spectrumRate", rate);
    m->getAttributes()->setInt("spectrumFrames", n);
    if (!frames.empty()) {
        // Bytes of the frames, cut short or padded by bytesAdjust.
        std::vector<unsigned char> bytes(frames.size() * sizeof(StereoFrame) + 8, 0);
        std::memcpy(bytes.data(), frames.data(), frames.size() * sizeof(StereoFrame));
        // The buffer holds 8 zero bytes past the frames, so a positive bytesAdjust of up to 8
        // declares a longer payload while setBinary still reads inside the vector. A negative one
        // declares a shorter payload; with adjust -1 the attribute is one byte less than the
        // frames fill.
        m->getAttributes()->setBinary("spectrum", bytes.data(),
                                      static_cast<uint32>(frames.size() * sizeof(StereoFrame) + bytesAdjust));
    }
}

// Records what reaches it as a connection point.
class RecordingPeer : public IConnectionPoint {
public:
    // Answers only IConnectionPoint and FUnknown and hands out this without counting a reference.
    // addRef and release are fixed at 1 because the peer lives on the test's stack.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IConnectionPoint::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = static_cast<IConnectionPoint*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override
    {
        // Records each message ID, or an empty string when the message or its ID is null. It
        // returns answer, so a test can make the controller's send fail.
        ids.push_back(message && message->getMessageID() ? message->getMessageID() : "");
        return answer;
    }
    std::vector<std::string> ids;
    tresult answer = kResultOk;
};

} // namespace

// Parameter i must have ID i and start at defaultNormalized(i). After initialize every spectrum
// display band reads -90, the preset strings are empty, and no spectrum intake is marked busy.
TEST_F(ControllerFixture, InitializeRegistersTheParametersAtTheirDefaults)
{
    ASSERT_EQ(controller->getParameterCount(), kNumParameters);
    for (int32 i = 0; i < kNumParameters; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(controller->getParamNormalized(info.id), defaultNormalized(i)) << i;
    }
    for (float level : controller->getSpectrumDisplay()) ASSERT_EQ(level, -90.0f);
    EXPECT_TRUE(controller->getPresetName().empty());
    EXPECT_TRUE(controller->getPresetFolder().empty());
    EXPECT_TRUE(controller->getPresetPath().empty());
    EXPECT_EQ(DialbenchControllerTestAccess::spectrumBusy(*controller).load(), 0);
}

// Tries every pair of null and HostApplication contexts for the first and second initialize. The
// second call must return kResultFalse and leave the count at kNumParameters rather than doubling
// it.
TEST(Controller, SecondInitializeNeverDuplicatesParameters)
{
    HostApplication host;
    FUnknown* contexts[2] = {nullptr, &host};
    for (FUnknown* first : contexts) {
        for (FUnknown* second : contexts) {
            auto c = owned(new DialbenchController());
            // Before initialize the display reads 0, which tells a constructed controller apart
            // from an initialized one whose bands read -90.
            EXPECT_EQ(c->getSpectrumDisplay()[0], 0.0f);
            ASSERT_EQ(c->initialize(first), kResultOk);
            EXPECT_EQ(c->initialize(second), kResultFalse);
            EXPECT_EQ(c->getParameterCount(), kNumParameters);
            // After terminate a fresh initialize builds them once again.
            c->terminate();
            EXPECT_EQ(c->getParameterCount(), 0);
            EXPECT_EQ(c->initialize(second), kResultOk);
            EXPECT_EQ(c->getParameterCount(), kNumParameters);
            c->terminate();
        }
    }
}

TEST_F(ControllerFixture, ComponentStateSetsOnlyTheAutomatableParameters)
{
    // Two non-automatable parameters are set first, to show that a component chunk writes only ids
    // below kNumAutomatable and leaves the others alone.
    controller->setParamNormalized(kOutputPeakId, 0.4);
    controller->setParamNormalized(kFirstReductionId, 0.6);
    auto good = streamOf(componentChunk(0.25));
    EXPECT_EQ(controller->setComponentState(good), kResultOk);
    for (int32_t id = 0; id < kNumAutomatable; ++id)
        ASSERT_EQ(controller->getParamNormalized(id), 0.25) << id;
    EXPECT_EQ(controller->getParamNormalized(kOutputPeakId), 0.4);
    EXPECT_EQ(controller->getParamNormalized(kFirstReductionId), 0.6);

    Bytes badValue = componentChunk(0.75);
    // Offset 12 skips the three header words, then 8 * 40 bytes reach the double for id 40; eight
    // all-ones bytes form a NaN.
    std::memset(&badValue[12 + 8 * 40], 0xFF, 8); // a NaN at id 40
    const Bytes whole = componentChunk(0.75);
    // Each chunk here must be refused whole: version 1, one NaN among valid values, and the first
    // 100 bytes, which hold the header and only 11 full doubles. The loop checks that the values
    // from the good chunk remain after each refusal, so no partial read is applied.
    const Bytes refused[] = {componentChunk(0.75, 1), badValue, Bytes(whole.begin(), whole.begin() + 100)};
    for (const Bytes& bytes : refused) {
        auto s = streamOf(bytes);
        EXPECT_EQ(controller->setComponentState(s), kResultFalse);
        for (int32_t id = 0; id < kNumAutomatable; ++id)
            ASSERT_EQ(controller->getParamNormalized(id), 0.25) << id;
    }
    // A null stream gives kResultFalse here, unlike setState below, which answers
    // kInvalidArgument.
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);
}

// Round-trips the three preset strings through getState and setState into a second controller,
// then writes again and expects byte-identical output of the same size.
TEST_F(ControllerFixture, ControllerStateRoundTripsAndRefusesWholeChunks)
{
    DialbenchControllerTestAccess::presetName(*controller) = "Concrete Punch";
    DialbenchControllerTestAccess::presetFolder(*controller) = "/home/u/presets";
    DialbenchControllerTestAccess::presetPath(*controller) = "/home/u/presets/Concrete Punch.vstpreset";
    auto out = owned(new MemoryStream());
    ASSERT_EQ(controller->getState(out), kResultOk);
    const Bytes bytes(reinterpret_cast<unsigned char*>(out->getData()),
                      reinterpret_cast<unsigned char*>(out->getData()) + out->getSize());

    auto other = owned(new DialbenchController());
    auto in = streamOf(bytes);
    ASSERT_EQ(other->setState(in), kResultOk);
    EXPECT_EQ(other->getPresetName(), "Concrete Punch");
    EXPECT_EQ(other->getPresetFolder(), "/home/u/presets");
    EXPECT_EQ(other->getPresetPath(), "/home/u/presets/Concrete Punch.vstpreset");
    auto again = owned(new MemoryStream());
    ASSERT_EQ(other->getState(again), kResultOk);
    ASSERT_EQ(again->getSize(), out->getSize());
    EXPECT_EQ(std::memcmp(again->getData(), out->getData(), bytes.size()), 0);

    // A bad third length keeps all three strings.
    Bytes bad;
    // Hand-built chunk: tag, version 1, then three length-prefixed strings. The lengths 1 and 1
    // carry n and f, and the third claims 65537 bytes with none behind it.
    putInt32(bad, 0x474D4250);
    putInt32(bad, 1);
    putInt32(bad, 1);
    bad.push_back('n');
    putInt32(bad, 1);
    bad.push_back('f');
    putInt32(bad, 65537);
    auto badStream = streamOf(bad);
    // Refusal is all or nothing: the two strings read before the bad length are not applied, so
    // the name stays as it was rather than becoming n.
    EXPECT_EQ(other->setState(badStream), kResultFalse);
    EXPECT_EQ(other->getPresetName(), "Concrete Punch");
    EXPECT_EQ(other->getPresetPath(), "/home/u/presets/Concrete Punch.vstpreset");

    EXPECT_EQ(controller->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(controller->setState(nullptr), kInvalidArgument);

    Bytes empty;
    // Three zero lengths form a valid chunk that clears all three strings.
    putInt32(empty, 0x474D4250);
    putInt32(empty, 1);
    for (int i = 0; i < 3; ++i) putInt32(empty, 0);
    auto emptyStream = streamOf(empty);
    EXPECT_EQ(controller->setState(emptyStream), kResultOk);
    EXPECT_TRUE(controller->getPresetName().empty());
    EXPECT_TRUE(controller->getPresetFolder().empty());
    EXPECT_TRUE(controller->getPresetPath().empty());
}

namespace {
// Stands in for the editor the module registers: a view that records the
// controller it was made for.
Steinberg::IPlugView* gMadeView = nullptr;
// Set by makeMarkerView, so a test can check which controller the factory was called with.
Larkvane::DialbenchController* gMadeFor = nullptr;
// Matches the factory signature setEditorFactory takes: records the controller and returns
// whatever gMadeView points to, null unless a test sets it.
Steinberg::IPlugView* makeMarkerView(Larkvane::DialbenchController& controller)
{
    gMadeFor = &controller;
    return gMadeView;
}
} // namespace

TEST_F(ControllerFixture, ViewsOtherThanTheEditorAreRefused)
{
    // Only the exact lower-case name editor yields a view. Case changes, a prefix, a suffix, an
    // empty name and a null name are refused, with or without a registered factory. The factory is
    // reset to null at the end so later tests start without one.
    for (const bool withFactory : {false, true}) {
        Larkvane::setEditorFactory(withFactory ? &makeMarkerView : nullptr);
        for (const char* name : {"Editor", "editor2", "edito", "", "EDITOR"})
            EXPECT_EQ(controller->createView(name), nullptr) << name;
        EXPECT_EQ(controller->createView(nullptr), nullptr);
    }
    Larkvane::setEditorFactory(nullptr);
}

TEST_F(ControllerFixture, EditorComesFromTheRegisteredFactory)
{
    Larkvane::setEditorFactory(nullptr);
    EXPECT_EQ(controller->createView("editor"), nullptr); // no editor in this program

    // A CPluginView on the stack serves as the marker. createView must return the factory's exact
    // pointer and pass this very controller.
    Steinberg::CPluginView marker(nullptr);
    gMadeView = &marker;
    gMadeFor = nullptr;
    Larkvane::setEditorFactory(&makeMarkerView);
    EXPECT_EQ(controller->createView("editor"), &marker);
    EXPECT_EQ(gMadeFor, controller.get());
    // gMadeView is cleared because marker goes out of scope when the test ends.
    Larkvane::setEditorFactory(nullptr);
    gMadeView = nullptr;
}

TEST_F(ControllerFixture, HostTextsAndNonFiniteValues)
{
    String128 text{};
    // Parameter 7 at 0.7 reads -18.0.
    ASSERT_EQ(controller->getParamStringByValue(7, 0.7, text), kResultTrue);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"-18.0");
    ParamValue n = -1;
    std::u16string typed = u"Tape Saturation";
    // Parameter 15 accepts a distortion type name. Tape Saturation is type 16 of 0..32 and maps to
    // 16 / 32 = 0.5.
    ASSERT_EQ(controller->getParamValueByString(15, reinterpret_cast<TChar*>(&typed[0]), n), kResultTrue);
    EXPECT_EQ(n, 0.5);
    std::u16string bad = u"-18 dB";
    n = -1;
    // Text with a unit suffix is refused, and the output value keeps its -1.
    EXPECT_EQ(controller->getParamValueByString(7, reinterpret_cast<TChar*>(&bad[0]), n), kResultFalse);
    EXPECT_EQ(n, -1);
    EXPECT_NEAR(controller->normalizedParamToPlain(8, 0.5), 4.472135955, 1e-9);

    // NaN and infinity are refused with kResultFalse, and the earlier 0.3 survives both attempts.
    ASSERT_EQ(controller->setParamNormalized(3, 0.3), kResultTrue);
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(controller->setParamNormalized(3, v), kResultFalse);
        EXPECT_EQ(controller->getParamNormalized(3), 0.3);
    }
}

TEST_F(ControllerFixture, MeterValuesBecomeMeterParameters)
{
    auto m = metersMessage();
    // Six meter doubles. The first four map to parameters 59..62 in plain units; the fifth and
    // sixth are linear peaks shown in dB on 63 and 64. So 0.5 gives 20 * log10(0.5) = -6.0206 dB
    // and 1.0 gives 0 dB.
    setValues(m, {3, 0, 12.5, 60, 0.5, 1.0});
    EXPECT_EQ(controller->notify(m), kResultOk);
    const double expected[] = {3, 0, 12.5, 60};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(59 + i), plainToNormalized(59 + i, expected[i]));
    EXPECT_NEAR(controller->getParamNormalized(63), plainToNormalized(63, -6.0206), 1e-6);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(64), plainToNormalized(64, 0.0));

    struct Case {
        std::vector<double> values;
        int32_t id;
        double expect;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case sends six values and checks one parameter. A NaN in slot 0 keeps the 1 that the
    // previous case set on id 59, and 100 in slot 0 clamps to normalized 1.0.
    const Case cases[] = {
        {{1, 1, 1, 1, 0.0, 1.0}, 63, 0.0},  // a peak of 0 shows -90 dB
        {{1, 1, 1, 1, 1.0, -1.0}, 64, 0.0}, // so does a negative one
        {{nan, 1, 1, 1, nan, 1.0}, 59, plainToNormalized(59, 1)},
        {{100, 1, 1, 1, 8.0, 1.0}, 59, 1.0}, // clamped to the range
    };
    for (const Case& c : cases) {
        auto msg = metersMessage();
        setValues(msg, c.values);
        EXPECT_EQ(controller->notify(msg), kResultOk);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(c.id), c.expect) << c.id;
    }
    // A NaN peak keeps the parameter: 63 is still the +8 peak (clamped to 1).
    EXPECT_EQ(controller->getParamNormalized(63), 1.0);

    // Not exactly 48 bytes: no meter changes.
    auto shortValues = metersMessage();
    // Five doubles are 40 bytes, not 48, so the whole message is ignored, though notify still
    // answers kResultOk. Id 59 keeps the clamped 1.0 from the last case.
    setValues(shortValues, {0, 0, 0, 0, 0});
    EXPECT_EQ(controller->notify(shortValues), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(63), 1.0);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(59), 1.0);
}

TEST_F(ControllerFixture, SpectrumIntakeFailureTable)
{
    // The clock is held at 10. Before each case the test plants -10 in analyser band 5 and -50 in
    // display band 5, so a display reading of -10 afterwards shows the controller copied the
    // analyser into the display. fill counts frames the analyser has taken and is not reset
    // between cases: the first valid message takes 100, the malformed ones add nothing, and the
    // final valid one brings it to 200.
    DialbenchControllerTestAccess::setClock(*controller, &simulatedClock);
    simulatedNow = 10.0;
    std::vector<StereoFrame> frames(100, StereoFrame{0.5f, 0.5f});
    struct Case {
        const char* what;
        bool hasFrames;
        double rate;
        int64 n;
        int64 bytesAdjust;
        uint32_t expectFill;
        bool displayCopied;
    };
    const Case cases[] = {
        {"no frame count: nothing but meters", false, 48000, 0, 0, 0, false},
        {"frames taken", true, 48000, 100, 0, 100, true},
        {"count 16385", true, 48000, 16385, 0, 100, true},
        {"count negative", true, 48000, -1, 0, 100, true},
        {"one byte short", true, 48000, 100, -1, 100, true},
        {"one byte long", true, 48000, 100, 1, 100, true},
        {"rate 999", true, 999, 100, 0, 100, true},
        {"count above the frames sent", true, 48000, 101, 0, 100, true},
        {"frames again", true, 48000, 100, 0, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialbenchControllerTestAccess::analyser(*controller).bandLevels[5] = -10.0f;
        DialbenchControllerTestAccess::spectrumDisplay(*controller)[5] = -50.0f;
        auto m = metersMessage();
        setValues(m, {0, 0, 0, 0, 0, 0});
        if (c.hasFrames) setSpectrum(m, c.rate, c.n, frames, c.bytesAdjust);
        EXPECT_EQ(controller->notify(m), kResultOk);
        EXPECT_EQ(DialbenchControllerTestAccess::analyser(*controller).fill, c.expectFill);
        // Only the message without a frame count leaves the display untouched; malformed frame
        // data still refreshes it.
        EXPECT_EQ(controller->getSpectrumDisplay()[5], c.displayCopied ? -10.0f : -50.0f);
        // The busy flag must be released after each intake, refused ones included.
        EXPECT_EQ(DialbenchControllerTestAccess::spectrumBusy(*controller).load(), 0);
    }
}

TEST_F(ControllerFixture, EmptyAnswersSinkTheDisplay)
{
    // With the clock held at 1, each answer with a zero frame count lowers the display. After the
    // first one, band 1 falls from the analyser's 6 to 4 and band 0 from -89 to the -90 floor. A
    // steady 2 dB per answer takes band 1 to 6 - 2 * 48 = -90 after the 48 answers.
    DialbenchControllerTestAccess::setClock(*controller, &simulatedClock);
    simulatedNow = 1.0;
    DialbenchControllerTestAccess::analyser(*controller).bandLevels[0] = -89.0f;
    DialbenchControllerTestAccess::analyser(*controller).bandLevels[1] = 6.0f;
    for (int i = 0; i < 48; ++i) {
        auto m = metersMessage();
        m->getAttributes()->setInt("spectrumFrames", 0);
        EXPECT_EQ(controller->notify(m), kResultOk);
        if (i == 0) {
            EXPECT_EQ(controller->getSpectrumDisplay()[0], -90.0f);
            EXPECT_EQ(controller->getSpectrumDisplay()[1], 4.0f);
            EXPECT_EQ(controller->getSpectrumDisplay()[2], -90.0f);
        }
    }
    EXPECT_EQ(controller->getSpectrumDisplay()[1], -90.0f);
}

TEST_F(ControllerFixture, BusyIntakeKeepsMetersButDropsFrames)
{
    // A busy flag of 1 stands for another intake still running. The meters still update id 59, but
    // the frames are dropped: fill stays 0, display band 3 keeps -40, and the flag is left for its
    // owner.
    DialbenchControllerTestAccess::spectrumBusy(*controller).store(1);
    auto m = metersMessage();
    setValues(m, {6, 0, 0, 0, 1, 1});
    setSpectrum(m, 48000, 100, std::vector<StereoFrame>(100, StereoFrame{1, 1}));
    DialbenchControllerTestAccess::spectrumDisplay(*controller)[3] = -40.0f;
    EXPECT_EQ(controller->notify(m), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(59), plainToNormalized(59, 6));
    EXPECT_EQ(DialbenchControllerTestAccess::analyser(*controller).fill, 0u);
    EXPECT_EQ(controller->getSpectrumDisplay()[3], -40.0f);
    EXPECT_EQ(DialbenchControllerTestAccess::spectrumBusy(*controller).load(), 1); // still the other answer's
}

TEST_F(ControllerFixture, OtherMessagesGoToTheBase)
{
    // A null message is an invalid argument. IDs other than the meters one fall to the base class,
    // which refuses an unknown ID and accepts a TextMessage with a Text attribute.
    EXPECT_EQ(controller->notify(nullptr), kInvalidArgument);
    auto other = owned(new HostMessage());
    other->setMessageID("KVX7.Something");
    EXPECT_EQ(controller->notify(other), kResultFalse);
    auto text = owned(new HostMessage());
    text->setMessageID("TextMessage");
    std::u16string hello = u"hello";
    text->getAttributes()->setString("Text", reinterpret_cast<const TChar*>(hello.c_str()));
    EXPECT_EQ(controller->notify(text), kResultOk);
    auto noId = owned(new HostMessage());
    EXPECT_EQ(controller->notify(noId), kResultFalse);
    auto lower = owned(new HostMessage());
    lower->setMessageID("kvx7.meters");
    setValues(lower, {9, 9, 9, 9, 1, 1});
    // The ID match is case-sensitive: the lower-case ID is refused, and its values never reach id
    // 59.
    EXPECT_EQ(controller->notify(lower), kResultFalse);
    EXPECT_EQ(controller->getParamNormalized(59), 0.0);
}

TEST(Controller, MeterRequestReachesThePeer)
{
    HostApplication host;
    auto c = owned(new DialbenchController());
    ASSERT_EQ(c->initialize(&host), kResultOk);
    // sendMeterRequest needs both a connected peer and a host application to allocate the message.
    // It returns the peer's notify result, as the kResultFalse answer shows; both sends reached
    // the peer, the first carrying the request ID.
    EXPECT_EQ(c->sendMeterRequest(), kResultFalse); // nobody connected
    RecordingPeer peer;
    ASSERT_EQ(c->connect(&peer), kResultOk);
    EXPECT_EQ(c->sendMeterRequest(), kResultOk);
    peer.answer = kResultFalse;
    EXPECT_EQ(c->sendMeterRequest(), kResultFalse);
    ASSERT_EQ(peer.ids.size(), 2u);
    EXPECT_EQ(peer.ids[0], "KVX7.MeterRequest");
    c->disconnect(&peer);
    c->terminate();

    // Without a host application no message can be made.
    auto lonely = owned(new DialbenchController());
    // With a null context the controller has no host to allocate a message from, so nothing is
    // sent even with a peer connected.
    ASSERT_EQ(lonely->initialize(nullptr), kResultOk);
    RecordingPeer peer2;
    lonely->connect(&peer2);
    EXPECT_EQ(lonely->sendMeterRequest(), kResultFalse);
    EXPECT_TRUE(peer2.ids.empty());
    lonely->disconnect(&peer2);
    lonely->terminate();
}
