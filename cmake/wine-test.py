#!/usr/bin/env python3
"""Runs a Windows test program under Wine for CTest (the build's test emulator).

The program's output is relayed, never handed to Wine as it is: the first program of
a Wine session that opens a window starts Wine's desktop process, which inherits that
program's error output and keeps it open for as long as any program uses the desktop;
CTest waits until a test's output is closed, so a test that had ended was timed out.
The relay ends when the program ends.

Once a test program has reported its last test ("[==========] N tests ... ran."), it
must end within EXIT_LIMIT seconds; one that does not is ended, and the test fails
saying what was still alive in it. Wine's prefix and display: see wine-run.sh.
"""
import ctypes
import os
import re
import selectors
import signal
import subprocess
import sys
import time

EXIT_LIMIT = 20  # seconds from the last test's report to the end of the process
TESTS_ENDED = re.compile(rb'^\[==========\] \d+ tests? from \d+ test suites? ran\.', re.M)
HERE = os.path.dirname(os.path.abspath(__file__))


def alive_in(pid, exe):
    """What still runs in the process: its threads as Linux and Wine see them."""
    lines = []
    try:
        for tid in sorted(os.listdir('/proc/%d/task' % pid), key=int):
            try:
                with open('/proc/%d/task/%s/stat' % (pid, tid)) as f:
                    stat = f.read()
                with open('/proc/%d/task/%s/wchan' % (pid, tid)) as f:
                    wchan = f.read().strip()
            except OSError:
                continue
            name = stat[stat.index('(') + 1:stat.rindex(')')]
            state = stat[stat.rindex(')') + 2:].split()[0]
            lines.append('  thread %s "%s" state %s waiting in %s' % (tid, name, state, wchan or '-'))
    except OSError as e:
        lines.append('  (its threads could not be listed: %s)' % e)
    try:
        dbg = subprocess.run(['winedbg', '--command', 'info thread'], capture_output=True, timeout=30,
                             stdin=subprocess.DEVNULL).stdout.decode(errors='replace').splitlines()
        base = os.path.basename(exe).lower()
        mine = False
        for line in dbg:
            if not line.startswith('\t'):
                mine = line.lower().endswith(base)
            if mine:
                lines.append('  wine: ' + line.strip())
    except (OSError, subprocess.SubprocessError) as e:
        lines.append('  (Wine\'s thread list could not be had: %s)' % e)
    return '\n'.join(lines)


def main_thread_ended(pid):
    try:
        with open('/proc/%d/stat' % pid) as f:
            stat = f.read()
        return stat[stat.rindex(')') + 2:].split()[0] == 'Z'
    except (OSError, ValueError, IndexError):
        return False


def end_with_parent():
    """The program ends with the relay: CTest's time limit kills the relay alone."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def main():
    exe = sys.argv[1]
    proc = subprocess.Popen([os.path.join(HERE, 'wine-run.sh')] + sys.argv[1:], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=end_with_parent)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda s, _f: proc.send_signal(s))
    sel = selectors.DefaultSelector()
    outs = {proc.stdout.fileno(): sys.stdout.buffer, proc.stderr.fileno(): sys.stderr.buffer}
    for fd in outs:
        sel.register(fd, selectors.EVENT_READ)
    tail = b''
    ended_at = None  # when the last test was reported
    exited_at = None
    while outs:
        for key, _ in sel.select(timeout=0.2):
            data = os.read(key.fd, 65536)
            if not data:
                sel.unregister(key.fd)
                del outs[key.fd]
                continue
            outs[key.fd].write(data)
            outs[key.fd].flush()
            if key.fd == proc.stdout.fileno() and ended_at is None:
                tail = (tail + data)[-4096:]
                if TESTS_ENDED.search(tail):
                    ended_at = time.monotonic()
        now = time.monotonic()
        if exited_at is None and proc.poll() is not None:
            exited_at = now
        # A main thread that has ended while the process has not: it is ending, and
        # the same limit holds (a thread that cannot end holds it, as when Wine's
        # server has gone).
        if exited_at is None and ended_at is None and main_thread_ended(proc.pid):
            ended_at = now
        # Once the program has ended, what is still in the pipes is read; a process
        # that inherited them (Wine's desktop) may keep them open: not waited for.
        if exited_at is not None and now - exited_at > 1.0:
            break
        if exited_at is None and ended_at is not None and now - ended_at > EXIT_LIMIT:
            sys.stdout.flush()
            report = alive_in(proc.pid, exe)
            if proc.poll() is None:
                print('FAILED: %s reported its last test (or its main thread ended) %d s ago but has not ended; '
                      'still alive in it:\n%s' % (os.path.basename(exe), EXIT_LIMIT, report), flush=True)
                proc.kill()
                proc.wait()
                return 1
    rc = proc.wait()
    return rc


if __name__ == '__main__':
    sys.exit(main())
