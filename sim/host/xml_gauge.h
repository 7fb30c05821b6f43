// Gauges written in the simulator's XML gauge format, as the host runs them
// beside the module's own: a folder of .xml files and the bitmaps they name.
// The reader takes a small part of the format, enough for switch gauges:
//   <Gauge Name="..." Version="...">
//     <Element> [<Position X=".." Y=".."/>]
//       <Image Name="a.bmp"/>  or
//       <Select><Value>expression</Value><Case Value="0"><Image Name="a.bmp"/></Case>...</Select>
//     </Element>
//     <Mouse>
//       <Area [Left=".." Top=".." Width=".." Height=".."]>
//         <Tooltip>text</Tooltip> <Cursor Type="Hand"/>
//         <Click [Kind="LeftSingle+WheelUp"]>expression</Click>
//       </Area>
//     </Mouse>
//   </Gauge>
// Anything else is refused with the file, the line and the reason. The file
// comes from outside: its size, depth and counts are limited.
#pragma once

#include "sim/host/draw_items.h"
#include "sim/host/gauge_face.h"

#include <string>
#include <vector>

namespace sim {

constexpr size_t kMaxXmlGaugeBytes    = 64 * 1024;
constexpr int kMaxXmlGaugeDepth       = 8; // <Gauge> <Element> <Select> <Case> <Image> is 5
constexpr size_t kMaxXmlGaugeElements = 32;
constexpr size_t kMaxXmlGaugeCases    = 32; // in one <Select>
constexpr size_t kMaxXmlGaugeAreas    = 32;
constexpr size_t kMaxXmlGaugeImages   = 64; // distinct image files of one gauge
constexpr size_t kMaxXmlImageBytes    = 4 * 1024 * 1024;
constexpr int kMaxXmlGaugePixels      = 4096; // width or height of a picture, or a coordinate
constexpr size_t kMaxXmlNameBytes     = 64;   // a gauge, folder or image file name

// The mouse events an <Area>'s <Click> answers, by the names its Kind gives.
enum XmlMouseEvent : unsigned {
    kXmlLeftSingle  = 1u << 0,
    kXmlRightSingle = 1u << 1,
    kXmlWheelUp     = 1u << 2,
    kXmlWheelDown   = 1u << 3,
};
// The name of one event ("LeftSingle"), as (M:Event) pushes it.
const char* xml_mouse_event_name(XmlMouseEvent event);

struct XmlCase {
    double value = 0.0;
    int image    = -1; // index into XmlGauge::images
};

struct XmlElement {
    int line = 0;
    int x = 0, y = 0;
    int image = -1;         // without <Select>: the one picture; with: -1
    std::string value_code; // with <Select>: the expression that picks the case
    std::vector<XmlCase> cases;
};

struct XmlArea {
    int line = 0;
    FaceBox box; // empty: the whole face
    std::string tooltip;
    int cursor = -1; // CURSOR_NONE, or a CURSOR_ value
    std::string click;
    unsigned events = kXmlLeftSingle;
};

// Where the area lies on a face of that size.
FaceBox area_box(const XmlArea& area, FaceSize face);

struct XmlGauge {
    std::string file; // where it was read, for messages
    std::string name;
    std::vector<std::string> image_names; // as the file gives them
    std::vector<Bitmap> images;           // filled by load_xml_gauge
    std::vector<XmlElement> elements;
    std::vector<XmlArea> areas;
};

// Reads the gauge's text; file names it in messages ("SwCom1On.xml line 4: ...").
// Images are named, not read.
bool parse_xml_gauge(const std::string& text, const std::string& file, XmlGauge& out, std::string& error);

// Whether a name from a panel line or a gauge file can name a file of one
// folder: not empty, not too long, no path separator, no "..", no control byte.
bool is_plain_file_name(const std::string& name);

// The folder of XML gauges a panel line's module part names, looked for in
// each of dirs in order (the panel file's folder, then a gauges folder): true
// with its path when one holds it. A name that could leave the folder is never
// looked for.
bool find_xml_gauge_folder(const std::vector<std::string>& dirs, const std::string& module,
                           std::string& folder);

// Where a panel's folders of XML gauges are looked for, in order: beside the
// panel file (when one is given), then beside this program, where the build
// and the release put the switch gauges.
std::vector<std::string> xml_gauge_dirs(const std::string& panel_path);

// Reads folder/gauge.xml and the bitmaps it names, from that folder only.
bool load_xml_gauge(const std::string& folder, const std::string& gauge, XmlGauge& out, std::string& error);

} // namespace sim
