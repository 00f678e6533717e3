"""The Json <-> Python converter that every binding uses: what a script gives
becomes the exact JSON text sent, and answers come back as plain values."""
import json

from server_fixtures import RESULT_PREFIX

SCRIPT = r"""
import json
from brontel import _native
from brontel.lib.request import RequestSession

session = RequestSession("127.0.0.1:9")
def sent(value):
    return session.prepare_request("POST", "/x", json=value)["body"]

outcomes = {
    "order": sent({"z": 1, "a": [True, False, None], "m": {"é": 1.5, "k": -2}}),
    "keys": sent({1: "int", 2.5: "float", True: "bool", None: "none"}),
    "tuple": sent((1, "two", (3,))),
    "big": sent(2 ** 64 - 1),
    "floats": sent([0.1, 1e-07, 1e16, 1.0]),
    "back": _native.json_loads('{"b": 1, "a": [1.5, "x", null, true], "big": 18446744073709551615, "e": "\\u00e9"}'),
}
errors = {}
for name, value in [("too big", 2 ** 64), ("object", object()), ("set", {1, 2}), ("bad key", {(1, 2): 1})]:
    try:
        sent(value)
    except (TypeError, ValueError) as error:
        errors[name] = [type(error).__name__, str(error)]
loop = {}
loop["self"] = loop
try:
    sent(loop)
except ValueError as error:
    errors["cycle"] = [type(error).__name__, str(error)]
try:
    _native.json_loads("{bad")
except ValueError as error:
    errors["bad text"] = [type(error).__name__, str(error)]
outcomes["back order"] = list(outcomes["back"])
# More distinct texts than the converter shares, and keys alike in their
# first and last eight bytes: every one must come back as it was sent.
many = {f"head-of{i:06d}-tail-end" if i % 2 else f"k{i:05d}": [f"v{i:05d}", "same", f"aaaaaaaa{i:04d}zzzzzzzz"]
        for i in range(12000)}
outcomes["many"] = _native.json_loads(json.dumps(many)) == many
print("RESULT " + json.dumps([outcomes, errors]))
"""


def test_values_convert_both_ways(run_script):
    result = run_script(SCRIPT)
    assert result.status == 0, result.stdout + result.stderr
    line = next(line for line in result.lines if line.startswith(RESULT_PREFIX))
    outcomes, errors = json.loads(line[len(RESULT_PREFIX):])
    assert outcomes["order"] == '{"z": 1, "a": [true, false, null], "m": {"\\u00e9": 1.5, "k": -2}}'
    assert outcomes["keys"] == json.dumps({1: "int", 2.5: "float", True: "bool", None: "none"})
    assert outcomes["tuple"] == '[1, "two", [3]]'
    assert outcomes["big"] == "18446744073709551615"
    assert outcomes["floats"] == "[0.1, 1e-07, 1e+16, 1.0]"
    assert outcomes["back"] == {"b": 1, "a": [1.5, "x", None, True], "big": 18446744073709551615, "e": "é"}
    assert outcomes["back order"] == ["b", "a", "big", "e"]
    assert outcomes["many"] is True
    assert errors["too big"][0] == "ValueError" and "64 bits" in errors["too big"][1]
    assert errors["object"] == ["TypeError", "Object of type object is not JSON serializable"]
    assert errors["set"] == ["TypeError", "Object of type set is not JSON serializable"]
    assert errors["bad key"][0] == "TypeError" and "keys must be" in errors["bad key"][1]
    assert errors["cycle"][0] == "ValueError" and "Circular reference" in errors["cycle"][1]
    assert errors["bad text"][0] == "JsonParseError" and "line 1 column 2" in errors["bad text"][1]
