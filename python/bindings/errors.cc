// The one table of errors: each C++ error type and the class of
// brontel.lib.errors it becomes. Every class there derives from BrontelError
// and from the built-in error it stands for, so scripts catch either.
#include "errors.h"

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/ini_file.h"
#include "core/fatal_error.h"
#include "core/json_text.h"
#include "core/logger.h"
#include "core/regex.h"
#include "core/script_errors.h"
#include "core/stop.h"
#include "net/agent_channel.h"
#include "net/background_call.h"
#include "net/errors.h"
#include "project/boolean_parser.h"
#include "project/project_file.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

constexpr const char* kErrorsModule = "brontel.lib.errors";

py::object error_class(const char* name) { return py::module_::import(kErrorsModule).attr(name); }

// A message as a Python text; bytes that are not UTF-8 show as \xNN
// rather than hide the message behind a decoding error.
py::str text_of(std::string_view message) {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// Raises brontel.lib.errors.<name>(*args). Should the class itself be out of
// reach, the message still arrives, as a RuntimeError.
template <class... Args>
void raise(const char* name, const py::str& message, Args&&... args) {
  try {
    const py::object cls = error_class(name);
    const py::object error = cls(std::forward<Args>(args)...);
    PyErr_SetObject(cls.ptr(), error.ptr());
  } catch (py::error_already_set&) {
    PyErr_SetObject(PyExc_RuntimeError, message.ptr());
  }
}

void raise_with_message(const char* name, const std::exception& error) {
  const py::str message = text_of(error.what());
  raise(name, message, message);
}

void raise_request_error(const char* name, const net::RequestError& error) {
  const py::str message = text_of(error.what());
  raise(name, message, message, text_of(error.url));
}

// FatalError carries the C++ error for the launcher, which prints its line.
void raise_fatal(const FatalError& error) {
  try {
    const py::object cls = error_class("FatalError");
    const py::object raised = cls(error.what(), error.status());
    raised.attr("_line") = py::capsule(new FatalError(error), "brontel.FatalError", [](PyObject* capsule) {
      delete static_cast<FatalError*>(PyCapsule_GetPointer(capsule, "brontel.FatalError"));
    });
    PyErr_SetObject(cls.ptr(), raised.ptr());
  } catch (py::error_already_set& failure) {
    failure.restore();
  }
}

// A stop: the interpreter's own KeyboardInterrupt when it holds a Ctrl-C for
// this thread (its handler runs now, so that it is not raised a second time
// later), else a plain KeyboardInterrupt.
void raise_interrupted() {
  if (PyErr_CheckSignals() != 0) return;
  PyErr_SetNone(PyExc_KeyboardInterrupt);
}

// The table. The most derived type of each family comes first.
void translate(std::exception_ptr pointer) {
  try {
    if (pointer) std::rethrow_exception(pointer);
  } catch (const py::builtin_exception&) {
    throw;  // pybind11's own: its default translation
  } catch (const py::error_already_set&) {
    throw;  // already a Python error
  } catch (const std::bad_alloc&) {
    throw;  // MemoryError
  } catch (const FatalError& error) {
    raise_fatal(error);
  } catch (const InputInterrupted&) {
    raise_interrupted();
  } catch (const RuleViolation& error) {
    raise_with_message("RuleError", error);
  } catch (const RegexError& error) {
    raise_with_message("PatternError", error);
  } catch (const JsonParseError& error) {
    raise_with_message("JsonParseError", error);
  } catch (const InvalidValue& error) {
    raise_with_message("InvalidValueError", error);
  } catch (const WrongType& error) {
    raise_with_message("WrongTypeError", error);
  } catch (const TimedOut& error) {
    raise_with_message("WaitTimeout", error);
  } catch (const KeyNotFound& error) {
    const py::object message = error.message.empty() ? py::object(py::none()) : py::object(text_of(error.message));
    raise("NotFoundError", text_of(error.what()), text_of(error.key), message);
  } catch (const UnknownColourWord& error) {
    const py::str word = text_of(error.what());
    raise("UnknownColourWord", word, word);
  } catch (const IniError& error) {
    raise_with_message("ConfigurationError", error);
  } catch (const project::ProjectError& error) {
    raise_with_message("ProjectError", error);
  } catch (const project::BooleanParserError& error) {
    raise_with_message("BooleanParserError", error);
  } catch (const SourceNotExist& error) {
    raise_with_message("SourceNotExistError", error);
  } catch (const SinkTableNumber& error) {
    raise_with_message("SinkTableNumberError", error);
  } catch (const net::CallQueueClosed& error) {
    raise_with_message("CallQueueClosed", error);
  } catch (const net::RequestTimeout& error) {
    raise_request_error("RequestTimeout", error);
  } catch (const net::NetworkError& error) {
    raise_request_error("NetworkError", error);
  } catch (const net::ResponseNotJson& error) {
    raise_request_error("ResponseNotJson", error);
  } catch (const net::MissingField& error) {
    raise_request_error("MissingField", error);
  } catch (const net::AgentChannelRefused& error) {
    raise_request_error("AgentChannelRefused", error);
  } catch (const net::AgentChannelClosed& error) {
    raise_request_error("AgentChannelClosed", error);
  } catch (const net::AgentMessageNotJson& error) {
    raise_request_error("AgentMessageNotJson", error);
  } catch (const net::AgentChannelError& error) {
    raise_request_error("AgentChannelError", error);
  } catch (const net::RequestError& error) {
    raise_request_error("RequestError", error);
  } catch (const std::invalid_argument& error) {
    raise_with_message("InvalidValueError", error);
  } catch (const std::domain_error& error) {
    raise_with_message("InvalidValueError", error);
  } catch (const std::length_error& error) {
    raise_with_message("InvalidValueError", error);
  } catch (const std::exception& error) {
    raise_with_message("InternalError", error);  // no known type: a RuntimeError with its message
  } catch (...) {
    const py::str message("a C++ error of unknown type");
    raise("InternalError", message, message);
  }
}

// The module's __getattr__, in the interpreter's own calling convention: a
// miss sets AttributeError and returns null, without a C++ exception (the
// import system asks for "__path__" at every import of a submodule).
PyObject* former_error_name(PyObject*, PyObject* name) {
  const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
  const std::string_view wanted = text != nullptr ? text : "";
  if (wanted == "ConfigurationError" || wanted == "UnknownColourWord") {
    try {
      return error_class(text).release().ptr();
    } catch (py::error_already_set& error) {
      error.restore();
      return nullptr;
    }
  }
  PyErr_Clear();
  PyErr_Format(PyExc_AttributeError, "module 'brontel._native' has no attribute %R", name);
  return nullptr;
}

PyMethodDef former_error_name_method{"__getattr__", &former_error_name, METH_O, nullptr};

}  // namespace

void register_errors() { py::register_exception_translator(&translate); }

void bind_former_error_names(py::module_& m) {
  m.add_object("__getattr__", py::reinterpret_steal<py::object>(PyCFunction_New(&former_error_name_method, nullptr)));
}

}  // namespace brontel::bindings
