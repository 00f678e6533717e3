"""The console logger as scripts use it: colours, fallbacks, padding, the
plain log file and the order of its lines among print()'s."""
import re

import pytest

from conftest import ZIB

IMPORTS = "from brontel.lib import logger, Logger\n"


def coloured(colour, text):
    return f"\x1b[1;{colour}m{text}\x1b[0m"


@pytest.fixture
def run_logger(run_script):
    def run(code, name="logging_script.py"):
        result = run_script(IMPORTS + code, name=name)
        assert result.status == 0, result.stderr
        return result.stdout

    return run


LEVEL_CALLS = {
    "info": "32", "debug": "2", "d": "2", "notice": "34", "warn": "33", "error": "31", "fatal": "31",
}


@pytest.mark.parametrize("call, colour", LEVEL_CALLS.items(), ids=LEVEL_CALLS.keys())
def test_level_calls_colour_the_values_only(run_logger, call, colour):
    out = run_logger(f"logger.{call}('job {{}} moved {{}} rows', 'f1', 25)\n")
    assert out == f"job {coloured(colour, 'f1')} moved {coloured(colour, '25')} rows\n"


FORMAT_CASES = {
    "text alone": ("logger.warn('failed to get job stats')", "failed to get job stats"),
    "no placeholder, values": ("logger.info('a', 1, None, [2])", "('a', 1, None, [2])"),
    "too few values": ("logger.info('{} and {}', 'x')", "('{} and {}', 'x')"),
    "other braces": ("logger.info('{} {name}', 1)", "('{} {name}', 1)"),
    "lone brace": ("logger.info('{} }', 1)", "('{} }', 1)"),
    "format not text": ("logger.info(5, 6)", "(5, 6)"),
    "quotes in text": ("logger.info(\"it's\")", "it's"),
    "extra value": ("logger.info('x {}', 1, 'two')", f"x {coloured(32, '1')} ('two',)"),
    "extra values": ("logger.warn('{}', 'a', 2, 'b')", f"{coloured(33, 'a')} (2, 'b')"),
    "escaped braces": ("logger.info('{{}} {}', 'v')", "('{{}} {}', 'v')"),
    "value text form": ("logger.info('{} {}', None, {'k': 'v'})",
                        f"{coloured(32, 'None')} {coloured(32, repr({'k': 'v'}))}"),
}


@pytest.mark.parametrize("call, line", FORMAT_CASES.values(), ids=FORMAT_CASES.keys())
def test_format_and_fallbacks(run_logger, call, line):
    assert run_logger(call + "\n") == line + "\n"


LOG_CASES = {
    "colour words": ("logger.log('{} then {}', 'a', 'b', 'debug', 'info')",
                     f"{coloured(2, 'a')} then {coloured(32, 'b')}"),
    "every colour word": ("logger.log('{}{}{}{}{}', 1, 2, 3, 4, 5, 'info', 'notice', 'debug', 'warn', 'error')",
                          "".join(coloured(c, v) for c, v in zip([32, 34, 2, 33, 31], "12345"))),
    "no placeholder": ("logger.log('plain text')", "plain text"),
    "colour word missing": ("logger.log('{} {}', 'a', 'b', 'debug')",
                            f"log error, {coloured(32, 5)} args expected, {coloured(32, 4)} got, "
                            "print all args: ('{} {}', 'a', 'b', 'debug')"),
    "one too many": ("logger.log('x', 'y')",
                     f"log error, {coloured(32, 1)} args expected, {coloured(32, 2)} got, print all args: ('x', 'y')"),
    "backtick pairs": ("logger.log('{}', 'x `a` b `c', 'info')",
                       coloured(32, "x \x1b[1;34ma\x1b[0m b `c")),
    "four backticks": ("logger.log('{}', '`1``2`', 'notice')",
                       coloured(34, "\x1b[1;34m1\x1b[0m\x1b[1;34m2\x1b[0m")),
}


@pytest.mark.parametrize("call, line", LOG_CASES.values(), ids=LOG_CASES.keys())
def test_log_with_colour_words(run_logger, call, line):
    assert run_logger(call + "\n") == line + "\n"


def test_log_with_an_unknown_colour_word_raises(run_logger):
    out = run_logger(
        "try:\n"
        "    logger.log('{}', 'a', 'purple')\n"
        "except KeyError as e:\n"
        "    print('KeyError', e)\n")
    assert out == "KeyError 'purple'\n"


