"""`zib -f FILE`: the script runs as a module of its own, its errors end the
program with their trace."""
import gzip
import subprocess

import pytest


def test_script_runs_as_a_module_named_after_the_file(run_script, work_dir):
    result = run_script(
        "import sys\n"
        "print(__name__)\n"
        "print(__file__)\n"
        "print(sys.modules.get(__name__) is None or sys.modules[__name__].__dict__ is globals())\n",
        name="nightly_load.py")
    assert result.status == 0, result.stderr
    assert result.lines == ["nightly_load", str(work_dir / "nightly_load.py"), "True"]


def test_script_has_a_namespace_of_its_own(run_script):
    # Nothing of the launcher leaks into the script's globals.
    result = run_script(
        "print(sorted(n for n in globals() if not n.startswith('__')))\n"
        "value = 1\n"
        "def f():\n"
        "    return value + 1\n"
        "print(f())\n")
    assert result.status == 0, result.stderr
    assert result.lines == ["[]", "2"]


def test_script_imports_its_neighbours_and_the_scripting_package(run_script, work_dir):
    (work_dir / "helpers.py").write_text("def answer():\n    return 42\n")
    result = run_script(
        "import helpers\n"
        "import brontel\n"
        "from brontel.lib import logger, pad\n"
        "print(helpers.answer(), brontel.init.__name__, type(logger).__name__, repr(pad('ab', 4)))\n")
    assert result.status == 0, result.stderr
    assert result.lines == ["42 init Logger 'ab  '"]


@pytest.mark.parametrize("source, last_line", [
    ("print('before')\nraise ValueError('bad value 42')\n", "ValueError: bad value 42"),
    ("print('before')\nimport no_such_module_here\n", "ModuleNotFoundError: No module named 'no_such_module_here'"),
    ("print('before')\ndef f():\n    return 1 / 0\nf()\n", "ZeroDivisionError: division by zero"),
])
def test_script_error_ends_with_its_trace_and_status_1(run_script, source, last_line):
    result = run_script(source, name="failing.py")
    assert result.status == 1
    assert result.lines == ["before"]
    trace = result.stderr.splitlines()
    assert trace[0] == "Traceback (most recent call last):"
    assert any("failing.py" in line for line in trace)
    assert trace[-1] == last_line


def test_syntax_error_in_script(run_script):
    result = run_script("x = (1,\n", name="broken.py")
    assert result.status == 1
    assert "broken.py" in result.stderr
    assert result.stderr.splitlines()[-1].startswith("SyntaxError: ")


@pytest.mark.parametrize("source", [
    b"# -*- coding: latin-1 -*-\nword = '\xe9t\xe9'\nprint(len(word), ascii(word))\n",
    b"\xef\xbb\xbfprint('after a byte order mark')\n",
    b"from __future__ import annotations\ndef f(a: Undefined): pass\nprint(f.__annotations__)\n",
    b"print('tab')\nif True:\n\tx = 1\n        y = 2\n",
])
def test_script_bytes_are_read_as_python_reads_them(run_zib, configured, work_dir, source):
    # Coding cookies, a byte order mark, future imports and the compiler's
    # own errors: the script's output and last error line are python3's.
    (work_dir / "bytes.py").write_bytes(source)
    result = run_zib("-f", work_dir / "bytes.py")
    python = subprocess.run(["/usr/bin/python3", str(work_dir / "bytes.py")], capture_output=True, text=True)
    assert result.status == python.returncode
    assert result.stdout == python.stdout
    assert result.stderr.splitlines()[-1:] == python.stderr.splitlines()[-1:]


def test_script_with_a_nul_byte_is_refused(run_script):
    result = run_script("print('never')\nx = 1\x00\n")
    assert result.status == 1
    assert result.stdout == ""
    assert result.stderr.splitlines()[-1] == "ValueError: source code string cannot contain null bytes"


