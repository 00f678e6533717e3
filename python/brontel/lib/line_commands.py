"""What each line command of the shell does, as plain functions: the
shell's magics call them, and `zib --eval` runs them without the shell.
Every function takes the command's argument as typed and the namespace the
line runs in (where a listing binds its connection variables)."""
import inspect
import re

from brontel._native import commands as _commands
from brontel.lib.utils.log import logger

# The project operations of "zib -d" and the Project method each one calls.
PROJECT_OPERATIONS = {"--start": "start", "--save": "save", "--init": "init", "--stop": "stop",
                      "--delete": "delete"}
PROJECT_HELP = [("use {} to init project", "zib -d --init $path"),
                ("use {} to save project", "zib -d [--save] $path"),
                ("use {} to start project", "zib -d --start $path"),
                ("use {} to stop project", "zib -d --stop $path"),
                ("use {} to delete project", "zib -d --delete $path")]


def project_help():
    for line, value in PROJECT_HELP:
        logger.info(line, value)


def run_file(path):
    """Runs a script file's statements in a namespace of their own."""
    with open(path, encoding="utf-8") as script:
        code = compile(script.read(), path, "exec")
    exec(code, {"__name__": "__main__", "__file__": path})


def project_operation(text):
    words = text.split(" ")
    if len(words) > 1:
        operation, directory = words[0], words[1]
    elif text in ("--help", "-h"):
        project_help()
        return
    else:
        operation, directory = "--start", text
    if operation == "--help":
        project_help()
        return
    if operation not in PROJECT_OPERATIONS:
        logger.warn("unknown command: {}", operation)
        project_help()
        return
    from brontel.lib.project import Project
    try:
        getattr(Project(directory), PROJECT_OPERATIONS[operation])()
    except KeyboardInterrupt:
        # The run has said what it stopped; a trace would only repeat it.
        logger.warn("{}", "project operation interrupted")


# The operation each command calls on the object it names.
OPERATIONS = {"start": "start", "stop": "stop", "status": "stats", "stats": "stats", "monitor": "monitor",
              "copy": "copy", "reset": "reset", "delete": "delete", "validate": "validate", "logs": "logs",
              "preview": "preview", "desc": "desc"}


def parameter_names(operation):
    """The names of an operation's parameters in order: from its signature,
    or from the first line of a native method's documentation."""
    try:
        return list(inspect.signature(operation).parameters)
    except (TypeError, ValueError):
        first_line = (operation.__doc__ or "").split("\n", 1)[0]
        inside = first_line[first_line.find("(") + 1:first_line.rfind(")")]
        return re.findall(r"(?:^|,\s*)\*{0,2}(\w+)", inside)


def user_parameters(operation):
    """The parameters a user gives on the line: the command sets quiet and force."""
    return [name for name in parameter_names(operation) if name not in ("self", "quiet", "force")]


def find_object(object_type, signature):
    if object_type == "project":
        from brontel.lib.project import Project

        return Project(signature)
    from brontel.lib.op_object import get_obj

    return get_obj(object_type, signature)


def confirmed(object_type, signature):
    shown = "flow" if object_type == "job" else object_type
    try:
        return input(f"Are you sure you want to delete {shown} {signature} (y/[n]): ") == "y"
    except EOFError:  # Ctrl-D, or no input left: no
        print()
        return False


def common_operation(command, line, as_json=False):
    """Finds the object the line names and calls the command's operation on
    it with the line's extra words as arguments; its result is not shown.
    `as_json` prints the object's JSON document instead. A mistake of the
    line (an unknown argument, a bad value, a project directory that is not
    one) is one line, not a trace. False when the line names no object (the
    shell says nothing then)."""
    from brontel.lib.errors import BrontelError, FatalError, NetworkError

    try:
        parsed = _commands.parse_operation_line(line)
    except ValueError as error:
        logger.warn("{}: {}; nothing was run", command, str(error))
        return
    if parsed is None:
        logger.warn("{} needs an object: {} NAME, or {} TYPE NAME, then name=value arguments", command, command,
                    command)
        return
    object_type, signature, positional, named = parsed
    try:
        if as_json:
            return print_json_document(command, object_type, signature, positional, named)
        return call_operation(command, object_type, signature, positional, named)
    except (FatalError, NetworkError):
        raise
    except (BrontelError, ValueError, TypeError, KeyError, AssertionError) as error:
        logger.warn("{} {}: {}", command, signature, str(error))


