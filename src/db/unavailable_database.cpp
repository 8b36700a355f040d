// The engine a VM holds when its database cannot be opened, and the test the built-ins make for it.
#include "db/unavailable_database.h"

#include <atomic>

#include "vm/native.h"

namespace morlac::db {

// Goes from false to true once and is not set back here: from then on databaseAvailable makes the
// cast below for working engines too.
std::atomic<bool> detail::anyUnavailable{false};

namespace {

// Local to this file, so the test for it by type has to stand here as well.
class UnavailableEngine final : public vm::DBEngine {
public:
    explicit UnavailableEngine(std::string message) : message_(std::move(message)) {}

    support::Error error() const { return vm::raiseError(message_); }

    support::Status append() override { return error(); }
    // With both ends reported, a loop that runs until either one stops before it calls skip, which
    // would fail.
    bool bof() override { return true; }
    bool eof() override { return true; }
    support::Result<runtime::Value> fieldGet(std::string_view) override { return error(); }
    int64_t fieldPos(std::string_view) override { return 0; }
    support::Status fieldPut(std::string_view, const runtime::Value&) override { return error(); }
    support::Status goBottom() override { return error(); }
    support::Status goTop() override { return error(); }
    support::Status msUnlock() override { return {}; }  // nothing is ever locked
    int64_t recCount() override { return 0; }
    support::Status recLock() override { return error(); }
    int64_t recNo() override { return 0; }
    support::Result<bool> seek(std::string_view) override { return error(); }
    support::Status selectArea(std::string_view) override { return error(); }
    support::Status skip(int64_t) override { return error(); }

private:
    std::string message_;
};

}  // namespace

std::shared_ptr<vm::DBEngine> unavailableEngine(const std::string& path, const std::string& cause) {
    // Relaxed order is enough, as the flag publishes no other data; the engine travels by the
    // returned pointer.
    detail::anyUnavailable.store(true, std::memory_order_relaxed);
    return std::make_shared<UnavailableEngine>("cannot open database " + path + ": " + cause);
}

support::Status detail::unavailableError(vm::DBEngine& engine) {
    // The flag speaks for the process, not for this VM: a working engine casts to null and falls
    // through to success.
    if (auto* unavailable = dynamic_cast<UnavailableEngine*>(&engine)) return unavailable->error();
    return {};
}

}  // namespace morlac::db
