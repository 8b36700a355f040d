// The syntax-tree summary of the `ast` command.
#include "cli/frontend.h"

#include <sstream>

namespace morlac::cli {

std::string astSummary(const std::string& path, const ast::Program& program) {
    std::ostringstream out;
    out << "Program: " << path << "\n";
    out << "  Functions: " << program.Functions.size() << "\n";
    for (const auto* function : program.Functions)
        out << "    " << function->Name << " (params: " << function->Params.size() << ")\n";
    out << "  Classes: " << program.Classes.size() << "\n";
    for (const auto* cls : program.Classes)
        out << "    Class " << cls->Name << " (parent: " << cls->Parent
            << ", properties: " << cls->Properties.size() << ", methods: " << cls->Methods.size()
            << ")\n";
    out << "  Methods: " << program.Methods.size() << "\n";
    out << "  Body statements: " << program.Body.size() << "\n";
    return out.str();
}

}  // namespace morlac::cli
