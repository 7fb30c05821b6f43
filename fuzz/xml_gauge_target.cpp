// avistack_fuzz_xml_gauge: libFuzzer feeds bytes to the XML gauge reader,
// with ASan and UBSan watching. Whatever it keeps lies within the reader's
// limits, and every picture a gauge names is one of its own images.
#include "sim/host/xml_gauge.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool picture(int image, const sim::XmlGauge& g) {
    return image >= 0 && static_cast<size_t>(image) < g.image_names.size();
}

bool within_limits(const sim::XmlGauge& g) {
    bool ok = !g.elements.empty() && g.elements.size() <= sim::kMaxXmlGaugeElements &&
              g.areas.size() <= sim::kMaxXmlGaugeAreas && g.image_names.size() <= sim::kMaxXmlGaugeImages;
    for (const sim::XmlElement& e : g.elements) {
        ok = ok && e.cases.size() <= sim::kMaxXmlGaugeCases && (e.image < 0) == !e.cases.empty();
        ok = ok && (e.image < 0 || picture(e.image, g));
        for (const sim::XmlCase& c : e.cases)
            ok = ok && picture(c.image, g);
    }
    for (const std::string& name : g.image_names)
        ok = ok && sim::is_plain_file_name(name);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    sim::XmlGauge gauge;
    std::string error;
    bool read = sim::parse_xml_gauge(text, "fuzz.xml", gauge, error);
    if ((read && !within_limits(gauge)) || (!read && error.rfind("fuzz.xml", 0) != 0)) {
        std::fprintf(stderr, "avistack_fuzz_xml_gauge: %s\n",
                     read ? "a gauge past the reader's limits" : "an error that does not name the file");
        std::abort();
    }
    return 0;
}
