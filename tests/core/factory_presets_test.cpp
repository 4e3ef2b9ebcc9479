/*
 * Checks the factory preset table and its use: each row's category, name and path, the value rules
 * every row keeps, the exact settings of three rows, and distortion type names. Rendering tests
 * run each row through a fresh DspEngine over a synthetic stereo signal or a sine tone, measuring
 * loudness change and energy outside the tone. The last part loads presets through the controller
 * and records the begin, perform and end calls it makes on a fake component handler, with and
 * without group edits. Values are compared in normalized form or converted with normalizedToPlain.
 */
#include "core/model/FactoryPresetTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/model/DistortionTypeTable.h"
#include "core/model/ParameterTable.h"
#include "engine/dsp/DspEngine.h"
#include "core/model/MathConstants.h"
#include "DialbenchControllerTestAccess.h"

using namespace Larkvane;

namespace {

// Expected category and name for each index: 32 rows, four presets in each of eight categories, in
// table order. The path test builds each relative path from these two strings.
const char* const kExpectedRows[kFactoryPresetCount][2] = {
    {"01 Drums Bus", "01 Concrete Punch"},
    {"01 Drums Bus", "06 Boom Bap Dust"},
    {"01 Drums Bus", "11 Acoustic Kit Lift"},
    {"01 Drums Bus", "16 Redline Breaks"},
    {"02 Drums Hits", "01 Kick Chest Punch"},
    {"02 Drums Hits", "06 Snare Fat Wood"},
    {"02 Drums Hits", "11 Hats Silk Drive"},
    {"02 Drums Hits", "16 Drum Fill Meltdown"},
    {"03 Bass", "01 Sub Harmonic Anchor"},
    {"03 Bass", "06 Reese Split Fire"},
    {"03 Bass", "11 Bass Diode Weight"},
    {"03 Bass", "16 Bass Feedback Beast"},
    {"04 Guitar", "01 Guitar Console Push"},
    {"04 Guitar", "06 Guitar Diode Crunch"},
    {"04 Guitar", "11 Guitar Pick Spark"},
    {"04 Guitar", "16 Guitar Shoegaze Melt"},
    {"05 Vocals", "01 Vocal Console Front"},
    {"05 Vocals", "06 Vocal Sibilance Tamer"},
    {"05 Vocals", "11 Vocal Radio Crunch"},
    {"05 Vocals", "16 Vocal Scream Layer"},
    {"06 Synth Keys", "01 Synth Analog Weight"},
    {"06 Synth Keys", "06 Pad Tape Cloud"},
    {"06 Synth Keys", "11 Keys Wurli Bark"},
    {"06 Synth Keys", "16 Synth Feedback Sun"},
    {"07 Mix Bus", "01 Mix Gentle Iron"},
    {"07 Mix Bus", "06 Rock Stem Density"},
    {"07 Mix Bus", "11 Stem Transient Armor"},
    {"07 Mix Bus", "16 Mix Clean Parallel"},
    {"08 Creative Destroy", "01 Amen Concrete Crusher"},
    {"08 Creative Destroy", "06 Octave Scrap Metal"},
    {"08 Creative Destroy", "11 Wraparound Wreck"},
    {"08 Creative Destroy", "16 Last Bus To Mars"},
};

// Plain value of parameter id in preset p, converted from the stored normalized value.
double plain(const FactoryPreset& p, int32_t id) { return normalizedToPlain(id, p.values[id]); }

// True when x * 100 lies within 1e-6 of an integer, so 2.4 passes (240) and 2.405 fails (240.5).
bool hasAtMostTwoDecimals(double x) { return std::fabs(x * 100.0 - std::round(x * 100.0)) < 1e-6; }

} // namespace

TEST(FactoryPresetTable, RowsInCatalogOrderWithTheirPaths)
{
    for (int32_t i = 0; i < kFactoryPresetCount; ++i) {
        const FactoryPreset& p = FactoryPresetTable[i];
        EXPECT_STREQ(p.category, kExpectedRows[i][0]) << i;
        EXPECT_STREQ(p.name, kExpectedRows[i][1]) << i;
        EXPECT_EQ(std::string(p.relativePath), std::string("KVX7-PRESETS/") + kExpectedRows[i][0] + "/" +
                                                   kExpectedRows[i][1] + ".vstpreset")
            << i;
    }
}

