// The syntax-tree summary of the `ast` command.
#include "cli/frontend.h"

#include <sstream>

namespace morlac::cli {

// Builds the whole summary in a string stream and returns it; the caller prints it. Functions and
// classes get a count line and then one indented line each, in stored order, while methods and
// body statements get only a count, so an empty program still gives five lines.
std::string astSummary(const std::string& path, const ast::Program& program) {
    std::ostringstream out;
    out << "Program: " << path << "\n";
    out << "  Functions: " << program.functions.size() << "\n";
    for (const auto* function : program.functions)
        out << "    " << function->name << " (params: " << function->params.size() << ")\n";
    out << "  Classes: " << program.classes.size() << "\n";
    for (const auto* cls : program.classes)
        out << "    Class " << cls->name << " (parent: " << cls->parent
            << ", properties: " << cls->properties.size() << ", methods: " << cls->methods.size()
            << ")\n";
    out << "  Methods: " << program.methods.size() << "\n";
    out << "  Body statements: " << program.body.size() << "\n";
    return out.str();
}

}  // namespace morlac::cli
