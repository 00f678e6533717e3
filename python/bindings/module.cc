/*
 * Fills the extension module when Python first imports it, by passing the same module object to
 * each binding function in turn. The order matters: pybind11 needs a base class registered before
 * its subclasses, and an exception from any of these calls makes the import fail.
 */
#include "bindings.h"
#include "errors.h"

PYBIND11_MODULE(_native, m) {
  m.doc() = "Brontel's native object model";
  brontel::bindings::bind_console(m);
  brontel::bindings::bind_logger(m);
  brontel::bindings::bind_help(m);
  brontel::bindings::bind_config(m);
  brontel::bindings::bind_startup(m);
  brontel::bindings::bind_net(m);
  brontel::bindings::bind_api(m);
  brontel::bindings::bind_signin(m);
  brontel::bindings::bind_agent(m);
  brontel::bindings::bind_catalog(m);
  brontel::bindings::bind_commands(m);
  brontel::bindings::bind_connection(m);
  brontel::bindings::bind_pipeline(m);
  brontel::bindings::bind_data_source(m);
  brontel::bindings::bind_nodes(m);
  brontel::bindings::bind_job(m);
  brontel::bindings::bind_flow(m);
  brontel::bindings::bind_project(m);
  brontel::bindings::bind_verify(m);
  brontel::bindings::bind_api_services(m);
  brontel::bindings::bind_former_error_names(m);  // last: see errors.h
}
