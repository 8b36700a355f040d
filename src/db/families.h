// The database built-in families, one per source file; installDatabase's registrar adds them in order.
#pragma once

#include "vm/native.h"

namespace morlac::db {

extern const vm::NativeFamily kWorkAreaFamily;            // work_areas.cpp
extern const vm::NativeFamily kDbaccessConnectionsFamily;  // dbaccess_connections.cpp
extern const vm::NativeFamily kDbaccessQueriesFamily;      // dbaccess_queries.cpp
extern const vm::NativeFamily kDbaccessViewsFamily;        // dbaccess_views.cpp
extern const vm::NativeFamily kTablesFamily;               // tables.cpp
extern const vm::NativeFamily kOrdersFamily;               // orders.cpp
extern const vm::NativeFamily kLocksFamily;                // locks.cpp
extern const vm::NativeFamily kRecordInfoFamily;           // record_info.cpp
extern const vm::NativeFamily kAreaSettingsFamily;         // area_settings.cpp

}  // namespace morlac::db
