"""Tasks: listing, lookup, changes, monitoring and agent calls."""
from brontel._native import TaskApi

__all__ = ["TaskApi"]
