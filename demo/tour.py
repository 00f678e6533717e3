"""A short tour of Brontel against the local sandbox, run by scripts/demo.sh."""
import time

from brontel.lib import Flow, get_connection, logger, show_connectors, show_datasources, show_jobs, show_tables
from brontel.lib.connections.connection import desc_table

logger.notice("{}", "Connections on the platform")
time.sleep(1)  # the start-up listed them within this second; listings run once a second
show_datasources()

logger.notice("{}", "Connectors")
show_connectors(quiet=False)

logger.notice("Tables of {}", "mysql1")
mysql1 = get_connection("mysql1")
show_tables(mysql1.id)

logger.notice("Fields of {}", "mysql1.users")
desc_table("mysql1.users", quiet=False)

logger.notice("{}", "A flow: mysql1.users copied into pg1.users_copy, then its changes followed")
flow = Flow("tour_users").read_from("mysql1.users").write_to("pg1.users_copy")
print(flow.show())
if flow.start():
    flow.wait_initial_sync(t=120)
    flow.stats(quiet=False)
    stats = flow.metrics()
    logger.info("rows read {}, rows written {}, status {}", stats.input_insert, stats.output_insert, flow.status())
    flow.stop()
    logger.info("stopped: status {}", flow.status())

logger.notice("{}", "Tasks")
show_jobs()
