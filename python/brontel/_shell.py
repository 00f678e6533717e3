"""The interactive shell's side of the start-up."""
import re

from brontel import _native


def startup_namespace():
    """The names the shell offers before the start-up binds its own."""
    import brontel.lib as lib

    return {name: getattr(lib, name) for name in lib.__all__}


def shell_application():
    """IPython's application class, imported without jedi: the completer
    imports it for its Python completions, and its modules took a tenth of
    the time to the first prompt. `complete_with_jedi_after_first_prompt`
    brings it in once the prompt is drawn."""
    import sys

    hide_jedi = "jedi" not in sys.modules
    if hide_jedi:
        sys.modules["jedi"] = None  # the completer's `import jedi` fails as if it were not installed
    try:
        from IPython.terminal.ipapp import TerminalIPythonApp
    finally:
        if hide_jedi:
            del sys.modules["jedi"]
    highlight_with_lexers_made_on_first_use()
    return TerminalIPythonApp


def highlight_with_lexers_made_on_first_use():
    """The prompt colours a line with one of seven pygments lexers (Python;
    a shell's for `!`; HTML, JavaScript, Perl, Ruby and TeX for cell magics),
    and making one compiles its regular expressions: the six that are not
    Python's took an eighth of the time to the first prompt. Each is made
    when a line first needs it, the same lexer as before."""
    import pygments.lexers
    from prompt_toolkit.lexers import Lexer, PygmentsLexer

    import IPython.terminal.ptutils as ptutils

    if not (hasattr(ptutils, "pygments_lexers") and hasattr(ptutils, "PygmentsLexer")):
        return

    class LexerNames:
        """Stands for pygments.lexers where the prompt names its lexers."""

        def __getattr__(self, name):
            return name

    class PygmentsLexerOnFirstUse(Lexer):
        def __init__(self, name):
            self.name = name
            self.lexer = None

        def lex_document(self, document):
            if self.lexer is None:
                self.lexer = PygmentsLexer(getattr(pygments.lexers, self.name))
            return self.lexer.lex_document(document)

    ptutils.pygments_lexers = LexerNames()
    ptutils.PygmentsLexer = PygmentsLexerOnFirstUse


def configured_use_jedi(completer):
    """The profile's `IPCompleter.use_jedi`; None when it sets none."""
    return completer.config.get("IPCompleter", {}).get("use_jedi")


def load_jedi(completer):
    """What the completer's import of jedi would have done; then the
    completer uses it unless the configuration chose otherwise."""
    import IPython.core.completer as module

    if module.JEDI_INSTALLED:
        return
    try:
        import jedi
        jedi.settings.case_insensitive_completion = False
        import jedi.api.classes
        import jedi.api.helpers  # noqa: F401
    except ImportError:
        return
    module.jedi = jedi
    module.JEDI_INSTALLED = True
    if configured_use_jedi(completer) is None:
        completer.use_jedi = True


def complete_with_jedi_after_first_prompt(shell):
    """jedi is loaded as soon as the first prompt is on the screen (keys typed
    meanwhile wait for it); at once when there is no prompt to draw first, or
    when the configuration asks the completer to use it."""
    completer = shell.Completer
    app = getattr(getattr(shell, "pt_app", None), "app", None)
    if app is None or configured_use_jedi(completer):
        load_jedi(completer)
        return

    import asyncio

    waiting = True

    def load_once():
        nonlocal waiting
        if waiting:
            waiting = False
            app.after_render.remove_handler(after_render)
            load_jedi(completer)

    def after_render(_):  # the handlers are being walked: leave the list as it is until then
        asyncio.get_event_loop().call_soon(load_once)

    app.after_render.add_handler(after_render)


def command_for_builtin_names(shell):
    """A line transformer: `help mysql` names a command, but `help` is also a
    Python built-in, which keeps the shell from taking the line as a command.
    A one-line input whose first word is such a name runs as the command when
    it is not valid Python; `help` alone, `help(x)` and the like stay Python."""
    import builtins

    commands = shell.magics_manager.magics["line"]

    def transform(lines):
        if len(lines) != 1:
            return lines
        line = lines[0]
        words = line.split(None, 1)
        if len(words) != 2 or words[0] not in commands or not hasattr(builtins, words[0]):
            return lines
        try:
            compile(line, "<input>", "exec")
            return lines
        except (SyntaxError, ValueError):
            return ["%" + line.lstrip()]

    return transform


# The names TAB offers after each line command, by the kind the catalogue keeps.
COMPLETED_NAMES = {"use": "connections", "desc": "tables", "peek": "tables", "count": "tables",
                   "unpublish": "apis"}
COMPLETED_NAMES.update((command, "flows") for command in
                       ("start", "stop", "status", "stats", "logs", "monitor", "copy", "reset", "delete"))


def names_completed(line):
    """The kind of names TAB offers at the end of `line`: after a line command
    (the first word after it, not its later arguments); None elsewhere."""
    words = line.lstrip().split()
    if not words or words[0].lstrip("%") not in COMPLETED_NAMES:
        return None
    if len(words) > 2 or (len(words) == 2 and line[-1:].isspace()) or (len(words) == 1 and not line[-1:].isspace()):
        return None
    return COMPLETED_NAMES[words[0].lstrip("%")]


