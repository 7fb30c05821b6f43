/*
 * Checks one PE file against the rules given on the command line. parse_args() fills an Options,
 * parse_pe() turns the file's bytes into a PeImage, and run_pe_check() prints what it found before
 * comparing it with the options. Failed checks are collected in one list instead of ending the
 * run, so a single run reports them together. The exit status is 0 for a pass or a help request, 1
 * for problems, and 2 for bad arguments or a file that cannot be opened or parsed.
 */
#include "pe_check.h"

#include "gauge_check.h"
#include "gauge_reader.h"
#include "image_view.h"
#include "pe_image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

namespace pecheck {
namespace {

constexpr const char* kTool = "avistack-pe-check";
constexpr const char* kUsage =
    "usage: avistack-pe-check FILE [--machine i686|x86-64] [--exports A,B,...] [--data-only]\n"
    "       [--allow-imports X.dll,Y.dll,...] [--version N.N.N.N] [--stripped] [--gauge-tables]\n"
    "Prints the machine, exports, imported DLLs and version of a PE file and checks:\n"
    "  the file is an i686 (i386, PE32) or an x86-64 (0x8664, PE32+) image (always);\n"
    "  --machine: it is this one;\n"
    "  --exports: the exported names are exactly these (an empty list: none);\n"
    "  --data-only: no export points into an executable section;\n"
    "  --allow-imports: every imported DLL is one of these (any letter case);\n"
    "  --version: the fixed file and product versions are both this;\n"
    "  --stripped: no .debug_* section and no symbol table;\n"
    "  --gauge-tables: the gauge tables that Linkage leads to, read at the host's\n"
    "    offsets for the file's machine, are those of the module's eight gauges,\n"
    "    and every record the host may write lies in a writable section.\n";

// Empty items are dropped: "A,,B" gives A and B. An empty text gives an empty list, which is how
// --exports can demand that there be no exports.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        size_t comma = list.find(',', start);
        // Treating the end of the text as a comma lets the last item take the same path; start
        // then becomes size + 1 and the loop ends.
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// An export without a name is known by its ordinal, such as "#3", and --exports has to list it in
// that form.
std::string export_label(const Export& e) {
    return e.name.empty() ? "#" + std::to_string(e.ordinal) : e.name;
}

struct Options {
    std::string file;
    // An optional keeps "not asked for" apart from "asked for with an empty list". An empty
    // --exports still runs the check and rejects each export; leaving the option out skips it.
    std::optional<std::vector<std::string>> exports;
    std::optional<std::vector<std::string>> allowed_imports;
    std::optional<Version> version;
    std::optional<Machine> machine;
    bool data_only    = false;
    bool stripped     = false;
    bool gauge_tables = false;
};

constexpr const char* kDebugSectionPrefix = ".debug";

// Returns an error text, empty when the arguments are good.
std::string parse_args(const std::vector<std::string>& args, Options& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances i when it hands out a value, so the loop does not see that argument again. It
        // is called only for options that take a value, and the value is taken as it stands, even
        // if it begins with a dash.
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (arg == "--exports" || arg == "--allow-imports" || arg == "--version" || arg == "--machine") {
            const std::string* v = value();
            if (v == nullptr) return arg + " needs a value";
            if (arg == "--machine") {
                // Compares with machine_name(), so the spellings accepted here are the ones
                // printed in the report.
                if (*v == machine_name(Machine::I686))
                    options.machine = Machine::I686;
                else if (*v == machine_name(Machine::X86_64))
                    options.machine = Machine::X86_64;
                else
                    return "--machine wants i686 or x86-64, not \"" + *v + "\"";
            } else if (arg == "--exports") {
                options.exports = split(*v);
            } else if (arg == "--allow-imports") {
                options.allowed_imports = split(*v);
            } else {
                options.version = parse_version(*v);
                if (!options.version) return "--version wants four numbers like 1.0.0.0, not \"" + *v + "\"";
            }
        } else if (arg == "--data-only") {
            options.data_only = true;
        } else if (arg == "--stripped") {
            options.stripped = true;
        } else if (arg == "--gauge-tables") {
            options.gauge_tables = true;
        } else if (arg == "-h" || arg == "--help") {
            // "help" is a marker and not an error text; run_pe_check() tests for it before it
            // treats a non-empty result as a mistake. Parsing stops here, so later arguments are
            // not examined.
            return "help";
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option " + arg;
        } else if (options.file.empty()) {
            options.file = arg;
        } else {
            return "only one file, please: " + arg;
        }
    }
    if (options.file.empty()) return "no file given";
    return "";
}

} // namespace

