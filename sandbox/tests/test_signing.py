"""Hosted-mode signatures against vectors worked out by hand."""
import pytest

from sandbox.signing import SignatureError, Verifier, sign, signed_pairs, string_to_sign

NONCE = "9b2f6c1e-1d2a-4c3b-8e4f-5a6b7c8d9e0f"
FILTER = '{"name": "it\'s a *~"}'
# Encoded by hand: apostrophe as %22, blanks as %20, "*" as %2A, "~" kept; names sorted.
EXPECTED_TEXT = ("GET:accessKey=ak-1&filter=%7B%22name%22%3A%20%22it%22s%20a%20%2A~%22%7D"
                 f"&nonce={NONCE}&signVersion=1.0&ts=1700000000000:")
# openssl dgst -sha1 -hmac secret-1 -binary | base64, over the two texts.
EXPECTED_GET_SIGN = "5Q4mSgAXIwfxfQuFbo+kF0hoiko="
EXPECTED_POST_SIGN = "YAcQ9b2BNWZI8sidElo6KWtO0JM="
POST_BODY = '{"name": "f1", "dag": {"nodes": []}}'
NOW = 1700000000.0


def get_pairs():
    return [("filter", FILTER), ("ts", "1700000000000"), ("nonce", NONCE), ("signVersion", "1.0"),
            ("accessKey", "ak-1")]


def test_string_to_sign_and_signature_match_hand_vector():
    assert string_to_sign("get", get_pairs(), "") == EXPECTED_TEXT
    assert sign(EXPECTED_TEXT, "secret-1") == EXPECTED_GET_SIGN


def test_body_text_is_appended_unchanged():
    pairs = [("ts", "1700000000000"), ("nonce", "n-1"), ("signVersion", "1.0"), ("accessKey", "ak-1")]
    text = string_to_sign("POST", pairs, POST_BODY)
    assert text.endswith(":" + POST_BODY)
    assert sign(text, "secret-1") == EXPECTED_POST_SIGN


def verifier():
    return Verifier({"ak-1": "secret-1"}, window_seconds=300)


def test_verifier_accepts_hand_vector_once_and_refuses_replay():
    check = verifier()
    pairs = get_pairs() + [("sign", EXPECTED_GET_SIGN)]
    assert check.verify("GET", pairs, "", now=NOW) == ("ak-1", [])
    with pytest.raises(SignatureError) as replay:
        check.verify("GET", pairs, "", now=NOW)
    assert replay.value.code == "NonceUsed"


def test_query_written_into_the_path_is_not_signed_on_reads_only():
    signed = signed_pairs("GET", [], "", "ak-1", "secret-1", 1700000000000, "n-2")
    lookup = [("filter", '{"where":{"name":{"like":"f1"}}}')] + signed
    assert verifier().verify("GET", lookup, "", now=NOW) == ("ak-1", ["filter"])
    write = [("filter", "x")] + signed_pairs("POST", [], "{}", "ak-1", "secret-1", 1700000000000, "n-3")
    with pytest.raises(SignatureError) as refused:
        verifier().verify("POST", write, "{}", now=NOW)
    assert refused.value.code == "InvalidSignature"


def refusal(pairs, body="", method="GET"):
    with pytest.raises(SignatureError) as error:
        verifier().verify(method, pairs, body, now=NOW)
    return error.value.code


def good(**changes):
    values = {"ts": 1700000000000, "nonce": "n-9", "ak": "ak-1", "secret": "secret-1"}
    values.update(changes)
    return signed_pairs("GET", [("a", "1")], "", values["ak"], values["secret"], values["ts"], values["nonce"])


@pytest.mark.parametrize("pairs, body, code", [
    (good(secret="wrong"), "", "InvalidSignature"),
    (good(ak="nobody"), "", "NotFoundAccessKey"),
    (good(ts=1700000000000 - 301_000), "", "RequestExpired"),
    (good(ts=1700000000000 + 301_000), "", "RequestExpired"),
    ([p for p in good() if p[0] != "nonce"], "", "SignatureMissing"),
    ([("a", "2") if p[0] == "a" else p for p in good()], "", "InvalidSignature"),
    (good() + [("extra", "x")], "", "InvalidSignature"),
    (good(), "{}", "InvalidSignature"),
])
def test_verifier_refusals(pairs, body, code):
    assert refusal(pairs, body) == code
