# Runs a command with a pseudo-terminal as its standard input, output and error, copies what it
# wrote there to standard output, and exits with the command's exit status. A command that has
# not ended (closed the terminal) within SECONDS is killed: what it wrote is copied all the same,
# a line on standard error says so, and the exit status is 124.
import os
import pty
import select
import signal
import sys
import time

SECONDS = 30  # well below the time bounds of the tests that use this script

pid, terminal = pty.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
deadline = time.monotonic() + SECONDS
shown = b""
timed_out = False
while True:
    left = deadline - time.monotonic()
    if left <= 0 or not select.select([terminal], [], [], left)[0]:
        timed_out = True
        break
    try:
        data = os.read(terminal, 65536)
    except OSError:  # EIO: the command has closed the terminal
        break
    if not data:
        break
    shown += data
if timed_out:
    os.killpg(pid, signal.SIGKILL)  # the command leads a session of its own (pty.fork)
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(shown)
if timed_out:
    sys.stdout.flush()
    print(f"in_terminal.py: '{' '.join(sys.argv[1:])}' did not end within {SECONDS} s; killed",
          file=sys.stderr)
    sys.exit(124)
sys.exit(os.waitstatus_to_exitcode(status))
