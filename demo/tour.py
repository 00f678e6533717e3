"""A short tour of Brontel against the local sandbox, run by scripts/demo.sh."""
import time

from brontel.lib import (Api, Flow, VerifyMode, get_connection, logger, show_apis, show_connectors, show_datasources,
                         show_jobs, show_tables)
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

logger.notice("{}", "A flow with stages: users with id > 2, renamed and trimmed, copied into pg1.tour_users")
flow = (Flow("tour_users").read_from("mysql1.users")
        .filter("id > 2").rename_fields({"email": "mail"}).include("id", "name", "mail")
        .write_to("pg1.tour_users"))
flow.full_sync()
print(flow.show())
if flow.start():
    flow.wait_initial_sync(t=120)
    stats = flow.metrics()
    logger.info("rows read {}, rows written {}, status {}", stats.input_insert, stats.output_insert, flow.status())

logger.notice("{}", "A lookup: each order with its user, saved and loaded back from the platform")
orders = (Flow("tour_orders").read_from("mysql1.orders")
          .lookup("mysql1.users", path="user", relation=[("user_id", "id")])
          .write_to("pg1.tour_orders"))
orders.save()
print(Flow("tour_orders").show())

logger.notice("{}", "A plain copy, which the platform then verifies table by table")
copy = Flow("tour_users_copy").read_from("mysql1.users").write_to("pg1.tour_users_copy")
if copy.start():
    check = copy.verify(VerifyMode.count)
    if check.start():
        logger.info("verification passed: {}", check.is_pass())

logger.notice("{}", "A table served as a data API")
api = Api(name="tour_users_api", table="mysql1.users")
api.publish()
show_apis()

logger.notice("{}", "Tasks")
show_jobs()
