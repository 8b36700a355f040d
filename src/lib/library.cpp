// The core library's registrar: its families in their fixed order, then its
// built-in classes.
#include "lib/library.h"

#include "lib/families.h"

namespace morlac::lib {

namespace {

// Names are registered once each, so the order only decides between
// duplicates.
constexpr const NativeFamily* kFamilies[] = {
    &kConsoleFamily,        &kStringFamily,      &kNumberTextFamily,      &kDateFamily,
    &kNumberFamily,         &kArrayFamily,       &kFormRecordFamily,      &kCompatibilityFamily,
    &kEncodingFamily,       &kMatchingFamily,    &kCompressionFamily,     &kGeometryFamily,
    &kStatisticsFamily,     &kMathFamily,        &kValidationFamily,      &kTypeFamily,
    &kConversionFamily,     &kCodeBlockFamily,   &kGlobalValueFamily,     &kVarSessionFamily,
    &kClassReflectionFamily, &kHashMapFamily,    &kDecimalFamily,         &kProgramControlFamily,
    &kProcessControlFamily,
};

}  // namespace

void registerLibrary(NativeTable& table) {
    for (const NativeFamily* family : kFamilies) table.add(*family);
    registerLibraryClasses(table);
    registerFormRecordClasses(table);
    table.addClass("lib/compatibility.cpp", kProgressTextClass);
}

void installLibrary() { addNativeRegistrar(registerLibrary); }

}  // namespace morlac::lib
