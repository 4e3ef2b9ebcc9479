// Draws the editor's faceplate bitmap: a dark grey brushed-metal plate,
// lighter towards the top centre, with a darker rack ear 58 pixels wide at
// each side carrying two round screw heads in the rows 65..129 and 837..901.
// The background painting of the editor stretches this image and keeps the
// screw bands undistorted, so those rows must hold the screws.
//
// Runs at build time. Usage: faceplate_generator OUT.png OUT.cpp
// Writes the 8-bit RGB PNG (unfiltered rows, stored uncompressed) and a C++
// source that embeds its bytes. The brushing noise comes from a fixed-seed
// generator, so every build produces the same bytes.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int kWidth = 1596;
constexpr int kHeight = 986;
constexpr int kEarWidth = 58;
constexpr int kScrewRows[2] = {97, 869};
constexpr double kScrewRadius = 15.0;

// xorshift32: small, fast and the same on every machine.
struct Noise {
    uint32_t state;
    double next()
    { // uniform in [-1, 1)
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state >> 8) * (2.0 / 16777216.0) - 1.0;
    }
};

double clamp255(double v) { return std::min(255.0, std::max(0.0, v)); }

// Plate brightness before brushing: about 88 along the top edge, brighter
// towards the top centre, falling to about 40 low down.
double plateLevel(int x, int y)
{
    const double v = double(y) / (kHeight - 1);
    const double vertical = 88.0 - 48.0 * std::pow(v, 0.55);
    const double dx = (x - kWidth * 0.5) / (kWidth * 0.5);
    const double dy = y / (kHeight * 0.55);
    const double glow = 16.0 * std::exp(-(dx * dx * 1.6 + dy * dy * 2.2));
    return vertical + glow;
}

// Brushed texture: per-row streak offsets plus horizontally smeared grain.
void paintBrushedMetal(unsigned char* data, int stride)
{
    Noise noise{0x4B565837u}; // 'KVX7'
    std::vector<double> grain(kWidth);
    std::vector<double> smeared(kWidth);
    double rowDrift = 0.0;
    for (int y = 0; y < kHeight; ++y) {
        rowDrift = 0.82 * rowDrift + 0.18 * noise.next() * 5.0;
        for (int x = 0; x < kWidth; ++x) grain[x] = noise.next();
        // Running mean over 24 pixels smears the grain into streaks.
        constexpr int kSmear = 24;
        double sum = 0.0;
        for (int x = 0; x < kWidth + kSmear; ++x) {
            if (x < kWidth) sum += grain[x];
            if (x >= kSmear) sum -= grain[x - kSmear];
            const int at = x - kSmear / 2;
            if (at >= 0 && at < kWidth) smeared[at] = sum / kSmear;
        }
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < kWidth; ++x) {
            const bool ear = x < kEarWidth || x >= kWidth - kEarWidth;
            const double base = ear ? 26.0 : plateLevel(x, y);
            const double texture = (ear ? 0.45 : 1.0) * (rowDrift + smeared[x] * 14.0 + grain[x] * 1.2);
            const double g = clamp255(base + texture);
            const auto r = static_cast<uint32_t>(std::lround(clamp255(g + 0.6)));
            const auto gg = static_cast<uint32_t>(std::lround(g));
            const auto b = static_cast<uint32_t>(std::lround(clamp255(g - 0.4)));
            row[x] = 0xFF000000u | (r << 16) | (gg << 8) | b;
        }
    }
}

// The seam between plate and ears: a dark groove with a light edge.
void paintEarEdges(cairo_t* cr)
{
    for (double edge : {double(kEarWidth), double(kWidth - kEarWidth)}) {
        cairo_set_line_width(cr, 2.0);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        cairo_move_to(cr, edge, 0);
        cairo_line_to(cr, edge, kHeight);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 1.0);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
        const double light = edge < kWidth / 2 ? edge + 1.5 : edge - 1.5;
        cairo_move_to(cr, light, 0);
        cairo_line_to(cr, light, kHeight);
        cairo_stroke(cr);
    }
}

