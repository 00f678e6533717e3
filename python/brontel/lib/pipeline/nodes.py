"""The processor node classes: one class per row of the table of node kinds
that scripts can construct. Calling a class makes the native node;
`isinstance` and `issubclass` follow the classes a kind counts as (a
ColumnFilter is a Filter); a node's methods come from its kind's row.
Classes that the native module binds by hand (Source, Sink) are not made
here."""
from brontel._native import nodes as _native
from brontel._native import register_method_help
from brontel._native.nodes import Node, get_node_instance, make_node, node_kinds
from brontel.lib.help_decorator import help_decorate


class RowFilterType:
    """The actions of a row filter."""
    retain = "retain"
    discard = "discard"


class NodeClass(type):
    """The type of the node classes."""

    def __call__(cls, *args, **kwargs):
        return make_node(cls.__name__, args, kwargs)

    def __instancecheck__(cls, instance):
        return isinstance(instance, Node) and instance.is_a(cls.__name__)

    def __subclasscheck__(cls, subclass):
        return isinstance(subclass, NodeClass) and (subclass is cls or cls.__name__ in subclass._counts_as)

    def to_instance(cls, node_dict):
        """The stored node rebuilt through the node factory; a TypeError when
        it is of another class."""
        node = get_node_instance(node_dict)
        if not isinstance(node, cls):
            raise TypeError(f"{cls.__name__}.to_instance() rebuilds {cls.__name__} nodes, not a stored "
                            f"{node.json_type!r} node (a {node.class_name})")
        return node


def _signature(parameters):
    words = []
    for parameter in parameters:
        if parameter["rest"]:
            words.append("*" + parameter["name"])
        elif "default" in parameter:
            words.append(f"{parameter['name']}={parameter['default']!r}")
        else:
            words.append(parameter["name"])
    return ", ".join(words)


def _node_class(row):
    name = row["class"]
    cls = NodeClass(name, (), {"__module__": __name__, "__qualname__": name, "__doc__": row["help"],
                               "_counts_as": tuple(row["bases"])})
    help_decorate(row["help"], args=f"{name}({_signature(row['parameters'])})")(cls)
    for method in row["methods"]:
        if method["help"]:
            register_method_help(name, method["name"], method["help"],
                                 f"node.{method['name']}({_signature(method['parameters'])})")
    return cls


_classes = {row["class"]: _node_class(row) for row in node_kinds() if not hasattr(_native, row["class"])}
globals().update(_classes)

__all__ = list(_classes) + ["RowFilterType"]
