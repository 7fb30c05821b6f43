/*
 * Fills the renderer's functions without drawing: rendering and PNG writing fail with a fixed
 * message, and blit does nothing.
 */
#include "sim/render.h"
namespace sim {
bool render_items(const std::vector<DrawItem>&, BitmapSource&, const RenderOptions&, Image&, std::string& e) {
    e = "no renderer";
    return false;
}
void blit(Image&, const Image&, int, int) {}
bool write_png(const std::string&, const Image&, std::string& e) {
    e = "no renderer";
    return false;
}
std::string default_font_path() {
    return "";
}
} // namespace sim
