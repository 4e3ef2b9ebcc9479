#include "core/model/FactoryPresetTable.h"

#include <cstring>

#include "core/model/DistortionTypeTable.h"
#include "core/model/ParameterTable.h"

namespace Larkvane {
namespace {

// One band of a preset in the units the knobs show.
struct BandSetting {
    double thresholdDb;
    double ratio;
    double attackMs;
    double releaseMs;
    double makeupDb;
    const char* type; // distortion type name as the type table spells it
    bool post;        // distortion after the compressor
    double drivePercent;
    double distortionMixPercent;
};

// A whole preset in plain units. Solo, band bypass and bypass are always off
// and every band's distortion output is 0 dB, so they are not listed.
struct PresetSetting {
    const char* category;
    const char* name;
    const char* relativePath;
    double inputDb;
    double outputDb; // loudness trim, finer than the other settings
    double mixPercent;
    double crossoverHz[3];
    double kneeDb; // the same for all four bands
    BandSetting bands[4];
};

#define KVX7_PRESET(category, name) category, name, "KVX7-PRESETS/" category "/" name ".vstpreset"

constexpr bool kPre = false;
constexpr bool kPost = true;

// Bands: threshold dB, ratio, attack ms, release ms, makeup dB, type, position, drive %, mix %.
const PresetSetting kSettings[kFactoryPresetCount] = {
    // --- Drums bus: glue and punch.
    {KVX7_PRESET("01 Drums Bus", "01 Concrete Punch"),
     2,
     -7.567607304,
     100,
     {110, 1100, 6200},
     6,
     {{-20, 2.4, 28, 100, 3, "Transformer Iron", kPost, 22, 65},
      {-25, 3.2, 20, 85, 4, "Console Drive", kPost, 48, 80},
      {-28, 2.6, 13, 70, 2, "LED Clip", kPost, 34, 65},
      {-34, 2, 4, 50, -1, "Tape Saturation", kPre, 16, 35}}},
    // Dusty hip-hop bus: tape and valve body, a little crushed grit on top.
    {KVX7_PRESET("01 Drums Bus", "06 Boom Bap Dust"),
     1,
     -3.86,
     100,
     {120, 1500, 7000},
     8,
     {{-22, 2.5, 25, 120, 2, "Tape Saturation", kPost, 30, 60},
      {-24, 3, 18, 100, 2, "Valve Warm", kPost, 35, 60},
      {-26, 2.5, 10, 80, 1, "Germanium Warm", kPost, 28, 50},
      {-30, 2, 5, 60, -2, "Bit Crush", kPre, 35, 30}}},
    // Acoustic kit: light, transparent glue with a touch of air.
    {KVX7_PRESET("01 Drums Bus", "11 Acoustic Kit Lift"),
     0,
     -1.11,
     100,
     {100, 900, 5500},
     10,
     {{-18, 1.8, 30, 150, 1, "OFF", kPost, 0, 0},
      {-22, 2, 20, 120, 1, "Valve Warm", kPost, 15, 35},
      {-24, 2, 12, 100, 2, "Tape Saturation", kPost, 15, 30},
      {-28, 1.6, 6, 80, 2.5, "Console Drive", kPost, 12, 25}}},
    // Breakbeat pushed into the red: hard compression and clipping.
    {KVX7_PRESET("01 Drums Bus", "16 Redline Breaks"),
     3,
     -6.48,
     100,
     {130, 1300, 6500},
     4,
     {{-26, 4, 20, 90, 4, "Transformer Iron", kPost, 45, 70},
      {-28, 5, 12, 70, 5, "Rage Clip", kPost, 55, 65},
      {-30, 4.5, 6, 60, 4, "Hard Clip", kPost, 45, 60},
      {-32, 3.5, 3, 50, 1, "Silicon Fuzz", kPre, 35, 40}}},

    // --- Single drum hits.
    // Kick: slow attack lets the beater through, iron thickens the chest.
    {KVX7_PRESET("02 Drums Hits", "01 Kick Chest Punch"),
     1,
     -5.86,
     100,
     {90, 700, 5000},
     6,
     {{-20, 3, 30, 110, 3, "Transformer Iron", kPost, 35, 60},
      {-24, 3.5, 15, 90, 2, "Valve Push-Pull", kPost, 30, 50},
      {-26, 2.5, 5, 70, 1, "Soft Clip", kPost, 25, 40},
      {-30, 2, 2, 50, -2, "OFF", kPost, 0, 0}}},
    // Snare: tape on the body, valve on the crack, rumble left alone.
    {KVX7_PRESET("02 Drums Hits", "06 Snare Fat Wood"),
     1,
     -1.96,
     100,
     {160, 1200, 6000},
     8,
     {{-24, 2, 25, 120, 0, "OFF", kPost, 0, 0},
      {-22, 3.5, 18, 110, 3, "Tape Saturation", kPost, 40, 65},
      {-25, 3, 8, 80, 2, "Valve Warm", kPost, 30, 50},
      {-30, 2.5, 3, 60, 0, "JFET Drive", kPre, 20, 35}}},
    {KVX7_PRESET("02 Drums Hits", "11 Hats Silk Drive"),
     0,
     6.274033728,
     100,
     {220, 1800, 9000},
     9,
     {{-21, 1.5, 30, 180, -6, "OFF", kPre, 0, 0},
      {-25, 1.8, 22, 150, -2, "OFF", kPre, 0, 0},
      {-29, 2, 14, 100, 1, "Tape Saturation", kPre, 23, 55},
      {-37, 4.5, 0.5, 55, -2, "Slew Drive", kPre, 38, 70}}},
    // Drum fill torn apart: fuzz, folding, crushing and feedback.
    {KVX7_PRESET("02 Drums Hits", "16 Drum Fill Meltdown"),
     4,
     1.39,
     100,
     {140, 1400, 7000},
     3,
     {{-28, 6, 10, 80, 3, "Multi Fuzz", kPre, 60, 70},
      {-30, 6, 8, 70, 4, "Wave Fold", kPre, 55, 65},
      {-32, 5, 4, 60, 3, "Bit Crush", kPre, 50, 60},
      {-34, 4, 2, 50, 0, "Feedback Scream", kPre, 40, 45}}},

    // --- Bass.
    // Sub stays clean and held steady; harmonics grow above it.
    {KVX7_PRESET("03 Bass", "01 Sub Harmonic Anchor"),
     0,
     -4.2,
     100,
     {90, 800, 4500},
     8,
     {{-18, 3, 30, 160, 2, "OFF", kPost, 0, 0},
      {-22, 3, 15, 120, 2, "Valve Warm", kPost, 45, 70},
      {-26, 2.5, 10, 100, 1, "Tape Saturation", kPost, 35, 55},
      {-30, 2, 5, 80, -3, "OFF", kPost, 0, 0}}},
    // Reese: clean low end, burning detuned mids and a smoothed top.
    {KVX7_PRESET("03 Bass", "06 Reese Split Fire"),
     2,
     -2.53,
     100,
     {120, 1000, 5000},
     6,
     {{-20, 4, 20, 150, 2, "OFF", kPost, 0, 0},
      {-24, 3, 12, 100, 1, "Silicon Fuzz", kPre, 50, 60},
      {-26, 3, 8, 80, 0, "MOSFET Drive", kPre, 55, 60},
      {-30, 2.5, 4, 60, -4, "Slew Drive", kPre, 35, 40}}},
    // Diodes give the low mids weight; the top is left clean.
    {KVX7_PRESET("03 Bass", "11 Bass Diode Weight"),
     1,
     -2.74,
     100,
     {100, 900, 4500},
     6,
     {{-20, 3.5, 25, 140, 2, "Diode Clip", kPost, 30, 50},
      {-22, 3, 15, 110, 2, "Diode Clip", kPost, 45, 70},
      {-26, 2.5, 8, 90, 0, "LED Clip", kPost, 35, 55},
      {-30, 2, 4, 70, -3, "OFF", kPost, 0, 0}}},
    // Snarling bass: iron low end, feedback and octave fuzz above.
    {KVX7_PRESET("03 Bass", "16 Bass Feedback Beast"),
     3,
     -4.12,
     100,
     {110, 1100, 5000},
     4,
     {{-22, 5, 15, 120, 3, "Transformer Iron", kPost, 40, 50},
      {-26, 5, 10, 90, 3, "Feedback Scream", kPre, 60, 70},
      {-28, 4, 6, 70, 2, "Octave Fuzz", kPre, 50, 60},
      {-32, 3, 3, 60, -2, "Silicon Fuzz", kPre, 40, 45}}},

    // --- Guitar.
    {KVX7_PRESET("04 Guitar", "01 Guitar Console Push"),
     1,
     -4.35,
     100,
     {150, 1500, 6000},
     8,
     {{-20, 2, 25, 140, 1, "Console Drive", kPost, 25, 45},
      {-22, 2.5, 18, 120, 2, "Console Drive", kPost, 35, 60},
      {-24, 2.5, 12, 100, 2, "Console Drive", kPost, 30, 55},
      {-28, 2, 6, 80, 0, "Tape Saturation", kPost, 20, 35}}},
    // Crunch in the mids, no mud below, softened fizz above.
    {KVX7_PRESET("04 Guitar", "06 Guitar Diode Crunch"),
     2,
     -0.87,
     100,
     {180, 1600, 6000},
     6,
     {{-22, 2.5, 25, 130, 0, "OFF", kPost, 0, 0},
      {-24, 3, 15, 110, 2, "Diode Clip", kPre, 55, 75},
      {-26, 3, 10, 90, 2, "OverDrive", kPre, 50, 70},
      {-30, 2, 5, 70, -3, "Soft Clip", kPre, 25, 30}}},
    // Slow attacks keep the pick transient, drive adds sparkle on top.
    {KVX7_PRESET("04 Guitar", "11 Guitar Pick Spark"),
     0,
     -0.19,
     100,
     {200, 2000, 7000},
     6,
     {{-20, 2, 30, 150, 0, "OFF", kPost, 0, 0},
      {-22, 2.5, 20, 120, 1, "Valve Warm", kPost, 20, 40},
      {-26, 3, 25, 70, 2, "Germanium Warm", kPost, 30, 50},
      {-28, 2, 15, 60, 2, "JFET Drive", kPost, 35, 45}}},
    // Wall of fuzz with long releases that smear into each other.
    {KVX7_PRESET("04 Guitar", "16 Guitar Shoegaze Melt"),
     2,
     1.99,
     100,
     {160, 1400, 5500},
     4,
     {{-24, 4, 20, 150, 1, "Disto Fuzz", kPre, 45, 50},
      {-28, 5, 15, 200, 3, "Multi Fuzz", kPre, 65, 80},
      {-30, 5, 12, 200, 2, "Disto Fuzz", kPre, 60, 75},
      {-32, 4, 8, 150, -2, "Tape Saturation", kPost, 40, 50}}},

    // --- Vocals.
    // Steady presence: console colour on the mids, lows tidied.
    {KVX7_PRESET("05 Vocals", "01 Vocal Console Front"),
     0,
     1.29,
     100,
     {150, 1200, 5500},
     10,
     {{-22, 2.5, 20, 140, -2, "OFF", kPost, 0, 0},
      {-24, 3, 10, 100, 2, "Console Drive", kPost, 20, 35},
      {-26, 3, 6, 80, 3, "Console Drive", kPost, 25, 40},
      {-28, 2.5, 3, 60, 1, "Tape Saturation", kPost, 15, 25}}},
    // De-esser: a fast, deep compressor above 5 kHz, the rest nearly untouched.
    {KVX7_PRESET("05 Vocals", "06 Vocal Sibilance Tamer"),
     0,
     0.72,
     100,
     {120, 1500, 5000},
     6,
     {{-20, 1.5, 30, 150, 0, "OFF", kPost, 0, 0},
      {-20, 1.5, 20, 120, 0, "Valve Warm", kPost, 10, 20},
      {-24, 2, 10, 100, 1, "OFF", kPost, 0, 0},
      {-36, 6, 0.3, 50, 0, "OFF", kPost, 0, 0}}},
    // Telephone band: lows and highs pulled down, a crunchy narrow middle.
    {KVX7_PRESET("05 Vocals", "11 Vocal Radio Crunch"),
     2,
     5.97,
     100,
     {300, 3000, 6000},
     4,
     {{-30, 2, 10, 100, -12, "OFF", kPost, 0, 0},
      {-26, 4, 5, 80, 3, "Bit Reducer", kPre, 35, 60},
      {-26, 4, 5, 80, 4, "Germanium Broken", kPre, 45, 65},
      {-30, 3, 3, 60, -12, "OFF", kPost, 0, 0}}},
    // Screaming layer blended under the dry voice.
    {KVX7_PRESET("05 Vocals", "16 Vocal Scream Layer"),
     3,
     0.7,
     60,
     {200, 1800, 6000},
     3,
     {{-26, 4, 10, 120, -4, "OFF", kPost, 0, 0},
      {-30, 6, 5, 90, 4, "Rage Clip", kPre, 60, 80},
      {-30, 6, 3, 80, 4, "Feedback Scream", kPre, 50, 70},
      {-32, 4, 2, 60, -2, "Silicon Fuzz", kPre, 40, 50}}},

    // --- Synths and keys.
    {KVX7_PRESET("06 Synth Keys", "01 Synth Analog Weight"),
     1,
     -5.09,
     100,
     {120, 1100, 6000},
     8,
     {{-20, 3, 25, 150, 2, "Transformer Iron", kPost, 35, 55},
      {-22, 2.5, 18, 120, 2, "Valve Warm", kPost, 35, 60},
      {-24, 2, 12, 100, 1, "Tape Saturation", kPost, 25, 45},
      {-28, 2, 6, 80, -1, "OFF", kPost, 0, 0}}},
    // Soft tape everywhere, slow dynamics, a rounded top.
    {KVX7_PRESET("06 Synth Keys", "06 Pad Tape Cloud"),
     0,
     -1.68,
     100,
     {150, 1200, 5000},
     12,
     {{-24, 2, 60, 400, 1, "Tape Saturation", kPost, 30, 55},
      {-26, 2, 50, 350, 2, "Tape Saturation", kPost, 40, 65},
      {-28, 2, 40, 300, 2, "Tape Saturation", kPost, 35, 60},
      {-30, 1.8, 30, 300, 0, "Slew Drive", kPost, 30, 40}}},
    // Electric piano bark from driven valves in the mids.
    {KVX7_PRESET("06 Synth Keys", "11 Keys Wurli Bark"),
     1,
     -0.93,
     100,
     {140, 1300, 5500},
     6,
     {{-22, 2, 25, 140, 0, "OFF", kPost, 0, 0},
      {-24, 3, 12, 100, 2, "Valve Push-Pull", kPre, 45, 65},
      {-26, 3, 8, 90, 2, "Valve Starved", kPre, 40, 60},
      {-30, 2, 4, 70, -1, "Tape Saturation", kPost, 15, 30}}},
    // Blazing lead: feedback and folding across the spectrum.
    {KVX7_PRESET("06 Synth Keys", "16 Synth Feedback Sun"),
     2,
     0.28,
     100,
     {150, 1500, 7000},
     4,
     {{-24, 4, 15, 150, 2, "Sine Shaper", kPre, 40, 55},
      {-28, 5, 10, 120, 3, "Feedback Scream", kPre, 55, 70},
      {-30, 5, 6, 100, 2, "Feedback Scream", kPre, 50, 65},
      {-32, 4, 3, 80, -2, "Wave Fold", kPre, 35, 45}}},

    // --- Mix bus.
    // Gentle glue: low ratios, slow times, a little iron and tape.
    {KVX7_PRESET("07 Mix Bus", "01 Mix Gentle Iron"),
     0,
     -0.95,
     100,
     {100, 1000, 7000},
     12,
     {{-16, 1.5, 30, 200, 0.5, "Transformer Iron", kPost, 15, 35},
      {-16, 1.5, 30, 180, 0.5, "Transformer Iron", kPost, 12, 30},
      {-18, 1.5, 20, 150, 0.5, "Tape Saturation", kPost, 10, 25},
      {-20, 1.4, 15, 120, 0.5, "OFF", kPost, 0, 0}}},
    // Dense rock stems: firmer compression and console drive.
    {KVX7_PRESET("07 Mix Bus", "06 Rock Stem Density"),
     1,
     -4.18,
     100,
     {120, 1200, 6000},
     6,
     {{-22, 3, 20, 120, 2, "Transformer Iron", kPost, 30, 50},
      {-24, 3.5, 15, 100, 3, "Console Drive", kPost, 35, 55},
      {-26, 3, 10, 80, 2, "Tape Saturation", kPost, 30, 50},
      {-28, 2.5, 5, 60, 0, "Soft Clip", kPost, 20, 30}}},
    // Slow attacks pass transients, soft clippers after the compressor catch them.
    {KVX7_PRESET("07 Mix Bus", "11 Stem Transient Armor"),
     1,
     -3.63,
     100,
     {110, 1100, 6500},
     4,
     {{-20, 2.5, 30, 100, 1, "Soft Clip", kPost, 35, 50},
      {-22, 3, 25, 90, 1, "Soft Clip", kPost, 35, 50},
      {-24, 3, 15, 70, 1, "LED Clip", kPost, 30, 45},
      {-26, 2.5, 8, 60, 0, "Slew Drive", kPost, 20, 30}}},
    {KVX7_PRESET("07 Mix Bus", "16 Mix Clean Parallel"),
     0,
     0.381429576,
     16,
     {120, 1200, 6500},
     4,
     {{-30, 7, 3, 90, 6, "OFF", kPost, 0, 0},
      {-33, 8, 4, 75, 7, "Valve Warm", kPost, 20, 50},
      {-35, 7, 2, 60, 6, "JFET Drive", kPost, 18, 40},
      {-39, 5, 0.7, 45, 2, "Tape Saturation", kPost, 12, 25}}},

    // --- Creative destruction.
    {KVX7_PRESET("08 Creative Destroy", "01 Amen Concrete Crusher"),
     4,
     1.7,
     100,
     {130, 1300, 6500},
     2,
     {{-28, 8, 5, 80, 4, "Rage Clip", kPre, 70, 80},
      {-30, 8, 4, 70, 5, "Bit Crush", kPre, 65, 75},
      {-32, 7, 3, 60, 4, "Bit Reducer", kPre, 60, 70},
      {-34, 6, 1, 50, 1, "Hard Clip", kPre, 55, 60}}},
    // Rectifiers and octave fuzz: metallic, octave-up scrap.
    {KVX7_PRESET("08 Creative Destroy", "06 Octave Scrap Metal"),
     3,
     2.37,
     100,
     {160, 1500, 6000},
     3,
     {{-26, 5, 10, 100, 2, "Rectifier", kPre, 50, 60},
      {-28, 6, 6, 80, 3, "Octave Fuzz", kPre, 70, 85},
      {-30, 6, 4, 70, 3, "Digital XOR", kPre, 55, 65},
      {-32, 5, 2, 60, 0, "Octave Fuzz", kPre, 50, 55}}},
    // Folding and wrapping until the waveform turns over.
    {KVX7_PRESET("08 Creative Destroy", "11 Wraparound Wreck"),
     3,
     1.67,
     100,
     {150, 1400, 6500},
     2,
     {{-26, 6, 8, 90, 2, "Wave Fold", kPre, 55, 65},
      {-28, 6, 5, 80, 3, "Wave Wrap", kPre, 65, 80},
      {-30, 6, 3, 70, 3, "Wave Wrap", kPre, 60, 75},
      {-32, 5, 2, 60, 0, "Zero Gate", kPre, 50, 55}}},
    // Everything at once, as hard as it goes.
    {KVX7_PRESET("08 Creative Destroy", "16 Last Bus To Mars"),
     6,
     9.44,
     100,
     {180, 1600, 7000},
     0,
     {{-36, 12, 1, 60, 6, "Octave Fuzz", kPre, 90, 100},
      {-38, 15, 1, 50, 6, "Feedback Scream", kPre, 95, 100},
      {-40, 15, 0.5, 40, 6, "Wave Wrap", kPre, 90, 100},
      {-40, 20, 0.3, 30, 3, "Bit Crush", kPre, 85, 100}}},
};

#undef KVX7_PRESET

FactoryPreset buildPreset(const PresetSetting& s)
{
    FactoryPreset p{s.category, s.name, s.relativePath, {}};
    p.values[kBypassId] = plainToNormalized(kBypassId, 0);
    p.values[kInputGainId] = plainToNormalized(kInputGainId, s.inputDb);
    p.values[kOutputGainId] = plainToNormalized(kOutputGainId, s.outputDb);
    p.values[kMixId] = plainToNormalized(kMixId, s.mixPercent);
    for (int32_t i = 0; i < 3; ++i)
        p.values[kCrossover1Id + i] = plainToNormalized(kCrossover1Id + i, s.crossoverHz[i]);
    for (int32_t band = 0; band < kNumBands; ++band) {
        const BandSetting& b = s.bands[band];
        // An unknown name becomes OFF but keeps its drive and mix, which
        // breaks the rule that OFF bands carry none: the table's tests catch it.
        const int32_t type = distortionTypeByName(b.type) < 0 ? 0 : distortionTypeByName(b.type);
        const auto set = [&](int32_t k, double plain) {
            const int32_t id = bandParameterId(band, k);
            p.values[id] = plainToNormalized(id, plain);
        };
        set(kBandThreshold, b.thresholdDb);
        set(kBandRatio, b.ratio);
        set(kBandAttack, b.attackMs);
        set(kBandRelease, b.releaseMs);
        set(kBandKnee, s.kneeDb);
        set(kBandMakeup, b.makeupDb);
        set(kBandSolo, 0);
        set(kBandBypass, 0);
        set(kBandDistortionType, type);
        set(kBandPostCompression, b.post ? 1 : 0);
        set(kBandDrive, b.drivePercent);
        set(kBandDistortionMix, b.distortionMixPercent);
        set(kBandDistortionOutput, 0);
    }
    return p;
}

std::array<FactoryPreset, kFactoryPresetCount> buildTable()
{
    std::array<FactoryPreset, kFactoryPresetCount> table{};
    for (int32_t i = 0; i < kFactoryPresetCount; ++i) table[i] = buildPreset(kSettings[i]);
    return table;
}

} // namespace

int32_t distortionTypeByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t t = 0; t < kDistortionTypeCount; ++t)
        if (std::strcmp(DistortionTypeTable[t].name, name) == 0) return t;
    return -1;
}

const std::array<FactoryPreset, kFactoryPresetCount> FactoryPresetTable = buildTable();

} // namespace Larkvane