// Every row obeys the data rules the loader and the catalog rely on.
TEST(FactoryPresetTable, EveryRowObeysTheValueRules)
{
    for (int32_t i = 0; i < kFactoryPresetCount; ++i) {
        const FactoryPreset& p = FactoryPresetTable[i];
        SCOPED_TRACE(p.name);
        for (int32_t id = 0; id < kNumAutomatable; ++id) {
            // Every automatable value must be finite and inside [0, 1]. Plain values keep at most
            // two decimals, except output gain, whose stored form the fixed-row test checks to
            // 5e-11 instead.
            ASSERT_TRUE(std::isfinite(p.values[id]) && p.values[id] >= 0.0 && p.values[id] <= 1.0) << id;
            if (id != kOutputGainId)
                EXPECT_TRUE(hasAtMostTwoDecimals(plain(p, id))) << id << " = " << plain(p, id);
        }
        EXPECT_EQ(p.values[kBypassId], 0.0);
        // Crossovers must rise strictly from the first to the third.
        EXPECT_LT(plain(p, kCrossover1Id), plain(p, kCrossover2Id));
        EXPECT_LT(plain(p, kCrossover2Id), plain(p, kCrossover3Id));
        for (int32_t band = 0; band < kNumBands; ++band) {
            const auto v = [&](int32_t k) { return p.values[bandParameterId(band, k)]; };
            EXPECT_EQ(v(kBandSolo), 0.0) << band;
            EXPECT_EQ(v(kBandBypass), 0.0) << band;
            // Distortion output sits at normalized 2/3 in every band. The type must land on one of
            // 33 steps, k / 32 for k in 0..32; post compression is a switch; and every band shares
            // band 0's knee.
            EXPECT_DOUBLE_EQ(v(kBandDistortionOutput), 2.0 / 3.0) << band;
            EXPECT_EQ(v(kBandDistortionType) * 32.0, std::round(v(kBandDistortionType) * 32.0)) << band;
            EXPECT_TRUE(v(kBandPostCompression) == 0.0 || v(kBandPostCompression) == 1.0) << band;
            EXPECT_EQ(v(kBandKnee), p.values[bandParameterId(0, kBandKnee)]) << band;
            // Type 0 means no distortion, so drive and mix must both be zero; any other type needs
            // both above zero.
            if (v(kBandDistortionType) == 0.0) {
                EXPECT_EQ(v(kBandDrive), 0.0) << band;
                EXPECT_EQ(v(kBandDistortionMix), 0.0) << band;
            } else {
                // A band that names a type really drives it.
                EXPECT_GT(v(kBandDrive), 0.0) << band;
                EXPECT_GT(v(kBandDistortionMix), 0.0) << band;
            }
        }
    }
}

