"""`cmake --install` gives a tree of its own: the installed zib, libbrontel
and brontel package work with the build tree and the sources out of sight,
load one copy of libbrontel, and the library exports namespace brontel and
the launcher's entry point only."""
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD_DIR, REPO

PYTHON = "/usr/bin/python3"
PACKAGE_DIR = Path("lib/brontel/python")

# Run in a mount namespace of its own with an empty file system over the
# build tree and over the sources, so that nothing installed can reach them.
HIDE_TREES = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
              'mount -t tmpfs tmpfs "$1" && mount -t tmpfs tmpfs "$2" && shift 2 && exec "$@"', "hide",
              str(BUILD_DIR), str(REPO)]

# Imports C extensions of the standard library (they take libpython's
# symbols from the global scope) and names every copy of libbrontel and of
# the extension module in the process.
SCRIPT = """\
import json, sqlite3, ssl, decimal
import brontel
print("stdlib", json.dumps([decimal.Decimal("1.5").as_integer_ratio()]), ssl.PROTOCOL_TLS_CLIENT.name,
      sqlite3.connect(":memory:").execute("select 6 * 7").fetchone()[0])
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if "libbrontel" in line or "_native" in line}
print("\\n".join(sorted(loaded)))
"""
STDLIB_LINE = "stdlib [[3, 2]] PROTOCOL_TLS_CLIENT 42"


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    root = tmp_path_factory.mktemp("install")
    completed = subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(root)],
                               capture_output=True, text=True, timeout=120)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    return root


@pytest.fixture(scope="module")
def hidden_trees():
    """The command prefix that runs a program with the trees out of sight."""
    if shutil.which("unshare") is None or subprocess.run(HIDE_TREES + ["true"]).returncode != 0:
        pytest.skip("no mount namespaces here to hide the build tree in")
    return HIDE_TREES


def installed_library(prefix):
    [library] = (prefix / "lib").glob("libbrontel.so.*.*.*")
    return library


def loaded_copies(stdout):
    return [line for line in stdout.splitlines() if line.startswith("/")]


def assert_loaded_from(prefix, stdout):
    copies = loaded_copies(stdout)
    assert [Path(path).name for path in copies if "libbrontel" in path] == [installed_library(prefix).name]
    assert all(Path(path).is_relative_to(prefix) for path in copies), copies


def test_installed_zib_tells_its_version(prefix, hidden_trees, zib_env, work_dir):
    completed = subprocess.run(hidden_trees + [str(prefix / "bin" / "zib"), "-v"], cwd=work_dir, env=zib_env,
                               capture_output=True, text=True, timeout=60)
    assert re.fullmatch(r"brontel version \d+\.\d+\.\d+\n", completed.stdout), completed.stderr


def test_installed_zib_runs_a_script(prefix, hidden_trees, zib_env, work_dir, configured):
    script = work_dir / "small_script.py"
    script.write_text(SCRIPT)
    completed = subprocess.run(hidden_trees + [str(prefix / "bin" / "zib"), "-f", str(script)], cwd=work_dir,
                               env=zib_env, capture_output=True, text=True, timeout=60)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    assert STDLIB_LINE in completed.stdout.splitlines()
    assert_loaded_from(prefix, completed.stdout)


def test_installed_package_imports_in_python(prefix, hidden_trees, zib_env, work_dir, configured):
    env = dict(zib_env, PYTHONPATH=str(prefix / PACKAGE_DIR))
    completed = subprocess.run(hidden_trees + [PYTHON, "-c", SCRIPT], cwd=work_dir, env=env,
                               capture_output=True, text=True, timeout=60)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    assert_loaded_from(prefix, completed.stdout)


@pytest.mark.parametrize("tree", ["installed", "built"])
def test_the_package_comes_byte_compiled(prefix, tree):
    """No start compiles the package, even where its caches cannot be
    written: compileall finds nothing left to compile."""
    package = prefix / PACKAGE_DIR / "brontel" if tree == "installed" else BUILD_DIR / "python" / "brontel"
    completed = subprocess.run([PYTHON, "-m", "compileall", str(package)], capture_output=True, text=True,
                               timeout=120)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    assert "Listing" in completed.stdout
    assert [line for line in completed.stdout.splitlines() if line.startswith("Compiling")] == []


def test_extension_module_finds_the_library_relative_to_itself(prefix):
    [module] = (prefix / PACKAGE_DIR / "brontel").glob("_native*.so")
    dynamic = subprocess.run(["readelf", "-d", str(module)], capture_output=True, text=True, check=True).stdout
    [run_path] = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[(.*)\]", dynamic)
    entries = [entry for entry in run_path.split(":") if entry]
    assert all(entry.startswith("$ORIGIN/") for entry in entries), entries
    places = [(module.parent / entry.removeprefix("$ORIGIN/")).resolve() for entry in entries]
    assert places == [(prefix / "lib").resolve()]


def test_library_is_versioned_and_exports_only_its_interface(prefix, zib_env):
    library = installed_library(prefix)
    version = subprocess.run([str(prefix / "bin" / "zib"), "-v"], env=zib_env, capture_output=True, text=True,
                             timeout=60).stdout.split()[-1]
    dynamic = subprocess.run(["readelf", "-d", str(library)], capture_output=True, text=True, check=True).stdout
    assert f"Library soname: [libbrontel.so.{version.split('.')[0]}]" in dynamic
    assert library.name == f"libbrontel.so.{version}"

    symbols = subprocess.run(["nm", "-D", "--defined-only", "-C", "--format=posix", str(library)],
                             capture_output=True, text=True, check=True).stdout.splitlines()
    names = [re.sub(r" [A-Za-z] [0-9a-f]*( [0-9a-f]+)?$", "", line) for line in symbols]
    interface = re.compile(r"brontel_main|((typeinfo|typeinfo name|vtable|VTT|guard variable|"
                           r"(non-)?virtual thunk) (for|to) )?brontel::.*")
    outside = [name for name in names if not interface.fullmatch(name)]
    assert outside == []
    assert "brontel_main" in names
