#pragma once
// Python arguments of requests: query parameters and request options.
#include <pybind11/pybind11.h>

#include <optional>

#include "net/request_session.h"

namespace brontel::bindings {

// A dict (or a list of pairs) of query parameters; None gives none.
net::QueryParams query_params_from_python(pybind11::handle params);
pybind11::dict query_params_to_python(const net::QueryParams& params);

net::RequestOptions request_options(pybind11::handle params, pybind11::handle json, std::optional<double> timeout);

}  // namespace brontel::bindings
