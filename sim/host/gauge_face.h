// A gauge's face and the mouse areas on it, as the host and the tools that
// aim at them both see them.
#pragma once

#include "host/panels.h"
#include "sim/host/draw_items.h"

#include <functional>

namespace sim {

// The face is the bitmap of the gauge's root static image; 0 x 0 when the
// module has no such bitmap.
struct FaceSize {
    int width  = 0;
    int height = 0;
};
FaceSize face_size(BitmapSource& bitmaps, const GAUGEHDR& gauge);

// A box in face pixels. Wider than the module's own coordinates, so that a
// child's offset added to its parent's cannot overflow.
struct FaceBox {
    long long x = 0, y = 0, width = 0, height = 0;
    bool contains(long long px, long long py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

// One parent or child rectangle of a mouse list, where it lies on the face.
struct MouseArea {
    const MOUSERECT* rect = nullptr;
    FaceBox box;
    // Parents open around the rectangle, a parent counting itself.
    int depth = 0;
};

// Walks a mouse list the way the host does, up to its end: a parent's box is
// in face pixels (an empty box covers the whole face) and stays open until its
// end-of-parent, a child's box is relative to the innermost open parent (or
// the face). Calls visit for every parent and child in list order. A null
// list has no areas.
void walk_mouse_list(const MOUSERECT* list, FaceSize face,
                     const std::function<void(const MouseArea&)>& visit);

} // namespace sim
