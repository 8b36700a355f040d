// The built-in families of the core library, one per source file, and what
// their files share. library.cpp registers them in order.
#pragma once

#include "lib/builtin.h"

namespace morlac::lib {

extern const NativeFamily kConsoleFamily;           // console.cpp
extern const NativeFamily kStringFamily;            // strings.cpp
extern const NativeFamily kNumberTextFamily;        // number_text.cpp
extern const NativeFamily kDateFamily;              // dates.cpp
extern const NativeFamily kNumberFamily;            // numbers.cpp
extern const NativeFamily kArrayFamily;             // arrays.cpp
extern const NativeFamily kFormRecordFamily;        // form_records.cpp
extern const NativeFamily kCompatibilityFamily;     // compatibility.cpp
extern const NativeFamily kEncodingFamily;          // encodings.cpp
extern const NativeFamily kMatchingFamily;          // matching.cpp
extern const NativeFamily kCompressionFamily;       // compression.cpp
extern const NativeFamily kGeometryFamily;          // geometry.cpp
extern const NativeFamily kStatisticsFamily;        // statistics.cpp
extern const NativeFamily kMathFamily;              // math.cpp
extern const NativeFamily kValidationFamily;        // validation.cpp
extern const NativeFamily kTypeFamily;              // types.cpp
extern const NativeFamily kConversionFamily;        // conversions.cpp
extern const NativeFamily kCodeBlockFamily;         // code_blocks.cpp
extern const NativeFamily kGlobalValueFamily;       // global_values.cpp
extern const NativeFamily kVarSessionFamily;        // var_sessions.cpp
extern const NativeFamily kClassReflectionFamily;   // class_reflection.cpp
extern const NativeFamily kHashMapFamily;           // hash_maps.cpp
extern const NativeFamily kDecimalFamily;           // decimals.cpp
extern const NativeFamily kProgramControlFamily;    // program_control.cpp
extern const NativeFamily kProcessControlFamily;    // process_control.cpp

// The built-in classes the library defines (builtin_classes.cpp,
// form_records.cpp, and FWMSGRUN's text object in compatibility.cpp).
extern const ClassEntry kProgressTextClass;
void registerLibraryClasses(NativeTable& table);
void registerFormRecordClasses(NativeTable& table);

}  // namespace morlac::lib
