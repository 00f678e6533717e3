"""The command line of zib: help screens, version, exit statuses and the
choice between script, project operation and help."""
import re

import pytest

GENERAL_HELP = [
    "usage: zib [-h] [-v] [-c CONFIG] [-f FILE] [-d [DIR]] [--init DIR]",
    "           [--save DIR] [--start DIR] [--stop DIR] [--delete DIR]",
    "           [--status DIR] [--list] [--eval LINE]",
    "",
    "Brontel command line interface",
    "",
    "options:",
    "  -c CONFIG, --config CONFIG",
    "                        Specify the configuration file path",
    "  -f FILE, --file FILE  Run a python file",
    "  --eval LINE           Run a line command or Python statements, then exit",
    "                        (repeatable; status 1 when a line fails)",
    "",
    "Help Options:",
    "  -h, --help            Show this help message and exit",
    "  -v, --version         Show version number and exit",
    "",
    "Project Operations:",
    "  -d [DIR]              Project Operation mode with optional directory path",
    "  --init DIR            Initialize a new project in the specified directory",
    "  --save DIR            Save the project to the specified directory",
    "  --start DIR           Start the project",
    "  --stop DIR            Stop the project",
    "  --delete DIR          Delete the project",
    "  --status DIR          Show project status",
    "  --list                List all projects",
]

PROJECT_HELP = [
    "",
    "Project Operations Help:",
    "------------------------",
    "Usage: zib -d [DIRECTORY] [OPTIONS]",
    "",
    "Options:",
    "  DIRECTORY            Directory path (shorthand for --start)",
    "  --init DIRECTORY     Initialize a new project",
    "  --save DIRECTORY     Save the project",
    "  --start DIRECTORY    Start the project",
    "  --stop DIRECTORY     Stop the project",
    "  --delete DIRECTORY   Delete the project",
    "  --status DIRECTORY   Show project status",
    "  --list              List all projects",
    "",
    "Examples:",
    "  zib -d /path/to/project           # Start project",
    "  zib -d --init /path/to/project    # Initialize new project",
    "  zib -d --status /path/to/project  # Check project status",
]

VERSION_LINE = re.compile(r"^brontel version \S+\n$")

ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


@pytest.mark.parametrize("args", [["-h"], ["--help"], ["-h", "-f", "x.py"], ["--start", "DIR", "-h"]])
def test_general_help_screen(run_zib, args):
    result = run_zib(*args)
    assert result.status == 0
    assert result.lines == GENERAL_HELP
    assert result.stderr == ""


@pytest.mark.parametrize("args", [["-h", "-d"], ["-d", "-h"], ["-d", "some/dir", "-h"], ["--help", "-d", "--list"]])
def test_project_help_screen_when_d_is_present(run_zib, args):
    result = run_zib(*args)
    assert result.status == 0
    assert result.lines == PROJECT_HELP
    assert result.stdout.endswith("\n")


@pytest.mark.parametrize("args", [["-v"], ["--version"], ["-v", "-h"], ["-h", "-v"], ["-vh"], ["-d", "-v", "-f", "x.py"]])
def test_version_wins_over_every_other_option(run_zib, args):
    result = run_zib(*args)
    assert result.status == 0
    assert VERSION_LINE.match(result.stdout), result.stdout
    assert result.stderr == ""


@pytest.mark.parametrize("build_description, version", [
    ("setup(name='brontel', version='9.8.7', packages=[])\n", "9.8.7"),
    ('setup(\n    version = "2.0.0rc1",\n)\n', "2.0.0rc1"),
    ("setup(version=3.1, name='x')\n", "3.1"),
    ("__version__ = '4.5'\nsetup()\n", "4.5"),
], ids=["quoted", "blanks", "unquoted", "dunder"])
def test_version_from_the_build_description_of_the_source_tree(run_zib, own_launcher, build_description, version):
    # The source tree's root is three levels above the launcher's file.
    (own_launcher.parents[2] / "setup.py").write_text(build_description)
    result = run_zib("-v", executable=own_launcher)
    assert (result.status, result.stdout) == (0, f"brontel version {version}\n")


def test_version_without_a_build_description_is_the_built_in_one(run_zib, own_launcher):
    (own_launcher.parents[2] / "setup.py").write_text("setup(name='brontel')\n")
    assert run_zib("-v", executable=own_launcher).stdout == run_zib("-v").stdout


