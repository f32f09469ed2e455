#!/usr/bin/env python3
"""Runs a copy of scripts/setup on a machine that package_tools_stand_in.sh
plays (dpkg's database, apt's plan, sudo, the service tools, the accounts),
once for each row of the table below, and checks what it did: which
services it turned off, what it said, how it ended, what it left.

    setup_check.py <scripts/setup>

The copy's policy file and lock are moved into the row's own folder
(KS_SETUP_POLICY, KS_SETUP_LOCK); nothing of the machine is changed.
"""

import concurrent.futures
import gzip
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "package_tools_stand_in.sh")
STOOD_IN = ["dpkg-query", "dpkg", "apt-get", "apt-config", "id", "useradd", "usermod", "getent",
            "update-rc.d", "systemctl", "locale", "locale-gen", "mkdir"]
# The plain tools that setup runs as they are.
TOOLS = ["bash", "sh", "env", "awk", "sed", "grep", "comm", "sort", "tr", "cat",
         "rm", "chmod", "cut", "tee", "flock", "gzip"]

SSH_UNITS = ["/lib/systemd/system/ssh.service", "/lib/systemd/system/ssh.socket",
             "/lib/systemd/system/rescue-ssh.target", "/usr/sbin/sshd"]
NGINX_UNITS = ["/lib/systemd/system/nginx.service", "/usr/share/nginx/html/index.html"]
NGINX_PLAN = ["Inst nginx-common (1.22.1-9 Debian:12.8/stable [all])",
              "Inst nginx-light (1.22.1-9 Debian:12.8/stable [amd64])",
              "Conf nginx-common (1.22.1-9 Debian:12.8/stable [all])",
              "Conf nginx-light (1.22.1-9 Debian:12.8/stable [amd64])"]
CRON_UPGRADE = "Inst cron [3.0pl1-162] (3.0pl1-163 Debian:12.8/stable [amd64])"
SSH_INSTALL = "Inst openssh-server (1:9.2p1-2+deb12u3 Debian:12.8/stable [amd64])"
NGINX_ABSENT = ["nginx-light not-installed 1.22.1-9", "nginx-common not-installed 1.22.1-9"]
SSH_ABSENT = "openssh-server not-installed 1:9.2p1-2+deb12u3"
SSH_AND_NGINX_FILES = {"openssh-server": SSH_UNITS, "nginx-common": NGINX_UNITS}
# An install of both cut off with openssh-server unpacked.
SSH_CUT_OFF = ["nginx-common installed 1.22.1-9", "nginx-light installed 1.22.1-9",
               "openssh-server unpacked 1:9.2p1-2+deb12u3"]
# The states in which dpkg --audit reports a package whose installation was
# cut off ("reinstreq": marked to be reinstalled, as dpkg leaves a package
# whose unpacking failed), each with what else that leaves: a package that
# awaits triggers awaits them in another, which has them pending.
CUT_OFF_STATES = {
    "half-installed reinstreq": [],
    "unpacked": [],
    "half-configured": [],
    "triggers-awaited": ["man-db triggers-pending 2.11.2-2"],
    "triggers-pending": [],
}
# Of those, the states in which the package's postinst ran (in part or
# whole), so that its services may be enabled; the others' files are not
# set up yet, and dpkg --configure -a finishes all but the half-installed.
CONFIGURED_STATES = {"half-configured", "triggers-awaited", "triggers-pending"}
SSH_SERVICES = {"ssh.service", "ssh.socket"}
# Another apt run's entry in apt's history.
OTHER_RUN = ["", "Start-Date: 2026-12-17  04:20:03", "Commandline: apt-get install lftp",
             "Install: lftp:amd64 (4.9.2-2+b1)", "End-Date: 2026-12-17  04:20:05"]


@dataclass(kw_only=True)
class Expect:
    """What a run of setup must show."""
    ends_well: bool = True
    says: list = field(default_factory=list)
    disabled: set = field(default_factory=set)
    calls: list = field(default_factory=list)
    no_calls: list = field(default_factory=list)
    disables_under_policy: bool = False
    lock_private: bool = False
    policy_stays: bool = False


