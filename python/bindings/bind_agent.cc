// brontel.lib.utils.ws: the agent channel.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "json_convert.h"
#include "net/agent_channel.h"
#include "net_convert.h"

namespace py = pybind11;

namespace brontel::bindings {

void bind_agent(py::module_& m) {
  m.def("gen_ws_uuid", &net::gen_ws_uuid);
  m.def("hosted_agent_uri", &net::hosted_agent_uri, py::arg("server"), py::arg("node_id"));
  // str() is applied to names and values, so {"id": 5} gives the pair "id", "5"; the pairs keep
  // the dict's order.
  m.def("cookie_header", [](const py::dict& cookies) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, value] : cookies) pairs.emplace_back(py::str(name), py::str(value));
    return net::cookie_header(pairs);
  }, py::arg("cookies"));
  m.def("reply_verdict", &net::reply_verdict, py::arg("message"));
  m.def("connection_test_message", &net::connection_test_message, py::arg("connection"));
  m.def("node_schema_message", &net::node_schema_message, py::arg("connection"));
  // Apart from message, the arguments come in as plain objects, so that the checks below can name
  // the argument in the error.
  m.def(
      "agent_exchange",
      [](py::object uri, const Json& message, py::object headers, py::object read_delay, py::object timeout,
         py::object connect_timeout) {
        const std::string address = text_argument(uri, {"agent_exchange", "uri"});
        net::AgentChannelOptions options;
        if (!headers.is_none()) {
          // Called only for the WrongType it throws: past this line headers is a dict, which the
          // unchecked borrow below relies on.
          if (!py::isinstance<py::dict>(headers)) (void)dict_argument(headers, {"agent_exchange", "headers"});
          for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(headers)) {
            // Unlike in cookie_header, a number is refused here with WrongType instead of being
            // turned into text.
            options.headers.emplace_back(text_argument(name, {"agent_exchange", "headers"}),
                                         text_argument(value, {"agent_exchange", "headers"}));
          }
        }
        options.read_delay_seconds = seconds_argument(read_delay, {"agent_exchange", "read_delay"});
        // None leaves the result timeout unset, while the two other times refuse None.
        options.result_timeout_seconds = optional_seconds_argument(timeout, {"agent_exchange", "timeout"});
        options.connect_timeout_seconds = seconds_argument(connect_timeout, {"agent_exchange", "connect_timeout"});
        // The GIL is given up here, so everything the exchange uses is a C++ value made
        // beforehand.
        return released([&] { return net::run_agent_exchange(address, message, options); });
      },
      py::arg("uri"), py::arg("message"), py::arg("headers") = py::none(), py::arg("read_delay") = 0.0,
      py::arg("timeout") = py::none(), py::arg("connect_timeout") = 10.0,
      "Opens the agent channel, sends one message and returns the verdict (True for \"ready\").");
}

}  // namespace brontel::bindings
