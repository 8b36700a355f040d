// The core built-in library: strings, numbers, dates, arrays, conversions,
// console and the language-support built-ins and classes.
#pragma once

namespace morlac::vm {
class NativeTable;
}

namespace morlac::lib {

// Adds the library's families and classes to a table (installLibrary's
// registrar; tests that build a table of their own call it directly).
void registerLibrary(vm::NativeTable& table);

// Installs the library's registrar in the native table. The driver calls it
// (with every other module's) before the first VM is made.
void installLibrary();

}  // namespace morlac::lib
