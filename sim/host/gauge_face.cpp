/*
 * Measures a gauge's face and turns its mouse list into boxes on that face. walk_mouse_list keeps
 * a stack of open parents, whose top is the origin for the children that follow.
 */
#include "sim/host/gauge_face.h"

#include <vector>

namespace sim {

FaceSize face_size(BitmapSource& bitmaps, const GAUGEHDR& gauge) {
    if (gauge.elements_list == nullptr || *gauge.elements_list == nullptr) return {};
    const Bitmap* face = bitmaps.bitmap((*gauge.elements_list)->resource_id);
    if (face == nullptr) return {};
    return {face->width, face->height};
}

static FaceBox face_box(const PIXBOX& b) {
    return {b.x, b.y, b.size_x, b.size_y};
}

void walk_mouse_list(const MOUSERECT* list, FaceSize face,
                     const std::function<void(const MouseArea&)>& visit) {
    if (list == nullptr) return;
    const FaceBox whole = {0, 0, face.width, face.height};
    std::vector<FaceBox> parents;
    for (const MOUSERECT* r = list; r->rect_type != MOUSE_RECT_EOL; ++r) {
        const PIXBOX& b = r->relative_box;
        if (r->rect_type == MOUSE_RECT_PARENT) {
            // Nested parents are not added up, since each box is already in face pixels.
            parents.push_back(b.size_x == 0 && b.size_y == 0 ? whole : face_box(b));
            visit({r, parents.back(), static_cast<int>(parents.size())});
        } else if (r->rect_type == MOUSE_RECT_END_PARENT) {
            // A surplus end-of-parent is ignored.
            if (!parents.empty()) parents.pop_back();
        } else if (r->rect_type == MOUSE_RECT_CHILD) {
            const FaceBox& origin = parents.empty() ? whole : parents.back();
            FaceBox box           = face_box(b);
            // A child at 5 in a parent at 40 lies at 45.
            box.x += origin.x;
            box.y += origin.y;
            visit({r, box, static_cast<int>(parents.size())});
        }
    }
}

} // namespace sim
