"""Shared fixtures of the end-to-end suites: they run the real `zib`.

Every test gets a home directory of its own, so ~/.brontel/config.ini and
anything else written under "~" never touches the developer's files. A
usable configuration points at a local sandbox server: zib never talks to
anything but loopback addresses here.
"""
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("BRONTEL_BUILD_DIR", REPO / "build-e2e"))
ZIB = BUILD_DIR / "bin" / "zib"

if str(REPO) not in sys.path:
    sys.path.insert(0, str(REPO))
pytest_plugins = ["sandbox.pytest_plugin"]

RUN_TIMEOUT = 60


def pytest_configure(config):
    config.addinivalue_line("markers", "shell: drives the interactive shell in a pseudo-terminal")


def pytest_sessionstart(session):
    if not ZIB.is_file():
        pytest.exit(f"zib is not built at {ZIB}; build it or set BRONTEL_BUILD_DIR", returncode=4)


@dataclass
class Result:
    status: int
    stdout: str
    stderr: str

    @property
    def lines(self):
        return self.stdout.splitlines()


@pytest.fixture
def build_dir():
    return BUILD_DIR


@pytest.fixture
def home(tmp_path):
    directory = tmp_path / "home"
    directory.mkdir()
    return directory


@pytest.fixture
def work_dir(tmp_path):
    """A current directory of the test's own (scripts, agent files)."""
    directory = tmp_path / "work"
    directory.mkdir()
    return directory


@pytest.fixture
def zib_env(home):
    """The environment zib runs in: the test's home, nothing inherited that
    could point Python elsewhere."""
    env = {key: value for key, value in os.environ.items() if not key.startswith("PYTHON")}
    env["HOME"] = str(home)
    env["TERM"] = "xterm"
    env.pop("LC_ALL", None)
    return env


@pytest.fixture
def default_config_path(home):
    return home / ".brontel" / "config.ini"


def _start_sandbox(mode):
    from sandbox.pytest_plugin import SandboxServer

    server = SandboxServer(mode)
    yield server
    server.stop()


@pytest.fixture(scope="session")
def op_sandbox():
    """A self-hosted sandbox shared by the tests that only need to sign in."""
    yield from _start_sandbox("op")


@pytest.fixture(scope="session")
def cloud_sandbox():
    """A hosted-mode sandbox, likewise shared."""
    yield from _start_sandbox("cloud")


@pytest.fixture
def self_hosted_config(op_sandbox):
    """The text of a configuration that signs in to the self-hosted sandbox."""
    return f"[backend]\nserver = {op_sandbox.server}\naccess_code = {op_sandbox.access_code}\n"


def _write_config(path, text):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


@pytest.fixture
def write_config():
    """write_config(path, text): writes a configuration file, creating its
    directory, and returns its path."""
    return _write_config


@pytest.fixture
def configured(default_config_path, self_hosted_config):
    """A usable configuration at the default path."""
    return _write_config(default_config_path, self_hosted_config)


@pytest.fixture
def run_zib(zib_env, work_dir):
    """Runs zib with arguments and returns its status, stdout and stderr
    (empty texts for streams sent elsewhere). Output is decoded as is: a
    carriage return stays a carriage return."""

    def run(*args, cwd=None, input="", stdout=subprocess.PIPE, stderr=subprocess.PIPE, executable=ZIB,
            timeout=RUN_TIMEOUT):
        completed = subprocess.run([str(executable), *map(str, args)], cwd=cwd or work_dir, env=zib_env,
                                   input=input.encode(), stdout=stdout, stderr=stderr, timeout=timeout)
        return Result(completed.returncode, (completed.stdout or b"").decode(), (completed.stderr or b"").decode())

    return run


@pytest.fixture
def run_script(run_zib, work_dir, configured):
    """Writes a script into the work directory and runs it with `zib -f`."""

    def run(source, name="script.py", **kwargs):
        script = work_dir / name
        script.write_text(source)
        return run_zib("-f", script, **kwargs)

    return run


@pytest.fixture
def own_launcher(tmp_path):
    """A copy of zib with the build's library and package beside it, so that
    the shell's ".cli" directory next to the launcher belongs to this test."""
    root = tmp_path / "install"
    (root / "bin").mkdir(parents=True)
    shutil.copy2(ZIB, root / "bin" / "zib")
    for part in ("lib", "python"):
        (root / part).symlink_to(BUILD_DIR / part, target_is_directory=True)
    return root / "bin" / "zib"


# Colour and cursor sequences the shell's line editor writes between characters.
TERMINAL_SEQUENCE = r"(?:\x1b\[[0-9;?]*[A-Za-z])"


class Shell:
    """The real interactive shell in a pseudo-terminal."""

    PROMPT = "zib> "
    # What the line editor writes once it has taken a line: the line's output follows.
    ACCEPTED = "\x1b[?2004l"

    def __init__(self, executable, cwd, env, timeout=30):
        import pexpect

        self.pexpect = pexpect
        # The pseudo-terminal answers no cursor-position requests; without
        # this the line editor waits for them and then prints a warning.
        env = dict(env, PROMPT_TOOLKIT_NO_CPR="1")
        self.child = pexpect.spawn(str(executable), [], cwd=str(cwd), env=env, encoding="utf-8",
                                   timeout=timeout, dimensions=(40, 200))

    def expect(self, pattern):
        self.child.expect(pattern)
        return self.child.before

    def expect_exact(self, text):
        self.child.expect_exact(text)
        return self.child.before

    def expect_visible(self, text):
        """Waits for text as the user sees it, whatever colour or cursor
        sequences the line editor puts between its characters."""
        self.child.expect((TERMINAL_SEQUENCE + "*").join(re.escape(ch) for ch in text))
        return self.child.before

    @staticmethod
    def visible_lines(screen):
        """The non-blank lines of a screen without terminal sequences."""
        text = re.sub(TERMINAL_SEQUENCE, "", screen).replace("\r", "")
        return [line.strip() for line in text.split("\n") if line.strip()]

    def send_line(self, text):
        self.child.sendline(text)

    def wait_exit(self):
        """Waits for the end of the process and returns its exit status."""
        self.child.expect(self.pexpect.EOF)
        self.child.close()
        return self.child.exitstatus if self.child.exitstatus is not None else -self.child.signalstatus

    def quit(self):
        self.send_line("exit")
        return self.wait_exit()

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)


@pytest.fixture
def start_shell(zib_env, work_dir, own_launcher):
    shells = []

    def start(executable=own_launcher, cwd=None, env=None):
        shell = Shell(executable, cwd or work_dir, dict(zib_env, **(env or {})))
        shells.append(shell)
        return shell

    yield start
    for shell in shells:
        shell.close()
