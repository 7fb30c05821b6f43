// The Windows host is built without tinyxml2 (Debian has no MinGW build of
// it): it places no XML gauges and says so.
#include "sim/host/xml_gauge.h"

namespace sim {

bool parse_xml_gauge(const std::string&, const std::string& file, XmlGauge& out, std::string& error) {
    out   = XmlGauge();
    error = file + ": this build of the host reads no XML gauges; the native one does";
    return false;
}

} // namespace sim
