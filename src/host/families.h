// The built-in families and classes of the module, one family per source
// file; module.cpp registers them in order.
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::host {

using namespace morlac::vm;

extern const NativeFamily kServerInfoFamily;      // server_info.cpp
extern const NativeFamily kMetricsFamily;         // metrics.cpp
extern const NativeFamily kJobsAndSignalsFamily;  // jobs_and_signals.cpp
extern const NativeFamily kRepositoryStubFamily;  // repository_stubs.cpp
extern const NativeFamily kProcessFamily;         // processes.cpp
extern const NativeFamily kOsMiscFamily;          // os_misc.cpp
extern const NativeFamily kFileHandleFamily;  // file_handles.cpp
extern const NativeFamily kIniFileFamily;     // ini_files.cpp
extern const NativeFamily kDirectoryFamily;   // directories.cpp
extern const NativeFamily kFileCopyFamily;    // file_copies.cpp
extern const NativeFamily kTextCursorFamily;  // text_cursor.cpp
extern const NativeFamily kLogFileFamily;     // log_file.cpp
extern const NativeFamily kZipArchiveFamily;  // zip_archives.cpp
extern const NativeFamily kGzipFileFamily;    // gzip_files.cpp
extern const NativeFamily kTarArchiveFamily;  // tar_archives.cpp
extern const NativeFamily kMzpArchiveFamily;  // mzp_archives.cpp
extern const NativeFamily kXmlFamily;          // xml_builtins.cpp

}  // namespace morlac::host