// The three rows whose settings are fixed, in plain units.
TEST(FactoryPresetTable, FixedRowsCarryTheirSettings)
{
    // Expected plain settings of rows 0, 6 and 27, with four entries per band field. Output gain
    // is given in its stored normalized form rather than in plain units.
    struct Row {
        int32_t index;
        double inputDb, outputStored, mixPercent, crossover[3], kneeDb;
        double threshold[4], ratio[4], attack[4], release[4], makeup[4];
        int32_t type[4];
        int32_t post[4];
        double drive[4], dmix[4];
    } rows[] = {
        {0,
         2,
         0.3423415145,
         100,
         {110, 1100, 6200},
         6,
         {-20, -25, -28, -34},
         {2.4, 3.2, 2.6, 2},
         {28, 20, 13, 4},
         {100, 85, 70, 50},
         {3, 4, 2, -1},
         {17, 18, 13, 16},
         {1, 1, 1, 0},
         {22, 48, 34, 16},
         {65, 80, 65, 35}},
        {6,
         0,
         0.6307090360,
         100,
         {220, 1800, 9000},
         9,
         {-21, -25, -29, -37},
         {1.5, 1.8, 2, 4.5},
         {30, 22, 14, 0.5},
         {180, 150, 100, 55},
         {-6, -2, 1, -2},
         {0, 0, 16, 31},
         {0, 0, 0, 0},
         {0, 0, 23, 38},
         {0, 0, 55, 70}},
        {27,
         0,
         0.5079464495,
         16,
         {120, 1200, 6500},
         4,
         {-30, -33, -35, -39},
         {7, 8, 7, 5},
         {3, 4, 2, 0.7},
         {90, 75, 60, 45},
         {6, 7, 6, 2},
         {0, 6, 14, 16},
         {1, 1, 1, 1},
         {0, 20, 18, 12},
         {0, 50, 40, 25}},
    };
    for (const Row& r : rows) {
        const FactoryPreset& p = FactoryPresetTable[r.index];
        SCOPED_TRACE(p.name);
        EXPECT_NEAR(plain(p, kInputGainId), r.inputDb, 1e-9);
        EXPECT_NEAR(p.values[kOutputGainId], r.outputStored, 5e-11);
        EXPECT_NEAR(plain(p, kMixId), r.mixPercent, 1e-9);
        for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(plain(p, kCrossover1Id + i), r.crossover[i], 1e-9);
        for (int32_t b = 0; b < 4; ++b) {
            const auto at = [&](int32_t k) { return plain(p, bandParameterId(b, k)); };
            EXPECT_NEAR(at(kBandThreshold), r.threshold[b], 1e-9) << b;
            EXPECT_NEAR(at(kBandRatio), r.ratio[b], 1e-9) << b;
            EXPECT_NEAR(at(kBandAttack), r.attack[b], 1e-9) << b;
            EXPECT_NEAR(at(kBandRelease), r.release[b], 1e-9) << b;
            EXPECT_NEAR(at(kBandKnee), r.kneeDb, 1e-9) << b;
            EXPECT_NEAR(at(kBandMakeup), r.makeup[b], 1e-9) << b;
            EXPECT_EQ(at(kBandDistortionType), r.type[b]) << b;
            EXPECT_EQ(at(kBandPostCompression), r.post[b]) << b;
            EXPECT_NEAR(at(kBandDrive), r.drive[b], 1e-9) << b;
            EXPECT_NEAR(at(kBandDistortionMix), r.dmix[b], 1e-9) << b;
        }
    }
    // Row 0's input gain of 2 dB stored normalized; the controller test expects the same number
    // after loading row 0.
    EXPECT_NEAR(FactoryPresetTable[0].values[kInputGainId], 0.5416666667, 1e-10);
}

TEST(FactoryPresetTable, DistortionTypeNamesResolve)
{
    EXPECT_EQ(distortionTypeByName("OFF"), 0);
    EXPECT_EQ(distortionTypeByName("Tape Saturation"), 16);
    EXPECT_EQ(distortionTypeByName("Feedback Scream"), 32);
    EXPECT_EQ(distortionTypeByName("tape saturation"), -1);
    EXPECT_EQ(distortionTypeByName(nullptr), -1);
}

namespace {

// A mix-like test signal at about -18 dBFS RMS: a bass line, a chord, and
// decaying noise hits every quarter second, slightly different per channel.
std::vector<double> testSignal(int frames, double fs)
{
    // Interleaved stereo: left at 2n, right at 2n + 1, so the vector holds 2 * frames doubles.
    std::vector<double> s(2 * static_cast<size_t>(frames));
    // The fixed seed 7 gives the same noise every run, so the measured gains repeat.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double pi = kPi;
    for (int n = 0; n < frames; ++n) {
        const double t = n / fs;
        // hitAge restarts every 0.25 s; exp(-30 * age) has fallen to about 0.05 after 0.1 s.
        const double hitAge = std::fmod(t, 0.25);
        const double hit = 0.35 * std::exp(-hitAge * 30.0);
        const double bass = 0.12 * std::sin(2 * pi * 55.0 * t) + 0.06 * std::sin(2 * pi * 110.0 * t);
        const double chord = 0.04 * (std::sin(2 * pi * 440.0 * t) + std::sin(2 * pi * 554.37 * t) +
                                     std::sin(2 * pi * 659.25 * t));
        const double air = 0.01 * std::sin(2 * pi * 7000.0 * t);
        s[2 * n] = bass + chord + air + hit * noise(rng) * 0.5;
        // The right channel gets the chord at 0.9 and its own noise draw, so the channels differ
        // slightly.
        s[2 * n + 1] = bass + chord * 0.9 + air + hit * noise(rng) * 0.5;
    }
    return s;
}

// Level in dB of the mean square from index from to the end, both channels pooled. from must be
// below size, or the divisor is zero.
double rmsDb(const std::vector<double>& s, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < s.size(); ++i) sum += s[i] * s[i];
    return 10.0 * std::log10(sum / static_cast<double>(s.size() - from));
}

} // namespace

