"""Makes one bit of a booted PC's memory stick, or couples two cells, through QEMU's gdb stub,
while its test runs.

A write watchpoint stops the PC after every write to the double word at ADDRESS; the bits of
MASK are then set to those of VALUE, and the PC goes on: to the memory test the cell has bits
stuck at 0 or 1. With VICTIM, each write to ADDRESS (the aggressor) flips the bits of MASK in
the double word at VICTIM instead (VALUE is not used): a coupling fault. Runs until QEMU ends (the
boot test ends it once the report is complete).

usage: inject_fault.py SOCKET ADDRESS MASK VALUE SECONDS [VICTIM]
  SOCKET   the Unix socket of QEMU's gdb stub (-gdb unix:SOCKET,server=on,wait=off)
  ADDRESS  the double word's physical address; MASK, VALUE the stuck bits; VICTIM the coupled
           double word's address (all hexadecimal)
Prints how many writes it changed. Exit status: 0 when it changed at least one before QEMU
ended, 1 when none came within SECONDS, 2 for a bad call."""
import socket
import sys
import time

class Stub:
    """The gdb remote protocol, as far as this needs it: packets with checksums and acks."""

    def __init__(self, path, seconds):
        deadline = time.monotonic() + seconds
        while True:
            try:
                self.connection = socket.socket(socket.AF_UNIX)
                self.connection.connect(path)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.connection.settimeout(10)
        self.buffer = b""

    def read_packet(self):
        while True:
            start = self.buffer.find(b"$")
            end = self.buffer.find(b"#", start + 1) if start >= 0 else -1
            if end >= 0 and len(self.buffer) >= end + 3:
                data = self.buffer[start + 1:end]
                self.buffer = self.buffer[end + 3:]
                self.connection.sendall(b"+")
                return data.decode()
            chunk = self.connection.recv(4096)
            if not chunk:
                raise OSError("the gdb stub closed the connection")
            self.buffer += chunk

    def send(self, data):
        checksum = sum(data.encode()) % 256
        self.connection.sendall(f"${data}#{checksum:02x}".encode())

    def command(self, data):
        """The answer to `data`; a stop notice that comes first (QEMU sends one when a client
        connects) is passed over."""
        self.send(data)
        while True:
            answer = self.read_packet()
            if data == "?" or not answer.startswith(("T", "S")):
                return answer

    def read32(self, address):
        return int.from_bytes(bytes.fromhex(self.command(f"m{address:x},4")), "little")

    def write32(self, address, value):
        return self.command(f"M{address:x},4:{value.to_bytes(4, 'little').hex()}")

    def go_on(self):
        self.send("c")


def main(argv):
    if len(argv) not in (5, 6) or argv[0] in ("-h", "--help"):
        print(__doc__.split("\n\n", 1)[1].strip())
        return 0 if argv and argv[0] in ("-h", "--help") else 2
    path, seconds = argv[0], float(argv[4])
    address, mask, value = (int(argument, 16) for argument in argv[1:4])
    victim = int(argv[5], 16) if len(argv) == 6 else None
    stub = Stub(path, seconds)
    stub.connection.settimeout(seconds)
    stub.command("?")  # QEMU stops the PC when a client connects (or it waits, under -S)
    if stub.command(f"Z2,{address:x},4") != "OK":
        print("the gdb stub sets no write watchpoint")
        return 1
    changed = 0
    try:
        while True:
            stub.go_on()
            while not stub.read_packet().startswith(("T", "S")):
                pass
            if victim is None:
                stub.write32(address, (stub.read32(address) & ~mask) | (value & mask))
            else:
                stub.write32(victim, stub.read32(victim) ^ mask)
            changed += 1
    except OSError:  # QEMU ended, or nothing came in time
        pass
    print(f"{changed} writes to {address:08X}h changed")
    return 0 if changed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
