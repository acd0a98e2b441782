#!/usr/bin/env python3
"""Records what full-screen programs write to an 80x24 terminal, for the terminal's
differential test. Run once by hand (the programs are needed only here):

    python3 tests/terminal/streams/record.py [name…]

Each recording is the program's raw output, saved as <name>.bin next to this script."""

import fcntl
import os
import pty
import select
import struct
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS, COLS = 24, 80

C_SOURCE = """#include <stdio.h>

/* A small program to look at. */
static int square(int x) { return x * x; }

int main(void) {
    for (int i = 0; i < 10; ++i)
        printf("%d squared is %d\\n", i, square(i));
    return 0;
}
"""

# name: (argv, [(delay seconds, keys to send)…])
SESSIONS = {
    "vim": (["vim", "-u", "NONE", "-N", "-i", "NONE", "-c", "syntax on", "-c", "set number",
             "demo.c"],
            [(1.0, b"jjjj"), (0.3, b"o    /* caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 */\x1b"),
             (0.3, b"G"), (0.3, b"gg"), (0.3, b":set nonumber\r")]),
    "less": (["less", "-R", "text.txt"],
             [(0.8, b" "), (0.3, b"/line 4\r"), (0.3, b"G"), (0.3, b"g")]),
    "htop": (["htop", "-d", "5"], [(2.0, b""), (0.3, b"\x1b[B\x1b[B")]),
    "top": (["top", "-d", "0.5"], [(1.6, b"")]),
    "mc": (["mc", "--nosubshell"], [(2.0, b"\x1b[B\x1b[B"), (0.5, b"\t"), (0.5, b"\x1b[B")]),
    "tmux": (["tmux", "-f", "/dev/null", "-L", "record", "new-session"],
             [(1.0, b"printf 'hello \\033[32mgreen\\033[0m\\n'\r"), (0.5, b"\x02\""),
              (0.8, b"ls /\r"), (0.5, b"\x02o"), (0.5, b"echo back\r")]),
}


def record(name, argv, steps, workdir):
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        os.chdir(workdir)
        env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "HOME": workdir,
               "PATH": "/usr/bin:/bin", "SHELL": "/bin/sh", "PS1": "$ "}
        os.execvpe(argv[0], argv, env)
    out = bytearray()

    def pump(seconds):
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return True
            r, _, _ = select.select([fd], [], [], left)
            if r:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    return False
                if not data:
                    return False
                out.extend(data)

    alive = True
    for delay, keys in steps:
        alive = pump(delay)
        if not alive:
            break
        if keys:
            os.write(fd, keys)
    if alive:
        pump(1.0)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    with open(os.path.join(HERE, name + ".bin"), "wb") as f:
        f.write(out)
    print(f"{name}: {len(out)} bytes")


def main():
    names = sys.argv[1:] or list(SESSIONS)
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "demo.c"), "w") as f:
            f.write(C_SOURCE)
        with open(os.path.join(work, "text.txt"), "w") as f:
            for i in range(200):
                f.write(f"line {i}: \x1b[1mbold\x1b[0m and \x1b[34mblue\x1b[0m text, "
                        "na\u00efve caf\u00e9 \u4e2d\u6587\n")
        for name in names:
            argv, steps = SESSIONS[name]
            record(name, argv, steps, work)


if __name__ == "__main__":
    main()