int run_pe_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    std::string usage_error = parse_args(args, options);
    // Requested help goes to out with status 0, while the same usage text after a mistake goes to
    // err with status 2.
    if (usage_error == "help") {
        out << kUsage;
        return 0;
    }
    if (!usage_error.empty()) {
        err << kTool << ": " << usage_error << "\n" << kUsage;
        return 2;
    }
    const std::string& file = options.file;

    std::ifstream in(file, std::ios::binary);
    if (!in) {
        err << kTool << ": cannot open " << file << ": " << std::strerror(errno) << "\n";
        return 2;
    }
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PeImage image;
    try {
        image = parse_pe(bytes.data(), bytes.size());
    } catch (const PeError& e) {
        err << kTool << ": " << file << ": " << e.what() << "\n";
        return 2;
    }

    out << file << "\n";
    std::vector<std::string> problems;
    // Stays empty for an unsupported machine. That is recorded as a problem, not a reason to stop,
    // so the checks that do not depend on the machine still run.
    std::optional<Machine> machine;
    try {
        machine = machine_of(image);
    } catch (const PeError& e) {
        problems.push_back(e.what());
    }
    out << "  machine 0x" << std::hex << image.machine << std::dec
        << (machine ? std::string(" (") + machine_name(*machine) + ")" : "") << ", "
        << (image.pe32_plus ? "PE32+" : "PE32") << "\n";
    for (const Export& e : image.exports)
        out << "  export " << export_label(e) << " ("
            << (e.forwarded ? "forwarded" : (e.executable ? "code in " : "data in ") + e.section) << ")\n";
    for (const std::string& dll : image.imports)
        out << "  import " << dll << "\n";
    if (image.file_version)
        out << "  file version " << image.file_version->str() << ", product version "
            << image.product_version->str() << "\n";
    else
        out << "  no version resource\n";

    // Both values must be present. For an unsupported machine the problem from machine_of() is
    // already in the list, and there is no name to compare.
    if (machine && options.machine && *machine != *options.machine)
        problems.push_back(std::string("machine is ") + machine_name(*machine) + ", expected " +
                           machine_name(*options.machine));

    if (options.exports) {
        // Sets make the comparison independent of order, and seen also catches repeats. With A,B
        // wanted and A, A, C exported, the problems are that A appears twice, C is unexpected and
        // B is missing.
        std::set<std::string> wanted(options.exports->begin(), options.exports->end());
        std::set<std::string> seen;
        for (const Export& e : image.exports) {
            std::string label = export_label(e);
            if (!seen.insert(label).second) problems.push_back("export " + label + " appears twice");
            if (!wanted.count(label)) problems.push_back("unexpected export " + label);
        }
        for (const std::string& name : wanted)
            if (!seen.count(name)) problems.push_back("missing export " + name);
    }
    // A forwarded export fails as well, because it names a routine or datum of another DLL and has
    // no data in this file.
    if (options.data_only)
        for (const Export& e : image.exports)
            if (e.executable || e.forwarded)
                problems.push_back("export " + export_label(e) + " is not data (" +
                                   (e.forwarded ? "forwarded" : "in executable section " + e.section) + ")");

    if (options.allowed_imports) {
        std::set<std::string> allowed;
        // Both sides are lowered, because Windows compares DLL names without regard to letter
        // case. The message keeps the original spellings.
        for (const std::string& dll : *options.allowed_imports)
            allowed.insert(lower(dll));
        for (const std::string& dll : image.imports)
            if (!allowed.count(lower(dll)))
                problems.push_back("import " + dll +
                                   " is not allowed (allowed: " + join(*options.allowed_imports) + ")");
    }

    if (options.version) {
        // file_version stands for the whole version resource here: product_version is dereferenced
        // below without a test of its own, so the two must be set together.
        if (!image.file_version) {
            problems.push_back("no version resource, expected version " + options.version->str());
        } else {
            if (!(*image.file_version == *options.version))
                problems.push_back("file version is " + image.file_version->str() + ", expected " +
                                   options.version->str());
            if (!(*image.product_version == *options.version))
                problems.push_back("product version is " + image.product_version->str() + ", expected " +
                                   options.version->str());
        }
    }

    if (options.stripped) {
        // Compares the first six characters with ".debug", so ".debug_info" matches. A shorter
        // name such as ".text" is compared whole and differs.
        for (const Section& s : image.sections)
            if (s.name.compare(0, std::strlen(kDebugSectionPrefix), kDebugSectionPrefix) == 0)
                problems.push_back("section " + s.name + " holds debugging information");
        if (image.symbol_count != 0)
            problems.push_back("a symbol table of " + std::to_string(image.symbol_count) +
                               " symbols names the routines");
    }

    // The offsets of the gauge records depend on the machine, so without a known one there is
    // nothing to read the tables with. The view points into bytes and image, which both outlive it
    // here.
    if (options.gauge_tables && machine) {
        ImageView view(bytes.data(), bytes.size(), image);
        try {
            ReadModule module = read_gauge_module(view, image);
            out << "  gauge tables: " << module.gauges.size() << " gauges read\n";
            for (const std::string& p : check_gauge_module(module, view, avistack_gauges()))
                problems.push_back(p);
        } catch (const PeError& e) {
            // A broken table counts as a failed check with status 1, unlike a PeError from
            // parse_pe() above, which ends the run with 2. Problems found earlier are still
            // reported.
            problems.push_back(std::string("gauge tables cannot be read: ") + e.what());
        }
    }

    // Problems go to err and the description of the file to out, so the two can be redirected
    // separately.
    for (const std::string& p : problems)
        err << kTool << ": " << file << ": " << p << "\n";
    if (!problems.empty()) {
        err << kTool << ": " << file << ": " << problems.size() << " problem"
            << (problems.size() == 1 ? "" : "s") << "\n";
        return 1;
    }
    out << "  checks passed\n";
    return 0;
}

} // namespace pecheck
