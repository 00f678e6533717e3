"""Data verification tasks and their results."""
from brontel._native import DataVerifyApi

__all__ = ["DataVerifyApi"]
