"""Errors as scripts see them: every error Brontel raises is a BrontelError and
the built-in error it stands for, with a message that says what went wrong;
a script's traceback shows the script's own frames."""
import json
import subprocess

import pytest

from server_fixtures import RESULT_PREFIX

# (script line, class, built-in parent, part of the message)
CASES = [
    ("ConfigCheck({'readBatchSize': '500'}, MIGRATE).checked_config",
     "RuleError", AssertionError, "type of `readBatchSize` must `<class 'int'>`"),
    ("Source('mysql1.users.extra')",
     "InvalidValueError", ValueError, "it has more than one '.'"),
    ("Source('mysql1', table_re='(')",
     "PatternError", ValueError, "invalid regular expression '(' at position 1: missing closing parenthesis"),
    ("ConfigCheck({'a': 'x'}, {'a': {'type': str, 'reg': '[a-'}}).checked_config",
     "PatternError", ValueError, "invalid regular expression '[a-'"),
    ("Source('nosuch')",
     "NotFoundError", KeyError, "no connection named 'nosuch'; show dbs lists them"),
    ("client_cache['no section']",
     "NotFoundError", KeyError, "'no section'"),
    ("ConfigCheck({'t': 'x'}, {'t': {'type': float}}).checked_config",
     "WrongTypeError", TypeError, "str, int, bool, list or dict"),
    ("Job(name='never_saved', dag=Dag('never')).wait_delay_change(timeout=0.2, interval=0.05)",
     "WaitTimeout", TimeoutError, "Wait delay change timeout"),
    ("Flow('e3').read_from('mysql1.nosuch')",
     "SourceNotExistError", None, "Cannot read from the non-existent table mysql1.nosuch"),
    ("Pipeline('e2').read_from('mysql1').write_to('pg1.users')",
     "SinkTableNumberError", None, "Sink table number is not correct"),
    ("logger.log('{}', 'a', 'purple')",
     "UnknownColourWord", KeyError, "'purple'"),
    ("_native.json_loads('{bad')",
     "JsonParseError", ValueError, "line 1 column 2"),
    ("RequestSession('127.0.0.1:9').get('/Task', timeout=5)",
     "NetworkError", ConnectionError, "GET http://127.0.0.1:9/api/Task failed"),
    ("logger.set_log_file(WORK + '/no/such/dir/x.log')",
     "InternalError", RuntimeError, "cannot open log file"),
    # Arguments: the call, the argument and what it must be.
    ("_native.pipeline.job_config(5)",
     "WrongTypeError", TypeError, "job_config: job_type must be a text, not int"),
    ("_native.pipeline.job_config('mi\\ud800grate')",
     "InvalidValueError", ValueError,
     "job_config: job_type must be a text of Unicode characters; it holds a lone surrogate at position 2"),
    ("logger.set_log_file('x\\0.log')",
     "InvalidValueError", ValueError,
     "set_log_file: filename must be a text without NUL characters; it holds one at position 1"),
    ("DataSource('mysql', 'x', config=[1])",
     "WrongTypeError", TypeError, "DataSource: config must be a dict or None, not list"),
    ("Job(name='never_saved').wait(t=float('nan'))",
     "InvalidValueError", ValueError, "wait: t must be a number of seconds, not nan"),
    ("Job(name='never_saved').monitor(t=-1)",
     "InvalidValueError", ValueError, "monitor: t must be a number of seconds, not -1.0"),
    ("Job(name='never_saved').stop(t='soon')",
     "WrongTypeError", TypeError, "stop: t must be a number, not str"),
]

SCRIPT = r"""
import json
from brontel import _native
from brontel.lib import *
from brontel.lib.errors import BrontelError
from brontel.lib.job import Job
from brontel.lib.pipeline import Dag
from brontel.lib.op_object import client_cache
from brontel.lib.request import RequestSession
from brontel.lib.rules import *

outcomes = []
for line in LINES:
    try:
        eval(line)
        outcomes.append(None)
    except BaseException as error:
        outcomes.append({"class": type(error).__name__, "message": str(error),
                         "brontel": isinstance(error, BrontelError),
                         "bases": [base.__name__ for base in type(error).__mro__]})
print("RESULT " + json.dumps(outcomes))
"""


