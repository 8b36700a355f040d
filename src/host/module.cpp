// The module's registrar: its families in their fixed order, then its
// built-in classes.
#include "host/module.h"

#include "host/families.h"

namespace morlac::host {

// Each family is defined in the source file that holds its built-ins, such as kMetricsFamily in
// metrics.cpp. A new family needs its own line here.
void registerModule(NativeTable& table) {
    table.add(kServerInfoFamily);
    table.add(kMetricsFamily);
    table.add(kJobsAndSignalsFamily);
    table.add(kRepositoryStubFamily);
    table.add(kProcessFamily);
    table.add(kOsMiscFamily);
    table.add(kFileHandleFamily);
    table.add(kIniFileFamily);
    table.add(kDirectoryFamily);
    table.add(kFileCopyFamily);
    table.add(kTextCursorFamily);
    table.add(kLogFileFamily);
    table.add(kZipArchiveFamily);
    table.add(kGzipFileFamily);
    table.add(kTarArchiveFamily);
    table.add(kMzpArchiveFamily);
    table.add(kXmlFamily);
}

// Only hands over the function; the table is filled when registerModule is called.
void installHost() { addNativeRegistrar(registerModule); }

}  // namespace morlac::host
