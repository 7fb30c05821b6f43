// Interface placeholder until the renderer lands.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
namespace sim {
struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
class BitmapSource {
  public:
    virtual ~BitmapSource()              = default;
    virtual const Bitmap* bitmap(int id) = 0;
};
struct DrawItem {
    enum class Kind { StaticImage, Drum, Icon, String } kind = Kind::StaticImage;
    int bitmap_id                                            = -1;
    int x = 0, y = 0;
    uint32_t flags = 0;
    double value   = 0.0;
    int picture    = -1;
    std::string text;
    int box_w = 0, box_h = 0;
    uint32_t fg = 0, bg = 0, highlight = 0;
    int font_height = 0;
    std::vector<std::pair<int, int>> highlighted;
};
struct RenderOptions {
    bool night = false;
    std::string font_path;
};
bool render_items(const std::vector<DrawItem>& items, BitmapSource& bitmaps, const RenderOptions& options,
                  Image& out, std::string& error);
void blit(Image& dst, const Image& src, int x, int y);
bool write_png(const std::string& path, const Image& image, std::string& error);
std::string default_font_path();
} // namespace sim
