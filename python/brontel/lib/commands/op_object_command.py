"""Line commands that act on one named server object, and `zib`, the
shell's form of the command line's -f and -d."""
import inspect
import re

from IPython.core.magic import Magics, magics_class

from brontel._native import commands as _commands
from brontel.lib.commands import line_command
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


def common_operation(command, line):
    """Finds the object the line names and calls the command's operation on
    it with the line's extra words as arguments; its result is not shown.
    A mistake of the line (an unknown argument, a bad value, a project
    directory that is not one) is one line, not a trace."""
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
        call_operation(command, object_type, signature, positional, named)
    except (FatalError, NetworkError):
        raise
    except (BrontelError, ValueError, TypeError, KeyError, AssertionError) as error:
        logger.warn("{} {}: {}", command, signature, str(error))


def call_operation(command, object_type, signature, positional, named):
    from brontel.lib.job import Job

    target = find_object(object_type, signature)
    name = OPERATIONS[command]
    # An operation of the object's class: a connection builder answers any
    # other name with a setting's setter.
    if target is None or getattr(type(target), name, None) is None:
        return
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


def object_command(command):
    def run(self, line):
        common_operation(command, line)

    run.__name__ = command
    run.__doc__ = f"{command} [TYPE] NAME [ARGUMENT ...] [name=value ...]: the {OPERATIONS[command]} operation " \
                  f"of the object named"
    return line_command(run)


@magics_class
class OpObjectCommand(Magics):
    start = object_command("start")
    stop = object_command("stop")
    status = object_command("status")
    stats = object_command("stats")
    monitor = object_command("monitor")
    copy = object_command("copy")
    reset = object_command("reset")
    delete = object_command("delete")
    validate = object_command("validate")
    logs = object_command("logs")
    preview = object_command("preview")

    @line_command
    def desc(self, line):
        if not _commands.desc(line):
            common_operation("desc", line)

    @line_command
    def zib(self, line):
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
            logger.warn("unknown mode {}: zib -f FILE runs a script, zib -d [OPTION] DIRECTORY a project operation",
                        mode)
