"""Brontel's scripting interface."""
from brontel.lib.help_decorator import help_decorate, pad, show_help
from brontel.lib.utils.log import Logger, logger

__all__ = ["logger", "Logger", "pad", "help_decorate", "show_help"]

# The catalogue's names, and the connection variables its listings bind.
from brontel.lib import op_object as _op_object  # noqa: E402
from brontel.lib.op_object import *  # noqa: E402,F401,F403

__all__ += [name for name in _op_object.__all__ if name not in __all__]


def __getattr__(name):  # the connection variables, made when first used
    return _op_object._variable(globals(), name)


def __dir__():
    return sorted(set(globals()) | _op_object._published)


# Server access: the request session, sign-in, the signed-in record and the
# errors that requests raise.
from brontel.lib import errors as _errors  # noqa: E402
from brontel.lib.cache import Credentials, system_server_conf  # noqa: E402,F401
from brontel.lib.errors import *  # noqa: E402,F401,F403
from brontel.lib.login import login_with_access_code, login_with_ak_sk  # noqa: E402,F401
from brontel.lib.request import InspectApi, RequestSession, req, set_req  # noqa: E402,F401

__all__ += ["req", "set_req", "RequestSession", "InspectApi", "login_with_access_code", "login_with_ak_sk",
            "system_server_conf", "Credentials"] + _errors.__all__

# The pipeline model's enumerations and constants.
from brontel.lib import pipeline as _pipeline  # noqa: E402
from brontel.lib.pipeline import *  # noqa: E402,F401,F403

__all__ += _pipeline.__all__

# The connection builder.
from brontel.lib.data_source import DataSource  # noqa: E402

__all__ += ["DataSource"]

# Verification of what a flow copied.
from brontel.lib.pipeline.data_verify import DataVerify, get_table_pk  # noqa: E402

__all__ += ["DataVerify", "get_table_pk"]

# Tables published as data APIs (the request helper of the same name stays
# in brontel.lib.request).
from brontel.lib.data_services import Api  # noqa: E402

__all__ += ["Api"]
