"""The DataSource builder: create and change connections."""
from brontel._native import register_method_help
from brontel._native.datasource import DataSource
from brontel.lib.help_decorator import help_decorate

__all__ = ["DataSource"]

help_decorate("Data Source, you can see it as database",
              args="DataSource('mysql', 'my-mysql').host('127.0.0.1').port(3306).username('root')"
                   ".password('******').db('shop')")(DataSource)
for _name, _desc, _args, _res in [
    ("list", "static method, used to list all datasources", None, "datasource list, list"),
    ("desc", "desc a datasource, display readable struct", None, "datasource struct"),
    ("status", "get a datasource status", None, None),
    ("get", "get a datasource by it's id or name", "id or name, using kargs", "a DataSource Object"),
    ("validate", "validate this datasource", None, None),
]:
    register_method_help("DataSource", _name, _desc, _args, _res)
