"""zib started in a directory that no longer exists: what needs that
directory says so in one line, and a script named by its full path still
runs, as it would under python3."""
import subprocess

import pytest

from conftest import RUN_TIMEOUT, ZIB

# sh enters the directory, removes it, and starts zib there.
IN_DELETED_DIRECTORY = ["sh", "-c", 'cd "$1" && rmdir "$1" && shift && exec "$@"', "in-deleted-directory"]
GONE = "the current directory no longer exists"
SCRIPT = "where.py"
SCRIPT_SOURCE = "import os\ntry:\n    os.getcwd()\nexcept FileNotFoundError:\n    print('no current directory')\n"


@pytest.mark.parametrize("args, status, stdout, stderr", [
    pytest.param([], 1, "", f"zib: {GONE}\n", id="shell"),
    pytest.param(["-f", SCRIPT], 0, "no current directory\n", "", id="script"),
    pytest.param(["-c", "other.ini", "-f", SCRIPT], 0,
                 f"Error initializing command line mode: {GONE}\nno current directory\n", "", id="relative-config"),
])
def test_start_in_a_deleted_directory(zib_env, configured, work_dir, tmp_path, args, status, stdout, stderr):
    script = work_dir / SCRIPT
    script.write_text(SCRIPT_SOURCE)
    deleted = tmp_path / "deleted"
    deleted.mkdir()
    command = [str(ZIB), *(str(script) if arg == SCRIPT else arg for arg in args)]
    completed = subprocess.run(IN_DELETED_DIRECTORY + [str(deleted), *command], env=zib_env, capture_output=True,
                               text=True, timeout=RUN_TIMEOUT)
    assert (completed.returncode, completed.stdout, completed.stderr) == (status, stdout, stderr)
