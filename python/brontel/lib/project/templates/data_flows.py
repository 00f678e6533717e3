# A starting flow file. Every Flow bound to a top-level name here is a flow
# the project file can name; `zib -d DIRECTORY` starts them in the order
# their dependencies give. Put the names of your own connections and tables
# in place of mysql1 and pg1.
from brontel.lib import Flow

# A copy of the users table, then of the orders, each run once (no change
# stream): both end as "finished".
example_users = Flow("example_users").read_from("mysql1.users").write_to("pg1.users").full_sync()
example_orders = Flow("example_orders").read_from("mysql1.orders").write_to("pg1.orders").full_sync()