def test_help_and_version_do_not_need_a_configuration(run_zib, home):
    # No configuration file exists: neither screen runs the start-up.
    for args in (["-h"], ["-v"]):
        result = run_zib(*args)
        assert result.status == 0
        assert "no valid config file" not in result.stdout
    assert not (home / ".brontel").exists()


@pytest.mark.parametrize("args, option", [
    (["-f"], "-f/--file"),
    (["-c"], "-c/--config"),
    (["--init"], "--init"),
    (["--start"], "--start"),
    (["--stop", "-h"], "--stop"),
    (["--delete"], "--delete"),
    (["--status"], "--status"),
    (["--save"], "--save"),
    (["-c", "--file", "x.py"], "-c/--config"),
    (["-h", "-f"], "-f/--file"),
    (["-v", "-c"], "-c/--config"),
])
def test_option_without_its_value_ends_with_status_2(run_zib, args, option):
    result = run_zib(*args)
    assert result.status == 2
    assert result.stdout == ""
    *usage, message = result.stderr.splitlines()
    assert usage and usage[0].startswith("usage: zib ")
    assert message == f"zib: error: argument {option}: expected one argument"


def test_unknown_arguments_are_ignored(run_zib, configured):
    for args in (["--bogus", "-h"], ["stray", "-v"], ["-x", "--no-such=1", "-h"]):
        result = run_zib(*args)
        assert result.status == 0
        assert result.stderr == ""
    assert run_zib("--bogus", "-h").lines == GENERAL_HELP
    assert VERSION_LINE.match(run_zib("stray", "-v").stdout)


def test_unknown_arguments_alone_run_the_start_up_then_show_help(run_zib, configured):
    result = run_zib("whatever", "--nope")
    assert result.status == 0
    assert result.lines == GENERAL_HELP


@pytest.mark.parametrize("args", [
    ["-d"],
    ["--start", "some/dir"],
    ["--list"],
    ["-c", "{config}"],
])
def test_start_up_then_general_help(run_zib, write_config, self_hosted_config, default_config_path, tmp_path,
                                    args):
    # The start-up runs with the configuration named by -c (or the default
    # one) before the help screen, and the program ends there.
    config = write_config(tmp_path / "elsewhere" / "zib.ini", self_hosted_config)
    if args[0] != "-c":
        write_config(default_config_path, self_hosted_config)
    result = run_zib(*[a.format(config=config) for a in args])
    assert result.status == 0
    assert result.lines == GENERAL_HELP
    assert result.stderr == ""


@pytest.mark.parametrize("args", [["-d"], ["--start", "some/dir"], ["-c", "missing.ini"]])
def test_start_up_comes_first_and_can_end_the_program(run_zib, work_dir, args):
    # Without a usable configuration the start-up ends the program before
    # any help screen: proof that it runs in these modes.
    result = run_zib(*args)
    assert result.status == 1
    assert "no valid config file found" in result.stdout
    assert "usage:" not in result.stdout


def test_config_path_is_made_absolute_against_the_current_directory(run_zib, work_dir):
    result = run_zib("-c", "sub/zib.ini")
    assert result.status == 1
    assert f"you can config {work_dir}/sub/zib.ini from sample file" in result.stdout


@pytest.mark.parametrize("args, said", [
    (["-d", "proj"], "Error in project operation: Project directory proj does not exist"),
    (["-d", "proj", "--stop", "other"], "Project other stopped"),
    (["-d", "--status", "p", "--save", "q"], "Project q saved in q/q.project"),
    (["-d", "--list", "--delete", "p"], "Project p deleted"),
    (["-d", "--list"], "Project.list() not supported now."),
])
def test_project_operation_is_chosen_as_the_options_say(run_zib, configured, work_dir, args, said):
    result = run_zib(*args)
    assert [ANSI.sub("", line).rstrip() for line in result.lines] == [said]
    assert (work_dir / "q" / "q.project").exists() == ("q" in args)


def test_file_wins_over_project_mode(run_zib, configured, work_dir):
    (work_dir / "wins.py").write_text("print('script ran')\n")
    result = run_zib("-d", "proj", "--stop", "p", "-f", "wins.py")
    assert result.lines == ["script ran"]
    assert result.status == 0