@dataclass
class Row(Expect):
    """A machine, what happens to setup on it, and what its (last) run must show."""
    what: str
    status: list                   # "<package> <status> <version>" of dpkg's database
    plan: list = field(default_factory=list)
    files: dict = field(default_factory=dict)
    set_name: str = "all"
    uid: int = 1000
    sudo: bool = True
    install_leaves: list = None    # a cut-off apt-get install leaves these
    also_installed: list = None    # another apt run installs these meanwhile
    fails: list = field(default_factory=list)
    kill_at: str = None            # once this call is done, kill_signal goes to setup's group
    kill_signal: str = "KILL"
    policy_left: list = None       # the policy of a setup that did not end
    then_history: str = None       # what happens to apt's history before the next run:
                                   # "rotated" as logrotate does each month (compressed to
                                   # history.log.1.gz, a new empty history.log), or "lost"
                                   # (the run's entry gone, another run's there)
    first: Expect = None           # what a first run shows, when setup then runs again
                                   # (as it does after a kill_at of KILL) on the machine
                                   # it left, without install_leaves, fails and kill_at


ROWS = [
    Row("an installation that the user started and that was cut off is the user's to finish",
        status=["openssh-server half-configured 1:9.2p1-2+deb12u3"],
        files={"openssh-server": SSH_UNITS}, plan=[SSH_INSTALL],
        ends_well=False, says=["sudo dpkg --configure -a", "openssh-server"],
        no_calls=["dpkg --configure", "apt-get install -y", "systemctl", "update-rc.d"]),
    Row("a killed setup's policy waits while an installation of the user's is cut off",
        status=["openssh-server half-configured 1:9.2p1-2+deb12u3", "nginx-light installed 1.22.1-9",
                "nginx-common installed 1.22.1-9"],
        files={"openssh-server": SSH_UNITS, "nginx-common": NGINX_UNITS},
        policy_left=["#!/bin/sh", "# scripts/setup: no service starts while it installs packages",
                     "# installing: nginx-common nginx-light", "# upgrading: ", "exit 101"],
        ends_well=False, says=["sudo dpkg --configure -a", "stays until then"], policy_stays=True,
        no_calls=["dpkg --configure", "apt-get", "systemctl", "update-rc.d"]),
    Row("a package that another apt run installs meanwhile keeps its services",
        status=NGINX_ABSENT,
        files={"nginx-common": NGINX_UNITS, "apache2": ["/lib/systemd/system/apache2.service"]},
        plan=NGINX_PLAN, also_installed=["apache2 installed 2.4.62-1~deb12u2"],
        disabled={"nginx.service"}),
    Row("an install turns its new packages' services off while its policy still holds them, then removes it",
        status=NGINX_ABSENT + ["cron installed 3.0pl1-162"],
        files={"nginx-common": NGINX_UNITS, "cron": ["/lib/systemd/system/cron.service"]},
        plan=[CRON_UPGRADE] + NGINX_PLAN,
        disabled={"nginx.service"}, disables_under_policy=True),
    Row("a step that fails after an install stops setup",
        status=NGINX_ABSENT, files={"nginx-common": NGINX_UNITS},
        plan=NGINX_PLAN, uid=0, fails=["useradd"], disabled={"nginx.service"},
        ends_well=False, says=["useradd: cannot lock /etc/passwd"],
        calls=["useradd"], no_calls=["mkdir"]),
    Row("a downgrade in apt's plan is named with both versions and what to do",
        status=["nginx-light not-installed 1.22.1-9", "libssh-4 installed 0.10.6-0+deb12u1"],
        plan=["Inst libssh-4 [0.10.6-0+deb12u1] (0.10.4-2 Debian:12.0/stable [amd64])"] + NGINX_PLAN,
        ends_well=False,
        says=["libssh-4: 0.10.6-0+deb12u1 is installed", "older 0.10.4-2", "apt-cache policy libssh-4"],
        no_calls=["apt-get install -y"]),
    Row("a setup cut off between turning services off and removing its policy leaves the policy to the next",
        status=NGINX_ABSENT, files={"nginx-common": NGINX_UNITS},
        plan=NGINX_PLAN, kill_at="systemctl disable",
        says=["left by a setup that did not end"], disabled={"nginx.service"}),
    Row("a setup cut off in its install is finished by the next, which turns off only what it installed anew",
        status=["openssh-server not-installed 1:9.2p1-2+deb12u3", "cron installed 3.0pl1-162"],
        files={"openssh-server": SSH_UNITS, "cron": ["/lib/systemd/system/cron.service"]},
        plan=[CRON_UPGRADE, SSH_INSTALL],
        install_leaves=["openssh-server unpacked 1:9.2p1-2+deb12u3", "cron half-configured 3.0pl1-163"],
        kill_at="apt-get install -y",
        calls=["dpkg --configure -a"], disabled={"ssh.service", "ssh.socket"}),
    *[Row(f"an apt-get that fails with a package {state.split()[0]} leaves the policy; the next setup "
          + ("finishes the install under it and turns its services off" if state != "half-installed reinstreq"
             else "keeps it, as dpkg cannot finish that package"),
          status=NGINX_ABSENT + [SSH_ABSENT], files=SSH_AND_NGINX_FILES, plan=NGINX_PLAN + [SSH_INSTALL],
          install_leaves=["nginx-common installed 1.22.1-9", "nginx-light installed 1.22.1-9",
                          f"openssh-server {state} 1:9.2p1-2+deb12u3"] + also_left,
          fails=["apt-get install -y"],
          first=Expect(ends_well=False, policy_stays=True,
                       disabled={"nginx.service"} | (SSH_SERVICES if state in CONFIGURED_STATES else set()),
                       says=["apt-get failed with status 100", "cut off: openssh-server", "stays"]),
          **(dict(calls=["dpkg --configure -a"], disabled={"nginx.service"} | SSH_SERVICES,
                  disables_under_policy=True, says=["removed"])
             if state != "half-installed reinstreq" else
             dict(calls=["dpkg --configure -a"], ends_well=False, policy_stays=True,
                  says=["dpkg could not finish these packages of it: openssh-server", "--reinstall"])))
      for state, also_left in CUT_OFF_STATES.items()],
    Row("a killed setup's run whose record apt's monthly rotation moved aside is finished by the next, which turns off only what the run installed anew",
        status=NGINX_ABSENT + [SSH_ABSENT], files=SSH_AND_NGINX_FILES, plan=NGINX_PLAN + [SSH_INSTALL],
        also_installed=["openssh-server installed 1:9.2p1-2+deb12u3"],
        install_leaves=["nginx-common installed 1.22.1-9", "nginx-light unpacked 1.22.1-9"],
        kill_at="apt-get install -y", then_history="rotated",
        calls=["dpkg --configure -a"], disabled={"nginx.service"}, says=["removed"]),
    Row("a killed setup's run of which apt's history has no record leaves the services of its policy's packages off",
        status=NGINX_ABSENT + [SSH_ABSENT], files=SSH_AND_NGINX_FILES, plan=NGINX_PLAN + [SSH_INSTALL],
        install_leaves=SSH_CUT_OFF, kill_at="apt-get install -y", then_history="lost",
        calls=["dpkg --configure -a"], disabled={"nginx.service"} | SSH_SERVICES, says=["removed"]),
    Row("a Ctrl-C of setup's group with a package unpacked leaves the policy; the next setup finishes the install under it and turns its services off",
        status=NGINX_ABSENT + [SSH_ABSENT], files=SSH_AND_NGINX_FILES, plan=NGINX_PLAN + [SSH_INSTALL],
        install_leaves=SSH_CUT_OFF, kill_at="apt-get install -y", kill_signal="INT",
        first=Expect(ends_well=False, policy_stays=True, disabled={"nginx.service"},
                     says=["setup was interrupted", "cut off: openssh-server", "stays"]),
        calls=["dpkg --configure -a"], disabled={"nginx.service", "ssh.service", "ssh.socket"},
        disables_under_policy=True, says=["removed"]),
    Row("an install cut off under the machine's own policy is named, and that policy stays as it was",
        status=NGINX_ABSENT + [SSH_ABSENT], files=SSH_AND_NGINX_FILES, plan=NGINX_PLAN + [SSH_INSTALL],
        policy_left=["#!/bin/sh", "exit 101"], install_leaves=SSH_CUT_OFF, fails=["apt-get install -y"],
        ends_well=False, policy_stays=True, disabled={"nginx.service"},
        says=["cut off: openssh-server", "sudo dpkg --configure -a", "the machine's own"]),
    Row("a service that could not be disabled is named, not listed as off, and setup fails",
        status=NGINX_ABSENT + [SSH_ABSENT], files=SSH_AND_NGINX_FILES, plan=NGINX_PLAN + [SSH_INSTALL],
        fails=["systemctl disable --quiet ssh.socket"],
        ends_well=False, disabled={"nginx.service", "ssh.service", "ssh.socket"},
        says=["left off the system services of the packages it installed: nginx.service ssh.service\n",
              "stay enabled: ssh.socket"]),
    Row("a package of the plan that another apt run installs while setup waits for dpkg's lock keeps its services",
        status=NGINX_ABSENT + [SSH_ABSENT], files=SSH_AND_NGINX_FILES, plan=NGINX_PLAN + [SSH_INSTALL],
        also_installed=["openssh-server installed 1:9.2p1-2+deb12u3"], disabled={"nginx.service"}),
    Row("without root and without sudo, setup names what is missing and changes nothing",
        status=["cmake not-installed 3.25.1-1", "g++ not-installed 4:12.2.0-3"],
        set_name="run", sudo=False,
        ends_well=False, says=["cmake g++", "needs root or sudo"],
        no_calls=["apt-get", "dpkg --configure", "systemctl", "update-rc.d", "sudo"]),
    Row("the install lock is a file only its owner opens, and nothing that setup runs inherits it",
        status=NGINX_ABSENT, files={"nginx-common": NGINX_UNITS},
        plan=NGINX_PLAN, disabled={"nginx.service"}, lock_private=True),
]


