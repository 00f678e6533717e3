"""A short tour of Brontel against the local sandbox, run by scripts/demo.sh."""
import time

from brontel.lib import get_connection, logger, show_connectors, show_datasources, show_jobs, show_tables
from brontel.lib.connections.connection import desc_table

logger.notice("{}", "Connections on the platform")
time.sleep(1)  # the start-up listed them within this second; listings run once a second
show_datasources()

logger.notice("{}", "Connectors")
show_connectors(quiet=False)

logger.notice("Tables of {}", "mysql1")
mysql1 = get_connection("mysql1")
show_tables(mysql1["id"])

logger.notice("Fields of {}", "mysql1.users")
desc_table("mysql1.users", quiet=False)

logger.notice("{}", "Tasks")
show_jobs()