def offer_names_after_commands(completer):
    """After a line command, TAB offers the names it takes, from the
    catalogue (quoted when they have blanks), and nothing else: not Python's
    keywords nor the shell's magics. Elsewhere the shell completes as before."""
    from IPython.core.completer import MATCHES_LIMIT, _CompleteResult

    complete = completer._complete

    def with_names(*, cursor_line, cursor_pos, line_buffer=None, text=None, full_text=None):
        lines = (full_text if full_text is not None else line_buffer or "").split("\n")
        line = lines[cursor_line][:cursor_pos] if cursor_line < len(lines) else ""
        kind = names_completed(line)
        if kind is None:
            return complete(cursor_line=cursor_line, cursor_pos=cursor_pos, line_buffer=line_buffer, text=text,
                            full_text=full_text)
        typed = completer.splitter.split_line(line, len(line))
        names = (_native.catalog.completion_names(kind, typed)
                 or _native.catalog.completion_names(kind, typed, ignore_case=True))[:MATCHES_LIMIT]
        completer.matches = names
        return _CompleteResult(typed, names, ["custom"] * len(names), [])

    completer._complete = with_names


def register_line_commands(shell):
    """The command groups, in order: a name defined twice belongs to the later group."""
    from brontel.lib.commands.api_command import ApiCommand
    from brontel.lib.commands.op_object_command import OpObjectCommand
    from brontel.lib.commands.show_command import ShowCommand

    shell.automagic = True
    for group in (ShowCommand, OpObjectCommand, ApiCommand):
        shell.register_magics(group)
    shell.input_transformers_cleanup.append(command_for_builtin_names(shell))


# The names that carry a password, a key or a code. A line that gives one of
# them a value or passes one on is a secret line: `sk = "..."`, `password="..."`
# as an argument, `.password("...")`, `{"secret_key": ...}`,
# `login_with_access_code(...)`. The name must end an identifier, and start
# it or one of its words: `sk`, `user_password` and `login_with_ak_sk` after
# an underscore, `userPassword` at a capital. Any case counts (`ACCESS_CODE`,
# `accessCode`), so do digits after it (`pwd2`); a closing quote or bracket may
# come between the name and the `=`, `(` or `:` that follows it
# (`cfg["token"] = ...`). The same letters inside a longer word are no secret:
# `task = 1`, `desk = 2`, `tokens = []`, `password_length = 8`, `print("skip")`.
# Lines that merely read such a name (`print(sk)`) are kept.
SECRET_NAMES = ("password", "passwd", "passphrase", "pwd", "secret", "secret_key", "secret_access_key", "sk",
                "access_code", "api_key", "private_key", "token", "credential", "credentials")

SECRET_LINE = re.compile(
    r"(?:(?<![A-Za-z0-9])|(?<=[a-z0-9])(?=[A-Z]))"
    r"(?i:" + "|".join(name.replace("_", "_?") for name in SECRET_NAMES) + r")\d*"
    r"[\"']?\]?\s*[=(:]")


def names_a_secret(text):
    return SECRET_LINE.search(text) is not None


def keep_secrets_out_of_history(history):
    """The history file keeps what is typed into the shell across sessions; an
    input with a secret line (see SECRET_LINE) never reaches it, nor does its
    output when outputs are logged. The running session keeps it in memory
    (In, _ih, the up-arrow). Every write of the file, from the saving thread or
    at the end of the session, goes through _writeout_input_cache with the
    cache locked, so the inputs are sorted there, just before they are written."""
    write_inputs = history._writeout_input_cache
    write_outputs = history._writeout_output_cache
    kept_out = set()  # (session, line) of the inputs kept out

    def writeout_input_cache(conn):
        cache = []
        for line_num, source, source_raw in history.db_input_cache:
            if names_a_secret(source) or names_a_secret(source_raw):
                kept_out.add((history.session_number, line_num))
            else:
                cache.append((line_num, source, source_raw))
        history.db_input_cache = cache
        write_inputs(conn)

    def writeout_output_cache(conn):
        history.db_output_cache = [entry for entry in history.db_output_cache
                                   if (history.session_number, entry[0]) not in kept_out]
        write_outputs(conn)

    history._writeout_input_cache = writeout_input_cache
    history._writeout_output_cache = writeout_output_cache


# The status the shell ends with after a fatal error; None while it runs.
ending_status = None


def end_on_fatal_error(shell, etype, error, trace, tb_offset=None):
    """A FatalError (the session is gone): its line once, then the shell ends."""
    global ending_status
    _native.report_fatal(error)
    ending_status = error.status
    shell.ask_exit()


def report_unreachable_server(shell, etype, error, trace, tb_offset=None):
    """The server cannot be reached (a wrong or dead address): one line that
    names the address and the file to fix, not a trace."""
    _native.report_unreachable_server(str(error))


def show_interrupted(shell, etype, error, trace, tb_offset=None):
    """Ctrl-C during a statement: the shell's line for it, not the frames of
    the shell and of Brontel that the statement was in."""
    tb = shell.InteractiveTB
    print(tb.stb2text(tb.get_exception_only(etype, error)))


def on_error(shell, etype, error, trace, tb_offset=None):
    from brontel.lib.errors import FatalError

    if isinstance(error, KeyboardInterrupt):
        handler = show_interrupted
    elif isinstance(error, FatalError):
        handler = end_on_fatal_error
    else:
        handler = report_unreachable_server
    return handler(shell, etype, error, trace, tb_offset)


def interactive_startup(shell):
    """Registers the line commands, runs the start-up in the shell and binds
    what it returns there, with the variables of the connection listing."""
    from brontel.lib.errors import FatalError, NetworkError

    keep_secrets_out_of_history(shell.history_manager)
    register_line_commands(shell)
    offer_names_after_commands(shell.Completer)
    complete_with_jedi_after_first_prompt(shell)
    shell.set_custom_exc((FatalError, NetworkError, KeyboardInterrupt), on_error)
    try:
        shell.user_ns.update(_native.interactive_startup())
    except (FatalError, NetworkError) as error:
        on_error(shell, type(error), error, None)
        return
    shell.user_ns.update(_native.catalog.connection_bindings())
