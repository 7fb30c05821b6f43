/*
 * Paints instrument parts onto a Canvas in layers: shadow or seat first, then the base fill, its
 * bevel, and the marks on top. The canvas passed in is the only state, and later paint covers
 * earlier paint, so the order of steps and of calls decides the result; a socket, for example,
 * must come before the knob it holds. Compound parts reuse simpler ones: the bar and concentric
 * knobs start from the plain knob, and buttons draw their text through the legend routine. Two
 * small helpers keep pointer angles and light direction the same across the round parts.
 */
#include "kit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace artgen {

namespace {

constexpr float kPi = 3.14159265358979f;

// Unit vector of an angle measured clockwise from straight up.
void direction(float degrees, float& dx, float& dy) {
    // With y pointing down, 0 degrees gives (0, -1) and 90 degrees gives (1, 0).
    const float a = degrees * kPi / 180.0f;
    dx            = std::sin(a);
    dy            = -std::cos(a);
}

// How much a point of a round part faces the light (top left): -1 .. 1.
float lit_side(float x, float y, float cx, float cy, float r) {
    // (-0.6, -0.8) has length 1, so the point at (cx - 0.6r, cy - 0.8r) yields 0.36 + 0.64 = 1.
    // Points beyond the radius, such as edge pixels, would exceed that range and are clamped.
    float t = ((x - cx) * -0.6f + (y - cy) * -0.8f) / r;
    return t < -1 ? -1 : (t > 1 ? 1 : t);
}

} // namespace

float hash_noise(int x, int y, int seed) {
    // The casts make the products wrap modulo 2^32; in signed arithmetic the overflow would be
    // undefined. Negative inputs are fine for the same reason.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 16 bits map 0 to -1 and 65535 to 65535 / 32767.5 - 1 = 1.
    return static_cast<float>(h & 0xFFFF) / 32767.5f - 1.0f;
}

void panel(Canvas& c, int seed, float rim) {
    const float w = static_cast<float>(c.width()), h = static_cast<float>(c.height());
    c.clear(colours::kPanel);
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            // Matte finish: a gentle fall-off from the top and a fine grain.
            const float v = 50 - 10 * (y / h) + 1.6f * hash_noise(x, y, seed);
            // The base level runs from 50 in the top row to about 40 in the bottom one, and the
            // grain shifts it by at most 1.6. Equal seeds repeat the same grain.
            c.blend(x, y, grey(v), 1);
        }
    const Shape plate = rect(0, 0, w, h);
    bevel(c, plate, rim, colours::kLight, colours::kShade, 0.35f, true);
    // A fine groove where the rim meets the plate.
    const Shape inner = rect(rim, rim, w - rim, h - rim, 2);
    bevel(c, inner, 1.5f, colours::kLight, colours::kShade, 0.45f, false);
}

void screw(Canvas& c, float cx, float cy, float r, float angle) {
    fill(c, circle(cx, cy, r + 1.2f), grey(20), 0.8f);
    const Shape head = circle(cx, cy, r);
    fill(c, head, [=](float x, float y) { return grey(105 + 55 * lit_side(x, y, cx, cy, r)); });
    bevel(c, head, r * 0.35f, colours::kLight, colours::kShade, 0.35f, true);
    float dx = 0, dy = 0;
    direction(angle, dx, dy);
    const float l    = r * 0.78f;
    // The slot reaches 0.78r either side of the centre. The floor of 0.7 takes over below r =
    // 4.375, so the slot of a small screw does not get too thin to see.
    const Shape slot = capsule(cx - dx * l, cy - dy * l, cx + dx * l, cy + dy * l, std::max(0.7f, r * 0.16f));
    // This lighter copy goes down first, so the dark slot leaves only a bright sliver along its
    // lower right edge.
    fill(c, translate(slot, 0.6f, 0.8f), grey(190), 0.5f);
    fill(c, slot, grey(28));
}

void corner_screws(Canvas& c, float inset, float r) {
    const float w = static_cast<float>(c.width()), h = static_cast<float>(c.height());
    screw(c, inset, inset, r, 35);
    screw(c, w - inset, inset, r, 110);
    screw(c, inset, h - inset, r, 80);
    screw(c, w - inset, h - inset, r, 15);
}

