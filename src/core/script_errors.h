#pragma once
// Errors of the object model that reach scripts. The binding layer raises
// each as a class of brontel.lib.errors, whose built-in parent is named
// beside each error here.
#include <stdexcept>
#include <string>
#include <utility>

namespace brontel {

// RuleError (AssertionError): a settings value broke its rule.
struct RuleViolation : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// InvalidValueError (ValueError): an argument or a stored document that
// cannot be used.
struct InvalidValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// WrongTypeError (TypeError): a value of a kind the operation cannot use.
struct WrongType : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// WaitTimeout (TimeoutError): a wait that ran out of time.
struct TimedOut : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// NotFoundError (KeyError): a name that is not found. `key` is what the
// error carries (its args[0] in Python); `message`, when given, is what
// it says instead of the bare key, e.g. how to find the valid names.
struct KeyNotFound : std::runtime_error {
  explicit KeyNotFound(std::string missing) : std::runtime_error(missing), key(std::move(missing)) {}
  KeyNotFound(std::string missing, std::string message)
      : std::runtime_error(message), key(std::move(missing)), message(std::move(message)) {}
  std::string key;
  std::string message;  // empty: the key alone
};

// SourceNotExistError: a flow was asked to read a table that does not
// exist, or a connection that can only be written to.
struct SourceNotExist : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// SinkTableNumberError: a flow's sink stands for a table where the flow
// copies databases, or the other way round.
struct SinkTableNumber : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace brontel