// Each preset, rendered over the test signal, gives finite, audible output
// whose loudness stays within 4 dB of the input's: none of the names promises
// a level change, the destructive ones included.
TEST(FactoryPresetTable, EveryPresetRendersNearUnityLoudness)
{
    const double fs = 48000.0;
    // Two seconds at 48 kHz is 96000 frames. settle = 2 * 12000 = 24000 interleaved samples, so
    // the first quarter second is skipped in both input and output.
    const int frames = static_cast<int>(fs * 2);
    const std::vector<double> in = testSignal(frames, fs);
    const size_t settle = 2 * static_cast<size_t>(fs / 4); // skip the first quarter second
    const double inDb = rmsDb(in, settle);

    for (int32_t i = 0; i < kFactoryPresetCount; ++i) {
        const FactoryPreset& p = FactoryPresetTable[i];
        SCOPED_TRACE(p.name);
        // A fresh engine per preset keeps one preset's processing state from reaching the next.
        DspEngine engine;
        for (int32_t id = 0; id < kNumAutomatable; ++id) engine.setValue(id, p.values[id]);
        ASSERT_TRUE(engine.setSampleRate(fs));

        std::vector<double> out(in.size());
        bool finite = true;
        for (int n = 0; n < frames; ++n) {
            engine.processSample(in[2 * n], in[2 * n + 1], out[2 * n], out[2 * n + 1], true);
            // finite latches false at the first NaN or infinity in either channel.
            finite = finite && std::isfinite(out[2 * n]) && std::isfinite(out[2 * n + 1]);
        }
        ASSERT_TRUE(finite);
        // Output level minus input level in dB; a row fails when it moves loudness by 4 dB or more
        // either way. printf lists each gain for inspection.
        const double gainDb = rmsDb(out, settle) - inDb;
        EXPECT_LT(std::fabs(gainDb), 4.0) << "loudness change " << gainDb << " dB";
        std::printf("%-28s %+6.2f dB\n", p.name, gainDb);
    }
}

namespace {

// Index of the row whose name matches exactly, or -1 when none does.
int32_t presetIndex(const char* name)
{
    for (int32_t i = 0; i < kFactoryPresetCount; ++i)
        if (std::string(FactoryPresetTable[i].name) == name) return i;
    return -1;
}

// Share of the output's energy that is not the test tone, in dB: distortion
// plus noise, measured over one second after one second of settling.
double toneDistortionDb(const FactoryPreset& p, double hz, double amplitude)
{
    // The same tone goes into both channels for 96000 samples, and only the left output over the
    // second 48000 is measured.
    const double fs = 48000.0;
    const double pi = kPi;
    DspEngine engine;
    for (int32_t id = 0; id < kNumAutomatable; ++id) engine.setValue(id, p.values[id]);
    engine.setSampleRate(fs);
    double s = 0.0, c = 0.0, total = 0.0;
    for (int n = 0; n < 96000; ++n) {
        const double x = amplitude * std::sin(2 * pi * hz * n / fs);
        double l = 0.0, r = 0.0;
        engine.processSample(x, x, l, r, true);
        if (n >= 48000) {
            s += l * std::sin(2 * pi * hz * n / fs);
            c += l * std::cos(2 * pi * hz * n / fs);
            total += l * l;
        }
    }
    // s and c project the output onto sine and cosine at hz, and tone = 2 (s^2 + c^2) / N is the
    // energy of that component over N = 48000 samples. For a clean pass at amplitude 0.25: s =
    // 0.25 * 24000 = 6000, tone = 2 * 6000^2 / 48000 = 1500, and total = 0.0625 * 24000 = 1500, so
    // the ratio is 0. The tested tones are whole hertz, so one second holds whole cycles.
    const double tone = 2.0 * (s * s + c * c) / 48000.0;
    // The 1e-30 keeps log10 finite when the ratio is zero, which gives -300 dB.
    return 10.0 * std::log10((total - tone) / total + 1e-30);
}

} // namespace

