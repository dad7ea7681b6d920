# Runs a command with a pseudo-terminal as its standard input, output and error, copies what it
# wrote there to standard output, and exits with the command's exit status.
import os
import pty
import sys

pid, terminal = pty.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
shown = b""
while True:
    try:
        data = os.read(terminal, 65536)
    except OSError:  # EIO: the command has closed the terminal
        break
    if not data:
        break
    shown += data
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(shown)
sys.exit(os.waitstatus_to_exitcode(status))
