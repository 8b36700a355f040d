// The XML built-ins: parsing into an object tree (XMLPARSER, XMLPARSERFILE),
// canonical form (XMLC14N, XMLC14NFILE) and the schema check (XMLFVLDSCH).
// Every failure but one is an answer: Nil, the empty text or .F.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/families.h"
#include "host/xml_decoder.h"
#include "host/xml_services.h"
#include "support/files.h"
#include "support/text.h"

namespace morlac::host {

namespace {

using runtime::Value;

// Arguments are trimmed of blanks only, not of other white space.
std::string_view trimBlanks(std::string_view text) { return support::trim(text, " "); }

// The whole file; nullopt when it cannot be read (a folder included), or
// when it is longer than the longest text the language makes.
std::optional<std::string> readWholeFile(std::string_view path) {
    support::Result<std::string> bytes = support::readFile(std::string(path), runtime::kMaxStringBytes);
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes.value());
}

// The replacement of XMLPARSER and XMLPARSERFILE: "_" when the call passed
// no second argument, otherwise its text ("Nil" for Nil).
std::string replacementArg(Args args) { return getArgString(args, 1, "_"); }

Value parseAnswer(std::string_view text, const std::string& replace) {
    support::Result<Value> document = xml::xmlParseDocument(text, replace);
    return document.ok() ? std::move(document.value()) : Value();
}

Answer xmlParser(VM&, Args args) {
    TextArg text(args, 0, "");
    if (trimBlanks(text.view()).empty()) return Value();
    return parseAnswer(text.view(), replacementArg(args));
}

Answer xmlParserFile(VM&, Args args) {
    TextArg path(args, 0, "");
    const std::string_view trimmed = trimBlanks(path.view());
    if (trimmed.empty()) return Value();
    std::optional<std::string> bytes = readWholeFile(trimmed);
    if (!bytes) return Value();
    return parseAnswer(*bytes, replacementArg(args));
}

Value canonicalAnswer(std::string_view text) {
    support::Result<std::string> canonical = xml::canonicalizeXML(text);
    return runtime::newString(canonical.ok() ? canonical.value() : std::string());
}

Answer xmlC14N(VM&, Args args) {
    TextArg text(args, 0, "");
    if (trimBlanks(text.view()).empty()) return runtime::newString("");
    return canonicalAnswer(text.view());
}

// A Windows drive path (C:\...): the one failure that ends the run.
bool isDrivePath(std::string_view path) {
    return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && path[2] == '\\';
}

Answer xmlC14NFile(VM&, Args args) {
    TextArg path(args, 0, "");
    const std::string_view trimmed = trimBlanks(path.view());
    if (trimmed.empty()) return runtime::newString("");
    if (isDrivePath(trimmed)) return support::Error("Only server path are allowed on XmlC14NFile");
    // The path keeps its letter case: file names differ by case here.
    std::optional<std::string> bytes = readWholeFile(trimmed);
    if (!bytes) return runtime::newString("");
    return canonicalAnswer(*bytes);
}

Answer xmlFVldSch(VM&, Args args) {
    TextArg xmlPath(args, 0, "");
    TextArg xsdPath(args, 1, "");
    const std::string_view xmlName = trimBlanks(xmlPath.view());
    const std::string_view xsdName = trimBlanks(xsdPath.view());
    if (xmlName.empty() || xsdName.empty()) return runtime::newBool(false);
    std::optional<std::string> xml = readWholeFile(xmlName);
    std::optional<std::string> xsd = readWholeFile(xsdName);
    if (!xml || !xsd || !xml::isWellFormedXML(*xml) || !xml::isWellFormedXML(*xsd)) return runtime::newBool(false);
    return runtime::newBool(xml::xsdCheckSchema(*xml, *xsd));
}

}  // namespace

constexpr NativeEntry kXmlEntries[] = {
    {"XMLC14N", xmlC14N},       {"XMLC14NFILE", xmlC14NFile},     {"XMLFVLDSCH", xmlFVldSch},
    {"XMLPARSER", xmlParser},   {"XMLPARSERFILE", xmlParserFile},
};

constinit const NativeFamily kXmlFamily{"host/xml_builtins.cpp", kXmlEntries};

}  // namespace morlac::host
