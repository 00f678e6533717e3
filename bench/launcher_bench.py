#!/usr/bin/python3
"""Launcher speed: `zib -v` and `zib -h` against `python3 -c pass`.

Runs the three commands interleaved, prints the median of each and the ratio
of the reference to each (higher is faster than the reference), then the time
from launch to the first shell prompt of zib signed in to a sandbox against
bare IPython on the same interpreter.

    /usr/bin/python3 bench/launcher_bench.py [--build DIR] [--rounds N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def seconds_to_prompt(command, prompt, env, cwd):
    import pexpect

    start = time.perf_counter()
    shell = pexpect.spawn(command[0], command[1:], env=env, cwd=cwd, encoding="utf-8", timeout=30)
    shell.expect(prompt)
    elapsed = time.perf_counter() - start
    shell.sendline("exit")
    shell.expect(pexpect.EOF)
    return elapsed


def first_prompts(zib, rounds):
    """Median seconds from launch to the first prompt: zib signed in to a
    sandbox, and bare IPython on the same interpreter, interleaved."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from bench_setup import signed_in_home

    with signed_in_home() as (_, home, env):
        ipython_dir = os.path.join(home, "ipython")
        os.makedirs(ipython_dir)
        ipython = ["/usr/bin/python3", "-m", "IPython", "--no-banner", "--ipython-dir=" + ipython_dir]
        shells = {"zib": ([zib], "zib> "), "IPython": (ipython, r"In \[\S*1\S*\]: ")}
        samples = {name: [] for name in shells}
        for round_number in range(rounds + 1):
            for name, (command, prompt) in shells.items():
                elapsed = seconds_to_prompt(command, prompt, env, home)
                if round_number:  # the first round warms caches and writes the profiles
                    samples[name].append(elapsed)
        return {name: statistics.median(times) for name, times in samples.items()}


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
    prompts = first_prompts(zib, rounds=10)
    print("launch to the first prompt (median of 10):")
    print(f"  zib, signed in to a sandbox  {prompts['zib'] * 1000:6.0f} ms")
    print(f"  bare IPython, same python3   {prompts['IPython'] * 1000:6.0f} ms")
    print(f"  ratio zib / IPython          {prompts['zib'] / prompts['IPython']:6.2f}x   (target: at most 1.05x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