def test_file_only_calls_print_nothing(run_logger):
    out = run_logger(
        "for call in (logger.finfo, logger.fdebug, logger.fnotice, logger.fwarn, logger.ferror, logger.ffatal):\n"
        "    call('x {}', 1)\n"
        "    call('no placeholder')\n"
        "    call('{} {}', 1)\n"
        "logger.flog('{}', 'a', 'info')\n"
        "logger.flog('{}', 'a')\n"
        "print('end')\n")
    assert out == "end\n"


def test_lines_are_padded_to_the_longest_so_far_up_to_180(run_logger):
    out = run_logger(
        "logger.log('a' * 100)\n"
        "logger.log('b' * 10)\n"
        "logger.log('c' * 300)\n"
        "logger.log('d' * 10)\n"
        "print(logger.max_len)\n")
    assert out.split("\n") == ["a" * 100, "b" * 10 + " " * 90, "c" * 300, "d" * 10 + " " * 170, "180", ""]


def test_padding_counts_escape_sequences(run_logger):
    out = run_logger("logger.info('{}', 'abc')\nlogger.log('x')\n")
    first = coloured(32, "abc")
    assert out == f"{first}\nx{' ' * (len(first) - 1)}\n"


def test_carriage_return_mode_covers_the_previous_line(run_logger):
    out = run_logger(
        "for i in (100, 20, 3):\n"
        "    logger.log('copied ' + str(i) + ' rows', wrap=False)\n"
        "logger.log('done')\n")
    assert out == "copied 100 rows\rcopied 20 rows \rcopied 3 rows  \rdone           \n"


def test_each_logger_keeps_its_own_width(run_logger):
    out = run_logger("logger.log('long line here')\nLogger('other').log('x')\nlogger.log('y')\n")
    assert out.split("\n") == ["long line here", "x", "y" + " " * 13, ""]


def test_header_shows_name_and_local_time(run_logger):
    out = run_logger("Logger('loader').info('step {}', 2, logger_header=True)\n"
                     "Logger('loader').log('ok', logger_header=True)\n")
    first, second, _ = out.split("\n")
    stamp = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"
    assert re.fullmatch(re.escape(coloured(34, "loader")) + stamp + re.escape(": step " + coloured(32, 2)), first)
    assert re.fullmatch(re.escape(coloured(34, "loader")) + stamp + ": ok", second)


def test_set_log_file_appends_plain_copies(run_logger, work_dir):
    log_file = work_dir / "run.log"
    plain = work_dir / "run.log.no_color"
    plain.write_text("earlier line\n")
    out = run_logger(
        f"logger.set_log_file({str(log_file)!r})\n"
        "logger.info('loaded {} rows', 10)\n"
        "logger.fwarn('file only {}', 'w', 'extra')\n"
        "logger.error('no placeholder', 3)\n"
        "logger.ferror('{} {}', 'too few')\n"
        "logger.log('{}', 'log is console only', 'info')\n"
        "logger.flog('{}', 'flog goes nowhere', 'info')\n")
    assert [line.rstrip() for line in out.splitlines()] == [
        f"loaded {coloured(32, 10)} rows", "('no placeholder', 3)", coloured(32, "log is console only")]
    assert log_file.read_text() == ""
    assert plain.read_text().split("\n") == [
        "earlier line",
        "loaded 10 rows",
        "file only w ('extra',)",
        "file: ('no placeholder', 3)",
        "",
    ]


def test_set_log_file_that_cannot_be_opened_raises(run_logger, work_dir):
    out = run_logger(
        "try:\n"
        f"    logger.set_log_file({str(work_dir / 'no' / 'such' / 'dir' / 'x.log')!r})\n"
        "except RuntimeError as e:\n"
        "    print(type(e).__name__)\n")
    assert out == "InternalError\n"


