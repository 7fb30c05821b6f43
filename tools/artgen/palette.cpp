#include "palette.h"

#include <cmath>
#include <unordered_map>

namespace artgen {

namespace {

DibColor make(float r, float g, float b) {
    auto c = [](float v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v))); };
    return {c(r), c(g), c(b)};
}

// Dark-to-bright ramp of one hue: `dark` steps scaling the hue down towards
// black, then `light` steps from the hue towards `white`.
void add_ramp(std::vector<DibColor>& p, Rgb hue, Rgb white, int dark, int light) {
    for (int i = 1; i <= dark; ++i) {
        const float k = static_cast<float>(i) / dark;
        p.push_back(make(hue.r * k, hue.g * k, hue.b * k));
    }
    for (int i = 1; i <= light; ++i) {
        const Rgb c = mix(hue, white, static_cast<float>(i) / (light + 1));
        p.push_back(make(c.r, c.g, c.b));
    }
}

std::vector<DibColor> build() {
    std::vector<DibColor> p;
    p.push_back({0, 0, 0}); // transparent
    p.push_back({1, 1, 1}); // drum masks
    // Greys: every second level up to 64, where the windows and shadows lie
    // and banding would show most, then every fourth.
    for (int v = 2; v <= 64; v += 2)
        p.push_back(make(v, v, v));
    for (int v = 68; v <= 252; v += 4)
        p.push_back(make(v, v, v));
    p.push_back({255, 255, 255});
    const float cube[4] = {0, 85, 170, 255};
    for (int r = 0; r < 4; ++r)
        for (int g = 0; g < 4; ++g)
            for (int b = 0; b < 4; ++b)
                if (r + g + b > 0) p.push_back(make(cube[r], cube[g], cube[b]));
    add_ramp(p, {255, 150, 20}, {255, 245, 215}, 16, 10); // amber lamps
    add_ramp(p, {40, 120, 255}, {225, 240, 255}, 16, 10); // blue lamp
    add_ramp(p, {60, 230, 80}, {225, 255, 230}, 16, 10);  // green lamps
    // Warm whites for the white lamp, down to the grey of its rim.
    for (int i = 0; p.size() < 256; ++i)
        p.push_back(make(255 - 5 * i, 250 - 5.3f * i, 235 - 6 * i));
    return p;
}

// Squared colour distance, weighted roughly by how much each channel is seen.
long distance(const DibColor& a, int r, int g, int b) {
    const long dr = a.r - r, dg = a.g - g, db = a.b - b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

uint8_t to_byte(float v) {
    return static_cast<uint8_t>(v <= 0 ? 0 : (v >= 255 ? 255 : std::lround(v)));
}

// Whether a pixel stays transparent: never painted, or painted so faintly that
// it would only show as a near-black speck around a shape drawn on nothing.
bool transparent(float a, uint8_t r, uint8_t g, uint8_t b) {
    if (a < 1e-4f) return true;
    return a < 0.5f && r <= 3 && g <= 3 && b <= 3;
}

} // namespace

const std::vector<DibColor>& palette() {
    static const std::vector<DibColor> p = build();
    return p;
}

std::vector<uint8_t> quantise(const Canvas& c) {
    const std::vector<DibColor>& p = palette();
    std::unordered_map<uint32_t, uint8_t> cache;
    std::vector<uint8_t> out(static_cast<size_t>(c.width()) * c.height(), 0);
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const Rgb col   = c.color(x, y);
            const float a   = c.alpha(x, y);
            const uint8_t r = to_byte(col.r), g = to_byte(col.g), b = to_byte(col.b);
            if (transparent(a, r, g, b)) continue;
            if (r == 1 && g == 1 && b == 1) {
                out[static_cast<size_t>(y) * c.width() + x] = 1;
                continue;
            }
            const uint32_t key = (static_cast<uint32_t>(r) << 16) | (g << 8) | b;
            auto it            = cache.find(key);
            if (it == cache.end()) {
                size_t best = 2;
                for (size_t i = 3; i < p.size(); ++i)
                    if (distance(p[i], r, g, b) < distance(p[best], r, g, b)) best = i;
                it = cache.emplace(key, static_cast<uint8_t>(best)).first;
            }
            out[static_cast<size_t>(y) * c.width() + x] = it->second;
        }
    return out;
}

std::vector<uint8_t> true_colour(const Canvas& c) {
    std::vector<uint8_t> out(static_cast<size_t>(c.width()) * c.height() * 3, 0);
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const Rgb col = c.color(x, y);
            const float a = c.alpha(x, y);
            uint8_t r = to_byte(col.r), g = to_byte(col.g), b = to_byte(col.b);
            if (transparent(a, r, g, b)) continue;
            if (r == 0 && g == 0 && b == 0) r = g = b = 2; // painted, so it must not turn transparent
            uint8_t* o = &out[(static_cast<size_t>(y) * c.width() + x) * 3];
            o[0]       = r;
            o[1]       = g;
            o[2]       = b;
        }
    return out;
}

} // namespace artgen
