"""The relation view of a task's nodes: one text per head node."""
from brontel._native.nodes.relation import Graph, Node

__all__ = ["Node", "Graph"]
