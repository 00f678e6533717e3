"""The pipeline model: enumerations and constants, nodes, the task graph."""
from brontel.lib.pipeline.constants import *  # noqa: F401,F403
from brontel.lib.pipeline.constants import __all__ as _constants

__all__ = list(_constants)
