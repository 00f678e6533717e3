"""Remembered JSON texts follow every top-level change of a record."""
import json

import pytest

from sandbox.jsontext import CachedJson, records_text


@pytest.mark.parametrize("change", [
    lambda r: r.__setitem__("name", "b"),
    lambda r: r.update(name="b"),
    lambda r: r.pop("name"),
    lambda r: r.setdefault("extra", 1),
    lambda r: r.__delitem__("name"),
    lambda r: r.clear(),
    lambda r: r.__ior__({"name": "b"}),
])
def test_text_follows_changes(change):
    record = CachedJson(id="1", name="a")
    assert json.loads(record.text()) == record
    change(record)
    assert json.loads(record.text()) == record


def test_records_text_mixes_remembered_and_plain_records():
    records = [CachedJson(id="1"), {"id": "2"}]
    assert json.loads("[" + records_text(records) + "]") == [{"id": "1"}, {"id": "2"}]
