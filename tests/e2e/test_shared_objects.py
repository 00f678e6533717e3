"""Flows and jobs shared by the threads of one script: calls on one object
are made one at a time, so that saving, reading and building from several
threads at once never sees a half-made object or crashes the process."""
import pytest

from catalog_fixtures import run_demo_script, sandbox_config  # noqa: F401

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")

THREADS = """
import threading
shared = Flow("shared").read_from("mysql1.users").filter("id > 2").write_to("pg1.shared")
results, errors = [], []
def save_shared():
    for _ in range(4):
        results.append(shared.save() is shared)
        shared.status(); shared.show(); shared.job.status()
def build_own(number):
    for round in range(3):
        own = Flow(f"own_{number}_{round}").read_from("mysql1.users").rename_fields({"name": "n"})
        own.write_to(f"pg1.own_{number}_{round}")
        results.append(own.save() is own)
        shared.metrics(); len(shared.lines); shared.dag.to_dict()
def guarded(work, *args):
    try:
        work(*args)
    except Exception as error:
        errors.append(repr(error))
threads = [threading.Thread(target=guarded, args=(save_shared,)) for _ in range(4)]
threads += [threading.Thread(target=guarded, args=(build_own, n)) for n in range(3)]
for thread in threads: thread.start()
for thread in threads: thread.join()
out['errors'] = errors
out['saved'] = results
out['shared'] = [shared.id is not None, len(shared.dag.to_dict()['nodes']), len(shared.lines)]
"""


def test_threads_share_a_flow_while_building_their_own(run_demo_script, sandbox_server):
    out, result = run_demo_script(THREADS)
    assert out["errors"] == []
    assert out["saved"] == [True] * (4 * 4 + 3 * 3)
    assert out["shared"] == [True, 3, 3]
    created = [r for r in sandbox_server.requests() if r["method"] == "POST" and r["path"].endswith("/Task")]
    # the shared flow's task is made once, whatever thread saved first; each own flow once
    assert sorted(r["json"]["name"] for r in created) == sorted(
        ["shared"] + [f"own_{n}_{r}" for n in range(3) for r in range(3)])
