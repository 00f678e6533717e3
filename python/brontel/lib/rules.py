"""The rule checker and the settings tables it applies, as dicts of rules:
{key: {"type": int, "require": True, "default": 500, ...}}."""
from brontel._native.pipeline import ConfigCheck, datasource_config, job_config as _job_config, node_config as \
    _node_config, node_config_sync as _node_config_sync, pdk_config as _pdk_config, settings_tables

__all__ = ["ConfigCheck", "MIGRATE", "SYNC", "NODE_SOURCE", "NODE_TARGET", "NODE_SOURCE_SYNC", "NODE_TARGET_SYNC",
           "MERGE_NODE", "job_config", "node_config", "node_config_sync", "DATASOURCE_CONFIG", "pdk_config"]

globals().update(settings_tables())
DATASOURCE_CONFIG = datasource_config()
pdk_config = _pdk_config()
job_config = {"migrate": MIGRATE, "sync": SYNC}  # noqa: F821 (set just above)
node_config = {"source": NODE_SOURCE, "sink": NODE_TARGET}  # noqa: F821
node_config_sync = {"source": NODE_SOURCE_SYNC, "sink": NODE_TARGET_SYNC, "merge": MERGE_NODE}  # noqa: F821
