// The registration functions of the built-in families. registerNatives
// (natives.cpp) calls them in the fixed order; each family's source file
// defines its own and puts every name it owns into the table.
#pragma once

namespace morlac::vm {

class NativeTable;

namespace builtins {

void registerStringBuiltins(NativeTable& table);      // string_native.cpp
void registerNumberTextBuiltins(NativeTable& table);  // number_text_native.cpp
void registerValidationBuiltins(NativeTable& table);  // validacao_native.cpp
void registerNumberBuiltins(NativeTable& table);      // number_native.cpp
void registerEncodingBuiltins(NativeTable& table);    // encoding_native.cpp
void registerMatchingBuiltins(NativeTable& table);    // matching_native.cpp
void registerCompressionBuiltins(NativeTable& table); // compression_native.cpp
void registerConversionBuiltins(NativeTable& table);  // conversaotipos_native.cpp
void registerDateBuiltins(NativeTable& table);        // date_native.cpp
void registerArrayBuiltins(NativeTable& table);       // array_native.cpp
void registerHashMapBuiltins(NativeTable& table);     // matrizhashmap_native.cpp
void registerGlobalValueBuiltins(NativeTable& table); // varglobais_native.cpp
void registerVarSessionBuiltins(NativeTable& table);  // varglobaishashmap_native.cpp
void registerDecimalBuiltins(NativeTable& table);     // decimaisponto_native.cpp
void registerMathBuiltins(NativeTable& table);        // matematica_native.cpp
void registerMathStatNatives(NativeTable& table);     // mathstat_native.cpp
void registerGeometryNatives(NativeTable& table);     // geometry_native.cpp
void registerFormRecordBuiltins(NativeTable& table);  // formrecords_native.cpp
void registerCompatBuiltins(NativeTable& table);      // compat_native.cpp
void registerBlockBuiltins(NativeTable& table);       // blococodigo_native.cpp
void registerTypeBuiltins(NativeTable& table);        // verificatipos_native.cpp
void registerClassBuiltins(NativeTable& table);       // manipclasse_native.cpp
void registerBuiltinClassMethods(NativeTable& table); // classes_native.cpp
void registerProgramControlBuiltins(NativeTable& table); // progcontrol_native.cpp
void registerProcessControlBuiltins(NativeTable& table); // process_native.cpp

}  // namespace builtins
}  // namespace morlac::vm