# What a script leaves behind when it ends: the program ends as python3
# would, whether or not it tears the interpreter down.
@pytest.mark.parametrize("source", [
    "import atexit\natexit.register(print, 'at exit')\nprint('body')\n",
    "import threading, time\n"
    "def late():\n    time.sleep(0.2)\n    print('thread done', flush=True)\n"
    "threading.Thread(target=late).start()\nprint('body')\n",
    "import helper\nhelper.out.write('kept in a module')\n",
    "out = open('out.txt', 'w')\nout.write('kept by the script')\ndef f():\n    return out\n",
    "class Noisy:\n    def __del__(self):\n        print('finalized')\nimport helper\nhelper.keep = Noisy()\n",
    "def steps():\n    try:\n        yield 1\n    finally:\n        print('generator closed')\n"
    "import helper\nhelper.keep = steps()\nnext(helper.keep)\n",
    "import sys\nsys.stdout = open('out.txt', 'w')\nprint('to a file', end='')\n",
    "import gzip, helper\nhelper.keep = gzip.open('out.gz', 'wt')\nhelper.keep.write('compressed')\n",
    "print('no newline', end='')\n",
    "import atexit\nmessage = 'a global at exit'\natexit.register(lambda: print(message))\n",
    "import sys\nout = open('out.txt', 'w')\nout.write('before sys.exit')\nsys.exit(3)\n",
    "out = open('out.txt', 'w')\nout.write('before an error')\nraise ValueError('stop')\n",
])
def test_script_ends_as_python_ends(run_zib, configured, work_dir, source):
    def run(command):
        (work_dir / "helper.py").write_text("out = open('out.txt', 'w')\n")
        status, stdout = command()
        written = {}
        for path in sorted(work_dir.glob("out.*")):
            data = path.read_bytes()
            written[path.name] = gzip.decompress(data) if path.suffix == ".gz" else data
            path.unlink()
        return status, stdout, written

    (work_dir / "ending.py").write_text(source)

    def with_zib():
        result = run_zib("-f", "ending.py")
        return result.status, result.stdout

    def with_python():
        completed = subprocess.run(["/usr/bin/python3", "ending.py"], cwd=work_dir, capture_output=True, text=True)
        return completed.returncode, completed.stdout

    assert run(with_zib) == run(with_python)


def test_output_before_an_error_comes_before_the_trace(run_zib, configured, work_dir, tmp_path):
    (work_dir / "mixed.py").write_text(
        "from brontel.lib import logger\n"
        "print('printed')\n"
        "logger.log('logged')\n"
        "raise RuntimeError('stop')\n")
    out = tmp_path / "out.txt"
    with out.open("w") as sink:
        result = run_zib("-f", "mixed.py", stdout=sink, stderr=subprocess.STDOUT)
    assert result.status == 1
    lines = out.read_text().splitlines()
    assert lines[:3] == ["printed", "logged", "Traceback (most recent call last):"]
    assert lines[-1] == "RuntimeError: stop"


@pytest.mark.parametrize("exit_call, status, output", [
    ("sys.exit(3)", 3, ""),
    ("sys.exit(0)", 0, ""),
    ("sys.exit()", 0, ""),
    ("sys.exit('giving up')", 1, "giving up\n"),
    ("raise SystemExit(7)", 7, ""),
])
def test_script_exit_status(run_script, exit_call, status, output):
    result = run_script(f"import sys\n{exit_call}\nprint('not reached')\n")
    assert result.status == status
    assert result.stdout + result.stderr == output


def test_unreadable_file_is_one_line_and_status_2(run_zib, configured, work_dir):
    (work_dir / "a_directory.py").mkdir()
    for path, reason in [("missing.py", "[Errno 2] No such file or directory"),
                         ("a_directory.py", "[Errno 21] Is a directory")]:
        result = run_zib("-f", path)
        assert result.status == 2
        assert (result.stdout + result.stderr).splitlines() == [f"zib: can't open file '{path}': {reason}"]


def test_start_up_runs_before_the_script(run_zib, work_dir):
    # Without a configuration the script never starts.
    (work_dir / "side_effect.py").write_text("open('touched', 'w').close()\n")
    result = run_zib("-f", "side_effect.py")
    assert result.status == 1
    assert not (work_dir / "touched").exists()