// A round, slightly domed screw head with a cross slot.
void paintScrew(cairo_t* cr, double cx, double cy, double slotAngle)
{
    // Recess shadow around the head.
    cairo_arc(cr, cx + 1.0, cy + 1.5, kScrewRadius + 1.5, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill(cr);

    cairo_pattern_t* dome = cairo_pattern_create_radial(cx - 5, cy - 6, 1.0, cx, cy, kScrewRadius);
    cairo_pattern_add_color_stop_rgb(dome, 0.0, 0.66, 0.66, 0.65);
    cairo_pattern_add_color_stop_rgb(dome, 0.6, 0.36, 0.36, 0.36);
    cairo_pattern_add_color_stop_rgb(dome, 1.0, 0.16, 0.16, 0.16);
    cairo_arc(cr, cx, cy, kScrewRadius, 0, 2 * M_PI);
    cairo_set_source(cr, dome);
    cairo_fill(cr);
    cairo_pattern_destroy(dome);

    cairo_arc(cr, cx, cy, kScrewRadius - 0.5, 0, 2 * M_PI);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
    cairo_stroke(cr);

    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, slotAngle);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 2; ++i) {
        cairo_set_line_width(cr, 3.2);
        cairo_set_source_rgb(cr, 0.07, 0.07, 0.07);
        cairo_move_to(cr, -9.5, 0);
        cairo_line_to(cr, 9.5, 0);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 1.0);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
        cairo_move_to(cr, -9.0, 1.9);
        cairo_line_to(cr, 9.0, 1.9);
        cairo_stroke(cr);
        cairo_rotate(cr, M_PI / 2);
    }
    cairo_restore(cr);
}

// PNG chunks and zlib streams end in checksums of their bytes.
uint32_t crc32Of(const unsigned char* data, size_t size, uint32_t crc = 0)
{
    static uint32_t table[256];
    if (table[1] == 0)
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void putBigEndian(std::vector<unsigned char>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void putChunk(std::vector<unsigned char>& png, const char type[4], const std::vector<unsigned char>& data)
{
    putBigEndian(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    putBigEndian(png, crc32Of(png.data() + start, png.size() - start));
}

// The image as an 8-bit RGB PNG whose rows are unfiltered and stored, not
// compressed: decoding it is little more than a copy, which is what an
// editor that opens in one frame needs (the module grows by a few MB).
std::vector<unsigned char> storedPng(const unsigned char* pixels, int stride)
{
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<size_t>(kHeight) * (1 + 3 * kWidth));
    for (int y = 0; y < kHeight; ++y) {
        raw.push_back(0); // filter type None
        const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
        for (int x = 0; x < kWidth; ++x) {
            raw.push_back(static_cast<unsigned char>(row[x] >> 16));
            raw.push_back(static_cast<unsigned char>(row[x] >> 8));
            raw.push_back(static_cast<unsigned char>(row[x]));
        }
    }
    // zlib stream of stored deflate blocks (at most 65535 bytes each).
    std::vector<unsigned char> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size();) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(z, b << 16 | a);

    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    putBigEndian(header, kWidth);
    putBigEndian(header, kHeight);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, adaptive filters, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", z);
    putChunk(png, "IEND", {});
    return png;
}

bool writePng(const char* pngPath, const std::vector<unsigned char>& png)
{
    std::FILE* out = std::fopen(pngPath, "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    return std::fclose(out) == 0 && written;
}

bool writeEmbedding(const char* pngPath, const char* cppPath)
{
    std::ifstream in(pngPath, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return false;
    std::FILE* out = std::fopen(cppPath, "w");
    if (out == nullptr) return false;
    std::fprintf(out, "// Generated by faceplate_generator; do not edit.\n");
    std::fprintf(out, "#include \"editor/controls/FaceplateImage.h\"\n\n");
    std::fprintf(out, "namespace Larkvane {\nnamespace {\nconst unsigned char kBytes[%zu] = {", bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", bytes[i]);
    std::fprintf(out, "\n};\n} // namespace\n\n");
    std::fprintf(out, "const unsigned char* faceplatePngData() { return kBytes; }\n");
    std::fprintf(out, "size_t faceplatePngSize() { return sizeof(kBytes); }\n");
    std::fprintf(out, "} // namespace Larkvane\n");
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: faceplate_generator OUT.png OUT.cpp\n");
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "faceplate_generator: cannot create the image\n");
        return 1;
    }
    cairo_surface_flush(surface);
    paintBrushedMetal(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    cairo_surface_mark_dirty(surface);

    cairo_t* cr = cairo_create(surface);
    paintEarEdges(cr);
    const double earCentres[2] = {kEarWidth / 2.0, kWidth - kEarWidth / 2.0};
    double angle = 0.3;
    for (double cx : earCentres)
        for (int cy : kScrewRows) {
            paintScrew(cr, cx, cy, angle);
            angle += 0.37;
        }
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);

    cairo_surface_flush(surface);
    const bool written = drawn && writePng(argv[1], storedPng(cairo_image_surface_get_data(surface),
                                                              cairo_image_surface_get_stride(surface)));
    cairo_surface_destroy(surface);
    if (!written) {
        std::fprintf(stderr, "faceplate_generator: cannot write %s\n", argv[1]);
        return 1;
    }
    if (!writeEmbedding(argv[1], argv[2])) {
        std::fprintf(stderr, "faceplate_generator: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
