"""Verification tasks: the platform compares what a flow's source and
target tables hold."""
from brontel._native.verify import DataVerify, get_table_pk
from brontel.lib.help_decorator import help_decorate

__all__ = ["DataVerify", "get_table_pk"]

help_decorate("verify that a flow's target holds what its source holds",
              args="v = p.verify(VerifyMode.count); v.start(); v.is_pass()")(DataVerify)
