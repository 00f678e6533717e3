#pragma once
// The catalogue's part of the start-up: quiet listings of the connections
// (which bind the connection variables), connectors and jobs, then in
// hosted mode the default sink. An interactive hosted start-up first shows
// the running agents.
#include <memory>
#include <optional>

#include "catalog/listings.h"
#include "net/background_call.h"

namespace brontel::catalog {

// The three start-up listings, asked for and read on threads of their own
// from construction (each asked for once the answer to the one before is on
// its way).
class StartupListings {
 public:
  StartupListings();
  // Waits for each in turn and applies it; the first failure is thrown.
  void apply();

 private:
  std::shared_ptr<net::CallQueue> queue_;
  std::optional<net::BackgroundCall<IndexedListing>> connections_;  // none within the same second as the last
  net::BackgroundCall<ConnectorListing> connectors_;
  net::BackgroundCall<IndexedListing> jobs_;
};

// `listings`: those asked for ahead of time; made here when none.
void fill_catalogue_at_startup(bool interactive, std::unique_ptr<StartupListings> listings = nullptr);

// Hosted mode: finds (or has the server create) the user's default sink
// connection and binds it as DEFAULT_SINK.
void choose_default_sink();

}  // namespace brontel::catalog
