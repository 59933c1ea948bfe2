"""The FTP server under Wine with many transfers open at once, and when resources
run out: the server's memory stays within a small budget per stalled transfer and
comes back when the clients leave, a new client is served meanwhile, a transfer
that cannot get its memory is refused in words while every other transfer goes on
unharmed, and clients past the ceiling hear 421."""
import argparse
import ftplib
import io
import os
import re
import shutil
import socket
import time
from concurrent.futures import ThreadPoolExecutor

from ftphost import Host, run, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('load')
ROOT = os.path.join(WORK, 'root')
STALLED = 300
STALL_SIZE = 8 * 1024 * 1024
# What one stalled transfer may cost the server: the bookkeeping of two sockets and
# its open file (it holds no block while it waits).
BUDGET_PER_TRANSFER = 64 * 1024
CEILING = 20


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(ROOT)
    with open(os.path.join(ROOT, 'stall.bin'), 'wb') as f:
        f.write(os.urandom(STALL_SIZE))
    with open(os.path.join(ROOT, 'small.bin'), 'wb') as f:
        f.write(os.urandom(100000))


def make_host(extra=()):
    return Host(args.host, args.wine_run, WORK, ['bob,Secret,%s,1' % winpath(ROOT)], extra)


def content(name):
    with open(os.path.join(ROOT, name), 'rb') as f:
        return f.read()


def rss(host):
    with open('/proc/%d/status' % host.proc.pid) as f:
        return int(re.search(r'VmRSS:\s+(\d+) kB', f.read()).group(1)) * 1024


def client(host):
    f = ftplib.FTP()
    f.connect('127.0.0.1', host.port, timeout=60)
    f.login('bob', 'Secret')
    f.voidcmd('TYPE I')
    return f


def stall(host, name='stall.bin'):
    """A client that starts RETR and reads nothing: (ftp, data socket)."""
    f = client(host)
    r = f.sendcmd('PASV')
    nums = [int(x) for x in r[r.index('(') + 1:r.index(')')].split(',')]
    d = socket.socket()
    d.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)  # keep the kernel's share small
    d.settimeout(60)
    d.connect(('127.0.0.1', nums[4] * 256 + nums[5]))
    r = f.sendcmd('RETR ' + name)
    assert r.startswith('150'), r
    return f, d


def drain(f, d):
    """Reads a stalled transfer to its end: (bytes, final reply)."""
    buf = bytearray()
    while True:
        b = d.recv(1 << 16)
        if not b:
            break
        buf += b
    d.close()
    return bytes(buf), f.getline()


def download(host, name):
    f = client(host)
    out = io.BytesIO()
    t0 = time.perf_counter()
    r = f.retrbinary('RETR ' + name, out.write)
    t = time.perf_counter() - t0
    f.quit()
    assert r == '226 File sent ok' and out.getvalue() == content(name), r
    return t


def host_stat(host, key):
    return host.stats()[key]  # the asking connection counts as a client


def wait_for(cond, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.5)
    return cond()


def test_many_stalled_transfers(host):
    download(host, 'small.bin')  # the server's own start-up allocations first
    base = rss(host)
    with ThreadPoolExecutor(8) as ex:
        pairs = list(ex.map(lambda _: stall(host), range(STALLED)))
    try:
        # Measured once every transfer has run into the stall (the system refused part
        # of its block), as the server itself reports.
        assert wait_for(lambda: host.stats()['stalled'] == STALLED, 60), host.stats()
        assert host_stat(host, 'blockbytes') == 0, host.stats()
        grown = rss(host) - base
        assert grown < STALLED * BUDGET_PER_TRANSFER, \
            '%d stalled transfers: %.0f KiB each' % (STALLED, grown / 1024.0 / STALLED)
        # Newcomers are served at once meanwhile.
        times = sorted(download(host, 'small.bin') for _ in range(5))
        assert times[2] < 1.0, times
        # One of the stalled clients reads on: every byte arrives.
        data, reply = drain(*pairs.pop())
        assert reply == '226 File sent ok' and data == content('stall.bin'), (reply, len(data))
    finally:
        for f, d in pairs:
            d.close()
            f.close()
    # The clients are gone, and so is their memory: every block is freed (the server's
    # own count), and the process gives most of it back. How much of the freed memory
    # the heap returns at once is the heap's affair: with other tests beside this one
    # it kept 25 MB of the 38 MB that the stalled blocks took.
    assert wait_for(lambda: host_stat(host, 'clients') == 1, 60), host.stats()
    assert wait_for(lambda: host_stat(host, 'blockbytes') == 0, 30), host.stats()
    assert wait_for(lambda: rss(host) - base < 32 * 1024 * 1024, 30), (base, rss(host))


