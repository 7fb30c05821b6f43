// Drawing surface and shape primitives of the artwork generator.
//
// Pictures are painted in floating point onto a Canvas of premultiplied RGBA
// pixels (colour channels 0..255, alpha 0..1) and quantised only at the end.
// Shapes are signed distance functions: negative inside, positive outside, in
// pixel units, with pixel (i, j) covering [i, i+1) x [j, j+1). Anti-aliasing
// comes from the distance at each pixel centre, so edges are smooth without
// supersampling and every result depends on nothing but the arithmetic.

#ifndef AVISTACK_TOOLS_ARTGEN_CANVAS_H
#define AVISTACK_TOOLS_ARTGEN_CANVAS_H

#include <functional>
#include <string>
#include <vector>

#include <stb/stb_truetype.h>

namespace artgen {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

inline Rgb grey(float v) {
    return {v, v, v};
}
inline Rgb mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Rgb scale(Rgb a, float k) {
    return {a.r * k, a.g * k, a.b * k};
}

class Canvas {
  public:
    // A fully transparent canvas: every pixel (0, 0, 0) with alpha 0.
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Paints colour `c` over pixel (x, y) with the given coverage (0..1).
    // Pixels outside the canvas are ignored.
    void blend(int x, int y, Rgb c, float coverage);

    // Fills every pixel with an opaque colour.
    void clear(Rgb c);

    // Premultiplied colour and alpha of a pixel.
    Rgb color(int x, int y) const;
    float alpha(int x, int y) const;

  private:
    int width_;
    int height_;
    std::vector<float> px_; // r, g, b, a per pixel
};

// A region given by its signed distance function and a box that contains every
// pixel the region (and its anti-aliased edge) can touch.
struct Shape {
    std::function<float(float, float)> sdf;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Colour as a function of position, for gradients.
using Paint = std::function<Rgb(float, float)>;

Shape rect(float x0, float y0, float x1, float y1, float radius = 0);
Shape circle(float cx, float cy, float r);
Shape capsule(float ax, float ay, float bx, float by, float r);
// Convex polygon, vertices in either winding order.
Shape polygon(std::vector<float> xy);
Shape ring(float cx, float cy, float r_outer, float r_inner);

Shape offset(const Shape& s, float d); // grown by d (shrunk when d < 0)
Shape translate(const Shape& s, float dx, float dy);
Shape intersect(const Shape& a, const Shape& b);
Shape subtract(const Shape& a, const Shape& b); // a without b
Shape unite(const Shape& a, const Shape& b);

// Point rotated by `degrees` clockwise (screen coordinates, y down) about (cx, cy).
void rotate_point(float cx, float cy, float degrees, float& x, float& y);

void fill(Canvas& c, const Shape& s, Rgb colour, float opacity = 1);
void fill(Canvas& c, const Shape& s, const Paint& paint, float opacity = 1);

// Soft shadow of a shape, displaced by (dx, dy) and blurred over `blur` pixels.
void shadow(Canvas& c, const Shape& s, float dx, float dy, float blur, Rgb colour, float opacity);

// Shades the inner band of a shape, `width` pixels wide, as lit from the top
// left: edges facing the light get `light`, the others `dark`, fading towards
// the inside. A sunken shape swaps the two.
void bevel(Canvas& c, const Shape& s, float width, Rgb light, Rgb dark, float strength, bool raised);

// A TrueType font for labels and digits.
class Font {
  public:
    bool load(const std::string& path, std::string& error);

    // Width in pixels of `text` with capital letters `cap` pixels high.
    float width(const std::string& text, float cap) const;

    // Draws `text` with its baseline at y and starting at x.
    void draw(Canvas& c, const std::string& text, float x, float baseline, float cap, Rgb colour,
              float opacity = 1) const;

  private:
    float scale_for_cap(float cap) const;

    std::vector<unsigned char> data_;
    stbtt_fontinfo info_{};
    float cap_units_ = 0;
};

enum class Align { Left, Center, Right };

// Draws a single-line label whose capitals are vertically centred on cy.
void label(Canvas& c, const Font& f, const std::string& text, float x, float cy, float cap, Rgb colour,
           Align align = Align::Center, float opacity = 1);

} // namespace artgen

#endif