def write_lines(path, lines):
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))


def make_machine(row, folder):
    """The row's folder: bin/ (the PATH setup gets), state/ (the machine)."""
    bin_dir = os.path.join(folder, "bin")
    state = os.path.join(folder, "state")
    os.makedirs(os.path.join(state, "files"))
    os.mkdir(bin_dir)
    for name in STOOD_IN + (["sudo"] if row.sudo else []):
        os.symlink(STAND_IN, os.path.join(bin_dir, name))
    for name in TOOLS:
        os.symlink(shutil.which(name), os.path.join(bin_dir, name))
    write_lines(os.path.join(state, "status"), row.status)
    write_lines(os.path.join(state, "plan"), row.plan)
    for package, files in row.files.items():
        write_lines(os.path.join(state, "files", package), files)
    write_lines(os.path.join(state, "uid"), [str(row.uid)])
    write_lines(os.path.join(state, "users"), [])
    write_lines(os.path.join(state, "fails"), row.fails)
    if row.install_leaves is not None:
        write_lines(os.path.join(state, "install-leaves"), row.install_leaves)
    if row.also_installed is not None:
        write_lines(os.path.join(state, "also-installed"), row.also_installed)
    if row.kill_at:
        write_lines(os.path.join(state, "kill-at"), [f"{row.kill_signal} {row.kill_at}"])
    if row.policy_left:
        write_lines(os.path.join(folder, "policy-rc.d"), row.policy_left)
    return bin_dir, state


