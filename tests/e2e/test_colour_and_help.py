"""Output without colour codes when NO_COLOR is set, and the scripting
library's help tables reached from the shell's `h` command."""
import re

import pytest

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def colour_codes(text):
    """The colour parameters (foreground and background) of the text's SGR sequences."""
    return [part for match in SGR.finditer(text) for part in match.group(1).split(";")
            if part and (30 <= int(part) <= 49 or 90 <= int(part) <= 107)]


COLOURFUL_SCRIPT = """from brontel.lib import *
show_help('lib')
show_help('Pipeline')
logger.info("a {} value", "coloured")
logger.log("{} and {}", "two", "colours", "info", "warn")
show_dbs(quiet=False)
"""


@pytest.mark.parametrize("no_color", ["1", "", "false"])
def test_no_color_set_to_anything_writes_the_same_text_without_colour(run_script, zib_env, no_color):
    coloured = run_script(COLOURFUL_SCRIPT)
    zib_env["NO_COLOR"] = no_color
    plain = run_script(COLOURFUL_SCRIPT)
    assert coloured.status == plain.status == 0, plain.stderr
    assert colour_codes(coloured.stdout), "the script's output is coloured without NO_COLOR"
    assert "\x1b" not in plain.stdout + plain.stderr
    # Lines are padded to the longest line so far, which colour lengthens.
    assert [line.rstrip() for line in plain.lines] == [line.rstrip() for line in SGR.sub("", coloured.stdout).splitlines()]


def first_words(lines):
    """The first word of each line: the names column of a help table."""
    return [line.split()[0] for line in lines if line.strip()]


def test_h_lib_prints_the_library_tables_in_the_shell(start_shell, configured):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)

    def names_shown(line):
        """The names column of what `line` prints, up to the next prompt."""
        shell.send_line(line)
        shell.expect_exact(shell.ACCEPTED)
        return first_words(shell.visible_lines(shell.expect_exact(shell.PROMPT)))

    classes = names_shown("show_help('lib')")
    methods = names_shown("show_help('lib Pipeline')")
    assert "Pipeline" in classes and "readFrom" in methods
    for line, expected in [("h lib", classes), ("h lib Pipeline", methods), ("h   lib    Pipeline  ", methods)]:
        assert names_shown(line) == expected, line
    assert shell.quit() == 0


def test_the_shell_writes_no_colour_with_no_color_set(start_shell, configured):
    shell = start_shell(env={"NO_COLOR": "1"})
    # Without colour the line editor moves the cursor past the prompt's blank.
    screen = shell.expect_exact("zib>")
    for line in ("h lib", "show dbs", "1 / 0"):
        shell.send_line(line)
        screen += shell.expect_exact(shell.ACCEPTED) + shell.expect_exact("zib>")
    assert shell.quit() == 0
    assert "ZeroDivisionError" in screen and "lib name" in screen
    assert colour_codes(screen) == []
