"""Odd client input gets a clear envelope, never a server error."""
import json

import pytest

from sandbox.routes import ROUTES

ODD_BODIES = [None, "[]", '"text"', "{}", '{"id": 1, "name": 5, "taskId": [], "flowId": {}}',
              '{"dag": [], "config": "x", "args": "x", "levels": 3, "page": "x", "tasks": {}}',
              '{"className": "QueryDataBaseDataService", "method": "getData", "args": [1, 2]}',
              '{"className": "TaskPreviewService", "method": "preview", "args": ["{\\"dag\\": 1}", null, 1]}',
              '{"totalData": {"param": {"samples": {"data": {"tags": []}}}}}', '{"levels": 3, "taskId": 5}',
              '{"totalData": {"param": {"samples": {"data": [1]}}}}', '{"totalData": {"param": {"samples": [1]}}}',
              '{"totalData": {"param": {"samples": {"data": {"tags": [1], "fields": 3}}}}}',
              '{"status": "scheduling", "connectionId": [], "datasource": 1}', '{"x": {"tableNames": 5}}']
ODD_QUERIES = ["", "filter=%7B", "filter=%5B%5D", "taskIds=", "taskIds=" + "0" * 24, "nodeId=x&connectionId=1",
               "where=%7B%22id%22%3A1%7D", "newName="]


def routes():
    for method, path, _ in ROUTES:
        if path == "/users/generatetoken":
            continue
        yield method, path.replace("{id}", "0" * 24)


@pytest.mark.parametrize("method, path", list(routes()))
def test_no_server_errors(sandbox_server, method, path):
    token = sandbox_server.sign_in()
    plain = None if method == "GET" else "{}"
    cases = [(query, plain) for query in ODD_QUERIES]
    if method != "GET":
        cases += [("", body) for body in ODD_BODIES]
    for query, body in cases:
        url = f"{sandbox_server.base_url}/api{path}?access_token={token}&{query}"
        answer = sandbox_server.send(method, url, body)
        assert answer.status < 500, (method, path, query, body, answer.text)
        assert set(json.loads(answer.text)) == {"code", "data", "message"}