// The presets do what their names promise, measured with sine tones at -12 dBFS.
TEST(FactoryPresetTable, PresetsKeepTheirCharacter)
{
    struct Case {
        const char* name;
        double hz;
        double atMostDb;  // distortion below this
        double atLeastDb; // distortion above this
    } cases[] = {
        // Lows stay clean while the band above them saturates.
        {"01 Sub Harmonic Anchor", 45, -40, -200},
        {"01 Sub Harmonic Anchor", 220, 0, -30},
        // Gentle and corrective presets stay clean.
        {"11 Acoustic Kit Lift", 1000, -40, -200},
        {"06 Vocal Sibilance Tamer", 1000, -40, -200},
        {"01 Mix Gentle Iron", 1000, -40, -200},
        {"16 Mix Clean Parallel", 1000, -50, -200},
        // Destructive presets are heavily distorted, the last one everywhere.
        {"01 Amen Concrete Crusher", 1000, 0, -18},
        {"06 Octave Scrap Metal", 1000, 0, -10},
        {"11 Wraparound Wreck", 220, 0, -10},
        {"16 Last Bus To Mars", 45, 0, -12},
        {"16 Last Bus To Mars", 220, 0, -12},
        {"16 Last Bus To Mars", 1000, 0, -12},
        {"16 Last Bus To Mars", 6000, 0, -12},
    };
    // A case passes when atLeastDb < d < atMostDb for the named preset at that frequency.
    for (const Case& c : cases) {
        const int32_t index = presetIndex(c.name);
        ASSERT_GE(index, 0) << c.name;
        // An amplitude of 0.25 is 20 * log10(0.25) = -12.04 dBFS.
        const double d = toneDistortionDb(FactoryPresetTable[index], c.hz, 0.25);
        EXPECT_LT(d, c.atMostDb) << c.name << " at " << c.hz << " Hz";
        EXPECT_GT(d, c.atLeastDb) << c.name << " at " << c.hz << " Hz";
    }
}

// ---------------------------------------------------------------------------
// Loading presets through the controller.

#include "core/DialbenchController.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Records every call the controller makes on the host's component handler.
// With `grouping` it also offers IComponentHandler2.
class RecordingHandler : public IComponentHandler, public IComponentHandler2 {
public:
    // grouping decides whether queryInterface offers IComponentHandler2.
    explicit RecordingHandler(bool grouping) : grouping(grouping) {}

    struct Call {
        std::string what;
        ParamID id = 0;
        double value = 0.0;
    };
    std::vector<Call> calls;
    bool grouping;

    // Every callback appends a Call and returns kResultOk; setDirty stores its flag as 1.0 or 0.0
    // in value.
    tresult PLUGIN_API beginEdit(ParamID id) override { return record("begin", id); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override { return record("perform", id, v); }
    tresult PLUGIN_API endEdit(ParamID id) override { return record("end", id); }
    tresult PLUGIN_API restartComponent(int32) override { return record("restart"); }
    tresult PLUGIN_API setDirty(TBool state) override { return record("dirty", 0, state ? 1.0 : 0.0); }
    tresult PLUGIN_API requestOpenEditor(FIDString) override { return record("open"); }
    tresult PLUGIN_API startGroupEdit() override { return record("start"); }
    tresult PLUGIN_API finishGroupEdit() override { return record("finish"); }

    // IComponentHandler2 is offered only when grouping is set. This lets the controller be tested
    // with a handler that lacks group edits and setDirty.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = static_cast<IComponentHandler*>(this);
            addRef();
            return kResultOk;
        }
        if (grouping && FUnknownPrivate::iidEqual(iid, IComponentHandler2::iid)) {
            *obj = static_cast<IComponentHandler2*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count starts at 1 and release never deletes, because the test owns the object through a
    // unique_ptr.
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; } // lives on the test's stack
    uint32 refs = 1;

