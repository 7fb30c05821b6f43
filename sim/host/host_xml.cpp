// The host's XML gauges: placing one from its folder, picking each element's
// picture at an update, and running its mouse areas' clicks.
#include "sim/host/gauge_face.h"
#include "sim/host/host.h"
#include "sim/host/host_internal.h"

namespace sim {

bool Host::place_xml(const std::string& folder_name, const std::string& gauge, std::string& error) {
    std::string folder;
    if (!find_xml_gauge_folder(xml_gauge_dirs_, folder_name, folder)) {
        error = "no folder of XML gauges \"" + folder_name + "\"";
        for (size_t i = 0; i < xml_gauge_dirs_.size(); ++i)
            error += (i == 0 ? " in " : " or ") + xml_gauge_dirs_[i];
        return false;
    }
    auto x = std::make_shared<XmlPlacement>();
    if (!load_xml_gauge(folder, gauge, x->gauge, error)) return false;
    x->name = folder_name + "!" + gauge;
    for (const Bitmap& b : x->gauge.images)
        x->picture_ids.push_back(module_->add_picture(b));
    // Each element starts on its first picture; the update picks the one shown.
    x->records.resize(x->gauge.elements.size());
    for (size_t i = 0; i < x->records.size(); ++i) {
        const XmlElement& el = x->gauge.elements[i];
        ELEMENT_HEADER& h    = x->records[i].header;
        h.element_type       = ELEMENT_TYPE_STATIC_IMAGE;
        h.resource_id        = x->picture_ids[size_t(el.image >= 0 ? el.image : el.cases.front().image)];
        h.position           = {el.x, el.y};
        h.gauge_header       = &x->header;
        h.image_flags        = i == 0 ? 0 : IMAGE_USE_TRANSPARENCY;
        if (i > 0) x->children.push_back(&h);
    }
    x->children.push_back(nullptr);
    x->root = &x->records.front().header;
    if (x->records.size() > 1) x->root->next_element = x->children.data();
    const Bitmap* face      = module_->bitmap(x->root->resource_id);
    x->header.gauge_name    = x->name.c_str();
    x->header.elements_list = &x->root;
    x->header.size_x_mm     = static_cast<UINT32>(face ? face->width : 0);
    Placement p;
    p.gauge  = &x->header;
    p.name   = x->name;
    p.loaded = true; // the host runs it: nothing to query, install or initialize
    for (const Placement& other : placements_)
        if (other.name == p.name) ++p.index;
    flatten(x->root, p.elements); // two levels at most: a face and its pictures
    p.xml = std::move(x);
    placements_.push_back(std::move(p));
    find_module_placements();
    return true;
}

// Each element shows the picture of the first case its value matches, or
// none; its record carries the picture, so the host's walk draws it.
void Host::update_xml(Placement& p) {
    XmlPlacement& x = *p.xml;
    for (size_t i = 0; i < p.elements.size() && i < x.gauge.elements.size(); ++i) {
        const XmlElement& el = x.gauge.elements[i];
        ElementState& s      = p.elements[i];
        int image            = el.image;
        s.picture            = -1;
        if (image < 0) {
            double value = 0.0;
            std::string ignored; // read when the file was, the expression fails only on odd values
            s.has_value = calculate(el.value_code, kNoMouseEvent, value, ignored);
            s.value     = value;
            for (size_t k = 0; s.has_value && k < el.cases.size() && image < 0; ++k)
                if (el.cases[k].value == value) {
                    image     = el.cases[k].image;
                    s.picture = static_cast<int>(k);
                }
        }
        s.hidden = image < 0;
        s.drawn  = !s.hidden;
        if (image >= 0) x.records[i].header.resource_id = x.picture_ids[size_t(image)];
    }
}

// The first area holding the point that answers the event runs its click.
bool Host::xml_mouse(const Placement& p, int x, int y, XmlMouseEvent event, std::string& error) {
    FaceSize face = face_size(*module_, *p.gauge);
    for (const XmlArea& a : p.xml->gauge.areas) {
        FaceBox box = area_box(a, face);
        if (!box.contains(x, y) || a.click.empty() || (a.events & event) == 0) continue;
        double ignored = 0.0;
        std::string why;
        if (!calculate(a.click, xml_mouse_event_name(event), ignored, why)) {
            error = p.xml->gauge.file + " line " + std::to_string(a.line) + ": the click failed: " + why;
            return false;
        }
        return true;
    }
    return true;
}

bool Host::mouse_event(int placement, int x, int y, XmlMouseEvent event, std::string& error) {
    if (event == kXmlLeftSingle) return press(placement, x, y, error);
    if (placement < 0 || static_cast<size_t>(placement) >= placements_.size()) {
        error = "no such placement";
        return false;
    }
    const Placement& p = placements_[static_cast<size_t>(placement)];
    if (!p.xml) {
        error = p.name + " takes left presses only";
        return false;
    }
    return xml_mouse(p, x, y, event, error);
}

} // namespace sim