def test_item_caller_file_prefix(run_logger, run_script, work_dir):
    (work_dir / "item_helpers.py").write_text(
        "from brontel.lib import logger\n"
        "def report():\n"
        "    logger.info('from helper {}', 1)\n")
    (work_dir / "plain_helpers.py").write_text(
        "import item_helpers\n"
        "from brontel.lib import logger\n"
        "def nested():\n"
        "    item_helpers.report()\n"
        "def direct():\n"
        "    logger.info('plain {}', 2)\n")
    log_file = work_dir / "item.log"
    code = (f"logger.set_log_file({str(log_file)!r})\n"
            "import plain_helpers\n"
            "logger.info('top {}', 0)\n"
            "plain_helpers.nested()\n"
            "plain_helpers.direct()\n"
            "logger.warn('no placeholder')\n")
    out = run_logger(code, name="item_x.py")
    assert [line.rstrip() for line in out.splitlines()] == [
        f"file: item_x.py top {coloured(32, 0)}",
        f"file: item_helpers.py from helper {coloured(32, 1)}",
        f"file: item_x.py plain {coloured(32, 2)}",
        "file: item_x.py no placeholder",
    ]
    assert (work_dir / "item.log.no_color").read_text().splitlines() == [
        "file: item_x.py top 0", "file: item_helpers.py from helper 1", "file: item_x.py plain 2",
        "file: item_x.py no placeholder"]
    # Without an "item_" file on the stack there is no prefix.
    out = run_logger("import plain_helpers\nplain_helpers.direct()\n", name="runner.py")
    assert out == f"plain {coloured(32, 2)}\n"


ORDER_SCRIPT = IMPORTS + """\
import sys
for i in range(200):
    print('print', i)
    logger.log('log ' + str(i))
    sys.stdout.write('write ' + str(i) + '\\n')
    logger.info('info {}', i)
"""


def expected_order():
    lines = []
    for i in range(200):
        lines += [f"print {i}", f"log {i}", f"write {i}", f"info {coloured(32, i)}"]
    return lines


@pytest.mark.parametrize("target", ["pipe", "file"])
def test_lines_and_prints_keep_program_order(run_zib, configured, work_dir, tmp_path, target):
    (work_dir / "order.py").write_text(ORDER_SCRIPT)
    if target == "pipe":
        result = run_zib("-f", "order.py")
        text = result.stdout
    else:
        out = tmp_path / "out.txt"
        with out.open("w") as sink:
            result = run_zib("-f", "order.py", stdout=sink)
        text = out.read_text()
    assert result.status == 0, result.stderr
    assert [line.rstrip() for line in text.splitlines()] == expected_order()


def test_threads_log_whole_lines(run_logger):
    out = run_logger(
        "import threading\n"
        "def work(n):\n"
        "    for i in range(300):\n"
        "        logger.info('thread {} line {}', n, i)\n"
        "threads = [threading.Thread(target=work, args=(n,)) for n in range(6)]\n"
        "for t in threads: t.start()\n"
        "for t in threads: t.join()\n"
        "print('end')\n")
    *lines, last = [line.rstrip() for line in out.splitlines()]
    assert last == "end"
    line = re.compile(re.escape("thread " + coloured(32, "@")).replace("@", r"(\d)") +
                      re.escape(" line " + coloured(32, "@")).replace("@", r"(\d+)"))
    seen = {}
    for text in lines:
        thread, number = line.fullmatch(text).groups()
        seen.setdefault(thread, []).append(int(number))
    assert seen == {str(n): list(range(300)) for n in range(6)}


def test_get_log_level(run_logger):
    out = run_logger(
        "from brontel.lib.utils.log import get_log_level\n"
        "print([get_log_level(w) for w in ('debug', 'INFO', 'Notice', 'warn', 'error', 'fatal', '')])\n")
    assert out == "[0, 10, 20, 30, 40, 100, 100]\n"


def test_on_a_terminal_only_what_shows_is_padded_and_never_past_the_last_column(configured, zib_env, work_dir):
    import pexpect

    (work_dir / "wide.py").write_text(
        "from brontel.lib import logger\n"
        "logger.info('{}', 'x' * 150)\n"
        "logger.info('short {}', 1)\n"
        "logger.log('copied 100 rows', wrap=False)\n"
        "logger.log('copied 2 rows', wrap=False)\n"
        "logger.log('done')\n")
    child = pexpect.spawn(str(ZIB), ["-f", "wide.py"], cwd=str(work_dir), env=zib_env, encoding="utf-8",
                          timeout=30, dimensions=(24, 80))
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    shown = re.sub(r"\x1b\[[0-9;]*m", "", child.before).replace("\r\n", "\n")
    # Padding to the 150 columns of the first line, colour codes counted,
    # wrapped every short line into blank lines in an 80-column terminal.
    assert shown.split("\n") == ["x" * 150, "short 1" + " " * 73,
                                 "copied 100 rows" + " " * 65 + "\rcopied 2 rows" + " " * 67 + "\rdone" + " " * 76, ""]
