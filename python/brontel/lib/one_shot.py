"""zib --eval: each line is a line command or Python statements, run one
after another in one namespace once the start-up is done. Warnings and
errors go to standard error, so that standard output holds only what the
lines print (one JSON document for a listing with --json)."""
import builtins
import sys
import traceback

from brontel._native import commands as _commands
from brontel.lib.line_commands import COMMANDS, run_command


def is_command(line, namespace):
    """As the shell reads a line: a command when its first word names one
    and the line is not Python, or is Python whose first word names nothing."""
    words = line.split(None, 1)
    if not words or words[0] not in COMMANDS:
        return False
    try:
        compile(line, "<eval>", "exec")
    except (SyntaxError, ValueError):
        return True
    return words[0] not in namespace and not hasattr(builtins, words[0])


def compiled(line):
    """The line as the interactive prompt compiles it (an expression's value
    is printed), or as a block of statements when it is more than one."""
    try:
        return compile(line, "<eval>", "single")
    except SyntaxError:
        pass
    return compile(line, "<eval>", "exec")


def run_line(line, namespace):
    """Runs one line; False when it failed (what went wrong is on standard error)."""
    problems = _commands.problems_shown()
    if is_command(line, namespace):
        name, _, argument = line.strip().partition(" ")
        if run_command(name, argument.strip(), namespace) is False:
            print(f"{name}: no object named by {argument.strip()!r}", file=sys.stderr)
            return False
    else:
        try:
            code = compiled(line)
        except (SyntaxError, ValueError):
            traceback.print_exc(limit=0)
            return False
        try:
            exec(code, namespace)
        except (KeyboardInterrupt, SystemExit):
            raise
        except Exception as error:  # noqa: BLE001 - reported as python -c reports it
            from brontel.lib.errors import FatalError

            if isinstance(error, FatalError):
                raise
            # The frames of the line only, as python -c shows them.
            traceback.print_exception(type(error), error, error.__traceback__.tb_next)
            return False
    return _commands.problems_shown() == problems


def run(lines):
    """Runs every line, even after one failed; 0 when all succeeded, 1 otherwise."""
    namespace = {"__name__": "__main__", "__builtins__": builtins}
    exec("from brontel.lib import *", namespace)
    _commands.send_problems_to_error_stream(True)
    failed = False
    try:
        for line in lines:
            if not run_line(line, namespace):
                failed = True
    except KeyboardInterrupt:
        # Ctrl-C ends the run (following logs ends so): a line, not a trace.
        sys.stdout.flush()
        print("KeyboardInterrupt", file=sys.stderr)
        return 130
    finally:
        sys.stdout.flush()
        _commands.send_problems_to_error_stream(False)
    return 1 if failed else 0
