"""zib restarts itself once with its own malloc settings (huge-page backed
memory), under its own name; the programs its scripts run still see the
environment as the user set it."""
import pytest

SHOW_ENVIRONMENT = (
    "import os, subprocess\n"
    "child = subprocess.run(['/usr/bin/env'], capture_output=True, text=True).stdout.splitlines()\n"
    "print(repr(os.environ.get('GLIBC_TUNABLES')))\n"
    "print(sorted(line for line in child if line.startswith(('GLIBC_TUNABLES=', 'BRONTEL_SAVED'))))\n"
    "print(sorted(name for name in os.environ if name.startswith('BRONTEL_SAVED')))\n")


@pytest.mark.parametrize("own_setting, child_lines", [
    (None, []),
    ("", ["GLIBC_TUNABLES="]),
    ("glibc.rtld.nns=4", ["GLIBC_TUNABLES=glibc.rtld.nns=4"]),
    ("glibc.malloc.arena_max=2", ["GLIBC_TUNABLES=glibc.malloc.arena_max=2"]),
    ("glibc.malloc.hugetlb=0", ["GLIBC_TUNABLES=glibc.malloc.hugetlb=0"]),
])
def test_scripts_and_their_children_see_the_users_own_setting(run_script, zib_env, own_setting, child_lines):
    zib_env.pop("GLIBC_TUNABLES", None)
    if own_setting is not None:
        zib_env["GLIBC_TUNABLES"] = own_setting
    result = run_script(SHOW_ENVIRONMENT)
    assert result.status == 0, result.stderr
    assert result.lines == [repr(own_setting), repr(child_lines), "[]"]


def test_the_restarted_process_keeps_the_name_zib(run_script, zib_env):
    zib_env.pop("GLIBC_TUNABLES", None)
    result = run_script("print(open('/proc/self/comm').read().strip())")
    assert result.status == 0, result.stderr
    assert result.lines == ["zib"]
