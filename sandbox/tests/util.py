import time


def wait_until(check, timeout=10.0, interval=0.05):
    """Polls `check` until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("condition not reached in time")
        time.sleep(interval)
