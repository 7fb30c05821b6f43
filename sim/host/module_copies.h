// The panel bench's module file: how the bench tells that it was rebuilt, and
// the private copies it loads. The bench never maps the file it watches: a
// build (or a cp over it) may rewrite that file in place while the host runs
// the module, and a mapped library that changes under the host takes the
// process down. Each load gets a copy of its own, in a folder of its own
// beside a link to the resources folder of the original, where the native
// host looks for its bitmaps.
#pragma once

#include "sim/host/module_file.h"

#include <string>

namespace sim {

class ModuleCopies {
  public:
    // The folder the copies go into, made afresh under $TMPDIR (or /tmp) and
    // named after this process; the folders that benches killed outright
    // left behind go. False with a message when it cannot be made.
    bool open(std::string& error);
    // Removes every copy.
    ~ModuleCopies();
    ModuleCopies()                               = default;
    ModuleCopies(const ModuleCopies&)            = delete;
    ModuleCopies& operator=(const ModuleCopies&) = delete;

    // Copies the library at source into a new folder, with a link named
    // resources to the resources folder beside the original module file, and
    // gives the copy's path and the signature of the version copied. Refused
    // when the file changes while it is read or is shorter than its own
    // headers say (a build still writing it); the message then says so.
    bool copy(const std::string& source, const std::string& original, std::string& copy_path,
              FileSignature& copied, std::string& error);
    // Removes one copy and its folder.
    void remove(const std::string& copy_path);
    // The message with the copy's folder named as the original's, so that
    // what the host reports about a copy names the files the user knows.
    std::string as_original(const std::string& message, const std::string& copy_path,
                            const std::string& source) const;

  private:
    std::string folder_;
    unsigned next_ = 0;
};

} // namespace sim
