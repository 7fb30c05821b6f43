// The pictures of the XML switch gauges that lie over the module's painted
// knobs and switches: one per state, each the size of the click area it
// covers in the face pixels of the gauge beneath, written into the switch
// gauges' folder rather than into the module.

#ifndef AVISTACK_TOOLS_ARTGEN_SWITCHES_H
#define AVISTACK_TOOLS_ARTGEN_SWITCHES_H

#include <functional>
#include <string>
#include <vector>

#include "canvas.h"
#include "kit.h"

namespace artgen {

struct SwitchPicture {
    std::string file; // in the switch gauges' folder
    int width  = 0;
    int height = 0;
    std::function<void(Canvas&, const Fonts&)> paint;
};

// Every switch picture, in file name order.
const std::vector<SwitchPicture>& switch_catalogue();

} // namespace artgen

#endif
