"""The pipeline model: enumerations and constants, nodes, the task graph."""
from brontel._native import register_method_help
from brontel._native.nodes import BaseNode, Dag, Sink, Source, gen_dag_stage, get_node_instance
from brontel.lib.help_decorator import help_decorate
from brontel.lib.pipeline.constants import *  # noqa: F401,F403
from brontel.lib.pipeline.constants import __all__ as _constants

__all__ = list(_constants) + ["Source", "Sink"]

help_decorate("source is start of a pipeline", args="source = Source($Datasource, $table)")(Source)
help_decorate("sink is end of a pipeline", args="sink = Sink($Datasource, $table)")(Sink)
register_method_help("BaseNode", "__init__", "a node of a connection and its tables", "connection, table, sql")
register_method_help("BaseNode", "cache_status", "get cache job status")
