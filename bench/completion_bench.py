#!/usr/bin/python3
"""TAB in the shell against a large catalogue: 10,000 connections and
10,000 tasks. In a pseudo-terminal, the time from TAB to the offered names
on the screen, after `use conn999` (connections) and `status task999`
(tasks). Target: a median of at most 50 ms. For reference, the same for
the shell's own Python completion of `import o`, measured in the same run.

    /usr/bin/python3 bench/completion_bench.py [--build DIR] [--rounds N]
"""
import re
import statistics
import sys
import time

import pexpect

from bench_setup import parse_arguments, signed_in_home

# Colour and cursor sequences the line editor writes between characters.
TERMINAL_SEQUENCE = r"(?:\x1b\[[0-9;?]*[A-Za-z])*"
PROMPT = "zib> "


def visible(text):
    """A pattern for `text` as the terminal shows it, whatever sequences come between its characters."""
    return TERMINAL_SEQUENCE.join(re.escape(character) for character in text)


def tab_times(shell, typed, offered, rounds):
    """Seconds from TAB to `offered` on the screen, after typing `typed`; each round starts on a fresh line."""
    times = []
    for _ in range(rounds):
        shell.send(typed)
        shell.expect(visible(typed))
        started = time.perf_counter()
        shell.send("\t")
        shell.expect(visible(offered))
        times.append(time.perf_counter() - started)
        # Escape leaves the menu, Ctrl-U drops the line; a marker line shows the shell is back.
        shell.send("\x1b")
        shell.sendcontrol("u")
        shell.sendline("'@' + 'done'")
        shell.expect_exact("'@done'")
    return times


def main():
    args = parse_arguments(__doc__.splitlines()[0], rounds=15)
    with signed_in_home() as (server, home, env):
        server.seed(connections=10000, tasks=10000)
        env = dict(env, PROMPT_TOOLKIT_NO_CPR="1")
        shell = pexpect.spawn(args.zib, [], cwd=home, env=env, encoding="utf-8", timeout=60, dimensions=(40, 160))
        # pexpect waits 50 ms before each send unless told not to: that wait is not the shell's.
        shell.delaybeforesend = None
        shell.expect_exact(PROMPT)
        # The menu lists the names that start with what was typed; one of the later ones shows it is there.
        figures = {"use conn999<TAB>": tab_times(shell, "use conn999", "conn9995", args.rounds),
                   "status task999<TAB>": tab_times(shell, "status task999", "task9995", args.rounds)}
        reference = tab_times(shell, "import o", "operator", args.rounds)
        shell.sendline("exit")
        shell.expect(pexpect.EOF)
    print(f"completion against 10,000 connections and 10,000 tasks (median of {args.rounds}, target at most 50 ms):")
    for name, times in figures.items():
        print(f"  {name:22s} {statistics.median(times) * 1000:6.1f} ms   (min {min(times) * 1000:.1f}, "
              f"max {max(times) * 1000:.1f}); {statistics.median(times) / statistics.median(reference):.2f}x "
              "the reference")
    print(f"  reference: import o<TAB> (the shell's own completion) {statistics.median(reference) * 1000:.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
