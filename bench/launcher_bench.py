#!/usr/bin/python3
"""Launcher speed: `zib -v` and `zib -h` against `python3 -c pass`.

Runs the three commands interleaved, prints the median of each and the ratio
of the reference to each (higher is faster than the reference), then the time
from launch to the first shell prompt.

    /usr/bin/python3 bench/launcher_bench.py [--build DIR] [--rounds N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def time_to_first_prompt(zib, rounds):
    import pexpect

    with tempfile.TemporaryDirectory() as home:
        config_dir = os.path.join(home, ".brontel")
        os.makedirs(config_dir)
        with open(os.path.join(config_dir, "config.ini"), "w") as f:
            f.write("[backend]\nserver = 127.0.0.1:9\naccess_code = bench\n")
        env = dict(os.environ, HOME=home)
        samples = []
        for _ in range(rounds):
            start = time.perf_counter()
            shell = pexpect.spawn(zib, env=env, cwd=home, encoding="utf-8", timeout=30)
            shell.expect("zib> ")
            samples.append(time.perf_counter() - start)
            shell.sendline("exit")
            shell.expect(pexpect.EOF)
        return statistics.median(samples)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("BRONTEL_BUILD_DIR", "build"))
    parser.add_argument("--rounds", type=int, default=40)
    args = parser.parse_args()
    zib = os.path.abspath(os.path.join(args.build, "bin", "zib"))

    commands = {
        "python3 -c pass": ["/usr/bin/python3", "-c", "pass"],
        "zib -v": [zib, "-v"],
        "zib -h": [zib, "-h"],
    }
    samples = {name: [] for name in commands}
    for name, command in commands.items():  # warm the page cache
        run_once(command)
    for _ in range(args.rounds):
        for name, command in commands.items():
            samples[name].append(run_once(command))

    reference = statistics.median(samples["python3 -c pass"])
    print(f"{'command':<18} {'median ms':>10} {'reference/median':>17}")
    for name in commands:
        median = statistics.median(samples[name])
        print(f"{name:<18} {median * 1000:>10.2f} {reference / median:>16.2f}x")
    prompt = time_to_first_prompt(zib, rounds=5)
    print(f"launch to first shell prompt (median of 5): {prompt * 1000:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