def change_history(state, how):
    """Rotates apt's history as logrotate does, or loses the run's entry."""
    history = os.path.join(state, "history.log")
    if how == "rotated":
        with open(history, "rb") as f, gzip.open(history + ".1.gz", "wb") as rotated:
            rotated.write(f.read())
        write_lines(history, [])
    else:
        write_lines(history, OTHER_RUN)


def run_setup(row, folder, bin_dir, state):
    """One run of setup; returns its exit status, its output and its calls."""
    log = os.path.join(state, "log")
    if os.path.exists(log):
        os.remove(log)
    env = {"PATH": bin_dir, "HOME": folder, "TMPDIR": folder, "LC_ALL": "C",
           "KS_STAND_IN_STATE": state,
           "KS_SETUP_POLICY": os.path.join(folder, "policy-rc.d"),
           "KS_SETUP_LOCK": os.path.join(folder, "setup.lock")}
    # A session of its own: the stand-in's kill takes setup's whole group.
    done = subprocess.run([os.path.join(folder, "setup"), row.set_name], env=env, cwd=folder,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, start_new_session=True)
    calls = []
    if os.path.exists(log):
        with open(log) as f:
            for line in f:
                command, policy, fds = line.rstrip("\n").rsplit(" | ", 2)
                calls.append((command, policy == "policy present", fds[len("fds "):].split()))
    return done.returncode, done.stdout, calls


