// Environment: a chain of name scopes (a standalone utility; the VM keeps
// variables in frame slots and its own dynamic table instead).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/value.h"
#include "support/result.h"

namespace morlac::runtime {

class Environment {
public:
    Environment(std::shared_ptr<Environment> parent, std::string scope, bool isFunction)
        : parent_(std::move(parent)), scope_(std::move(scope)), isFunction_(isFunction) {}

    void define(std::string_view name, Value v);
    // Fails with "variable %s does not exist" (the name as passed).
    support::Result<Value> get(std::string_view name) const;
    // Rebinds where bound; a name bound nowhere lands in the outermost scope.
    void set(std::string_view name, Value v);
    bool has(std::string_view name) const;
    const std::shared_ptr<Environment>& parent() const { return parent_; }
    const std::string& scope() const { return scope_; }
    bool isFunction() const { return isFunction_; }

private:
    std::unordered_map<std::string, Value> variables_;  // ASCII-upper-cased names
    std::shared_ptr<Environment> parent_;
    std::string scope_;
    bool isFunction_;
};

}  // namespace morlac::runtime
