"""Tables served as read-only data APIs."""
from brontel._native.services import Api
from brontel.lib.help_decorator import help_decorate

__all__ = ["Api"]

help_decorate("a table published as a data API", args='Api(name="users_api", table="mysql1.users").publish()')(Api)
