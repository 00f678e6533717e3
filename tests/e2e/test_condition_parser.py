"""The start conditions of project flows as scripts use them: trees as
tuples, evaluation, and BooleanParserError with its messages."""
from server_fixtures import RESULT_PREFIX

SCRIPT = r"""
import json
from brontel.lib.errors import BrontelError
from brontel.lib.utils.boolean_parser import BooleanParser, BooleanParserError
out = {}
parser = BooleanParser("flow 1.end && !(orders.cdc.start || b)")
tree = parser.parse()
out['tree'] = tree
out['tokens'] = parser.tokens
out['variables'] = sorted(parser.variables)
out['values'] = [parser.evaluate(tree, {'flow 1.end': True}), parser.evaluate(tree, {'flow 1.end': True, 'b': 1}),
                 parser.evaluate(('OR', 'x', ('NOT', 'y')), {})]
errors = []
for text in ['', 'a ||', '(a', '!', 'a & b']:
    try:
        BooleanParser(text).parse()
        errors.append('no error')
    except BooleanParserError as error:
        errors.append([str(error), isinstance(error, BrontelError), isinstance(error, ValueError)])
out['errors'] = errors
try:
    parser.evaluate(('XOR', 'a', 'b'), {})
except TypeError as error:
    out['bad tree'] = str(error)
out['default'] = str(BooleanParserError())
print('RESULT_PREFIX' + json.dumps(out))
""".replace("RESULT_PREFIX", RESULT_PREFIX)


def test_conditions_parse_evaluate_and_refuse(run_script):
    result = run_script(SCRIPT)
    assert result.status == 0, result.stdout + result.stderr
    line = next(line for line in result.lines if line.startswith(RESULT_PREFIX))
    import json
    out = json.loads(line[len(RESULT_PREFIX):])
    assert out["tree"] == ["AND", "flow 1.end", ["NOT", ["OR", "orders.cdc.start", "b"]]]
    assert out["tokens"] == ["flow 1.end", "&&", "!", "(", "orders.cdc.start", "||", "b", ")"]
    assert out["variables"] == ["b", "flow 1.end", "orders.cdc.start"]
    assert out["values"] == [True, False, True]
    assert out["errors"] == [["Empty expression", True, True], ["Expression cannot end with && or ||", True, True],
                             ["Unclosed bracket", True, True], ["Unexpected end of expression", True, True],
                             ["Unexpected tokens after parsing", True, True]]
    assert out["bad tree"].startswith("evaluate: ast must be a name or a ('NOT', e)")
    assert out["default"] == "Boolean expression parsing error"