    // Number of recorded calls of one kind, such as perform.
    size_t count(const std::string& what) const
    {
        size_t n = 0;
        for (const auto& c : calls) n += c.what == what;
        return n;
    }

private:
    tresult record(const char* what, ParamID id = 0, double v = 0.0)
    {
        calls.push_back({what, id, v});
        return kResultOk;
    }
};

// Each test gets a controller initialized with a null context, so no handler is attached unless
// attachHandler is called.
class ControllerPresetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = owned(new Larkvane::DialbenchController());
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    }
    void TearDown() override
    {
        // Clearing the handler before terminate makes the controller drop its reference while the
        // handler still exists.
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }
    // Snapshot of the 59 automatable normalized values, in id order.
    std::vector<double> values() const
    {
        std::vector<double> v;
        for (int32_t id = 0; id < kNumAutomatable; ++id)
            v.push_back(controller->getParamNormalized(static_cast<ParamID>(id)));
        return v;
    }

    // The handler outlives the controller's last call to it in TearDown.
    RecordingHandler& attachHandler(bool grouping)
    {
        handler = std::make_unique<RecordingHandler>(grouping);
        controller->setComponentHandler(handler.get());
        return *handler;
    }

    // Declared before controller, so members are destroyed in reverse order and the controller
    // goes first.
    std::unique_ptr<RecordingHandler> handler;
    IPtr<Larkvane::DialbenchController> controller;
};

// The 59 begin/perform/end triples in id order, with the preset's own values.
void expectTriples(const std::vector<RecordingHandler::Call>& calls, size_t first, const double* values)
{
    // Needs 177 calls from first. For each id in order they must be begin, perform with the
    // preset's exact value, then end, all on that id.
    ASSERT_GE(calls.size(), first + 3 * kNumAutomatable);
    for (int32_t id = 0; id < kNumAutomatable; ++id) {
        const auto& b = calls[first + 3 * id];
        const auto& p = calls[first + 3 * id + 1];
        const auto& e = calls[first + 3 * id + 2];
        EXPECT_EQ(b.what, "begin");
        EXPECT_EQ(p.what, "perform");
        EXPECT_EQ(e.what, "end");
        EXPECT_EQ(b.id, static_cast<ParamID>(id));
        EXPECT_EQ(p.id, static_cast<ParamID>(id));
        EXPECT_EQ(e.id, static_cast<ParamID>(id));
        EXPECT_EQ(p.value, values[id]) << id;
    }
}

} // namespace

TEST_F(ControllerPresetTest, FirstPresetSetsStringsAndValues)
{
    // Bypass, a band solo and a band bypass are switched on first. Loading row 0 turns them all
    // off because the row stores 0 for each. The name and relative path come from the row, while
    // the preset folder is kept.
    DialbenchControllerTestAccess::presetFolder(*controller) = "/home/me/presets";
    controller->setParamNormalized(kBypassId, 1.0);
    controller->setParamNormalized(bandParameterId(2, kBandSolo), 1.0);
    controller->setParamNormalized(bandParameterId(3, kBandBypass), 1.0);

    ASSERT_TRUE(controller->loadFactoryPreset(0));
    EXPECT_EQ(controller->getPresetName(), "01 Concrete Punch");
    EXPECT_EQ(controller->getPresetPath(), "KVX7-PRESETS/01 Drums Bus/01 Concrete Punch.vstpreset");
    EXPECT_EQ(controller->getPresetFolder(), "/home/me/presets");
    EXPECT_NEAR(controller->getParamNormalized(kInputGainId), 0.5416666667, 1e-10);
    const std::vector<double> now = values();
    for (int32_t id = 0; id < kNumAutomatable; ++id)
        EXPECT_EQ(now[id], FactoryPresetTable[0].values[id]) << id;
    EXPECT_EQ(now[kBypassId], 0.0);
    EXPECT_EQ(now[bandParameterId(2, kBandSolo)], 0.0);
    EXPECT_EQ(now[bandParameterId(3, kBandBypass)], 0.0);

    ASSERT_TRUE(controller->loadFactoryPreset(31));
    EXPECT_EQ(controller->getPresetName(), "16 Last Bus To Mars");
}

