/*
 * Turns C++ request, channel and JSON parse exceptions into pending Python errors. The translator
 * picks the Python class by exception type, and raise_brontel_error looks that class up by name
 * when an error occurs.
 */
#include "net_errors.h"

#include "core/json_text.h"
#include "net/agent_channel.h"
#include "net/errors.h"

namespace py = pybind11;

namespace brontel::bindings {

void raise_brontel_error(const char* class_name, const std::string& message, const std::string& url) {
  // Import, lookup or construction can fail themselves; that failure then becomes the pending
  // Python error instead of escaping from the translator.
  try {
    const py::object error_class = py::module_::import("brontel.lib.errors").attr(class_name);
    const py::object error = error_class(message, url);
    PyErr_SetObject(error_class.ptr(), error.ptr());
  } catch (py::error_already_set& failure) {
    failure.restore();
  }
}

void register_net_error_translator() {
  // The first matching clause wins, so a derived type must stand above its base. An exception that
  // matches none leaves the lambda again, and pybind11 offers it to the translators registered
  // before this one.
  py::register_exception_translator([](std::exception_ptr pointer) {
    try {
      if (pointer) std::rethrow_exception(pointer);
    } catch (const JsonParseError& error) {
      PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const net::RequestTimeout& error) {
      raise_brontel_error("RequestTimeout", error.what(), error.url);
    } catch (const net::NetworkError& error) {
      raise_brontel_error("NetworkError", error.what(), error.url);
    } catch (const net::ResponseNotJson& error) {
      raise_brontel_error("ResponseNotJson", error.what(), error.url);
    } catch (const net::MissingField& error) {
      raise_brontel_error("MissingField", error.what(), error.url);
    } catch (const net::AgentChannelRefused& error) {
      raise_brontel_error("AgentChannelRefused", error.what(), error.url);
    } catch (const net::AgentChannelClosed& error) {
      raise_brontel_error("AgentChannelClosed", error.what(), error.url);
    } catch (const net::AgentMessageNotJson& error) {
      raise_brontel_error("AgentMessageNotJson", error.what(), error.url);
    } catch (const net::AgentChannelError& error) {
      raise_brontel_error("AgentChannelError", error.what(), error.url);
    } catch (const net::RequestError& error) {
      raise_brontel_error("RequestError", error.what(), error.url);
    }
  });
}

}  // namespace brontel::bindings
