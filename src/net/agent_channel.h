#pragma once
// The agent channel: a short-lived WebSocket to the management server's
// agent endpoint. One request message goes out; replies are read until the
// agent's test result arrives.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "core/stop.h"
#include "net/errors.h"

namespace brontel::net {

struct AgentChannelError : RequestError {
  using RequestError::RequestError;
};
// The channel could not be opened (refused, bad address, handshake refused, certificate).
struct AgentChannelRefused : AgentChannelError {
  using AgentChannelError::AgentChannelError;
};
// The server closed the channel (or the connection broke) before the result.
struct AgentChannelClosed : AgentChannelError {
  using AgentChannelError::AgentChannelError;
};
// A reply that is not JSON, or a result without the expected fields.
struct AgentMessageNotJson : AgentChannelError {
  using AgentChannelError::AgentChannelError;
};

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" with random hex digits, y one of 8, 9, a, b.
std::string gen_ws_uuid();

// `ws_uri` followed by "&id=" and a new id.
std::string ws_uri_with_id(std::string_view ws_uri);

// The hosted node address: the server with "https://" turned into "wss://"
// (and "http://" into "ws://"), then "/ox/ws/agent?id=" and the node id.
std::string hosted_agent_uri(std::string_view server, std::string_view node_id);

// "a=1; b=2".
std::string cookie_header(const std::vector<std::pair<std::string, std::string>>& cookies);

// The outcome that one reply carries: none for a message to skip, true for
// status "ready", false for any other status. Throws AgentMessageNotJson
// for a result message whose data.result is not an object.
std::optional<bool> reply_verdict(const Json& message);

// The connection handle's request: the connection document with its plain
// password in database_password and transformed true, asking for a schema update.
Json connection_test_message(Json connection);
// The node schema load's request: a copy of the catalogue's connection record
// set to load its schema with fields.
Json node_schema_message(Json connection);

struct AgentChannelOptions {
  std::vector<std::pair<std::string, std::string>> headers;  // extra handshake headers
  double connect_timeout_seconds = 10;
  double read_delay_seconds = 0;  // a pause before each read
  std::optional<double> result_timeout_seconds;  // none: wait as long as it takes
  // Asked every tenth of a second while waiting; a stop ends the wait with InputInterrupted.
  StopToken stop = current_stop_token();
  // Given the message that carried the verdict, before the channel closes.
  std::function<void(const Json& result_message)> on_result;
};

// Opens the channel at `uri` (ws:// or wss:// with verified certificates),
// sends `request` as one text message, reads until the verdict, closes.
bool run_agent_exchange(const std::string& uri, const Json& request, const AgentChannelOptions& options = {});

}  // namespace brontel::net