def call_operation(command, object_type, signature, positional, named):
    from brontel.lib.job import Job

    target = find_object(object_type, signature)
    name = OPERATIONS[command]
    if target is None:
        return False
    # An operation of the object's class: a connection builder answers any
    # other name with a setting's setter.
    if getattr(type(target), name, None) is None:
        return None
    operation = getattr(target, name)
    if command == "preview" and isinstance(target, Job):
        from brontel.lib.pipeline import Pipeline

        operation = Pipeline(name=target.name, id=target.id).preview
        named["quiet"] = False
    parameters = set(parameter_names(operation))
    if "quiet" in parameters:
        named["quiet"] = False
    if "force" in parameters:
        named["force"] = True
    unknown = sorted(set(named) - parameters)
    if unknown:
        logger.warn("{} {}: {}() takes no argument {}; it takes {}", command, signature, name, ", ".join(unknown),
                    ", ".join(user_parameters(operation)) or "none")
        return
    if command == "delete" and not confirmed(object_type, signature):
        return
    try:
        operation(*positional, **named)
    except TypeError as error:
        # A native call's refusal of its arguments lists its signatures: say what it takes instead.
        if "incompatible function arguments" not in str(error):
            raise
        raise TypeError(f"{name}() takes {', '.join(user_parameters(operation)) or 'no arguments'}") from None


# The commands that print one object as a JSON document, and the job's method that writes it.
JSON_DOCUMENTS = {"status": "status_json", "stats": "status_json", "desc": "record_json"}


def without_json_flag(line):
    """The line without its --json word; whether it had one."""
    return _commands.take_flag(line, "--json")


def print_json_document(command, object_type, signature, positional, named):
    """Prints the JSON document of the flow the line names; False when it names no object."""
    from brontel.lib.job import Job

    if positional or named:
        logger.warn("{} {}: --json takes no other arguments", command, signature)
        return None
    target = find_object(object_type, signature)
    if target is None:
        return False
    if not isinstance(target, Job):
        logger.warn("{} {}: --json is for flows{}", command, signature, " and tables" if command == "desc" else "")
        return None
    document = getattr(target, JSON_DOCUMENTS[command])()
    if document is not None:
        print(document)
    return None


def show(line, namespace):
    from brontel._native.catalog import connection_bindings
    from brontel._native.flow import Flow, flows

    # A flow of the registry comes first (the command looks there), then
    # a flow that a variable of the namespace holds.
    held = namespace.get(line)
    if line not in flows() and isinstance(held, Flow):
        print(held.show())
        return
    _commands.show(line, lambda: namespace.update(connection_bindings()))


def desc(line, namespace):
    """desc TABLE, desc CONNECTION.TABLE: a table's fields; desc TYPE NAME: the object named; with --json, the
    server's records as one JSON document"""
    line, as_json = without_json_flag(line)
    if not _commands.desc(line, as_json):
        return common_operation("desc", line, as_json)
    return None


def zib(line, namespace):
    words = line.split(" ")
    if len(words) < 2:
        run_file(line)
        return
    mode, path = words[0], " ".join(words[1:])
    if mode == "-f":
        run_file(path)
    elif mode == "-d":
        project_operation(path)
    else:
        logger.warn("unknown mode {}: zib -f FILE runs a script, zib -d [OPTION] DIRECTORY a project operation", mode)


def _native_command(name):
    def run(line, namespace):
        getattr(_commands, name)(line)

    run.__name__ = name
    return run


def _object_command(command):
    def run(line, namespace):
        line, as_json = without_json_flag(line)
        if as_json and command not in JSON_DOCUMENTS:
            logger.warn("{} has no JSON form: --json is for show, status, stats and desc", command)
            return None
        return common_operation(command, line, as_json)

    run.__name__ = command
    run.__doc__ = f"{command} [TYPE] NAME [ARGUMENT ...] [name=value ...]: the {OPERATIONS[command]} operation " \
                  f"of the object named"
    if command in JSON_DOCUMENTS:
        run.__doc__ += f"; {command} NAME --json prints the flow as one JSON document"
    return run


# Every line command, by name.
COMMANDS = {
    "show": show,
    "use": _native_command("use"),
    "peek": _native_command("peek"),
    "count": _native_command("count"),
    "help": _native_command("help"),
    "h": _native_command("help"),
    "desc": desc,
    "zib": zib,
    "publish": _native_command("publish"),
    "unpublish": _native_command("unpublish"),
}
COMMANDS.update((command, _object_command(command)) for command in
                ("start", "stop", "status", "stats", "monitor", "copy", "reset", "delete", "validate", "logs",
                 "preview"))
COMMANDS["publish"].__doc__ = ("publish BASE_PATH TABLE: serves a table (of the current connection, or "
                               "connection.table) as a data API")
COMMANDS["unpublish"].__doc__ = "unpublish NAME: takes a published data API off line"


def sendable(name, line):
    """Whether the argument can be sent (no lone surrogate); says why not."""
    try:
        line.encode("utf-8")
        return True
    except UnicodeEncodeError as error:
        logger.warn("{} is not a character: the {} command takes text only", repr(line[error.start:error.end]),
                    name)
        return False


def run_command(name, line, namespace):
    """Runs line command `name` with its argument `line`; False when the
    line names no object."""
    if not sendable(name, line):
        return None
    return COMMANDS[name](line, namespace)