void window(Canvas& c, float x0, float y0, float x1, float y1, float frame, float radius) {
    // The given box is the glass; the bezel grows outwards by `frame`, so callers must leave that
    // much room around it.
    const Shape bezel = rect(x0 - frame, y0 - frame, x1 + frame, y1 + frame, radius + frame * 0.5f);
    shadow(c, bezel, -1, -1, 3, colours::kShade, 0.35f);
    // The + 1 keeps the divisor above zero for a window of no height.
    fill(c, bezel, [=](float, float y) { return grey(26 + 10 * (y - y0) / (y1 - y0 + 1)); });
    bevel(c, bezel, frame, colours::kLight, colours::kShade, 0.55f, false);
    const Shape glass = rect(x0, y0, x1, y1, std::max(1.0f, radius * 0.5f));
    fill(c, glass, [=](float, float y) { return grey(colours::kWindow.r + 4 * (y - y0) / (y1 - y0 + 1)); });
    // The glass sits below the bezel: a soft shade along its top and left edges.
    bevel(c, glass, 5, grey(40), grey(6), 0.5f, false);
}

void knob(Canvas& c, float cx, float cy, float r, float angle, bool index_line, float tone) {
    shadow(c, circle(cx, cy, r), r * 0.06f + 1, r * 0.09f + 1.5f, r * 0.12f + 1.5f, colours::kShade, 0.7f);
    const Shape skirt = circle(cx, cy, r);
    const int ridges  = r > 20 ? 36 : 18;
    fill(c, skirt, [=](float x, float y) {
        // Angle of the pixel clockwise from straight up, less the knob's own angle, so the ridges
        // turn with it.
        const float theta = std::atan2(x - cx, -(y - cy)) - angle * kPi / 180.0f;
        // The ridge count must stay whole: atan2 jumps by a full turn straight below the centre,
        // and only a whole count hides that seam. 36 ridges repeat every 10 degrees.
        const float ridge = std::cos(theta * ridges);
        return grey(52 + tone + 16 * ridge + 28 * lit_side(x, y, cx, cy, r));
    });
    bevel(c, skirt, std::max(1.5f, r * 0.08f), colours::kLight, colours::kShade, 0.4f, true);
    const float rc  = r * 0.8f;
    const Shape cap = circle(cx, cy, rc);
    shadow(c, cap, 0, 0.8f, 1.5f, colours::kShade, 0.5f);
    fill(c, cap, [=](float x, float y) {
        // The dome is brightest up and left of the centre, at (-0.35, -0.45) cap radii, and
        // darkens with distance until d reaches 1.3.
        const float dx = (x - cx) / rc + 0.35f, dy = (y - cy) / rc + 0.45f;
        const float d = std::sqrt(dx * dx + dy * dy);
        return grey(96 + tone - 52 * std::min(d, 1.3f) + 8 * lit_side(x, y, cx, cy, rc));
    });
    bevel(c, cap, std::max(1.0f, r * 0.1f), colours::kLight, colours::kShade, 0.3f, true);
    if (index_line) {
        float dx = 0, dy = 0;
        direction(angle, dx, dy);
        const float w = std::max(0.9f, r * 0.055f);
        fill(c,
             capsule(cx + dx * rc * 0.3f, cy + dy * rc * 0.3f, cx + dx * rc * 0.92f, cy + dy * rc * 0.92f, w),
             colours::kLegend);
    }
}

void bar_knob(Canvas& c, float cx, float cy, float r, float angle) {
    // The plain index line is left out because the bar carries its own.
    knob(c, cx, cy, r, angle, false);
    // The bar, drawn pointing straight up and rotated into place.
    const float pts[] = {0, -0.98f, 0.26f, -0.62f, 0.30f, 0.80f, -0.30f, 0.80f, -0.26f, -0.62f};
    std::vector<float> xy;
    for (int i = 0; i < 5; ++i) {
        float x = cx + pts[2 * i] * r, y = cy + pts[2 * i + 1] * r;
        rotate_point(cx, cy, angle, x, y);
        xy.push_back(x);
        xy.push_back(y);
    }
    // The corners, in units of r, run from the tip through the right side and tail to the left
    // side, and must stay convex for polygon().
    const Shape bar = offset(polygon(xy), r * 0.04f);
    shadow(c, bar, r * 0.05f + 0.5f, r * 0.08f + 1, r * 0.1f + 1, colours::kShade, 0.75f);
    fill(c, bar, [=](float x, float y) { return grey(74 + 34 * lit_side(x, y, cx, cy, r)); });
    bevel(c, bar, std::max(1.5f, r * 0.1f), colours::kLight, colours::kShade, 0.5f, true);
    float dx = 0, dy = 0;
    direction(angle, dx, dy);
    const float w = std::max(0.9f, r * 0.05f);
    fill(c, capsule(cx + dx * r * 0.25f, cy + dy * r * 0.25f, cx + dx * r * 0.8f, cy + dy * r * 0.8f, w),
         colours::kLegend);
}

