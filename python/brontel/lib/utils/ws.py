"""The agent channel: addresses, ids, handshake cookies and the exchange itself."""
from brontel._native import (agent_exchange, agent_handshake_cookies, connection_test_message, cookie_header,
                             gen_ws_uri_with_id, gen_ws_uuid, hosted_agent_uri, node_schema_message,
                             reply_verdict)

__all__ = ["gen_ws_uuid", "gen_ws_uri_with_id", "hosted_agent_uri", "agent_handshake_cookies", "cookie_header",
           "connection_test_message", "node_schema_message", "reply_verdict", "agent_exchange"]
