// kvx7-render run as a user runs it: renders generated files, and refuses
// bad files and bad arguments with a message and a non-zero exit.
#include "tools/AudioFile.h"
#include "tools/DemoSignal.h"
#include "core/model/FactoryPresetTable.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <locale.h>
#include <memory>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Unlike the combined output of the shared runner, stdout and stderr are kept apart here: reports
// are looked for in out and refusals in err.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads the whole file; a file that cannot be opened gives an empty string.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A successful stat is taken to mean the file exists; it is used to prove a refused run wrote no
// output.
bool fileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Gives each test its own scratch folder, which SetUp creates empty and TearDown removes.
class RenderTool : public ::testing::Test {
protected:
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void SetUp() override
    {
        // The process ID keeps builds that run this test at the same time apart.
        dir = ::testing::TempDir() + "kvx7_render_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
              std::to_string(::getpid());
        // Removing first clears whatever an earlier run with the same test name and process ID
        // left behind.
        std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Runs the tool in the test's folder with the arguments as given (each
    // one quoted), after an optional `env` prefix.
    RunResult run(const std::vector<std::string>& args, const std::string& environment = "") const
    {
        // The cd makes the test folder the working directory, so the demo file the tool writes
        // when given no files lands there; the environment text is pasted raw and may be an env
        // prefix, a ulimit followed by && or a pipe from cat.
        std::string command = "cd '" + dir + "' && " + environment + " '" KVX7_TOOLS_DIR "/kvx7-render'";
        // Single quotes keep spaces in preset names intact; arguments must not themselves contain
        // a single quote.
        for (const std::string& arg : args) command += " '" + arg + "'";
        // Both streams go to files in the test folder that are overwritten on every run and read
        // back below.
        command += " >'" + path("stdout.txt") + "' 2>'" + path("stderr.txt") + "'";
        RunResult result;
        // system returns a wait status; a tool killed by a signal is reported as -1.
        const int status = std::system(command.c_str());
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readText(path("stdout.txt"));
        result.err = readText(path("stderr.txt"));
        return result;
    }

    // A sine of the given level on every channel.
    std::string writeSine(const std::string& name, int channels, int rate, double seconds,
                          double amplitude) const
    {
        Larkvane::AudioBuffer audio;
        audio.channels = channels;
        audio.sampleRate = rate;
        // Frames are truncated from seconds times rate: 0.5 s at 44100 Hz gives 22050.
        const long long frames = static_cast<long long>(seconds * rate);
        // Channel c carries 440·(c+1) Hz, so channels differ: 440, 880 and 1320 Hz for three
        // channels.
        for (long long i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                audio.samples.push_back(amplitude * std::sin(2.0 * M_PI * 440.0 * (c + 1) * i / rate));
        std::string error;
        // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT; the
        // path is returned even when writing failed.
        EXPECT_TRUE(Larkvane::writeAudioFile(path(name), audio, error)) << error;
        return path(name);
    }

    // Both channels carry sample(i) for frame i.
    std::string writeSignal(const std::string& name, int rate, double seconds,
                            const std::function<double(long long)>& sample) const
    {
        Larkvane::AudioBuffer audio;
        audio.channels = 2;
        audio.sampleRate = rate;
        const long long frames = static_cast<long long>(seconds * rate);
        // sample is called once per frame in order, so a stateful generator such as noise() steps
        // once per frame and both channels get the same value.
        for (long long i = 0; i < frames; ++i) {
            const double v = sample(i);
            audio.samples.push_back(v);
            audio.samples.push_back(v);
        }
        std::string error;
        EXPECT_TRUE(Larkvane::writeAudioFile(path(name), audio, error)) << error;
        return path(name);
    }

    // A failed read is recorded as a test failure and an empty buffer is returned.
    Larkvane::AudioBuffer read(const std::string& file) const
    {
        Larkvane::AudioBuffer audio;
        std::string error;
        EXPECT_TRUE(Larkvane::readAudioFile(file, audio, error)) << error;
        return audio;
    }

    // RMS over every interleaved sample of every channel; an empty buffer gives 0 rather than
    // dividing by zero.
    static double rms(const Larkvane::AudioBuffer& audio)
    {
        double sum = 0.0;
        for (double s : audio.samples) sum += s * s;
        return audio.samples.empty() ? 0.0 : std::sqrt(sum / audio.samples.size());
    }

    static double maxDifference(const Larkvane::AudioBuffer& a, const Larkvane::AudioBuffer& b)
    {
        // Buffers of different lengths give infinity, which fails both the EXPECT_LT and the
        // EXPECT_EQ-to-zero checks that use this.
        if (a.samples.size() != b.samples.size()) return INFINITY;
        double worst = 0.0;
        for (size_t i = 0; i < a.samples.size(); ++i)
            worst = std::max(worst, std::fabs(a.samples[i] - b.samples[i]));
        return worst;
    }

    std::string dir;
};

// The mono pass reuses the stereo pass's file names, overwriting them.
TEST_F(RenderTool, RendersStereoAndMonoFilesKeepingTheirShape)
{
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const std::string in = writeSine("in.wav", channels, 44100, 0.5, 0.25);
        const RunResult result = run({in, path("out.wav")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Larkvane::AudioBuffer out = read(path("out.wav"));
        EXPECT_EQ(out.channels, channels);
        EXPECT_EQ(out.sampleRate, 44100);
        EXPECT_EQ(out.frames(), 22050);
        EXPECT_EQ(out.format & 0xFFFF, 0x0006) << "output is not 32-bit float";
        EXPECT_GT(rms(out), 0.01);
        // The input peak is the amplitude 0.25, and 20·log10(0.25) = -12.04 dBFS.
        EXPECT_NE(result.out.find("input   peak -12.04 dBFS"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("output  peak"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("RMS"), std::string::npos);
    }
}

// The reference uses the tool's default block size and precision; each variant must match it
// within its own tolerance, which is looser for 64-bit processing.
TEST_F(RenderTool, BlockSizeAndPrecisionDoNotChangeTheSound)
{
    const std::string in = writeSine("in.wav", 2, 48000, 0.3, 0.5);
    ASSERT_EQ(run({in, path("ref.wav")}).exitCode, 0);
    const Larkvane::AudioBuffer reference = read(path("ref.wav"));
    struct Variant {
        std::vector<std::string> options;
        double tolerance;
    };
    const Variant variants[] = {
        {{"--block", "1"}, 1e-5},
        {{"--block", "4097"}, 1e-5},
        {{"--precision", "64"}, 1e-4},
        {{"--precision=64", "--block=333"}, 1e-4},
    };
    for (const Variant& v : variants) {
        // Only the first option is traced, so the two 64-bit variants show as "--precision" and
        // "--precision=64".
        SCOPED_TRACE(v.options[0]);
        std::vector<std::string> args = v.options;
        args.push_back(in);
        args.push_back(path("out.wav"));
        const RunResult result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_LT(maxDifference(read(path("out.wav")), reference), v.tolerance);
    }
}

TEST_F(RenderTool, SetValuesAreParsedAsHostTextAndReachTheProcessor)
{
    // Quiet enough that the compressor stays out of the way.
    const std::string in = writeSine("in.wav", 2, 48000, 0.5, 0.01);
    ASSERT_EQ(run({in, path("plain.wav")}).exitCode, 0);
    // The value is given as host text, "-6" for parameter 1, and the tool echoes the parameter's
    // name.
    const RunResult result = run({"--set", "1=-6", in, path("quiet.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Input gain"), std::string::npos) << result.out;
    // The level change in dB is taken from the ratio of the two RMS values; -6 dB must hold within
    // 0.3 dB.
    const double change = 20.0 * std::log10(rms(read(path("quiet.wav"))) / rms(read(path("plain.wav"))));
    EXPECT_NEAR(change, -6.0, 0.3);

    // This covers a typed string value and the "--set=ID=VALUE" spelling; only the exit code is
    // checked.
    const RunResult typed = run({"--set", "15=Tape Saturation", "--set=1=+3", in, path("t.wav")});
    EXPECT_EQ(typed.exitCode, 0) << typed.err;
}

TEST_F(RenderTool, DemoSignalWithoutFiles)
{
    // With no files the tool renders its demo signal to kvx7-demo.wav in the working directory,
    // which run makes the test folder.
    const RunResult result = run({});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Larkvane::AudioBuffer demo = read(path("kvx7-demo.wav"));
    EXPECT_EQ(demo.channels, 2);
    // At least two seconds of audio at whatever rate the demo uses.
    EXPECT_GE(demo.frames(), 2 * demo.sampleRate);
    EXPECT_GT(rms(demo), 0.01);
    EXPECT_NE(result.out.find("demo signal"), std::string::npos);
}

TEST_F(RenderTool, RefusesBadInputWithAMessage)
{
    const std::string good = writeSine("good.wav", 2, 48000, 0.1, 0.1);
    const std::string threeChannels = writeSine("three.wav", 3, 48000, 0.1, 0.1);
    // A file whose sample rate the tool refuses; the message must quote the 500 Hz.
    const std::string slow = writeSine("slow.wav", 2, 500, 0.5, 0.1);
    // Text under a .wav name, so the open succeeds and the parse must fail.
    std::ofstream(path("junk.wav")) << "this is not audio";
    const std::string out = path("out.wav");

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A lone file must be refused as needing both files, and a trailing "--spectrum" without a
    // value is refused as well.
    const Case cases[] = {
        {{path("missing.wav"), out}, "cannot read"},
        {{path("junk.wav"), out}, "cannot read"},
        {{threeChannels, out}, "3-channel"},
        {{slow, out}, "sample rate of 500 Hz"},
        {{"--set", "99=1", good, out}, "no parameter 99"},
        {{"--set", "15=Nope", good, out}, "parameter 15 (Band 1 Distortion type)"},
        {{"--set", "1=loud", good, out}, "parameter 1 (Input gain) does not accept \"loud\""},
        {{"--set", "63=0.5", good, out}, "read-only"},
        {{"--set", "gain=1", good, out}, "not a number"},
        {{"--set", "1", good, out}, "ID=VALUE"},
        {{"--set"}, "--set needs"},
        {{"--block", "0", good, out}, "--block"},
        {{"--block", "12x", good, out}, "--block"},
        {{"--precision", "16", good, out}, "--precision"},
        {{good, out, "--spectrum"}, "--spectrum needs"},
        {{"--frobnicate", good, out}, "unknown option"},
        {{good}, "IN.wav and OUT.wav"},
        {{good, path("no/such/folder/out.wav")}, "cannot write"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // The output is removed before each case, so fileExists sees only what this run wrote.
        std::remove(out.c_str());
        const RunResult result = run(c.args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fileExists(out));
    }
}

std::string readBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// A plain render without any preset is the baseline the preset renders are measured against.
TEST_F(RenderTool, FactoryPresetsAndPresetFilesSetTheStartingState)
{
    const std::string in = writeSine("in.wav", 2, 48000, 1.0, 0.3);
    ASSERT_EQ(run({in, path("plain.wav")}).exitCode, 0);

    // A factory preset changes the sound; its name is matched without case.
    const RunResult named = run({"--preset", "01 Concrete Punch", in, path("preset.wav")});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    // A difference above 1e-3 shows the preset changed the sound rather than leaving it as it was.
    EXPECT_GT(maxDifference(read(path("preset.wav")), read(path("plain.wav"))), 1e-3);
    // Different case and the "--preset=" spelling must pick the same preset and render exactly the
    // same samples.
    ASSERT_EQ(run({"--preset=01 concrete PUNCH", in, path("preset2.wav")}).exitCode, 0);
    EXPECT_EQ(maxDifference(read(path("preset2.wav")), read(path("preset.wav"))), 0.0);

    // The saved state, settings included, renders the same when loaded again.
    const RunResult saved = run({"--preset", "01 Concrete Punch", "--set", "1=-6", "--save-preset",
                                 path("mine.vstpreset"), in, path("a.wav")});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    // The second run starts only from the saved file, then saves again, so the two preset files
    // can be compared.
    const RunResult loaded = run({"--preset-file", path("mine.vstpreset"), "--save-preset",
                                  path("again.vstpreset"), in, path("b.wav")});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    // The state survives the round trip bit for bit (header, then 484 bytes).
    EXPECT_EQ(readBytes(path("again.vstpreset")).substr(48, 484),
              readBytes(path("mine.vstpreset")).substr(48, 484));
    // Loaded, the -6 dB holds from the first frame rather than gliding in and
    // the compressors start from it; once they settle the renders agree.
    Larkvane::AudioBuffer a = read(path("a.wav")), b = read(path("b.wav"));
    ASSERT_EQ(a.samples.size(), b.samples.size());
    // Only the last 30 % is compared; both buffers have the same size, so erasing the same count
    // keeps frames aligned. One second of stereo at 48000 Hz holds 96000 samples, of which 67200
    // are dropped.
    const size_t settled = a.samples.size() * 7 / 10;
    a.samples.erase(a.samples.begin(), a.samples.begin() + settled);
    b.samples.erase(b.samples.begin(), b.samples.begin() + settled);
    EXPECT_LT(maxDifference(a, b), 1e-5);
    const double presetLevel = rms(read(path("preset.wav")));
    // b must be over 2 dB quieter than the preset alone, showing the saved -6 dB input gain came
    // back with the file.
    EXPECT_LT(20.0 * std::log10(rms(read(path("b.wav"))) / presetLevel), -2.0);
}

TEST_F(RenderTool, RefusesPresetsThatAreNotOurs)
{
    const std::string in = writeSine("in.wav", 2, 48000, 0.1, 0.1);
    ASSERT_EQ(run({"--save-preset", path("good.vstpreset"), in, path("x.wav")}).exitCode, 0);
    const std::string good = readBytes(path("good.vstpreset"));
    // The saved file must be longer than the 48-byte header plus 484 bytes of state, or the edits
    // below would fall outside it.
    ASSERT_GT(good.size(), 48u + 484u);
    ASSERT_EQ(good.substr(0, 4), "VST3");

    std::string otherClass = good;
    // Swapping between '0' and '1' gives a different character whatever was there.
    otherClass[8] = otherClass[8] == '0' ? '1' : '0'; // first class-ID character
    writeBytes(path("other.vstpreset"), otherClass);

    // Value of parameter 3 set to 2.0 inside the component state.
    std::string badValue = good;
    const double two = 2.0;
    // The offset assumes the state begins with 12 bytes and then holds one 8-byte double per
    // parameter from ID 0, so ID 3 starts at 48 + 12 + 24 = 84; the double is written in this
    // machine's byte order.
    badValue.replace(48 + 12 + 8 * 3, 8, reinterpret_cast<const char*>(&two), 8);
    writeBytes(path("value.vstpreset"), badValue);

    std::string badMagic = good;
    // Overwrites the first byte of the state right after the header.
    badMagic[48] = 'X';
    writeBytes(path("magic.vstpreset"), badMagic);

    // Thirty bytes, shorter than the 48-byte header itself.
    writeBytes(path("short.vstpreset"), good.substr(0, 30));

    const std::string out = path("out.wav");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The literal is split so the "6" is not read as part of the preceding hex escape.
    const Case cases[] = {
        {{"--preset", "No Such Preset", in, out}, "no factory preset \"No Such Preset\""},
        {{"--set",
          "1=\xC0\xAD"
          "6",
          in, out},
         "not valid UTF-8"},
        {{"--preset-file", path("missing.vstpreset"), in, out}, "cannot open"},
        {{"--preset-file", path("short.vstpreset"), in, out}, "not a .vstpreset"},
        {{"--preset-file", path("other.vstpreset"), in, out}, "another plug-in"},
        {{"--preset-file", path("value.vstpreset"), in, out}, "invalid value for parameter 3"},
        {{"--preset-file", path("magic.vstpreset"), in, out}, "not a KVX7 state"},
        {{"--preset", "01 Concrete Punch", "--preset-file", path("good.vstpreset"), in, out}, "not both"},
        {{"--save-preset", path("no/folder/p.vstpreset"), in, out}, "cannot write"},
    };
    for (const Case& c : cases) {
        // The second argument is the preset name, file path or value, which tells the cases apart.
        SCOPED_TRACE(c.args[1]);
        std::remove(out.c_str());
        const RunResult result = run(c.args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

// Metering must print readings for parameter IDs 59 to 64.
TEST_F(RenderTool, MetersShowTheProcessorsReadings)
{
    const std::string in = writeSine("in.wav", 2, 48000, 0.3, 0.5);
    const RunResult result = run({"--meters", in, path("out.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* id :
         {"meter   59 ", "meter   60 ", "meter   61 ", "meter   62 ", "meter   63 ", "meter   64 "})
        EXPECT_NE(result.out.find(id), std::string::npos) << id << "\n" << result.out;
    // A half-scale sine shows a peak near -6 dB, not the silent floor.
    EXPECT_EQ(result.out.find("-90"), std::string::npos) << result.out;
}

// One row of the spectrum CSV: band index, centre frequency in Hz and level in dB.
struct SpectrumRow {
    int band;
    double hz;
    double db;
};

// Parses the CSV strictly: the header, then "integer,number,number" rows
// with "." as decimal point.
std::vector<SpectrumRow> readSpectrumCsv(const std::string& file)
{
    // from_chars ignores the locale and always expects ".", which is what makes this reader
    // strict.
    std::ifstream in(file);
    std::string line;
    std::vector<SpectrumRow> rows;
    if (!std::getline(in, line) || line != "band,frequency_hz,level_db") {
        ADD_FAILURE() << "header: " << line;
        return rows;
    }
    while (std::getline(in, line)) {
        SpectrumRow row{};
        const char* p = line.data();
        const char* end = p + line.size();
        auto a = std::from_chars(p, end, row.band);
        // If the band is not followed by a comma, a failed result is made up so the check below
        // reports the row.
        auto b = a.ptr < end && *a.ptr == ',' ? std::from_chars(a.ptr + 1, end, row.hz)
                                              : std::from_chars_result{a.ptr, std::errc::invalid_argument};
        auto c = b.ec == std::errc() && b.ptr < end && *b.ptr == ','
                     ? std::from_chars(b.ptr + 1, end, row.db)
                     : std::from_chars_result{b.ptr, std::errc::invalid_argument};
        // c.ptr must reach the end, so trailing text fails; on the first bad row the rows read so
        // far are returned, making the callers' size checks fail too.
        if (a.ec != std::errc() || b.ec != std::errc() || c.ec != std::errc() || c.ptr != end) {
            ADD_FAILURE() << "row: " << line;
            return rows;
        }
        rows.push_back(row);
    }
    return rows;
}

// A repeatable white noise of peak 0.5.
std::function<double(long long)> noise()
{
    // The state sits behind a shared_ptr, so copies of the returned function share one generator;
    // the frame index is ignored, so values follow the order of calls.
    auto state = std::make_shared<uint32_t>(12345u);
    return [state](long long) {
        *state = *state * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give [0, 1); subtracting 0.5 gives [-0.5, 0.5).
        return (*state >> 8) / 16777216.0 - 0.5;
    };
}

TEST_F(RenderTool, SpectrumShowsWhereTheRenderedEnergyLies)
{
    // Bands are spaced by a ratio of 1000^(1/255), and t = 1000^(1/510) is its square root, half a
    // step, so a band holds 1 kHz if 1 kHz lies within half a step of it on either side.
    const double t = std::pow(1000.0, 1.0 / 510.0);
    const std::string sine = writeSignal(
        "sine.wav", 48000, 2.0, [](long long i) { return std::sin(2.0 * M_PI * 1000.0 * i / 48000.0); });
    // Bypassed, so the compressors leave the full-scale sine alone.
    const RunResult result = run({"--set", "0=ON", "--spectrum", path("sine.csv"), sine, path("out.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<SpectrumRow> rows = readSpectrumCsv(path("sine.csv"));
    ASSERT_EQ(rows.size(), 256u);
    int holding = -1;
    for (const SpectrumRow& row : rows) {
        SCOPED_TRACE(row.band);
        // Each band number must equal its row index.
        EXPECT_EQ(row.band, &row - rows.data());
        // Band centres are 20 Hz·1000^(band/255): band 0 at 20 Hz, band 255 at 20 kHz.
        EXPECT_NEAR(row.hz, 20.0 * std::pow(1000.0, row.band / 255.0), 1e-3);
        if (row.hz / t <= 1000.0 && 1000.0 <= row.hz * t) {
            holding = row.band;
            EXPECT_NEAR(row.db, 0.0, 3.0);
        }
        if (row.hz <= 250.0 || row.hz >= 4000.0) EXPECT_LT(row.db, -40.0);
    }
    // Band 144 sits near 989 Hz and, with t about 1.0136, reaches just past 1000 Hz; band 145,
    // near 1016 Hz, does not reach down to it.
    EXPECT_EQ(holding, 144);
    // The terminal view: meters, then the spectrum chart with its axis.
    for (const char* text :
         {"meter   59 ", "meter   64 ", "spectrum ", "loudest band 144", "   0 |", " -84 |", "  Hz  20"})
        EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;

    // Silence reads the floor everywhere.
    const std::string silence = writeSignal("silence.wav", 48000, 1.0, [](long long) { return 0.0; });
    // The "--spectrum=" spelling; silence must read exactly -90 dB in every band.
    ASSERT_EQ(run({"--spectrum=" + path("silence.csv"), silence, path("out.wav")}).exitCode, 0);
    const std::vector<SpectrumRow> quiet = readSpectrumCsv(path("silence.csv"));
    ASSERT_EQ(quiet.size(), 256u);
    for (const SpectrumRow& row : quiet) EXPECT_EQ(row.db, -90.0) << row.band;

    // Noise at 32 kHz: every band up to half the rate sees it, those above
    // read the floor.
    const std::string hiss = writeSignal("noise.wav", 32000, 1.0, noise());
    // At 32000 Hz nothing lies above 16000 Hz, so those bands must sit at the floor; bands below
    // 100 Hz are not checked.
    ASSERT_EQ(run({"--set", "0=ON", "--spectrum", path("noise.csv"), hiss, path("out.wav")}).exitCode, 0);
    const std::vector<SpectrumRow> noisy = readSpectrumCsv(path("noise.csv"));
    ASSERT_EQ(noisy.size(), 256u);
    for (const SpectrumRow& row : noisy) {
        if (row.hz > 16000.0)
            EXPECT_EQ(row.db, -90.0) << row.band;
        else if (row.hz >= 100.0)
            EXPECT_GT(row.db, -70.0) << row.band;
    }

    // A spectrum path in a missing folder fails the run.
    const RunResult unwritable = run({"--spectrum", path("no/folder/s.csv"), silence, path("out.wav")});
    EXPECT_NE(unwritable.exitCode, 0);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

TEST_F(RenderTool, MeterRequestsFollowTheRenderedTime)
{
    // One second at 48 kHz: marks every 1584 frames, 31 of them from frame
    // 0, one request per block boundary that reaches a mark, and one more
    // after the last block. Capture never lapses, so every frame arrives.
    const std::string in = writeSine("in.wav", 2, 48000, 1.0, 0.5);
    struct Case {
        std::string block;
        std::string expected;
    };
    // With blocks of 4800 there are 10 blocks, each reaching a mark, plus one request after the
    // last gives 11; for 512 and 1, 31 marks (30·1584 = 47520 < 48000) plus one give 32.
    const Case cases[] = {
        {"512", "spectrum 32 answers, 48000 frames"},
        {"1", "spectrum 32 answers, 48000 frames"},
        {"4800", "spectrum 11 answers, 48000 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const RunResult result = run({"--meters", "--block", c.block, in, path("out.wav")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
    }
}

TEST_F(RenderTool, SpectrumCsvKeepsThePointUnderAnotherLocale)
{
    // A decimal-comma locale: the installed one, or one built into the
    // test's folder from the system's locale sources.
    std::string environment = "env -u LC_ALL LC_NUMERIC=de_DE.UTF-8";
    // newlocale succeeds only if the locale is installed; it is freed at once, since only its
    // presence matters.
    locale_t german = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (german != static_cast<locale_t>(0)) {
        ::freelocale(german);
    } else {
        const std::string folder = path("locales");
        // localedef builds the locale inside the test folder, and LOCPATH below points the tool's
        // C library at it.
        const std::string build = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                                  "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(build.c_str()) != 0)
            GTEST_SKIP() << "no de_DE.UTF-8 locale here and none could be built";
        environment += " LOCPATH='" + folder + "'";
    }
    const std::string in = writeSine("in.wav", 2, 48000, 0.5, 0.5);
    // "-6.5" is typed with a point, which the tool must accept under a decimal-comma locale.
    const RunResult result =
        run({"--set", "1=-6.5", "--spectrum", path("s.csv"), in, path("out.wav")}, environment);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The plug-in reads the typed value with a decimal point.
    EXPECT_NE(result.out.find("= -6.5"), std::string::npos) << result.out;
    // The strict reader refuses "," as decimal point.
    EXPECT_EQ(readSpectrumCsv(path("s.csv")).size(), 256u);
}

// Every factory preset rendered by the tool over its built-in demo signal:
// finite, not silent, and within a few dB of the demo's own loudness.
TEST_F(RenderTool, EveryFactoryPresetRendersTheDemoNearUnityLoudness)
{
    // The demo is built in this process to get its length and loudness; it must match the tool's
    // own demo, as the sizes are compared below.
    const Larkvane::AudioBuffer input = Larkvane::makeDemoSignal();
    const double inputRms = rms(input);
    ASSERT_GT(inputRms, 0.0);
    for (const Larkvane::FactoryPreset& preset : Larkvane::FactoryPresetTable) {
        // Removed first, so a failed run cannot pass on the previous preset's file.
        std::remove(path("kvx7-demo.wav").c_str());
        const RunResult result = run({"--preset", preset.name});
        ASSERT_EQ(result.exitCode, 0) << preset.name << "\n" << result.err;
        const Larkvane::AudioBuffer output = read(path("kvx7-demo.wav"));
        ASSERT_EQ(output.samples.size(), input.samples.size()) << preset.name;
        const bool finite = std::all_of(output.samples.begin(), output.samples.end(),
                                        [](double s) { return std::isfinite(s); });
        EXPECT_TRUE(finite) << preset.name;
        // Each preset's output level must stay within ±4 dB of the demo's RMS.
        const double gainDb = 20.0 * std::log10(rms(output) / inputRms);
        EXPECT_GT(gainDb, -4.0) << preset.name;
        EXPECT_LT(gainDb, 4.0) << preset.name;
    }
}

} // namespace

namespace {

// An output that names the input (the same path, a symbolic or a hard link)
// is refused before anything is written; the input stays byte for byte.
TEST_F(RenderTool, RefusesToOverwriteItsInput)
{
    const std::string in = writeSine("in.wav", 2, 48000, 0.2, 0.5);
    const std::string original = readBytes(in);
    // Both links point at the input file, one by name and one by inode.
    ASSERT_EQ(::symlink(in.c_str(), path("link.wav").c_str()), 0);
    ASSERT_EQ(::link(in.c_str(), path("hard.wav").c_str()), 0);
    // The last three cases give a distinct output but aim a second output at the input, through
    // the symbolic link, or at the audio output itself.
    const std::vector<std::string> cases[] = {
        {in, in},
        {in, path("link.wav")},
        {in, path("hard.wav")},
        {in, path("out.wav"), "--spectrum", in},
        {in, path("out.wav"), "--save-preset", path("link.wav")},
        {in, path("out.wav"), "--spectrum", path("out.wav")},
    };
    for (const auto& args : cases) {
        // The last argument is the one that names the clashing file, which tells the cases apart.
        SCOPED_TRACE(args.back());
        std::remove(path("out.wav").c_str());
        const RunResult result = run(args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find("same file"), std::string::npos) << result.err;
        EXPECT_EQ(readBytes(in), original);
        // good() is false when out.wav does not exist, proving nothing was written.
        EXPECT_FALSE(std::ifstream(path("out.wav")).good());
    }
}

} // namespace

namespace {

// A file-size limit (as a full disk) makes the writes fail part-way: the tool
// reports it, and files already at the output paths stay byte for byte, with
// no temporary file left beside them.
TEST_F(RenderTool, FailedWritesKeepTheFilesThatWereThere)
{
    const std::string in = writeSine("in.wav", 2, 48000, 0.5, 0.5);
    const std::string oldWav = "an earlier render", oldPreset = "an earlier preset",
                      oldCsv = "an earlier csv";
    // Earlier contents at all three output paths, which the failed run must leave as they were.
    writeBytes(path("out.wav"), oldWav);
    writeBytes(path("p.vstpreset"), oldPreset);
    writeBytes(path("s.csv"), oldCsv);
    // The ulimit runs in the same shell before the tool and caps each file's size at 64 blocks,
    // well below the 192000 bytes of float samples in a half-second stereo render.
    const RunResult result =
        run({"--save-preset", path("p.vstpreset"), "--spectrum", path("s.csv"), in, path("out.wav")},
            "ulimit -f 64 &&");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
    EXPECT_EQ(readBytes(path("out.wav")), oldWav);
    EXPECT_EQ(readBytes(path("p.vstpreset")), oldPreset);
    EXPECT_EQ(readBytes(path("s.csv")), oldCsv);
    // Any name holding ".tmp-" counts as a leftover temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

} // namespace

namespace {

// A typed value outside the range is clamped, and the tool says so with the
// value it applied.
TEST_F(RenderTool, SaysWhenATypedValueWasClamped)
{
    const std::string in = writeSine("in.wav", 2, 48000, 0.1, 0.5);
    // Parameter 1 is typed above its range, so it is clamped to 24.0; parameter 2 at -6 is in
    // range and gets no note, which the "\n" after its value confirms.
    const RunResult result = run({"--set", "1=30", "--set", "2=-6", in, path("out.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("= 24.0 (clamped from 30)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("(Output gain) = -6.0\n"), std::string::npos) << result.out;
}

} // namespace

namespace {

// A header that declares a 4 GiB data chunk, read through a pipe: the tool
// reads what arrives in blocks and refuses cleanly; it neither allocates the
// declared size nor aborts.
TEST_F(RenderTool, RefusesAHugeDeclaredDataChunkFromAPipe)
{
    // The RIFF size is set to its largest value; the fmt chunk that follows declares 16 bytes of
    // PCM, 2 channels, 48000 Hz, 192000 bytes per second, 4-byte frames and 16 bits.
    std::string wav = "RIFF\xFF\xFF\xFF\xFFWAVEfmt ";
    const auto u32 = [&wav](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&wav](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    wav += "data";
    // The data chunk declares nearly 4 GiB, yet only one second, 192000 bytes, follows.
    u32(0xFFFFFFF0u);
    wav += std::string(48000 * 4, '\x10');
    writeBytes(path("huge.wav"), wav);
    // Feeding the file through cat and /dev/stdin means the tool cannot learn the real size from
    // the file.
    const RunResult result = run({"/dev/stdin", path("out.wav")}, "cat '" + path("huge.wav") + "' |");
    // Exactly 1, the tool's refusal code, rather than a crash or a signal.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("cannot read"), std::string::npos) << result.err;
    EXPECT_FALSE(std::ifstream(path("out.wav")).good());
}

// Read, processed and written block by block: a minute through a pipe needs
// no more memory than a second (a tool holding the file would need over
// 100 MB more for it).
TEST_F(RenderTool, MemoryDoesNotGrowWithTheLengthOfTheInput)
{
    // ru_maxrss, in kilobytes on Linux, is the largest peak among all waited-for children: the
    // shells, cat and the tool.
    const auto peakChildKilobytes = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return static_cast<long>(usage.ru_maxrss);
    };
    writeSine("second.wav", 2, 48000, 1.0, 0.25);
    writeSine("minute.wav", 2, 48000, 60.0, 0.25);
    const RunResult brief = run({"/dev/stdin", path("out.wav")}, "cat '" + path("second.wav") + "' |");
    ASSERT_EQ(brief.exitCode, 0) << brief.err;
    // This peak covers every child run so far in this test process, including the one-second
    // render.
    const long afterSecond = peakChildKilobytes();
    const RunResult minute = run({"/dev/stdin", path("out.wav")}, "cat '" + path("minute.wav") + "' |");
    ASSERT_EQ(minute.exitCode, 0) << minute.err;
    // 60 s at 48000 Hz is 2880000 frames; the minute may raise the peak by no more than 32 MiB
    // over the one-second render.
    EXPECT_NE(minute.out.find("2880000 frames"), std::string::npos) << minute.out;
    // The peak over all children so far: it stays where the short render left it.
    EXPECT_LT(peakChildKilobytes(), afterSecond + 32 * 1024);
}

} // namespace
