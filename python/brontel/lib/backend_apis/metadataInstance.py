"""Table metadata: tables, table ids, fields and model schemas."""
from brontel._native import MetadataInstanceApi

__all__ = ["MetadataInstanceApi"]
