# The sandbox's own fixtures, as `-p sandbox.pytest_plugin` would load them.
from sandbox.pytest_plugin import pytest_configure, sandbox_mode, sandbox_server, sandbox_time_scale

__all__ = ["pytest_configure", "sandbox_mode", "sandbox_server", "sandbox_time_scale"]
