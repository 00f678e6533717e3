"""`pad`, `help_decorate` and `show_help` as scripts use them."""
import pytest

RULE = "\x1b[1;34m" + "-" * 120 + "\x1b[0m"


def c(colour, text):
    return f"\x1b[1;{colour}m{text}\x1b[0m"


def heading(topic):
    return f"{c(32, (topic + ' name').ljust(25))} {c(32, 'desc'.ljust(70))} {c(32, 'example usage')}"


# Registrations made the way Brontel's own modules make them.
REGISTRATIONS = """\
from brontel.lib import help_decorate, pad, show_help
from brontel.lib.help_decorator import lib_help_list


@help_decorate("Enum, colours")
class Colour:
    red = "red"
    green = "green"


@help_decorate("use to define a widget", args="w = Widget($name)")
class Widget:
    @help_decorate("Widget method", args="w = Widget()")
    def __init__(self):
        pass

    @help_decorate("start the widget", args="w.start()", res="a number")
    def start(self, factor=1):
        \"\"\"Starts it.\"\"\"
        return 42 * factor

    @help_decorate("stop the widget")
    def stop(self):
        return None

    @help_decorate("Relation of widgets")
    def parents(self):
        pass

    @help_decorate("Enum, the kind")
    def kind(self):
        pass


@help_decorate("[datasource,Job]show object details", args="desc object")
def describe(name):
    return name.upper()


@help_decorate("list everything")
def listing():
    return [1]


print('--')
"""


@pytest.fixture
def run_help(run_script):
    def run(code):
        result = run_script(REGISTRATIONS + code, name="help_script.py")
        assert result.status == 0, result.stderr
        lines = result.stdout.split("\n")
        assert lines[0] == "--"
        return [line.rstrip() for line in lines[1:-1]]

    return run


WIDGET_TABLE = [
    heading("Widget"),
    RULE,
    f"{c(34, '__init__'.ljust(25))} {c(2, 'Widget method'.ljust(70))} {c(32, 'w = Widget()')}",
    f"{c(34, 'start'.ljust(25))} {c(2, 'start the widget'.ljust(70))} {c(32, 'w.start()')}",
    f"{c(34, 'stop'.ljust(25))} {c(2, 'stop the widget'.ljust(70))}",
    f"{c(34, 'parents'.ljust(15))}: {c(2, 'Relation of widgets')}",
    f"{c(34, 'kind'.ljust(15))} {c(2, 'Enum, the kind'.ljust(50))}",
]


@pytest.mark.parametrize("topic", ["Widget", "h lib Widget", "module.Widget"])
def test_method_table(run_help, topic):
    assert run_help(f"show_help({topic!r})\n") == WIDGET_TABLE


def test_class_table_puts_enumerations_last(run_help):
    lines = run_help("show_help('lib')\n")
    assert lines[:4] == [
        "type " + c(34, "h lib $name") + " get detail help, for example: h lib Pipeline",
        "",
        heading("lib"),
        RULE,
    ]
    widget = f"{c(34, 'Widget'.ljust(25))} {c(2, 'use to define a widget'.ljust(70))} {c(32, 'w = Widget($name)')}"
    colour = (f"{c(34, 'Colour'.ljust(15))} "
              f"{c(2, 'Enum, colours, valid value is: ' + ' ' * 13 + c(34, 'red, green'))}")
    rows = lines[4:]
    assert widget in rows and colour in rows
    enum_rows = [i for i, row in enumerate(rows) if "valid value is" in row]
    assert enum_rows == list(range(len(rows) - len(enum_rows), len(rows)))


def test_enumeration_description_lists_its_values(run_help):
    lines = run_help("print([(h.name, h.desc) for h in lib_help_list() if h.name in ('Colour', 'Widget')])\n")
    assert lines == [repr([("Colour", "Enum, colours, valid value is: " + " " * 13 + "`red, green`"),
                           ("Widget", "use to define a widget")])]


def test_command_table_by_context(run_help):
    lines = run_help("show_help('command')\n")
    assert lines == [
        f"{c(34, 'signature')} is used to name a object, it can be: {c(34, 'id, short id, name')}, "
        f"object type includes; {c(34, 'datasource, job, api')}",
        "",
        heading("command"),
        RULE,
        f"{c(34, 'datasource')} commands:",
        "",
        f"{c(34, 'describe'.ljust(15))} {c(2, 'show datasource details'.ljust(50))} {c(32, 'desc datasource')}",
        RULE,
        f"{c(34, 'Job')} commands:",
        "",
        f"{c(34, 'describe'.ljust(15))} {c(2, 'show job details'.ljust(50))} {c(32, 'desc job')}",
        RULE,
        f"{c(34, 'default')} commands:",
        "",
        f"{c(34, 'listing'.ljust(15))} {c(2, 'list everything'.ljust(50))} {c(32, 'None')}",
        RULE,
    ]


def test_signature_prints_nothing_and_unknown_topic_warns(run_help):
    assert run_help("show_help('signature')\nshow_help('h lib Nothing')\n") == [
        "no help info for " + c(33, "Nothing")]


def test_registered_functions_behave_as_before(run_help):
    lines = run_help(
        "w = Widget()\n"
        "print(w.start(), w.start(factor=2), Widget.start.__name__, Widget.start.__doc__)\n"
        "print(describe('ab'), listing(), describe.__name__)\n"
        "print(Colour.red, Colour.__name__)\n")
    assert lines == ["42 84 start Starts it.", "AB [1] describe", "red Colour"]


def test_failed_filing_is_reported_and_ignored(run_help):
    lines = run_help(
        "@help_decorate('[a,b]needs args')\n"
        "def broken():\n"
        "    return 'still works'\n"
        "print(broken())\n")
    assert len(lines) == 2
    assert "broken" in lines[0]
    assert lines[1] == "still works"


PAD_CASES = [
    (("abc", 10), "abc" + " " * 7),
    (("中文", 10), "中文" + " " * 6),
    (("a:b", 10), "a:b" + " " * 6),
    (("a-b_c$d.e #(f)',\\/g", 22), "a-b_c$d.e #(f)',\\/g" + " " * 3),
    (("[x]", 5), "[x]"),
    (("much longer than five", 5), "much longer than five"),
    (("", 3), "   "),
    ((12345, 7), "12345  "),
    ((None, 6), "None  "),
    (("abc", 0), "abc"),
]


def test_pad(run_script):
    calls = "".join(f"print(repr(pad({value!r}, {width})))\n" for (value, width), _ in PAD_CASES)
    result = run_script("from brontel.lib import pad\n" + calls)
    assert result.status == 0, result.stderr
    assert result.lines == [repr(expected) for _, expected in PAD_CASES]


def test_brontel_registers_its_own_classes_once_loaded(run_script):
    code = ("from brontel.lib import show_help\n"
            "from brontel.lib.help_decorator import lib_help_list, lib_methods_list\n"
            "print([h.desc for h in lib_help_list() if h.name == 'ConnectionType'])\n"
            "print([(h.name, h.args, h.res) for h in lib_methods_list()['Connection']][:3])\n")
    result = run_script(code, name="own_help.py")
    assert result.status == 0, result.stderr
    assert result.stdout.splitlines() == [
        repr(["Enum, used to describe a connection readable or writeable, valid value is: `source, target, both`"]),
        repr([("__init__", "id or connection, connection can be a dict, or Object has a to_dict() method", None),
              ("save", None, None),
              ("exists", "connection name", "whether exists, bool")]),
    ]
