"""zib --eval: line commands and Python statements run once after the
start-up; the status says whether every line succeeded, and standard
output holds only what the lines print."""
import json

import pytest

from catalog_fixtures import (MYSQL1, catalog_platform, catalog_state, demo_parts,  # noqa: F401
                              sandbox_config)

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")


def evaluated(run_zib, *lines):
    return run_zib(*[word for line in lines for word in ("--eval", line)])


CASES = [
    # lines, status, what standard output is, a text standard error holds
    (["1 + 1"], 0, "2\n", ""),
    (["x = 6", "print(x * 7)"], 0, "42\n", ""),
    (["x = 1 / 0", "print('runs on')"], 1, "runs on\n", "ZeroDivisionError: division by zero"),
    (["print("], 1, "", "SyntaxError"),
    (["show tables"], 1, "", "NO connection USE"),
    (["status no_such_flow"], 1, "", "status: no object named by 'no_such_flow'"),
    (["exit(3)"], 3, "", ""),
]


@pytest.mark.parametrize("lines, status, stdout, stderr", CASES)
def test_each_line_runs_and_the_status_says_whether_all_succeeded(catalog_platform, sandbox_config, run_zib,
                                                                   lines, status, stdout, stderr):
    result = evaluated(run_zib, *lines)
    assert (result.status, result.stdout) == (status, stdout), result.stderr
    assert stderr in result.stderr
    if status == 0:
        assert result.stderr == ""


def test_a_listing_with_json_goes_through_a_pipe_alone(catalog_platform, sandbox_config, run_zib):
    result = evaluated(run_zib, "show dbs --json")
    assert result.status == 0, result.stderr
    names = {record.get("name") for record in json.loads(result.stdout)}
    assert "mysql1" in names
    tables = evaluated(run_zib, f"use {MYSQL1}", "show tables --json")
    assert tables.status == 0, tables.stderr
    # The switch to the connection is said on standard output too: the
    # document is the last line.
    shown = json.loads(tables.stdout.splitlines()[-1])
    assert shown and all(table["source"]["id"] == MYSQL1 for table in shown)


def test_eval_is_listed_by_help_and_stands_alone(catalog_platform, run_zib):
    assert "--eval LINE" in run_zib("-h").stdout
    refused = run_zib("--eval", "show dbs", "-f", "script.py")
    assert refused.status == 2
    assert "argument --eval: not allowed with -f/--file" in refused.stderr
