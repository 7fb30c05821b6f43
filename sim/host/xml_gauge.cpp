/*
 * Finds a folder of XML gauges, reads one gauge from it and decodes the bitmaps it names. A caller
 * gets the search folders from xml_gauge_dirs, passes them to find_xml_gauge_folder and gives the
 * folder found to load_xml_gauge, which leaves the XML itself to parse_xml_gauge. Names from
 * outside go through is_plain_file_name before they become part of a path.
 */
#include "sim/host/xml_gauge.h"

#include "sim/files/program_folder.h"
#include "sim/files/whole_file.h"
#include "sim/host/module_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace sim {

const char* xml_mouse_event_name(XmlMouseEvent event) {
    switch (event) {
    case kXmlLeftSingle:
        return "LeftSingle";
    case kXmlRightSingle:
        return "RightSingle";
    case kXmlWheelUp:
        return "WheelUp";
    case kXmlWheelDown:
        return "WheelDown";
    }
    return "";
}

FaceBox area_box(const XmlArea& area, FaceSize face) {
    // Both sizes zero mean the whole face, and Left and Top are then ignored; a box with just one
    // zero side is returned as it stands.
    if (area.box.width == 0 && area.box.height == 0) return {0, 0, face.width, face.height};
    return area.box;
}

bool is_plain_file_name(const std::string& name) {
    if (name.empty() || name.size() > kMaxXmlNameBytes || name.find("..") != std::string::npos) return false;
    for (char c : name) {
        // The unsigned cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative
        // and so below 0x20.
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

namespace {

bool is_folder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool find_xml_gauge_folder(const std::vector<std::string>& dirs, const std::string& module,
                           std::string& folder) {
    if (!is_plain_file_name(module)) return false;
    for (const std::string& dir : dirs) {
        // An empty entry would turn into "/module", a path at the root.
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + module;
        if (is_folder(candidate)) {
            folder = candidate;
            return true;
        }
    }
    return false;
}

std::vector<std::string> xml_gauge_dirs(const std::string& panel_path) {
    std::vector<std::string> dirs;
    if (!panel_path.empty()) {
        size_t slash = panel_path.find_last_of("/\\");
        // "panels/a.cfg" gives "panels", a bare "a.cfg" gives "." and "/a.cfg" gives "/", which
        // substr would cut to nothing.
        dirs.push_back(slash == std::string::npos ? "." : slash == 0 ? "/" : panel_path.substr(0, slash));
    }
    dirs.push_back(program_folder());
    return dirs;
}

bool load_xml_gauge(const std::string& folder, const std::string& gauge, XmlGauge& out, std::string& error) {
    if (!is_plain_file_name(gauge)) {
        error = "the gauge name \"" + gauge + "\" cannot name a file of " + folder;
        return false;
    }
    std::string path = folder + "/" + gauge + ".xml", text;
    if (!read_whole_file(path, kMaxXmlGaugeBytes, "XML gauge", text, error)) return false;
    if (!parse_xml_gauge(text, path, out, error)) return false;
    // Pictures are appended in the order of image_names, because the indexes in elements and cases
    // refer to both lists.
    for (const std::string& name : out.image_names) {
        std::string bytes, why;
        Bitmap b;
        std::string image_path = folder + "/" + name;
        if (!read_whole_file(image_path, kMaxXmlImageBytes, "bitmap file", bytes, why) ||
            !decode_dib(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true, b, why)) {
            error = path + ": image " + name + ": " + why;
            return false;
        }
        if (b.width < 1 || b.height < 1 || b.width > kMaxXmlGaugePixels || b.height > kMaxXmlGaugePixels) {
            error = path + ": image " + name + " is " + std::to_string(b.width) + " x " +
                    std::to_string(b.height) + " pixels; the host takes 1 to " +
                    std::to_string(kMaxXmlGaugePixels) + " a side";
            return false;
        }
        out.images.push_back(std::move(b));
    }
    return true;
}

} // namespace sim
