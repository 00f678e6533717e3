# The sandbox's own fixtures, as `-p sandbox.pytest_plugin` would load them.
from sandbox.pytest_plugin import (  # noqa: F401
    pytest_configure, sandbox_mode, sandbox_server, sandbox_time_scale)
