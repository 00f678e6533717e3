#pragma once
// Errors of the object model that reach scripts as the interpreter's own
// exception types (the binding layer translates them).
#include <stdexcept>
#include <string>
#include <utility>

namespace brontel {

// AssertionError: a settings value broke its rule.
struct RuleViolation : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ValueError: an argument or a stored document that cannot be used.
struct InvalidValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// TypeError: a value of a kind the operation cannot use.
struct WrongType : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// TimeoutError: a wait that ran out of time.
struct TimedOut : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// KeyError: a name that is not found; the key is what the error carries.
struct KeyNotFound : std::runtime_error {
  explicit KeyNotFound(std::string missing) : std::runtime_error(missing), key(std::move(missing)) {}
  std::string key;
};

}  // namespace brontel
