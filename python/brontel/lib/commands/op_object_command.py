"""Line commands that act on one named server object, and `zib`, the
shell's form of the command line's -f and -d."""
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


@magics_class
class OpObjectCommand(Magics):
    @line_command
    def desc(self, line):
        _commands.desc(line)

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
