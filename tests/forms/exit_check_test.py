"""The test emulator (cmake/wine-test.py) tells a test program that hangs after its
tests from one that ended while another process still holds its output: the first
fails within the emulator's exit limit, naming the threads still alive; the second
passes at once, without waiting for the process that holds the output."""
import subprocess
import sys
import time

emulator, probe = sys.argv[1], sys.argv[2]
failures = []


def run(mode, limit):
    t0 = time.monotonic()
    p = subprocess.Popen([emulator, probe, mode], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        out, _ = p.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        p.kill()
        out, _ = p.communicate()
        return None, out.decode(errors='replace'), time.monotonic() - t0
    return p.returncode, out.decode(errors='replace'), time.monotonic() - t0


rc, out, took = run('hang', 120)
print('hang: exit code %s after %.1f s\n%s' % (rc, took, out))
if rc in (0, None) or 'has not ended; still alive in it' not in out or 'thread' not in out.split('alive in it')[1]:
    failures.append('a program that hangs after its tests was not failed with what was still alive')

rc, out, took = run('held', 60)
print('held: exit code %s after %.1f s\n%s' % (rc, took, out))
if rc != 0 or took > 30:
    failures.append('a program that ended while a child held its output was waited for (or failed)')
subprocess.run(['wine', 'taskkill', '/f', '/im', probe.replace('/', '\\').split('\\')[-1]], capture_output=True)

for f in failures:
    print('FAIL: ' + f)
print('%d passed, %d failed' % (2 - len(failures), len(failures)))
sys.exit(1 if failures else 0)
