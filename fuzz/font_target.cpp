// libFuzzer target for the font door: the input is a font file, which the
// renderer reads, checks and, when it passes, draws a text with (digits,
// signs and letters, highlighted and not, fitting its box and not).
#include "sim/render/render.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr int kFaceSize = 64;

class OneFace : public sim::BitmapSource {
  public:
    OneFace() {
        face_.width  = kFaceSize;
        face_.height = kFaceSize;
        face_.rgb.assign(size_t(kFaceSize) * kFaceSize * 3, 0);
    }
    const sim::Bitmap* bitmap(int id) override { return id == 0 ? &face_ : nullptr; }

  private:
    sim::Bitmap face_;
};

// The font goes through a file, as --font gives it; one per process.
const std::string& font_file() {
    static const std::string path = [] {
        char name[] = "/tmp/avistack-fuzz-font-XXXXXX";
        int fd      = mkstemp(name);
        if (fd < 0) abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

sim::DrawItem text(const char* s, int x, int width, int height) {
    sim::DrawItem d;
    d.kind        = sim::DrawItem::Kind::String;
    d.text        = s;
    d.x           = x;
    d.box_w       = width;
    d.box_h       = 40;
    d.fg          = 0x0060D0;
    d.font_height = height;
    d.highlighted = {{0, 1}};
    d.source      = "fuzz";
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(font_file().c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();

    sim::DrawItem face;
    face.kind                        = sim::DrawItem::Kind::StaticImage;
    face.bitmap_id                   = 0;
    std::vector<sim::DrawItem> items = {face, text("-12.5 NM", 0, 64, 37), text("Ag~\xe9\x7f", 8, 20, 9)};
    sim::RenderOptions options;
    options.font_path = font_file();
    std::vector<std::string> unfit;
    options.unfit = &unfit;
    OneFace bitmaps;
    sim::Image out;
    std::string error;
    sim::render_items(items, bitmaps, options, out, error);
    return 0;
}
