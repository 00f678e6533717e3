"""Errors that reach scripts: those of server access name the URL and the cause."""


class RequestError(Exception):
    """A request to the management server failed."""

    def __init__(self, message, url=""):
        super().__init__(message)
        self.message = message
        self.url = url

    def __str__(self):
        return self.message


class NetworkError(RequestError, ConnectionError):
    """The server could not be reached (refused or dropped connection, bad address, certificate)."""


class RequestTimeout(NetworkError, TimeoutError):
    """The server did not answer within the request's time limit."""


class ResponseNotJson(RequestError, ValueError):
    """The server answered with a body that is not JSON."""


class MissingField(RequestError, KeyError):
    """The server's answer lacks a field that the operation reads."""


class AgentChannelError(RequestError):
    """The agent channel (WebSocket) failed."""


class AgentChannelRefused(AgentChannelError, ConnectionError):
    """The agent channel could not be opened."""


class AgentChannelClosed(AgentChannelError, ConnectionError):
    """The server closed the agent channel before the result."""


class AgentMessageNotJson(AgentChannelError, ValueError):
    """A message on the agent channel is not JSON, or lacks the expected fields."""


class FatalError(BaseException):
    """A condition that ends the program: an unusable configuration, a refused
    access code or key. Like SystemExit it is no Exception, so that a script's
    ``except Exception`` does not carry on without a session; zib shows its
    message once and ends with its status."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.message = message
        self.status = status

    def __str__(self):
        return self.message


class SourceNotExistError(Exception):
    """A flow was asked to read a table that does not exist, or a target-only connection."""


class SinkTableNumberError(Exception):
    """A flow's sink stands for a table where the flow copies databases, or the other way round."""


__all__ = ["SourceNotExistError", "SinkTableNumberError", "FatalError", "RequestError", "NetworkError", "RequestTimeout", "ResponseNotJson", "MissingField",
           "AgentChannelError", "AgentChannelRefused", "AgentChannelClosed", "AgentMessageNotJson"]
