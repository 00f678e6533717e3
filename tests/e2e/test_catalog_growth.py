"""Tasks entered into a large catalogue as they are saved and copied: each
is found at once by name, id and number, while lookups of the listed tasks
go on in between."""
import pytest

from catalog_fixtures import run_demo_script, sandbox_config  # noqa: F401

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")

GROWTH = """
from brontel.lib.job import Job
listed = len(client_cache['jobs']['number_index'])
found = []
for number in range(20):
    flow = Flow(f'grow{number}').read_from('mysql1.users').write_to(f'pg1.grow{number}')
    flow.save()
    copy = flow.job.copy(quiet=True)
    by_name, by_id = get_obj('job', f'grow{number}'), get_obj('job', flow.job.id)
    copied = get_obj('job', f'grow{number} - Copy')
    listed_one = get_obj('job', f'task{number * 499 + 1}')
    found.append([by_name.id == flow.job.id, by_id.name == f'grow{number}', copied.id == copy.id,
                  listed_one is not None and listed_one.name == f'task{number * 499 + 1}'])
numbers = client_cache['jobs']['number_index']
out['found'] = found
out['numbers'] = [len(numbers) - listed, numbers[str(len(numbers) - 1)]['name'],
                  len(set(record['id'] for record in numbers.values())) == len(numbers)]
"""


def test_saved_and_copied_tasks_are_found_at_once_in_a_large_catalogue(run_demo_script, sandbox_server):
    sandbox_server.seed(tasks={"count": 10000, "prefix": "task"})
    out, _ = run_demo_script(GROWTH)
    assert out["found"] == [[True, True, True, True]] * 20
    # 20 flows and 20 copies, each under a number of its own, the last copy last.
    assert out["numbers"] == [40, "grow19 - Copy", True]
