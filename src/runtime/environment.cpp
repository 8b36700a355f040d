// Environment: a chain of name scopes with ASCII-upper-cased names.
#include "runtime/environment.h"
#include "runtime/value.h"
#include "support/unicode.h"

namespace morlac::runtime {

namespace {

// define, get, set and has all look names up through this key, so "total" and "Total" reach one
// entry.
std::string scopeKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = support::asciiUpper(c);
    return key;
}

}  // namespace

// Binds in this scope alone without looking at the parents: an outer variable of that name is
// hidden, not changed, and one already here is replaced.
void Environment::define(std::string_view name, Value v) { variables_[scopeKey(name)] = std::move(v); }

support::Result<Value> Environment::get(std::string_view name) const {
    const std::string key = scopeKey(name);
    for (const Environment* scope = this; scope; scope = scope->parent_.get()) {
        auto it = scope->variables_.find(key);
        if (it != scope->variables_.end()) return it->second;
    }
    return support::Error("variable " + std::string(name) + " does not exist");
}

void Environment::set(std::string_view name, Value v) {
    const std::string key = scopeKey(name);
    Environment* scope = this;
    for (;;) {
        auto it = scope->variables_.find(key);
        if (it != scope->variables_.end()) {
            it->second = std::move(v);
            return;
        }
        // Leaves the loop while scope still points at the outermost scope, where the name is then
        // added; running on to null, as get does, would lose it.
        if (!scope->parent_) break;
        scope = scope->parent_.get();
    }
    scope->variables_.emplace(key, std::move(v));  // bound nowhere: the outermost scope
}

bool Environment::has(std::string_view name) const {
    const std::string key = scopeKey(name);
    for (const Environment* scope = this; scope; scope = scope->parent_.get())
        if (scope->variables_.count(key)) return true;
    return false;
}

}  // namespace morlac::runtime
