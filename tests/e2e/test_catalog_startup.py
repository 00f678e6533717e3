"""The start-up's three listings (connections, connectors, tasks): read on
threads of their own, each asked for once the last answer is on its way,
applied in order; failures and Ctrl-C while they run."""
import signal
import subprocess
import time

from catalog_fixtures import catalog_platform, demo_parts, run_catalog_script, sandbox_config  # noqa: F401
from conftest import ZIB

LISTINGS = ["/Connections", "/DatabaseTypes/getDatabases", "/Task"]
# Run after the start-up: what it put into the catalogue.
REPORT = ("from brontel.lib import *\n"
          "print('connection', isinstance(mysql1, QuickDataSourceMigrateJob), get_connection('pg1').id)\n"
          "print('tasks', len(client_cache['jobs']['name_index']))\n")


def startup_requests(sandbox):
    entries = [entry for entry in sandbox.requests(kind="http") if entry["path"] in LISTINGS]
    return {entry["path"]: entry for entry in entries}


def test_each_listing_is_asked_for_once_the_last_answer_is_ready(catalog_platform, run_catalog_script):
    catalog_platform.clear_requests()
    catalog_platform.add_fault("delay", "/Connections", seconds=0.8, times=1)
    catalog_platform.add_fault("delay", "/DatabaseTypes/getDatabases", seconds=0.4, times=1)
    result = run_catalog_script(REPORT)
    assert result.status == 0, result.stdout + result.stderr
    assert "connection True c0000000000000000000a003" in result.stdout
    assert "tasks 0" not in result.stdout
    sent = startup_requests(catalog_platform)
    assert [entry["path"] for entry in sorted(sent.values(), key=lambda e: e["seq"])] == LISTINGS
    for earlier, later in zip(LISTINGS, LISTINGS[1:]):
        assert sent[later]["received"] >= sent[earlier]["answered"] - 0.01, (earlier, later)


def test_a_failed_listing_is_reported_and_the_script_runs_with_the_others(catalog_platform, run_catalog_script):
    catalog_platform.add_fault("http_500", "/Task", times=1)
    result = run_catalog_script(REPORT.replace("print('tasks'", "# print('tasks'"))
    assert result.status == 0, result.stdout + result.stderr
    errors = [line for line in result.stdout.splitlines() if line.startswith("Error initializing command line mode: ")]
    assert len(errors) == 1 and errors[0].endswith("(HTTP 500) has no field data.items"), result.stdout
    assert "access_token=***" in errors[0] and "Traceback" not in result.stdout + result.stderr
    assert "connection True c0000000000000000000a003" in result.stdout


def test_ctrl_c_stops_the_startup_listings(catalog_platform, zib_env, work_dir, sandbox_config):
    catalog_platform.clear_requests()
    catalog_platform.add_fault("delay", "/Task", seconds=20, times=1)
    script = work_dir / "script.py"
    script.write_text("print('script ran')\n")
    process = subprocess.Popen([str(ZIB), "-f", str(script)], cwd=work_dir, env=zib_env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 20
        while "/Task" not in startup_requests(catalog_platform) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.3)
        interrupted = time.monotonic()
        process.send_signal(signal.SIGINT)
        output, _ = process.communicate(timeout=10)
        seconds = time.monotonic() - interrupted
    finally:
        process.kill()
    text = output.decode()
    # It used to end on the next whole second of the transfer (0.5 to 1 s).
    assert process.returncode == 1 and seconds < 0.5, (process.returncode, seconds, text)
    assert "script ran" not in text and "Traceback" not in text
    assert "start-up interrupted" in text and "configuration cancelled" not in text
