#!/usr/bin/env python3
"""The manual pages say what the programs do: every command of zelmora-cli
and every option each command's --help lists are in its page and the page
names no command or option the program does not know; the same for the
simulators' instruments and options and for the desktop program's options.
The examples use real commands and options, and each page renders without
a warning.

    man_pages_test.py MAN_DIR ZELMORA_CLI ZELMORA_SIM ZELMORA
"""
import os
import re
import subprocess
import sys

man_dir, cli, sim, gui = sys.argv[1:5]
faults = []
OPTION = re.compile(r"--[a-z][a-z0-9-]*")
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def run(*args):
    done = subprocess.run(args, capture_output=True, text=True, env=ENV, timeout=30)
    if done.returncode != 0:
        faults.append(f"{' '.join(args)}: exit {done.returncode}")
    return done.stdout


def page(name):
    with open(os.path.join(man_dir, name + ".1"), encoding="utf-8") as f:
        return f.read()


def plain(roff):
    """The page's text as far as names go: roff's escaped minus signs as '-'."""
    return roff.replace("\\-", "-").replace("\\e", "\\")


def sections(roff, macro):
    """{heading: body} of the .SH or .SS sections of a page."""
    parts = re.split(r"^\." + macro + r" +(.*)$", roff, flags=re.M)
    return {parts[i].strip().strip('"'): parts[i + 1] for i in range(1, len(parts), 2)}


def compare(what, documented, listed):
    for o in sorted(listed - documented):
        faults.append(f"{what}: {o} is in --help but not in the manual page")
    for o in sorted(documented - listed):
        faults.append(f"{what}: the manual page names {o}, which --help does not")


def renders(name):
    done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", "-K", "utf-8",
                           os.path.join(man_dir, name + ".1")],
                          capture_output=True, text=True, env=ENV)
    if done.returncode != 0 or done.stderr.strip():
        faults.append(f"{name}.1 does not render cleanly: {done.stderr.strip()}")


def examples_use_real_commands(name, text, commands, options_of):
    ex = sections(text, "SH").get("ПРИМЕРЫ", "")
    found = 0
    for line in plain(ex).splitlines():
        m = re.search(re.escape(name) + r" +([a-z][a-z0-9-]*)(.*)", line)
        if not m:
            continue
        found += 1
        command, rest = m.group(1), m.group(2)
        if command not in commands:
            faults.append(f"{name}.1 example: no command {command}")
            continue
        for o in OPTION.findall(rest):
            if o not in options_of(command):
                faults.append(f"{name}.1 example: {command} has no option {o}")
    if found == 0:
        faults.append(f"{name}.1 has no examples")


# zelmora-cli: the commands, then each command's options.
cli_text = page("zelmora-cli")
cli_help = run(cli, "--help")
listed = set(re.findall(r"^  ([a-z][a-z0-9-]*) ", cli_help.split("Команды:")[1].split("\n\n")[0], re.M))
commands = sections(sections(cli_text, "SH")["КОМАНДЫ"], "SS")
compare("zelmora-cli commands", set(commands), listed)
cli_options = {}
for command in sorted(listed):
    cli_options[command] = set(OPTION.findall(run(cli, command, "--help")))
    if command in commands:
        compare(f"zelmora-cli {command}", set(OPTION.findall(plain(commands[command]))),
                cli_options[command])
general = plain(sections(cli_text, "SH").get("ОБЩИЕ ПАРАМЕТРЫ", ""))
compare("zelmora-cli general options", set(OPTION.findall(general)),
        set(OPTION.findall(cli_help.split("Общие параметры:")[1].split("\n\n")[0])))
# The exit codes the program states are the page's.
codes = set(re.findall(r"(\d+) — ", cli_help.split("Коды завершения:")[1]))
page_codes = set(re.findall(r"^\.B (\d+)$", sections(cli_text, "SH").get("КОДЫ ЗАВЕРШЕНИЯ", ""), re.M))
for c in sorted(codes - page_codes):
    faults.append(f"zelmora-cli exit code {c} is not in the manual page")
examples_use_real_commands("zelmora-cli", cli_text, listed,
                           lambda c: cli_options.get(c, set()) | {"--help"})

# zelmora-sim: its instruments (the first words of its usage lines) and the
# options of the converters and of each instrument.
sim_text = page("zelmora-sim")
sim_help = run(sim, "--help")
instruments = {"kalder", "pelvio", "ht300"}
sim_sections = sections(sections(sim_text, "SH")["ИНСТРУМЕНТЫ"], "SS")
compare("zelmora-sim instruments", set(sim_sections),
        {"converters"} | instruments)
# (The usage names "--help" of each instrument; every part has it.)
sim_options = {"converters": set(OPTION.findall(sim_help)) - {"--help"}}
for instrument in sorted(instruments):
    sim_options[instrument] = set(OPTION.findall(run(sim, instrument, "--help"))) - {"--help"}
for name, options in sim_options.items():
    if name in sim_sections:
        compare(f"zelmora-sim {name}", set(OPTION.findall(plain(sim_sections[name]))), options)

# zelmora: the desktop program's options.
gui_text = page("zelmora")
compare("zelmora options", set(OPTION.findall(plain(sections(gui_text, "SH")["ПАРАМЕТРЫ"]))),
        set(OPTION.findall(run(gui, "--help"))))

for name in ("zelmora", "zelmora-cli", "zelmora-sim"):
    renders(name)

if faults:
    print("\n".join(faults))
    sys.exit(1)
print(f"manual pages: {len(listed)} commands of zelmora-cli, "
      f"{sum(len(o) for o in cli_options.values())} options, "
      f"{len(sim_options)} parts of zelmora-sim checked")
