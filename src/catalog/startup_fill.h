#pragma once
// The catalogue's part of the start-up: quiet listings of the connections
// (which bind the connection variables), connectors and jobs, then in
// hosted mode the default sink. An interactive hosted start-up first shows
// the running agents.
namespace brontel::catalog {

void fill_catalogue_at_startup(bool interactive);

// Hosted mode: finds (or has the server create) the user's default sink
// connection and binds it as DEFAULT_SINK.
void choose_default_sink();

}  // namespace brontel::catalog
