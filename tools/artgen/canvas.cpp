/*
 * Draws anti-aliased artwork into a float pixel buffer. Shapes pair a signed distance function
 * (negative inside, in pixels) with a bounding box; the combinators wrap those functions in new
 * ones, and nothing is rasterised until fill, shadow or bevel samples the result at pixel centres.
 * These turn distance into coverage and pass it to Canvas::blend, as does text from stb_truetype,
 * so later calls paint over earlier ones. A Font must have loaded successfully before it is
 * measured or drawn. Coordinates have y growing downwards.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace artgen {

namespace {

constexpr float kPi = 3.14159265358979f;

float clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Coverage of a pixel whose centre lies at signed distance d from an edge.
float coverage(float d) {
    // The edge is a ramp one pixel wide: d = -0.5 or less gives 1, d = 0 gives 0.5, d = 0.25 gives
    // 0.25, and 0.5 or more gives 0. This holds only while distances are in pixels.
    return clamp01(0.5f - d);
}

// Visits every pixel of the canvas inside the shape's box.
template <class F> void for_box(const Canvas& c, const Shape& s, F&& f) {
    // The box is widened by a pixel for the soft edge and then clipped to the canvas. An inverted
    // box, as from shapes that don't overlap, makes the loops run zero times.
    const int x0 = std::max(0, static_cast<int>(std::floor(s.x0)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(s.y0)) - 1);
    const int x1 = std::min(c.width(), static_cast<int>(std::ceil(s.x1)) + 1);
    const int y1 = std::min(c.height(), static_cast<int>(std::ceil(s.y1)) + 1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            f(x, y, x + 0.5f, y + 0.5f);
}

} // namespace

// Four floats per pixel, all zero, so a new canvas is fully transparent. The size_t cast comes
// first so that the product isn't computed in int.
Canvas::Canvas(int width, int height)
    : width_(width), height_(height), px_(static_cast<size_t>(width) * height * 4, 0.0f) {}

void Canvas::blend(int x, int y, Rgb c, float cov) {
    // Clipping here lets callers such as Font::draw pass positions outside the canvas.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || cov <= 0) return;
    cov      = std::min(cov, 1.0f);
    float* p = &px_[(static_cast<size_t>(y) * width_ + x) * 4];
    // Source-over blending with colour stored premultiplied by alpha: half-covered red on an empty
    // pixel gives (0.5, 0, 0, 0.5).
    p[0]     = p[0] * (1 - cov) + c.r * cov;
    p[1]     = p[1] * (1 - cov) + c.g * cov;
    p[2]     = p[2] * (1 - cov) + c.b * cov;
    p[3]     = p[3] * (1 - cov) + cov;
}

void Canvas::clear(Rgb c) {
    for (size_t i = 0; i < px_.size(); i += 4) {
        px_[i]     = c.r;
        px_[i + 1] = c.g;
        px_[i + 2] = c.b;
        px_[i + 3] = 1;
    }
}

// Returns the stored premultiplied components, which equal the plain colour only where alpha is 1.
// Neither this nor alpha() checks bounds.
Rgb Canvas::color(int x, int y) const {
    const float* p = &px_[(static_cast<size_t>(y) * width_ + x) * 4];
    return {p[0], p[1], p[2]};
}

float Canvas::alpha(int x, int y) const {
    return px_[(static_cast<size_t>(y) * width_ + x) * 4 + 3];
}

Shape rect(float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // Half extents of the inner box left after taking the radius off each side; subtracting the
    // radius from the distance below rounds the corners. For a 10 by 10 rect with radius 2 they
    // are 3, and its sharp corner point lies at sqrt(8) - 2 = 0.83, outside.
    const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    Shape s;
    s.sdf = [=](float x, float y) {
        const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
        // The root measures distance outside the inner box; the min term takes over inside it,
        // where the root is 0.
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
    };
    s.x0 = x0;
    s.y0 = y0;
    s.x1 = x1;
    s.y1 = y1;
    return s;
}

Shape circle(float cx, float cy, float r) {
    Shape s;
    s.sdf = [=](float x, float y) { return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - r; };
    s.x0  = cx - r;
    s.y0  = cy - r;
    s.x1  = cx + r;
    s.y1  = cy + r;
    return s;
}

Shape capsule(float ax, float ay, float bx, float by, float r) {
    Shape s;
    s.sdf = [=](float x, float y) {
        const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
        const float len2 = dx * dx + dy * dy;
        // Position of the nearest point along the segment, clamped to its ends to give round caps.
        // Coinciding end points give 0, and so a circle.
        const float h    = len2 > 0 ? clamp01((px * dx + py * dy) / len2) : 0;
        const float ex = px - dx * h, ey = py - dy * h;
        return std::sqrt(ex * ex + ey * ey) - r;
    };
    s.x0 = std::min(ax, bx) - r;
    s.y0 = std::min(ay, by) - r;
    s.x1 = std::max(ax, bx) + r;
    s.y1 = std::max(ay, by) + r;
    return s;
}

// Takes x, y pairs for a convex outline, in either winding order; at least one vertex is needed
// because the box starts from it.
Shape polygon(std::vector<float> xy) {
    const size_t n = xy.size() / 2;
    // Orient the vertices so that the shoelace area is positive; the inside then lies to the
    // left of every edge (cross product >= 0).
    float area = 0;
    // Sums twice the signed area, of which only the sign matters. (0,0), (10,0), (10,10) gives 100
    // and keeps its order.
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        area += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    }
    if (area < 0) {
        std::vector<float> rev;
        for (size_t i = n; i-- > 0;) {
            rev.push_back(xy[2 * i]);
            rev.push_back(xy[2 * i + 1]);
        }
        xy = rev;
    }
    Shape s;
    s.x0 = s.x1 = xy[0];
    s.y0 = s.y1 = xy[1];
    for (size_t i = 0; i < n; ++i) {
        s.x0 = std::min(s.x0, xy[2 * i]);
        s.x1 = std::max(s.x1, xy[2 * i]);
        s.y0 = std::min(s.y0, xy[2 * i + 1]);
        s.y1 = std::max(s.y1, xy[2 * i + 1]);
    }
    s.sdf = [xy, n](float x, float y) {
        // Exact distance to the boundary, signed by the edge half-planes.
        float best  = 1e30f;
        bool inside = true;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            const float ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * j], by = xy[2 * j + 1];
            const float dx = bx - ax, dy = by - ay, px = x - ax, py = y - ay;
            const float len2 = dx * dx + dy * dy;
            const float h    = len2 > 0 ? clamp01((px * dx + py * dy) / len2) : 0;
            const float ex = px - dx * h, ey = py - dy * h;
            // Squared distances are compared so that one root after the loop is enough.
            best = std::min(best, ex * ex + ey * ey);
            // A single edge with the point on its negative side puts it outside, which is why the
            // outline must be convex.
            if (dx * py - dy * px < 0) inside = false;
        }
        const float d = std::sqrt(best);
        return inside ? -d : d;
    };
    return s;
}

Shape ring(float cx, float cy, float r_outer, float r_inner) {
    return subtract(circle(cx, cy, r_outer), circle(cx, cy, r_inner));
}

// Positive d grows the shape and negative d shrinks it. The box only ever grows, so after
// shrinking it is larger than needed but still encloses the shape.
Shape offset(const Shape& s, float d) {
    Shape o;
    auto f = s.sdf;
    o.sdf  = [f, d](float x, float y) { return f(x, y) - d; };
    o.x0   = s.x0 - std::max(d, 0.0f);
    o.y0   = s.y0 - std::max(d, 0.0f);
    o.x1   = s.x1 + std::max(d, 0.0f);
    o.y1   = s.y1 + std::max(d, 0.0f);
    return o;
}

Shape translate(const Shape& s, float dx, float dy) {
    Shape o;
    auto f = s.sdf;
    // Moves the sample point back instead of moving the shape. The closure holds its own copy of
    // the function, so the source shape needn't outlive the result.
    o.sdf  = [f, dx, dy](float x, float y) { return f(x - dx, y - dy); };
    o.x0   = s.x0 + dx;
    o.y0   = s.y0 + dy;
    o.x1   = s.x1 + dx;
    o.y1   = s.y1 + dy;
    return o;
}

Shape intersect(const Shape& a, const Shape& b) {
    Shape o;
    auto fa = a.sdf, fb = b.sdf;
    // A point is inside only if both distances are negative, hence the larger one. Beyond a corner
    // this can be less than the true distance, so a later offset doesn't round that corner.
    o.sdf = [fa, fb](float x, float y) { return std::max(fa(x, y), fb(x, y)); };
    o.x0  = std::max(a.x0, b.x0);
    o.y0  = std::max(a.y0, b.y0);
    o.x1  = std::min(a.x1, b.x1);
    o.y1  = std::min(a.y1, b.y1);
    return o;
}

Shape subtract(const Shape& a, const Shape& b) {
    // Cutting away can't extend the shape, so the box of a still fits. Negating b swaps its inside
    // and outside.
    Shape o = a;
    auto fa = a.sdf, fb = b.sdf;
    o.sdf = [fa, fb](float x, float y) { return std::max(fa(x, y), -fb(x, y)); };
    return o;
}

Shape unite(const Shape& a, const Shape& b) {
    Shape o;
    auto fa = a.sdf, fb = b.sdf;
    o.sdf = [fa, fb](float x, float y) { return std::min(fa(x, y), fb(x, y)); };
    o.x0  = std::min(a.x0, b.x0);
    o.y0  = std::min(a.y0, b.y0);
    o.x1  = std::max(a.x1, b.x1);
    o.y1  = std::max(a.y1, b.y1);
    return o;
}

// Rotates in place; positive angles turn clockwise on screen because y points down. About the
// origin, (10, 0) by 90 degrees becomes (0, 10).
void rotate_point(float cx, float cy, float degrees, float& x, float& y) {
    const float a = degrees * kPi / 180.0f;
    const float s = std::sin(a), c = std::cos(a);
    // Both offsets are taken before x is overwritten, since y needs the old x.
    const float dx = x - cx, dy = y - cy;
    x = cx + dx * c - dy * s;
    y = cy + dx * s + dy * c;
}

void fill(Canvas& c, const Shape& s, Rgb colour, float opacity) {
    for_box(c, s, [&](int x, int y, float fx, float fy) {
        c.blend(x, y, colour, coverage(s.sdf(fx, fy)) * opacity);
    });
}

void fill(Canvas& c, const Shape& s, const Paint& paint, float opacity) {
    for_box(c, s, [&](int x, int y, float fx, float fy) {
        const float cov = coverage(s.sdf(fx, fy)) * opacity;
        // The paint is evaluated only where something will show.
        if (cov > 0) c.blend(x, y, paint(fx, fy), cov);
    });
}

void shadow(Canvas& c, const Shape& s, float dx, float dy, float blur, Rgb colour, float opacity) {
    // Serves only to widen the visited box; the distances below come from the unmoved shape.
    const Shape moved = offset(translate(s, dx, dy), blur);
    for_box(c, moved, [&](int x, int y, float fx, float fy) {
        const float d = s.sdf(fx - dx, fy - dy);
        // Falls from 1 at blur inside the edge to 0 at blur outside, then is smoothed. With blur 4
        // and d = 2, t is 0.25 and the weight 0.156. blur must be above zero.
        const float t = clamp01(0.5f - d / (2 * blur));
        c.blend(x, y, colour, t * t * (3 - 2 * t) * opacity);
    });
}

void bevel(Canvas& c, const Shape& s, float width, Rgb light, Rgb dark, float strength, bool raised) {
    // Light comes from the top left; (lx, ly) points towards it.
    const float lx = -0.6f, ly = -0.8f;
    for_box(c, s, [&](int x, int y, float fx, float fy) {
        const float d = s.sdf(fx, fy);
        if (d > 0.5f || d < -width) return;
        const float e  = 0.5f;
        // Central differences give the gradient of the distance, which points outwards across the
        // nearest edge.
        const float gx = s.sdf(fx + e, fy) - s.sdf(fx - e, fy);
        const float gy = s.sdf(fx, fy + e) - s.sdf(fx, fy - e);
        const float gl = std::sqrt(gx * gx + gy * gy);
        // No direction exists where the differences cancel, as at the centre of a circle.
        if (gl <= 0) return;
        // Cosine between the outward normal and the light: a top edge gives 0.8 and is lit, a
        // bottom edge -0.8 and is darkened.
        float facing = (gx * lx + gy * ly) / gl;
        if (!raised) facing = -facing;
        const float depth  = clamp01(1 + d / width); // 1 at the edge, 0 at the inner end of the band
        const float amount = std::fabs(facing) * depth * depth * strength * coverage(d);
        c.blend(x, y, facing > 0 ? light : dark, amount);
    });
}

bool Font::load(const std::string& path, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open font " + path;
        return false;
    }
    unsigned char chunk[65536];
    size_t n = 0;
    data_.clear();
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data_.insert(data_.end(), chunk, chunk + n);
    std::fclose(f);
    // stb_truetype keeps a pointer into data_ rather than a copy, so the bytes must stay unchanged
    // while info_ is used. Index 0 picks the first font of a collection.
    if (data_.empty() ||
        !stbtt_InitFont(&info_, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0))) {
        error = "cannot read font " + path;
        return false;
    }
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The top of H above the baseline, in font units, serves as cap height. Rejecting zero
    // protects the division in scale_for_cap.
    if (!stbtt_GetCodepointBox(&info_, 'H', &x0, &y0, &x1, &y1) || y1 <= 0) {
        error = "font " + path + " has no capital H";
        return false;
    }
    cap_units_ = static_cast<float>(y1);
    return true;
}

float Font::scale_for_cap(float cap) const {
    return cap / cap_units_;
}

// Adds advances and the kerning between neighbours, just as draw moves its pen, so label can align
// by it. Each byte is one code point, so multi-byte UTF-8 isn't decoded.
float Font::width(const std::string& text, float cap) const {
    const float k = scale_for_cap(cap);
    float w       = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info_, static_cast<unsigned char>(text[i]), &advance, &bearing);
        w += advance * k;
        if (i + 1 < text.size())
            w += k * stbtt_GetCodepointKernAdvance(&info_, static_cast<unsigned char>(text[i]),
                                                   static_cast<unsigned char>(text[i + 1]));
    }
    return w;
}

void Font::draw(Canvas& c, const std::string& text, float x, float baseline, float cap, Rgb colour,
                float opacity) const {
    const float k     = scale_for_cap(cap);
    const float by    = std::floor(baseline);
    // The fractional part goes to the rasteriser and the whole part to the pixel position: a pen
    // at 12.7 draws at 12 with a shift of 0.7. The pen itself is never rounded, so spacing errors
    // don't build up.
    const float sub_y = baseline - by;
    float pen         = x;
    for (size_t i = 0; i < text.size(); ++i) {
        const int cp = static_cast<unsigned char>(text[i]);
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info_, cp, &advance, &bearing);
        const float px    = std::floor(pen);
        const float sub_x = pen - px;
        int w = 0, h = 0, ox = 0, oy = 0;
        unsigned char* bitmap =
            stbtt_GetCodepointBitmapSubpixel(&info_, k, k, sub_x, sub_y, cp, &w, &h, &ox, &oy);
        // Glyphs without an outline, such as a space, may have no bitmap but still advance the
        // pen.
        if (bitmap) {
            for (int gy = 0; gy < h; ++gy)
                for (int gx = 0; gx < w; ++gx) {
                    const float cov = bitmap[gy * w + gx] / 255.0f;
                    if (cov > 0)
                        c.blend(static_cast<int>(px) + ox + gx, static_cast<int>(by) + oy + gy, colour,
                                cov * opacity);
                }
            stbtt_FreeBitmap(bitmap, nullptr);
        }
        pen += advance * k;
        if (i + 1 < text.size())
            pen += k * stbtt_GetCodepointKernAdvance(&info_, cp, static_cast<unsigned char>(text[i + 1]));
    }
}

void label(Canvas& c, const Font& f, const std::string& text, float x, float cy, float cap, Rgb colour,
           Align align, float opacity) {
    const float w  = f.width(text, cap);
    const float x0 = align == Align::Left ? x : (align == Align::Center ? x - w / 2 : x - w);
    // Centres the capitals on cy, ignoring descenders: cy 50 with cap 20 puts the baseline at 60
    // and the tops at 40.
    f.draw(c, text, x0, cy + cap / 2, cap, colour, opacity);
}

} // namespace artgen
