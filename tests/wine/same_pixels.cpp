// same_pixels A.png B.png: exit 0 when both decode to the same size and the
// same RGBA pixels, 1 when they differ, 2 when either cannot be read. The two
// hosts encode PNG with different deflate libraries, so their files are
// compared as pictures.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels{nullptr, stbi_image_free};
};

bool load(const char* path, Picture& picture) {
    int channels = 0;
    picture.pixels.reset(stbi_load(path, &picture.width, &picture.height, &channels, 4));
    if (!picture.pixels)
        std::fprintf(stderr, "same_pixels: cannot read %s: %s\n", path, stbi_failure_reason());
    return picture.pixels != nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: same_pixels A.png B.png\n");
        return 2;
    }
    Picture a, b;
    if (!load(argv[1], a) || !load(argv[2], b)) return 2;
    if (a.width != b.width || a.height != b.height) {
        std::printf("%s is %dx%d, %s is %dx%d\n", argv[1], a.width, a.height, argv[2], b.width, b.height);
        return 1;
    }
    size_t bytes = size_t(a.width) * size_t(a.height) * 4;
    if (std::memcmp(a.pixels.get(), b.pixels.get(), bytes) != 0) {
        std::printf("%s and %s hold different pixels\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
