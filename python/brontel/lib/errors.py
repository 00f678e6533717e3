"""Errors that reach scripts. Every one derives from BrontelError and from the
built-in error it stands for, so that ``except BrontelError`` catches them all
while ``except KeyError`` (or ValueError, ...) keeps working. Those of server
access name the URL and the cause."""


class BrontelError(Exception):
    """The base of every error that Brontel raises into scripts."""


class RuleError(BrontelError, AssertionError):
    """A settings value broke its rule."""


class InvalidValueError(BrontelError, ValueError):
    """An argument or a stored document that cannot be used."""


class PatternError(InvalidValueError):
    """A regular expression that does not compile; the message names the pattern and the fault."""


class JsonParseError(InvalidValueError):
    """A text that is not JSON."""


class ConfigurationError(BrontelError, ValueError):
    """The configuration file cannot be read."""


class WrongTypeError(BrontelError, TypeError):
    """A value of a kind the operation cannot use."""


class WaitTimeout(BrontelError, TimeoutError):
    """A wait that ran out of time."""


class NotFoundError(BrontelError, KeyError):
    """A name that is not found. Like KeyError its first argument is the key
    (also ``key``); its text is the message that says what to do, when there
    is one, else the key as KeyError shows it."""

    def __init__(self, key, message=None):
        super().__init__(key)
        self.key = key
        self.message = message

    def __str__(self):
        return self.message if self.message else KeyError.__str__(self)


class UnknownColourWord(NotFoundError):
    """A colour word that the logger does not know."""


class SourceNotExistError(BrontelError):
    """A flow was asked to read a table that does not exist, or a target-only connection."""


class SinkTableNumberError(BrontelError):
    """A flow's sink stands for a table where the flow copies databases, or the other way round."""


class ProjectError(BrontelError, ValueError):
    """A project that cannot be made, read or saved: the message names the file and the fault."""


class BooleanParserError(BrontelError, ValueError):
    """A start condition of a project flow that cannot be read."""

    def __init__(self, message="Boolean expression parsing error"):
        super().__init__(message)


class CallQueueClosed(BrontelError, RuntimeError):
    """A server call was not sent because an earlier call of its queue ended the program."""


class InternalError(BrontelError, RuntimeError):
    """A failure inside Brontel of no more specific kind; its message says what failed."""


class RequestError(BrontelError):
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
    access code or key. Like SystemExit it is no Exception (and so no
    BrontelError), so that a script's ``except Exception`` does not carry on
    without a session; zib shows its message once and ends with its status."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.message = message
        self.status = status

    def __str__(self):
        return self.message


__all__ = ["BrontelError", "RuleError", "InvalidValueError", "PatternError", "JsonParseError", "ConfigurationError",
           "WrongTypeError", "WaitTimeout", "NotFoundError", "UnknownColourWord", "SourceNotExistError",
           "SinkTableNumberError", "ProjectError", "BooleanParserError", "CallQueueClosed", "InternalError", "FatalError", "RequestError", "NetworkError",
           "RequestTimeout", "ResponseNotJson", "MissingField", "AgentChannelError", "AgentChannelRefused",
           "AgentChannelClosed", "AgentMessageNotJson"]