def test_no_memory_for_a_transfer(host):
    other, other_data = stall(host)  # a transfer on the way meanwhile
    f = client(host)
    # The next block allocations fail: each transfer command is refused in words and
    # its data connection closed; the control connection stays usable.
    for cmd in ('RETR small.bin', 'STOR never.bin', 'LIST'):
        assert f.sendcmd('XFAILBUF 1').startswith('200')
        r = f.sendcmd('PASV')
        nums = [int(x) for x in r[r.index('(') + 1:r.index(')')].split(',')]
        d = socket.create_connection(('127.0.0.1', nums[4] * 256 + nums[5]), timeout=30)
        try:
            f.sendcmd(cmd)
            raise AssertionError(cmd + ' was not refused')
        except ftplib.error_temp as e:
            assert str(e) == "425 Can't open data connection.", (cmd, str(e))
        try:
            assert d.recv(10) == b'', cmd
        except ConnectionResetError:
            pass  # closed before it was taken
        d.close()
    assert not os.path.exists(os.path.join(ROOT, 'never.bin'))
    # Memory is back: the same client goes on.
    out = io.BytesIO()
    assert f.retrbinary('RETR small.bin', out.write) == '226 File sent ok'
    assert out.getvalue() == content('small.bin')
    f.storbinary('STOR back.bin', io.BytesIO(b'back'))
    assert content('back.bin') == b'back'
    f.quit()
    # The transfer that was on is whole.
    data, reply = drain(other, other_data)
    assert reply == '226 File sent ok' and data == content('stall.bin'), (reply, len(data))
    other.quit()


def test_ceiling(_):
    # A server whose ceiling is CEILING clients: past it, a newcomer hears 421 and is
    # closed; the clients already in go on, and when one leaves a newcomer is taken.
    host = make_host(['--ceiling', str(CEILING)])
    socks = []
    try:
        for _ in range(CEILING):
            s = socket.create_connection(('127.0.0.1', host.port), timeout=30)
            socks.append(s)
            assert s.recv(100).startswith(b'220'), len(socks)
        for _ in range(2):
            extra = socket.create_connection(('127.0.0.1', host.port), timeout=30)
            got = b''
            while True:
                b = extra.recv(100)
                if not b:
                    break
                got += b
            extra.close()
            assert got == b'421 Too many users connected.\r\n', got
        s = socks[0]
        s.sendall(b'NOOP\r\n')
        assert s.recv(100).startswith(b'200'), 'a client in did not go on'
        socks.pop().close()
        f = None
        for _ in range(50):  # the leaver's place frees from the message loop
            try:
                f = client(host)
                break
            except (ftplib.error_temp, EOFError, ConnectionError):
                time.sleep(0.2)
        assert f is not None, 'no place came free'
        assert f.voidcmd('NOOP').startswith('200')
        f.quit()
        assert any('refused' in line for line in host.lines), host.lines[-5:]
    finally:
        for s in socks:
            s.close()
        host.stop()


setup()
raise SystemExit(run([test_many_stalled_transfers, test_no_memory_for_a_transfer, test_ceiling], make_host))
