"""Account, agents, connector types, default sink, log collectors, share caches, external storages."""
from brontel._native import (AgentApi, BaseBackendApi, DatabaseTypesApi, ExternalStorageApi, LogCollectorApi,
                             LoginApi, LoginResult, MdbInstanceAssignedApi, ShareCacheApi, UserInfo)

__all__ = ["BaseBackendApi", "LoginApi", "LoginResult", "UserInfo", "MdbInstanceAssignedApi", "AgentApi",
           "DatabaseTypesApi", "LogCollectorApi", "ShareCacheApi", "ExternalStorageApi"]
