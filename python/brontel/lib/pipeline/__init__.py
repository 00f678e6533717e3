"""The pipeline model: enumerations and constants, nodes, the task graph,
and the flow builder."""
from brontel._native import register_method_help
from brontel._native.flow import MView, Flow, Pipeline, flows as _registered_flows, is_zibcli, show_pipelines
from brontel._native.nodes import BaseNode, Dag, Sink, Source, gen_dag_stage, get_node_instance
from brontel.lib.errors import SinkTableNumberError, SourceNotExistError
from brontel.lib.help_decorator import help_decorate
from brontel.lib.pipeline.constants import *  # noqa: F401,F403
from brontel.lib.pipeline.constants import __all__ as _constants
from brontel.lib.pipeline.nodes import *  # noqa: F401,F403
from brontel.lib.pipeline.nodes import __all__ as _node_classes

__all__ = list(_constants) + ["Source", "Sink", "Pipeline", "Flow", "MView"] + list(_node_classes)

migrate = "migrate"
mview = "sync"


def __getattr__(name):
    if name == "_flows":  # the flow registry, by name
        return _registered_flows()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


help_decorate("source is start of a pipeline", args="source = Source($Datasource, $table)")(Source)
help_decorate("sink is end of a pipeline", args="sink = Sink($Datasource, $table)")(Sink)
help_decorate("use to define a stream pipeline", args="p = new Pipeline($name).readFrom($source).writeTo($sink)")(
    Pipeline)
register_method_help("BaseNode", "__init__", "a node of a connection and its tables", "connection, table, sql")
register_method_help("BaseNode", "cache_status", "get cache job status")
for _name, _desc, _usage in [
    ("__init__", "__init__ method", "p = Pipeline($name)"),
    ("readFrom", "read data from source", "p.readFrom($source)"),
    ("writeTo", "write data to sink", "p.writeTo($sink, $relation)"),
    ("config", "config pipeline", "config map, please h pipeline_config get all config key and it's meaning"),
    ("config_cdc_start_time", "config cdc time", "p.config_cdc_start_time()"),
    ("start", "start this pipeline as a running job", "p.start()"),
    ("stop", "stop this pipeline job", "p.stop()"),
    ("delete", "delete this pipeline job", "p.delete()"),
    ("status", "get pipeline job status", "p.status()"),
    ("filter", "using simple query filter data", 'p.filter("id > 2 and sex=male")'),
    ("filterColumn", "filter column", 'p.filterColumn(["id", "name"], FilterType.keep)'),
    ("rename", "rename a record key", "p.rename($old_key, $new_key)"),
    ("js", "use a function(js text/python function) transform data", "p.js()"),
    ("processor", "use a function(js text/python function) transform data", "p.processor()"),
    ("merge", "merge another pipeline", "p.merge($pipeline)"),
]:
    register_method_help("Pipeline", _name, _desc, _usage)
