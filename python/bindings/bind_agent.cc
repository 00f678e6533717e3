// brontel.lib.utils.ws: the agent channel.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.h"
#include "json_convert.h"
#include "net/agent_channel.h"
#include "net_convert.h"

namespace py = pybind11;

namespace brontel::bindings {

void bind_agent(py::module_& m) {
  m.def("gen_ws_uuid", &net::gen_ws_uuid);
  m.def("hosted_agent_uri", &net::hosted_agent_uri, py::arg("server"), py::arg("node_id"));
  m.def("cookie_header", [](const py::dict& cookies) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, value] : cookies) pairs.emplace_back(py::str(name), py::str(value));
    return net::cookie_header(pairs);
  }, py::arg("cookies"));
  m.def("reply_verdict", &net::reply_verdict, py::arg("message"));
  m.def("connection_test_message", &net::connection_test_message, py::arg("connection"));
  m.def("node_schema_message", &net::node_schema_message, py::arg("connection"));
  m.def(
      "agent_exchange",
      [](const std::string& uri, const Json& message, std::optional<std::map<std::string, std::string>> headers,
         double read_delay, std::optional<double> timeout, double connect_timeout) {
        net::AgentChannelOptions options;
        if (headers) options.headers.assign(headers->begin(), headers->end());
        options.read_delay_seconds = read_delay;
        options.result_timeout_seconds = timeout;
        options.connect_timeout_seconds = connect_timeout;
        py::gil_scoped_release release;
        return net::run_agent_exchange(uri, message, options);
      },
      py::arg("uri"), py::arg("message"), py::arg("headers") = py::none(), py::arg("read_delay") = 0.0,
      py::arg("timeout") = py::none(), py::arg("connect_timeout") = 10.0,
      "Opens the agent channel, sends one message and returns the verdict (True for \"ready\").");
}

}  // namespace brontel::bindings
