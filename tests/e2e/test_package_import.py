"""Importing `brontel` outside zib runs the start-up, except inside an
interactive Python shell where the user calls init() when ready."""
import subprocess

import pytest

PYTHON = "/usr/bin/python3"
WARNING = "\x1b[1;33mno valid config file found, you can config {path} from sample file\x1b[0m"


@pytest.fixture
def run_python(zib_env, work_dir, build_dir):
    env = dict(zib_env, PYTHONPATH=str(build_dir / "python"))

    def run(*args, input=""):
        completed = subprocess.run([PYTHON, *args], cwd=work_dir, env=env, input=input, capture_output=True,
                                   text=True, timeout=60)
        return completed.returncode, completed.stdout, completed.stderr

    return run


def test_plain_import_runs_the_start_up(run_python, default_config_path, write_config, self_hosted_config):
    status, out, _ = run_python("-c", "import brontel; print('imported')")
    assert (status, out) == (1, WARNING.format(path=default_config_path) + "\n")

    write_config(default_config_path, self_hosted_config)
    status, out, err = run_python("-c", "import brontel; print('imported')")
    assert (status, out) == (0, "imported\n"), err


def test_import_in_an_interactive_python_waits_for_init(run_python, tmp_path, write_config, self_hosted_config):
    status, out, _ = run_python("-i", "-q", input="import brontel\nprint('imported')\n")
    assert status == 0
    assert out == "imported\n"

    # init() takes a configuration path of its own.
    config = write_config(tmp_path / "other.ini", self_hosted_config)
    status, out, _ = run_python("-i", "-q", input=f"import brontel\nbrontel.init({str(config)!r})\nprint('ready')\n")
    assert (status, out) == (0, "ready\n")


def test_process_environment_for_scripts(run_script):
    result = run_script(
        "import os, brontel\n"
        "print(os.environ['LC_ALL'], os.environ['PYTHONSTARTUP'])\n"
        "print(os.environ['PROJECT_PATH'] == os.path.dirname(brontel.__file__) + ':..')\n")
    assert result.lines == ["en_US.utf8 >>>", "True"]
