// The host's pipe protocol (avistack-sim pipe), shared by the host that
// serves it and the native client that drives it.
//
// The host first writes one line: {"ok":true,"ready":true,"gauges":[...]}
// once the module has loaded, or {"ok":false,"error":"..."} before it exits.
// Then each request is one line of JSON, a single object, and each answer is
// one line: {"ok":true,...} or {"ok":false,"error":"..."}. A request is a
// scenario step ({"update":1}, {"tokens":{"38":"0x7700"}}, {"click":{...}})
// answered with the trace lines the step printed, as "trace": [...], or one
// of the host's own requests:
//   {"place":"RadioTrans"}                 "placement": its number
//   {"load":true}                          loads the placements not yet loaded
//   {"press":{"placement":P,"x":X,"y":Y}}  "holding": whether the button stays down,
//                                          and the trace of the events it sent
//   {"release":true}
//   {"point":{"placement":P,"x":X,"y":Y}}  "help_id", "text", "cursor" there
//   {"state":true}                         updates, tick, values, placements (with a
//                                          key that changes with each one's picture)
//   {"elements":true}                      every element as the host holds it, its
//                                          callbacks as offsets into the module
//   {"frame":P}                            {"ok":true,"width":W,"height":H,"bytes":N}
//                                          then N bytes of RGBA, rows top down
//   {"changes":{"placement":P,"since":V}}  {"ok":true,"width":W,"height":H,"version":U,
//                                          "x":X,"y":Y,"w":w,"h":h,"bytes":N} then N bytes
//                                          of RGBA: the rectangle (X, Y, w, h) of the
//                                          picture numbered U. With "since":V echoed it is
//                                          what changed since the picture numbered V, the
//                                          one the host last sent (w and h 0: nothing);
//                                          without, for any other V (0 for none), the
//                                          whole picture.
// A request may carry a number, {"id":7,"update":1}, which its answer echoes
// ({"ok":true,"id":7,...}), refusals included, so that a client can tell an
// answer from a line something else wrote.
// Numbers that JSON cannot hold go as the strings "nan", "inf" and "-inf".
#pragma once

#include <cstddef>

namespace sim {

// The field that numbers a request and its answer.
constexpr const char* kPipeRequestId = "id";
// The longest request line the host reads; a longer one is refused whole.
constexpr std::size_t kPipeMaxRequestBytes = 64 * 1024;
// The longest answer line the client reads (an answer for many placements
// with long traces stays far below it).
constexpr std::size_t kPipeMaxAnswerBytes = std::size_t(16) << 20;
// A scenario step may run kMaxUpdatesPerStep updates, but an answer carries
// the trace of every update its request ran: a request runs at most this
// many (updates, or the updates a click holds), as many as the bench steps
// at once.
constexpr int kPipeMaxUpdatesPerRequest = 1000;
// The trace an answer carries, at most; a longer one is refused, well below
// the line the client reads.
constexpr std::size_t kPipeMaxTraceBytes = kPipeMaxAnswerBytes / 2;
// A frame's pixels, at most: larger than any window of gauges.
constexpr std::size_t kPipeMaxFrameBytes = std::size_t(64) << 20;

} // namespace sim