def disabled_units(calls):
    units = set()
    for command, _, _ in calls:
        words = command.split()
        if words[0] == "systemctl" and "disable" in words:
            units.update(w for w in words[words.index("disable") + 1:] if not w.startswith("-"))
        elif words[0] == "update-rc.d" and words[2:3] == ["disable"]:
            units.add(words[1] + " (init script)")
    return units


def check(row, status, output, calls, folder):
    """What the run shows that the Expect row does not."""
    problems = []
    if row.ends_well and status != 0:
        problems.append(f"ended with {status}")
    if not row.ends_well and status <= 0:
        problems.append(f"ended with {status}, not with a failure of its own")
    for text in row.says:
        if text not in output:
            problems.append(f"did not say {text!r}")
    disabled = disabled_units(calls)
    if disabled != row.disabled:
        problems.append(f"turned off {sorted(disabled)}, not {sorted(row.disabled)}")
    commands = [command for command, _, _ in calls]
    for prefix in row.calls:
        if not any(c.startswith(prefix) for c in commands):
            problems.append(f"never ran {prefix!r}")
    for prefix in row.no_calls:
        problems += [f"ran {c!r}" for c in commands if c.startswith(prefix)]
    if os.path.exists(os.path.join(folder, "policy-rc.d")) != row.policy_stays:
        problems.append("left the policy" if not row.policy_stays else "removed the policy")
    if row.disables_under_policy:
        problems += [f"ran {c!r} without its policy in place" for c, policy, _ in calls
                     if not policy and c.startswith(("systemctl disable", "apt-get install -y", "dpkg --configure"))]
    if row.lock_private:
        lock = os.path.join(folder, "setup.lock")
        if not os.path.exists(lock):
            problems.append("made no lock file")
        elif os.stat(lock).st_mode & 0o777 != 0o600:
            problems.append(f"made its lock {oct(os.stat(lock).st_mode & 0o777)}, not 0600")
        problems += [f"{c!r} inherited {fds}" for c, _, fds in calls if fds != ["none"]]
    if problems:
        problems.append("its output:\n    " + output.rstrip("\n").replace("\n", "\n    "))
    return problems


def run_row(setup, row):
    """Runs the row on a machine of its own; returns what went wrong."""
    folder = tempfile.mkdtemp(prefix="ks-setup-check-")
    try:
        shutil.copy(setup, os.path.join(folder, "setup"))
        os.chmod(os.path.join(folder, "setup"), 0o755)
        bin_dir, state = make_machine(row, folder)
        status, output, calls = run_setup(row, folder, bin_dir, state)
        problems = []
        if row.first:
            problems += ["first run: " + p for p in check(row.first, status, output, calls, folder)]
        elif row.kill_at and status != -signal.SIGKILL:
            return [f"never reached {row.kill_at!r} (ended with {status}):\n    "
                    + output.rstrip("\n").replace("\n", "\n    ")]
        if row.first or row.kill_at:
            for done_with in ("kill-at", "install-leaves", "fails"):
                if os.path.exists(os.path.join(state, done_with)):
                    os.remove(os.path.join(state, done_with))
            if row.then_history:
                change_history(state, row.then_history)
            status, output, calls = run_setup(row, folder, bin_dir, state)
            problems += ["next run: " + p for p in check(row, status, output, calls, folder)]
        else:
            problems += check(row, status, output, calls, folder)
        return problems
    finally:
        shutil.rmtree(folder)


def main():
    setup = os.path.abspath(sys.argv[1])
    # The rows share nothing: they run side by side.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda row: run_row(setup, row), ROWS))
    failed = 0
    for row, problems in zip(ROWS, results):
        print(("ok      " if not problems else "FAILED  ") + row.what)
        for problem in problems:
            print("        " + problem)
        failed += bool(problems)
    print(f"{failed} of the rows failed" if failed else "every row passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
