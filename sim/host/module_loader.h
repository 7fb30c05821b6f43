// Loads the gauge module the way the simulator does: as a shared library
// whose data symbols Linkage and ImportTable are looked up by name, with its
// bitmaps found by identifier.
#pragma once

#include "host/panels.h"
#include "sim/host/draw_items.h"
#include "sim/host/module_tables.h"

#include <map>
#include <memory>
#include <string>

namespace sim {

// Resource identifiers are 16-bit; the host's own pictures are numbered from here.
constexpr int kFirstHostPictureId = 0x10000;

class Module : public BitmapSource {
  public:
    // Null with a message naming the file when it cannot be loaded, lacks a
    // symbol, or its tables fail the check of module_tables.h.
    static std::unique_ptr<Module> open(const std::string& path, std::string& error);
    ~Module() override;
    Module(const Module&)            = delete;
    Module& operator=(const Module&) = delete;

    GAUGESLINKAGE* linkage() const { return linkage_; }
    GAUGESIMPORT* import_table() const { return import_table_; }
    const std::string& path() const { return path_; }
    // The memory the loader mapped the module into.
    const ModuleImage& image() const { return image_; }
    // What the host passes to the install routine.
    void* resource_handle() const { return handle_; }

    // The bitmap with this identifier from the module's resources; null when
    // it is missing, with the reason in bitmap_error().
    const Bitmap* bitmap(int id) override;
    const std::string& bitmap_error() const { return bitmap_error_; }
    // A picture the host brings from elsewhere (an XML gauge's image), kept
    // beside the module's own bitmaps under a new identifier above every
    // resource identifier, so that whatever draws the module's bitmaps draws it.
    int add_picture(Bitmap picture);

  private:
    Module() = default;
    bool load_bitmap(int id, Bitmap& out);

    void* handle_               = nullptr;
    GAUGESLINKAGE* linkage_     = nullptr;
    GAUGESIMPORT* import_table_ = nullptr;
    std::string path_;
    ModuleImage image_;
    std::map<int, std::string> bitmap_files_; // native build: identifier -> file, from the resource script
    std::string resource_script_error_;
    std::map<int, Bitmap> bitmaps_;
    int next_picture_id_ = kFirstHostPictureId;
    std::string bitmap_error_;
};

// Decodes a device-independent bitmap, with or without its 14-byte file header.
bool decode_dib(const unsigned char* data, size_t size, bool has_file_header, Bitmap& out,
                std::string& error);

// Reads the "<id> BITMAP "<file>"" lines of a resource script; paths are
// resolved against the script's folder. An identifier is a number, or a name
// that a "#define NAME NUMBER" line gives a number in a header the script
// includes (#include "FILE", relative to the script), as the resource
// compiler's preprocessor reads them; a name no header defines is refused.
bool read_resource_script(const std::string& path, std::map<int, std::string>& files, std::string& error);

// Where the module normally lies: beside the program or in the build's module folder.
std::string default_module_path();

} // namespace sim
