// The names a resource script gives its identifiers, read as the resource
// compiler's C preprocessor reads them: the headers the script includes as
// #include "FILE", and the "#define NAME NUMBER" lines in them. Text only;
// the caller reads the files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sim {

// The FILE of every #include "FILE" line of a script, in order.
std::vector<std::string> resource_script_headers(const std::string& script);

// Adds the NAME and NUMBER (its digits as written) of every "#define NAME
// NUMBER" line of a header, a comment after the number allowed; a name
// already present keeps its number. Other lines are passed over.
void resource_header_names(const std::string& header, std::map<std::string, std::string>& names);

} // namespace sim