void concentric_knob(Canvas& c, float cx, float cy, float r_outer, float r_inner, float angle) {
    // The inner knob is painted over the outer one's cap and alone shows the index line.
    knob(c, cx, cy, r_outer, angle + 11, false);
    knob(c, cx, cy, r_inner, angle, true);
}

void socket(Canvas& c, const Shape& s, float width) {
    // A circle of radius 31 with width 3 gives a hole of radius 34; the part painted afterwards
    // leaves a 3-pixel ring visible.
    const Shape hole = offset(s, width);
    fill(c, hole, grey(20));
    bevel(c, hole, width, colours::kLight, colours::kShade, 0.5f, false);
}

void push_button(Canvas& c, const Fonts& f, float x0, float y0, float x1, float y1, const std::string& text,
                 bool pressed, float cap) {
    const float sink = pressed ? 1.5f : 0;
    // Pressing moves the top edge down 1.5 but the bottom only 0.45, so a body from 130 to 166
    // becomes 131.5 to 166.45.
    const Shape body = rect(x0, y0 + sink, x1, y1 + sink * 0.3f, 3);
    if (!pressed) shadow(c, body, 1, 2, 2.5f, colours::kShade, 0.7f);
    const float top = pressed ? 58 : 86, bottom = pressed ? 44 : 56;
    // The divisor requires y1 to differ from y0.
    fill(c, body, [=](float, float y) { return grey(top + (bottom - top) * (y - y0) / (y1 - y0)); });
    bevel(c, body, 2.5f, colours::kLight, colours::kShade, pressed ? 0.3f : 0.55f, !pressed);
    if (!text.empty())
        legend(c, f.bold, text, (x0 + x1) / 2, (y0 + y1) / 2 + sink, cap, Align::Center,
               pressed ? Rgb{200, 198, 192} : colours::kLegend);
}

void legend(Canvas& c, const Font& f, const std::string& text, float x, float cy, float cap, Align align,
            Rgb colour) {
    label(c, f, text, x + 0.6f, cy + 0.9f, cap, colours::kShade, align, 0.55f);
    label(c, f, text, x, cy, cap, colour, align);
}

void lamp(Canvas& c, const Fonts& f, const Shape& s, float cx, float cy, Rgb hue, bool lit,
          const std::string& letter, float cap) {
    // Depth into the lens, 0 at its centre line and 1 at its rim, following
    // the lens outline so that square lenses glow squarely.
    const float inner = std::min(s.x1 - s.x0, s.y1 - s.y0) / 2;
    // sdf is negative inside: with inner = 17, a point 8.5 pixels in gives 1 - 8.5 / 17 = 0.5.
    // Edge pixels just outside clamp to 1.
    auto depth        = [s, inner](float x, float y) {
        return std::max(0.0f, std::min(1.0f, 1 + s.sdf(x, y) / inner));
    };
    if (lit) {
        // The smoothstep weight is level at both ends, which avoids a visible crease at the centre
        // or rim. Amber goes from about (255, 205, 138) in the middle to (204, 120, 16) at the
        // rim.
        fill(c, s, [=](float x, float y) {
            const float t = depth(x, y);
            return mix(mix(hue, colours::kWhiteLamp, 0.55f), scale(hue, 0.8f), t * t * (3 - 2 * t));
        });
        if (!letter.empty()) label(c, f.bold, letter, cx, cy, cap, scale(hue, 0.3f), Align::Center, 0.85f);
    } else {
        // Unlit glass is near neutral; only the engraved letter keeps a trace of the hue.
        fill(c, s, [=](float, float y) { return grey(22 - 9 * (y - s.y0) / (s.y1 - s.y0)); });
        if (!letter.empty()) label(c, f.bold, letter, cx, cy, cap, mix(grey(14), hue, 0.3f), Align::Center);
    }
    // Glass: a bright rim on the lit side and a narrow reflection along the top.
    bevel(c, s, 2.5f, colours::kLight, colours::kShade, lit ? 0.25f : 0.3f, true);
    const float h = s.y1 - s.y0;
    // Intersecting with the lens keeps the reflection inside round outlines; on a lens 34 pixels
    // high it spans about 2.7 to 10.2 from the top.
    fill(c, intersect(s, rect(s.x0, s.y0 + h * 0.08f, s.x1, s.y0 + h * 0.3f, h * 0.1f)), colours::kLight,
         lit ? 0.1f : 0.035f);
}

} // namespace artgen
