"""mervok run on a terminal: the keys typed there, and the terminal's settings afterwards.

The real MERVOK.EXE runs with a pseudo-terminal as its standard input, output and error, and
waits at its prompt for a key, in raw mode (no line editing, no echo). Each case then types keys
(the host key Ctrl+] among them) or ends a process: the machine's child or mervok itself, by a
signal that can be caught or by SIGKILL. However the run ends, the terminal must have exactly the settings it had before it
(line editing and echo on), and no process of the run may be left.

Usage: terminal_tests.py MERVOK SELF_FILE
  MERVOK     build/bin/mervok
  SELF_FILE  build/dos/MERVOK.EXE
Exit status: 0 when every check passed, 1 when one failed, 2 for a bad call.
"""

import os
import signal
import subprocess
import sys
import tempfile
import termios
import time

WAIT_SECONDS = 20  # for the key wait to begin, and for a process to be gone
# What termios.tcgetattr gives, in its order.
SETTINGS_FIELDS = ["input modes", "output modes", "control modes", "local modes", "input speed",
                   "output speed", "control characters"]

failures = 0


def check(name, passed, detail=""):
    global failures
    if passed:
        print(f"ok: {name}")
    else:
        failures += 1
        print(f"FAIL: {name}" + (f": {detail}" if detail else ""))


def wait_until(condition):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.01)
    return False


def raw(terminal):
    modes = termios.tcgetattr(terminal)[3]
    return not modes & (termios.ICANON | termios.ECHO)


def gone(pid):
    """Whether the process has ended (a zombie has ended too: only its parent's wait is missing)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] == "Z"
    except FileNotFoundError:
        return True


def drain(master):
    """What the run wrote on the terminal so far."""
    shown = b""
    while True:
        try:
            piece = os.read(master, 65536)
        except (BlockingIOError, OSError):
            return shown
        if not piece:
            return shown
        shown += piece


def type_keys(*pieces):
    """Types each piece at once, a pause between them (so that Esc alone is not a sequence's start)."""
    def act(master, mervok, child):
        for piece in pieces:
            os.write(master, piece)
            time.sleep(0.3)
    return act


def send(signal_number, to_child):
    def act(master, mervok, child):
        os.kill(child if to_child else mervok.pid, signal_number)
    return act


def main():
    if len(sys.argv) != 3 or sys.argv[1] == "--help":
        print(__doc__.strip())
        return 0 if sys.argv[1:] == ["--help"] else 2
    mervok_binary, self_file = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="mervok-terminal-")
    trace = os.path.join(work, "trace.txt")

    # name, what happens during the key wait, mervok's return code (negative: killed by that
    # signal), text that its output must hold, trace lines that must follow each other
    cases = [
        ("Esc ends the wait", type_keys(b"\x1b"), 18, "", []),
        ("a cursor key is 0 and its scan code", type_keys(b"\x1b[A", b"\x1b"), 18, "",
         ["21h/07h key -> 0", "21h/07h key -> 72", "21h/07h key -> 27"]),
        # Ctrl+C is a DOS key (21h/07h does not check for it); Ctrl+] ends the run.
        ("the host key ends the run", type_keys(b"\x03", b"\x1d"), 130,
         "mervok run: stopped by the host key Ctrl+] during INT 21h/07h at ", ["21h/07h key -> 3"]),
        ("the machine's child killed with SIGKILL", send(signal.SIGKILL, True), 125,
         "the CPU emulator was ended (signal 9", []),
        ("the machine's child ended with SIGTERM", send(signal.SIGTERM, True), 125,
         "the CPU emulator was ended (signal 15", []),
        ("mervok ended with SIGTERM", send(signal.SIGTERM, False), -signal.SIGTERM, "", []),
        ("mervok ended with SIGHUP", send(signal.SIGHUP, False), -signal.SIGHUP, "", []),
        ("mervok killed with SIGKILL", send(signal.SIGKILL, False), -signal.SIGKILL, "", []),
    ]
    for name, act, returncode, says, lines in cases:
        master, slave = os.openpty()
        os.set_blocking(master, False)
        before = termios.tcgetattr(slave)
        # A session of its own, without a controlling terminal: nothing here is job control.
        mervok = subprocess.Popen([mervok_binary, "run", "--trace", trace, self_file],
                                  stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
        waiting = wait_until(lambda: raw(slave))
        check(f"{name}: raw mode during the key wait", waiting)
        children = []
        if waiting:
            with open(f"/proc/{mervok.pid}/task/{mervok.pid}/children") as listed:
                children = [int(pid) for pid in listed.read().split()]
        check(f"{name}: the machine runs in a child process", len(children) == 1, str(children))
        if waiting and len(children) == 1:
            act(master, mervok, children[0])
        try:
            ended = mervok.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            mervok.kill()
            ended = mervok.wait()
        shown = drain(master).decode("utf-8", "replace")
        check(f"{name}: mervok's return code", ended == returncode, f"{ended}, expected {returncode}: {shown[-300:]!r}")
        check(f"{name}: the first line names the host key",
              shown.startswith("mervok run: host key is Ctrl+] ('^]'): it ends the run while the program waits "
                               "for a key\r\n"), repr(shown[:120]))
        if says:
            check(f"{name}: says so", says in shown, repr(shown[-300:]))
        if lines:
            with open(trace) as traced:
                text = traced.read()
            check(f"{name}: the keys in the trace", "\n".join(lines) in text, text[-300:])
        check(f"{name}: no process of the run left", all(wait_until(lambda: gone(pid)) for pid in children))
        after = termios.tcgetattr(slave)
        check(f"{name}: line editing and echo on again",
              after[3] & termios.ICANON and after[3] & termios.ECHO, f"local modes {after[3]:#o}")
        changed = [field for field, one, other in zip(SETTINGS_FIELDS, after, before) if one != other]
        check(f"{name}: the settings from before the run", not changed, "changed: " + ", ".join(changed))
        os.close(master)
        os.close(slave)

    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)
    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
