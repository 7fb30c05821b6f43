// The fuzz input: a byte program that drives the stand-in host.
//
//   header     placement count (1 + byte % kMaxPlacements), then one byte per placement:
//              the gauge's position in the gauge table (modulo its length)
//   operations an opcode byte (modulo the number of operations) and its
//              operands, until the bytes run out or kMaxOperations have run;
//              a short operand reads 0
//
// Operands: a value is one byte (below 0xF0 a value from a table of edge
// values, 0xF0 to 0xFE a small whole number from -7 to 7) or 0xFF and eight
// raw bytes of a double. A name is one byte (below 0xFF: one of the names the
// module has used so far, by position) or 0xFF, a length byte and the
// characters. Positions on a face are two 16-bit numbers, x + 1 and y + 1,
// taken modulo the face's size plus two, so that most land on the face.
// Numbers are little-endian.
#pragma once

#include "sim/host/host.h"
#include "sim/check/watch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

enum Op : uint8_t {
    kToken,    // token position in the host's token table (byte), then a word (4 bytes) or a value
    kVar,      // panel variable: name, value
    kSim,      // sim variable: name, value
    kFail,     // count (byte % 17), then keys: a byte (a listed key by position) or 0xFF and 4 bytes
    kCalcFail, // count (byte % 17), then expression texts as names
    kTick,     // value
    kUpdate,   // byte: 1 + (b & kUpdateMask) updates, the tick kept when b & 0x80
    kClick,    // placement (byte), position, hold (byte % (kMaxHold + 1))
    kHover,    // placement, position
    kSelect,   // byte: a listed selection by position, or 0xFF and 4 bytes
    kLight,    // byte: night when odd
    kService,  // placement, service number (byte)
    kUnload,   //
    kRender,   // byte: nothing unless b & kRenderSkip is 0; then odd draws every placement,
               // even placement b / 2 alone (once a program at most)
    kPlace,    // gauge position (byte): one more placement
    kOpCount
};

// Short programs keep each input fast (a host update under the sanitizers
// costs tens of microseconds); the states that long scenarios reach are
// reached again by the fuzzer through the module state each program sets.
// Eight operations (place, power, tune, update, draw) run 1.4 times as many
// inputs a second as sixteen and reach about the same edges.
constexpr int kMaxOperations  = 8;
constexpr int kMaxPlacements  = 3;
constexpr uint8_t kUpdateMask = 1; // up to two updates an operation
constexpr int kMaxHold        = 3;
// A frame costs as much as some dozens of updates under the sanitizers, so
// only one render operand in eight draws.
constexpr uint8_t kRenderSkip = 0x70;

// Builds programs (the seed converter writes scenarios this way).
class Writer {
  public:
    void byte(uint8_t b) { bytes_.push_back(b); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void raw_value(double v);
    void literal_name(const std::string& name);
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// Runs a program on a host with the module loaded and nothing placed, checking
// the rules of a fresh watch over that host after every update. Returns false
// with a message at the first broken rule.
bool run_program(sim::Host& host, sim::ModuleWatch& watch, const uint8_t* data, size_t size,
                 std::string& error);

} // namespace fuzz
