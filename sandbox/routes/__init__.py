"""Handlers of the platform's resources, one module per family."""
from . import account, connections, metadata, monitoring, platform, services, tasks

ROUTES = (account.ROUTES + platform.ROUTES + connections.ROUTES + metadata.ROUTES + tasks.ROUTES
          + monitoring.ROUTES + services.ROUTES)
