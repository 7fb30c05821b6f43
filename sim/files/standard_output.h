// The process's standard output kept for one writer. A loaded module writes
// where it likes (a debugging printf, a line of JSON); when standard output
// carries a protocol, one such line shifts every answer after it. So the
// writer takes the output onto a descriptor of its own, and descriptor 1
// (and, on Windows, the process's standard output handle, which a module
// with a C run time of its own starts from) is pointed at standard error,
// before the module is loaded.
#pragma once

#include "sim/files/output_file.h"

#include <ostream>
#include <string>

namespace sim {

class PrivateStandardOutput {
  public:
    PrivateStandardOutput()                                        = default;
    PrivateStandardOutput(const PrivateStandardOutput&)            = delete;
    PrivateStandardOutput& operator=(const PrivateStandardOutput&) = delete;

    // Takes the standard output; what std::cout and printf write from now on
    // goes to standard error. False with the reason when it cannot.
    bool take(std::string& error);
    // The original standard output.
    std::ostream& stream() { return out_; }

  private:
    FileBuffer buffer_;
    std::ostream out_{&buffer_};
};

} // namespace sim