def test_every_error_is_a_brontel_error_and_its_built_in(run_script, work_dir):
    lines = [line for line, _, _, _ in CASES]
    result = run_script(f"LINES = {lines!r}\nWORK = {str(work_dir)!r}\n" + SCRIPT, timeout=120)
    assert result.status == 0, result.stdout + result.stderr
    line = next(line for line in result.lines if line.startswith(RESULT_PREFIX))
    outcomes = json.loads(line[len(RESULT_PREFIX):])
    for (call, name, builtin, part), outcome in zip(CASES, outcomes):
        assert outcome is not None, call
        assert outcome["class"] == name, (call, outcome)
        assert outcome["brontel"], (call, outcome)
        assert builtin is None or builtin.__name__ in outcome["bases"], (call, outcome)
        assert part in outcome["message"], (call, outcome)


def test_every_exported_class_has_the_common_base(run_script):
    # The classes no script line above can reach (a closed call queue)
    # included; FatalError alone ends the program and is no Exception.
    result = run_script(
        "import json\n"
        "from brontel.lib import errors\n"
        "out = {name: [base.__name__ for base in getattr(errors, name).__mro__] for name in errors.__all__}\n"
        "print('RESULT ' + json.dumps(out))\n")
    assert result.status == 0, result.stdout + result.stderr
    line = next(line for line in result.lines if line.startswith(RESULT_PREFIX))
    bases = json.loads(line[len(RESULT_PREFIX):])
    assert bases.pop("FatalError")[1:] == ["BaseException", "object"]
    assert all("BrontelError" in mro for mro in bases.values()), bases
    assert {"CallQueueClosed", "InternalError"} <= {name for name, mro in bases.items() if "RuntimeError" in mro}


def test_old_names_keep_working(run_script):
    result = run_script(
        "from brontel import _native\n"
        "from brontel.lib import errors\n"
        "from brontel.lib.configuration import ConfigurationError\n"
        "from brontel.lib.utils.log import UnknownColourWord\n"
        "print(ConfigurationError is errors.ConfigurationError is _native.ConfigurationError,\n"
        "      UnknownColourWord is errors.UnknownColourWord is _native.UnknownColourWord,\n"
        "      issubclass(errors.MissingField, errors.BrontelError), getattr(_native, 'NoSuchName', 5))\n"
        "try:\n"
        "    _native.NoSuchName\n"
        "except AttributeError as error:\n"
        "    print(error)\n")
    assert result.status == 0, result.stdout + result.stderr
    assert result.lines == ["True True True 5", "module 'brontel._native' has no attribute 'NoSuchName'"]


def test_key_errors_keep_their_key(run_script):
    result = run_script(
        "from brontel.lib import *\n"
        "try:\n"
        "    Source('nosuch')\n"
        "except KeyError as error:\n"
        "    print(repr(error.args[0]), repr(error.key))\n")
    assert result.status == 0, result.stdout + result.stderr
    assert result.lines == ["'nosuch' 'nosuch'"]


NESTED = """\
def inner(value):
    return {}[value]


def outer():
    return inner('missing')


outer()
"""


def test_traceback_shows_the_scripts_frames_as_python_does(run_script, work_dir, zib_env):
    result = run_script(NESTED, name="nested.py")
    assert result.status == 1
    python = subprocess.run(["/usr/bin/python3", str(work_dir / "nested.py")], cwd=work_dir, env=zib_env,
                            capture_output=True, text=True)
    assert result.stderr == python.stderr
    trace = result.stderr.splitlines()
    assert trace[0] == "Traceback (most recent call last):"
    assert [line.strip() for line in trace if line.strip().startswith("File ")] == [
        f'File "{work_dir / "nested.py"}", line 9, in <module>',
        f'File "{work_dir / "nested.py"}", line 6, in outer',
        f'File "{work_dir / "nested.py"}", line 2, in inner',
    ]
    assert trace[-1] == "KeyError: 'missing'"


@pytest.mark.parametrize("source", ["x = (1,\n", "print('a')\n  indented\n"])
def test_syntax_error_shows_no_frame_of_the_runner(run_script, work_dir, zib_env, source):
    result = run_script(source, name="broken.py")
    assert result.status == 1
    python = subprocess.run(["/usr/bin/python3", str(work_dir / "broken.py")], cwd=work_dir, env=zib_env,
                            capture_output=True, text=True)
    assert result.stderr == python.stderr
    assert "frozen" not in result.stderr
