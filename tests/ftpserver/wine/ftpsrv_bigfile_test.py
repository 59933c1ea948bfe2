"""A file just over 2 GiB through the FTP server under Wine: SIZE, LIST, RETR and
STOR whole with curl, and RETR from an offset past 2 GiB with ftplib. Sizes and
offsets are 64-bit."""
import argparse
import ftplib
import hashlib
import os
import shutil
import subprocess

from ftphost import Host, run, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('bigfile')
ROOT = os.path.join(WORK, 'root')
SIZE = 2 ** 31 + 4097
# Random bytes at these (offset, length) places, zeros elsewhere.
MARKS = ((0, 131072), (2 ** 31 - 65536, 65536 + 2048), (SIZE - 1000, 1000))


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(ROOT)
    with open(os.path.join(ROOT, 'big.bin'), 'wb') as f:
        f.truncate(SIZE)
        for at, n in MARKS:
            f.seek(at)
            f.write(os.urandom(n))


def digest(path):
    h = hashlib.sha1()
    with open(path, 'rb') as f:
        while True:
            b = f.read(8 << 20)
            if not b:
                break
            h.update(b)
    return h.hexdigest()


def make_host():
    return Host(args.host, args.wine_run, WORK, ['bob,Secret,%s,1' % winpath(ROOT)])


def test_over_2gib(host):
    src = os.path.join(ROOT, 'big.bin')
    want = digest(src)
    url = 'ftp://bob:Secret@127.0.0.1:%d/' % host.port
    f = ftplib.FTP()
    f.connect('127.0.0.1', host.port, timeout=120)
    f.login('bob', 'Secret')
    r = f.sendcmd('SIZE big.bin')
    assert r == '213 %d' % SIZE, r
    lines = []
    f.retrlines('LIST big.bin', lines.append)
    assert lines and lines[0].split()[4] == str(SIZE), lines
    # The tail from an offset past 2 GiB.
    tail = bytearray()
    f.voidcmd('TYPE I')
    offset = 2 ** 31 + 100
    assert f.sendcmd('REST %d' % offset).startswith('350')
    f.retrbinary('RETR big.bin', tail.extend, rest=offset)
    with open(src, 'rb') as g:
        g.seek(offset)
        assert bytes(tail) == g.read()
    f.quit()
    down = os.path.join(WORK, 'down.bin')
    subprocess.run(['curl', '-sS', '-o', down, url + 'big.bin'], check=True, timeout=120)
    assert os.path.getsize(down) == SIZE and digest(down) == want
    os.remove(down)
    subprocess.run(['curl', '-sS', '-T', src, url + 'up.bin'], check=True, timeout=120)
    up = os.path.join(ROOT, 'up.bin')
    assert os.path.getsize(up) == SIZE and digest(up) == want


setup()
try:
    raise SystemExit(run([test_over_2gib], make_host))
finally:
    shutil.rmtree(WORK, ignore_errors=True)
