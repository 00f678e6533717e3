"""Brontel: the command-line client of the Orvane data-integration platform.

Importing this package from a plain Python program starts Brontel
(configuration, sign-in, catalogue) unless an interactive shell is running,
where the user calls ``init()`` when ready; ``zib`` runs the start-up itself.
"""
import sys

from brontel import _native
from brontel._native import init

__all__ = ["init"]


def _inside_interactive_shell():
    if hasattr(sys, "ps1") or sys.flags.interactive:
        return True
    ipython = sys.modules.get("IPython")
    return ipython is not None and ipython.get_ipython() is not None


def _launched_by_zib():
    return _native.started_by_launcher() or (sys.argv and str(sys.argv[0]).endswith("zib"))


def _start():
    """The start-up of a plain Python program, which has no launcher to end
    it: a fatal error shows its line once and ends the program."""
    from brontel.lib.errors import FatalError

    try:
        init()
    except FatalError as error:
        _native.report_fatal(error)
        raise SystemExit(error.status) from None


if not _launched_by_zib() and not _inside_interactive_shell():
    _start()