TEST_F(ControllerPresetTest, IndicesOutsideTheTableChangeNothing)
{
    RecordingHandler& handler = attachHandler(true);
    DialbenchControllerTestAccess::presetName(*controller) = "mine";
    DialbenchControllerTestAccess::presetPath(*controller) = "/p/mine.vstpreset";
    const std::vector<double> before = values();
    // Out-of-range indices, INT32_MIN included, return false without touching strings, values or
    // the handler.
    for (int32 index : {32, -1, 1000, INT32_MIN}) {
        EXPECT_FALSE(controller->loadFactoryPreset(index)) << index;
        EXPECT_EQ(controller->getPresetName(), "mine");
        EXPECT_EQ(controller->getPresetPath(), "/p/mine.vstpreset");
        EXPECT_EQ(values(), before);
    }
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(ControllerPresetTest, GroupedEditWithComponentHandler2)
{
    RecordingHandler& handler = attachHandler(true);
    ASSERT_TRUE(controller->loadFactoryPreset(6));
    const auto& calls = handler.calls;
    // With group edits the load is start, 177 edits, finish, then setDirty(true): 1 + 177 + 2 =
    // 180 calls, with finish at 178 and dirty at 179.
    ASSERT_EQ(calls.size(), 1u + 177u + 2u);
    EXPECT_EQ(calls.front().what, "start");
    expectTriples(calls, 1, FactoryPresetTable[6].values);
    EXPECT_EQ(calls[178].what, "finish");
    EXPECT_EQ(calls[179].what, "dirty");
    EXPECT_EQ(calls[179].value, 1.0);

    // The same preset again: every edit reaches the host once more.
    handler.calls.clear();
    ASSERT_TRUE(controller->loadFactoryPreset(6));
    // Loading values equal to the current ones still sends all 59 performs, one group and one
    // dirty.
    EXPECT_EQ(handler.count("perform"), 59u);
    EXPECT_EQ(handler.count("start"), 1u);
    EXPECT_EQ(handler.count("dirty"), 1u);
}

TEST_F(ControllerPresetTest, PlainHandlerGetsOnlyTheEdits)
{
    RecordingHandler& handler = attachHandler(false);
    ASSERT_TRUE(controller->loadFactoryPreset(27));
    // Without IComponentHandler2 only the 177 edit calls arrive: there are no group brackets and
    // no setDirty, which belongs to that interface.
    ASSERT_EQ(handler.calls.size(), 177u);
    expectTriples(handler.calls, 0, FactoryPresetTable[27].values);
}

TEST_F(ControllerPresetTest, WithoutHandlerParametersStillTakeTheValues)
{
    // With no handler attached the load still succeeds, and every parameter holds the row's value.
    ASSERT_TRUE(controller->loadFactoryPreset(12));
    const std::vector<double> now = values();
    for (int32_t id = 0; id < kNumAutomatable; ++id)
        EXPECT_EQ(now[id], FactoryPresetTable[12].values[id]) << id;
}

TEST_F(ControllerPresetTest, ApplyRefusesUnsafeValueSets)
{
    RecordingHandler& handler = attachHandler(true);
    const std::vector<double> before = values();
    const double bad[] = {std::nan(""), INFINITY, -0.001, 1.001};
    // Each set is row 3 with id 58 made NaN, infinite, or just outside [0, 1]. applyPresetValues
    // must reject the whole set, so no earlier id changes and no handler call is made.
    for (double v : bad) {
        std::vector<double> set(FactoryPresetTable[3].values, FactoryPresetTable[3].values + 59);
        set[58] = v;
        controller->applyPresetValues(set.data());
        EXPECT_EQ(values(), before) << v;
    }
    // A null pointer is ignored in the same way, with values and handler untouched.
    controller->applyPresetValues(nullptr);
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(handler.calls.empty());
}
