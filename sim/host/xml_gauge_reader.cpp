// The XML gauge reader proper, over tinyxml2.
#include "host/panels.h"
#include "sim/host/calculator.h"
#include "sim/host/xml_gauge.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace sim {

namespace {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// events() looks up a Kind name by walking this list, so a new event needs an entry here as well
// as a name in xml_mouse_event_name.
constexpr XmlMouseEvent kAllMouseEvents[] = {kXmlLeftSingle, kXmlRightSingle, kXmlWheelUp, kXmlWheelDown};

// A context that runs an expression without touching anything, to find the
// faults of a gauge's expressions when the file is read rather than at a click.
class TrialContext : public CalculatorContext {
  public:
    // Variables read as 0 and writes are dropped, so a trial run gives the same outcome each time
    // the file is read.
    double panel_variable(const std::string&) override { return 0.0; }
    void set_panel_variable(const std::string&, double) override {}
    double sim_variable(const std::string&) override { return 0.0; }
    std::string mouse_event() override { return xml_mouse_event_name(kXmlLeftSingle); }
};

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Blanks of any kind (the file may break an expression over lines) as single spaces.
std::string collapsed(const char* text) {
    std::string out;
    bool blank = false;
    for (const char* c = text ? text : ""; *c != '\0'; ++c) {
        if (std::isspace(static_cast<unsigned char>(*c))) {
            // A blank is noted here and written just before the next visible character, so leading
            // and trailing ones vanish: "  1   +  " becomes "1 +".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += *c;
    }
    return out;
}

// Walks the parsed document from the root down, with a method for each larger tag, and fills the
// gauge as it goes. A method returns false as soon as it meets a fault, with the message already
// set, and its callers pass that straight up, so the first fault found is the one reported. After
// a failure the gauge may be half filled and must not be used. The objects behind the three
// references must outlive the reader.
class Reader {
  public:
    Reader(const std::string& file, XmlGauge& out, std::string& error)
        : file_(file), out_(out), error_(error) {}

    // Children are taken in file order, and elements and areas keep that order in the gauge.
    // Several Mouse tags add to one list of areas and share its limit. Name may be absent, which
    // leaves the gauge's name empty, but a gauge with nothing to draw is refused even if it has
    // areas.
    bool gauge(const XMLElement& root) {
        if (std::strcmp(root.Name(), "Gauge") != 0)
            return fail(root, "the root is <" + std::string(root.Name()) + ">, not <Gauge>");
        if (const char* name = root.Attribute("Name")) out_.name = name;
        for (const XMLElement* e = root.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            std::string tag = e->Name();
            if (tag == "Element") {
                if (!element(*e)) return false;
            } else if (tag == "Mouse") {
                if (!mouse(*e)) return false;
            } else {
                return refuse(*e, "<Gauge>");
            }
        }
        if (out_.elements.empty()) return fail(root, "the gauge has no <Element> to draw");
        return true;
    }

  private:
    bool fail(const XMLNode& at, const std::string& why) {
        error_ = file_ + " line " + std::to_string(at.GetLineNum()) + ": " + why;
        return false;
    }
    bool refuse(const XMLElement& e, const std::string& parent) {
        return fail(e, "<" + std::string(e.Name()) + "> in " + parent +
                           " is not run by this host (it runs <Element> with <Position>, <Image> "
                           "and <Select>/<Value>/<Case>, and <Mouse> with <Area>, <Tooltip>, <Cursor> and "
                           "<Click>)");
    }

    // A whole number from 0 to kMaxXmlGaugePixels; absent leaves out as it is.
    bool pixels(const XMLElement& e, const char* attribute, int& out) {
        const char* text = e.Attribute(attribute);
        if (text == nullptr) return true;
        // strtol stops at the first character it cannot use, so "12px" leaves end at the "p" and
        // is refused. Empty text needs its own test, because there end already points at the
        // closing null. A number too large for long is clamped to its limit and then fails the
        // range check.
        char* end = nullptr;
        long v    = std::strtol(text, &end, 10);
        if (*text == '\0' || *end != '\0' || v < 0 || v > kMaxXmlGaugePixels)
            return fail(e, std::string(attribute) + "=\"" + text + "\" is not a whole number from 0 to " +
                               std::to_string(kMaxXmlGaugePixels));
        out = static_cast<int>(v);
        return true;
    }

    // Stores the text with its blanks collapsed, then runs it once in a TrialContext; the result
    // is thrown away and just success counts. The length is measured after collapsing, so
    // indentation does not use up the limit. On success out is not empty, which area() relies on.
    bool expression(const XMLElement& e, std::string& out) {
        out = collapsed(e.GetText());
        if (out.empty()) return fail(e, "<" + std::string(e.Name()) + "> holds no expression");
        if (out.size() > kCalculatorMaxText)
            return fail(e, "<" + std::string(e.Name()) + "> is longer than " +
                               std::to_string(kCalculatorMaxText) + " characters");
        TrialContext trial;
        double ignored = 0.0;
        std::string why;
        if (!evaluate(out, trial, ignored, why)) return fail(e, "<" + std::string(e.Name()) + ">: " + why);
        return true;
    }

    // The one <Image> a parent holds; its index among the gauge's images.
    bool image(const XMLElement& parent, int& index) {
        const XMLElement* img = parent.FirstChildElement();
        if (img == nullptr || std::strcmp(img->Name(), "Image") != 0 || img->NextSiblingElement() != nullptr)
            return fail(parent, "<" + std::string(parent.Name()) + "> must hold exactly one <Image>");
        const char* name = img->Attribute("Name");
        if (name == nullptr) return fail(*img, "<Image> has no Name");
        std::string n = name;
        // The size test comes first because n.size() - 4 would wrap around for a shorter name; 5
        // is one character plus ".bmp". Lower case serves the comparison alone: "A.BMP" is
        // accepted and kept as written.
        if (!is_plain_file_name(n) || lower(n).size() < 5 || lower(n).compare(n.size() - 4, 4, ".bmp") != 0)
            return fail(*img, "<Image Name=\"" + n +
                                  "\"> must name a .bmp file of the gauge's folder (no path, at most " +
                                  std::to_string(kMaxXmlNameBytes) + " bytes)");
        // A file used by several cases is listed once, so it is loaded once and counts once toward
        // the limit. Names are compared exactly, so "a.bmp" and "A.bmp" take two places.
        auto found = std::find(out_.image_names.begin(), out_.image_names.end(), n);
        if (found == out_.image_names.end()) {
            if (out_.image_names.size() == kMaxXmlGaugeImages)
                return fail(*img, "more than " + std::to_string(kMaxXmlGaugeImages) + " images");
            out_.image_names.push_back(n);
            // push_back may move the vector's storage, so the iterator has to be taken anew for
            // the index below.
            found = out_.image_names.end() - 1;
        }
        index = static_cast<int>(found - out_.image_names.begin());
        return true;
    }

    bool element(const XMLElement& e) {
        if (out_.elements.size() == kMaxXmlGaugeElements)
            return fail(e, "more than " + std::to_string(kMaxXmlGaugeElements) + " <Element>s");
        XmlElement el;
        el.line                    = e.GetLineNum();
        const XMLElement* position = e.FirstChildElement("Position");
        const XMLElement* drawn    = nullptr;
        // This pass settles that there is one thing to draw before anything is read from it. A
        // second Image or Select gets its own message, since the tag is known and its number is
        // what is refused.
        for (const XMLElement* c = e.FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
            std::string tag = c->Name();
            if (tag == "Position") continue;
            if ((tag != "Image" && tag != "Select") || drawn != nullptr) {
                if (tag == "Image" || tag == "Select")
                    return fail(*c, "an <Element> holds one <Image> or one <Select>");
                return refuse(*c, "<Element>");
            }
            drawn = c;
        }
        if (drawn == nullptr) return fail(e, "the <Element> holds no <Image> or <Select>");
        if (position != nullptr && (!pixels(*position, "X", el.x) || !pixels(*position, "Y", el.y)))
            return false;
        if (std::strcmp(drawn->Name(), "Image") == 0) {
            if (!image(e, el.image)) return false;
        } else if (!select(*drawn, el)) {
            return false;
        }
        out_.elements.push_back(std::move(el));
        return true;
    }

    // Value and Case may come in any order, which is why their presence is checked after the loop.
    // Cases keep the file's order, and equal values are not merged.
    bool select(const XMLElement& s, XmlElement& el) {
        const XMLElement* value = nullptr;
        for (const XMLElement* c = s.FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
            std::string tag = c->Name();
            if (tag == "Value") {
                if (value != nullptr) return fail(*c, "a <Select> holds one <Value>");
                value = c;
                if (!expression(*c, el.value_code)) return false;
            } else if (tag == "Case") {
                if (el.cases.size() == kMaxXmlGaugeCases)
                    return fail(*c, "more than " + std::to_string(kMaxXmlGaugeCases) + " <Case>s");
                XmlCase k;
                const char* text = c->Attribute("Value");
                char* end        = nullptr;
                // end stays null when the attribute is missing, so the null test on text must come
                // first below. The finite test refuses "inf", "nan" and numbers such as 1e999,
                // which strtod reads without stopping early.
                k.value          = text ? std::strtod(text, &end) : 0.0;
                if (text == nullptr || *text == '\0' || *end != '\0' || !std::isfinite(k.value))
                    return fail(*c, "<Case> needs a Value that is a number");
                if (!image(*c, k.image)) return false;
                el.cases.push_back(k);
            } else {
                return refuse(*c, "<Select>");
            }
        }
        if (value == nullptr) return fail(s, "the <Select> has no <Value>");
        if (el.cases.empty()) return fail(s, "the <Select> has no <Case>");
        return true;
    }

    bool mouse(const XMLElement& m) {
        for (const XMLElement* a = m.FirstChildElement(); a != nullptr; a = a->NextSiblingElement()) {
            if (std::strcmp(a->Name(), "Area") != 0) return refuse(*a, "<Mouse>");
            if (out_.areas.size() == kMaxXmlGaugeAreas)
                return fail(*a, "more than " + std::to_string(kMaxXmlGaugeAreas) + " <Area>s");
            if (!area(*a)) return false;
        }
        return true;
    }

    bool area(const XMLElement& a) {
        XmlArea area;
        area.line = a.GetLineNum();
        int x = 0, y = 0, w = 0, h = 0;
        // A missing side stays 0. With neither Width nor Height, area_box makes the area the whole
        // face, so Left="10" alone does not move it.
        if (!pixels(a, "Left", x) || !pixels(a, "Top", y) || !pixels(a, "Width", w) ||
            !pixels(a, "Height", h))
            return false;
        area.box = {x, y, w, h};
        for (const XMLElement* c = a.FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
            std::string tag = c->Name();
            if (tag == "Tooltip") {
                area.tooltip = collapsed(c->GetText());
            } else if (tag == "Cursor") {
                if (!cursor(*c, area.cursor)) return false;
            } else if (tag == "Click") {
                // click doubles as the mark that a Click was seen, as expression() does not accept
                // an empty text.
                if (!area.click.empty()) return fail(*c, "an <Area> holds one <Click>");
                if (!expression(*c, area.click) || !events(*c, area.events)) return false;
            } else {
                return refuse(*c, "<Area>");
            }
        }
        out_.areas.push_back(std::move(area));
        return true;
    }

    bool cursor(const XMLElement& c, int& out) {
        // Names must match exactly, so "hand" is refused. The map is sorted, so the message below
        // lists the names alphabetically.
        static const std::map<std::string, int> cursors = {
            {"Normal", CURSOR_NORMAL},
            {"Arrow", CURSOR_NORMAL},
            {"Hand", CURSOR_HAND},
            {"UpArrow", CURSOR_UPARROW},
            {"DownArrow", CURSOR_DOWNARROW},
            {"LeftArrow", CURSOR_LEFTARROW},
            {"RightArrow", CURSOR_RIGHTARROW},
            {"None", CURSOR_NONE},
        };
        const char* type = c.Attribute("Type");
        auto found       = type ? cursors.find(type) : cursors.end();
        if (found == cursors.end()) {
            std::string names;
            for (const auto& k : cursors)
                names += (names.empty() ? "" : ", ") + k.first;
            return fail(c, "<Cursor> needs a Type of " + names);
        }
        out = found->second;
        return true;
    }

    bool events(const XMLElement& c, unsigned& out) {
        const char* kind = c.Attribute("Kind");
        if (kind == nullptr) return true; // a left click
        // A given Kind replaces the default left click instead of adding to it: "WheelUp" alone
        // leaves the left click out.
        out              = 0;
        std::string text = kind;
        size_t from      = 0;
        // For "LeftSingle+WheelUp", 18 characters long, plus is 10 and then 18, and from goes 0,
        // 11, 19, which ends the loop with bits 1 and 4 set, so 5. The <= lets an empty last part
        // reach the name test, so "" and "LeftSingle+" are refused.
        while (from <= text.size()) {
            size_t plus      = std::min(text.find('+', from), text.size());
            std::string name = text.substr(from, plus - from);
            unsigned event   = 0;
            for (XmlMouseEvent e : kAllMouseEvents)
                if (name == xml_mouse_event_name(e)) event = e;
            if (event == 0)
                return fail(c, "Kind=\"" + text + "\": \"" + name +
                                   "\" is not LeftSingle, RightSingle, WheelUp or WheelDown");
            out |= event;
            from = plus + 1;
        }
        return true;
    }

    const std::string& file_;
    XmlGauge& out_;
    std::string& error_;
};

} // namespace

// How deep the document's elements nest, stopping once past the limit.
static int depth(const tinyxml2::XMLElement& e, int at) {
    // Returning here keeps the recursion to one level past the limit: with a limit of 8, level 9
    // is entered and answers 9 without looking at its children.
    if (at > kMaxXmlGaugeDepth) return at;
    int deepest = at;
    for (const tinyxml2::XMLElement* c = e.FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
        deepest = std::max(deepest, depth(*c, at + 1));
    return deepest;
}

bool parse_xml_gauge(const std::string& text, const std::string& file, XmlGauge& out, std::string& error) {
    // Starting from an empty gauge drops what an earlier read left, so image indexes begin at 0
    // again. file must not refer to out.file, which this line clears.
    out      = XmlGauge();
    out.file = file;
    if (text.size() > kMaxXmlGaugeBytes) {
        error = file + " is larger than " + std::to_string(kMaxXmlGaugeBytes) + " bytes";
        return false;
    }
    // tinyxml2 refuses nesting past its own depth limit, so a deep file cannot
    // exhaust the stack; this host takes far less (below).
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        error = file + " line " + std::to_string(doc.ErrorLineNum()) + ": not well-formed XML (" +
                doc.ErrorName() + ")";
        return false;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr) {
        error = file + ": no root element";
        return false;
    }
    if (depth(*root, 1) > kMaxXmlGaugeDepth) {
        error = file + ": elements nest deeper than " + std::to_string(kMaxXmlGaugeDepth);
        return false;
    }
    Reader reader(file, out, error);
    return reader.gauge(*root);
}

} // namespace sim
