"""The FTP server under Wine when the system's handles are used up: Wine runs in a
private prefix whose server may hold few files, clients connect until no handle is
left, and every newcomer from then on hears 421 and is closed at once (the server
keeps one handle in reserve for that), the clients in go on, and the shortage is
logged once, not again and again while it lasts. A client already in that logs in
meanwhile hears a temporary failure, and logs in once others have gone."""
import argparse
import os
import resource
import shutil
import socket
import subprocess
import time

from ftphost import Host, run, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('handles')
ROOT = os.path.join(WORK, 'root')
PREFIX = os.path.join(WORK, 'wineprefix')
FILES = 256  # files the private Wine server and the host may hold
ENV = dict(os.environ, QUORIN_WINEPREFIX=PREFIX, WINEPREFIX=PREFIX, WINEDEBUG='-all')
TOO_MANY = b'421 Too many users connected.\r\n'


def few_files():
    resource.setrlimit(resource.RLIMIT_NOFILE, (FILES, FILES))


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(ROOT)
    # The prefix's Wine server starts here, under the limit, and serves the host.
    subprocess.run(['wine', 'cmd', '/c', 'exit'], env=ENV, preexec_fn=few_files, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=180)


def make_host():
    return Host(args.host, args.wine_run, WORK, ['bob,Secret,%s,1' % winpath(ROOT)], env=ENV, preexec_fn=few_files)


def first_reply(s):
    got = b''
    while not got.endswith(b'\n'):
        b = s.recv(100)
        if not b:
            break
        got += b
    return got


def wait_for_line(host, wanted, seconds=30):
    """Waits until the host has logged a line that wanted accepts (or the time is up)."""
    end = time.time() + seconds
    while time.time() < end and not any(wanted(line) for line in host.lines):
        time.sleep(0.05)


def test_newcomers_hear_421_when_handles_run_out(host):
    socks = []
    try:
        refused = None
        for _ in range(FILES):
            s = socket.create_connection(('127.0.0.1', host.port), timeout=10)
            socks.append(s)
            r = first_reply(s)
            if r != b'220 Quorin Pro FTP Server ready.\r\n':
                refused = r
                break
        assert refused == TOO_MANY, (len(socks), refused, host.lines[-6:])
        # The log line may reach us after the reply does (the host's output is a pipe).
        wait_for_line(host, lambda line: 'in function Accept' in line)
        assert any('in function Accept' in line for line in host.lines), 'no handle ran out: %r' % host.lines[-6:]
        # Every newcomer meanwhile hears the same at once, and is closed.
        for _ in range(10):
            s = socket.create_connection(('127.0.0.1', host.port), timeout=10)
            t0 = time.time()
            assert first_reply(s) == TOO_MANY
            assert s.recv(10) == b''
            assert time.time() - t0 < 5
            s.close()
        # The clients in go on.
        socks[0].sendall(b'NOOP\r\n')
        assert first_reply(socks[0]).startswith(b'200')
        # One of them logs in with the right password while no handle is left: it hears a
        # temporary failure, never "Login incorrect", its connection ends, and the log
        # names the cause.
        socks[1].sendall(b'USER bob\r\n')
        assert first_reply(socks[1]).startswith(b'331')
        socks[1].sendall(b'PASS Secret\r\n')
        r = first_reply(socks[1])
        assert r.startswith(b'421 '), (r, host.lines[-6:])
        assert socks[1].recv(10) == b''
        wait_for_line(host, lambda line: line.startswith('User bob cannot log in now: '))
        cause = [line for line in host.lines if line.startswith('User bob cannot log in now: ')]
        assert cause and 'Too many open files' in cause[0], host.lines[-6:]
        assert 'User bob denied access.' not in host.lines
        time.sleep(1.0)  # long enough for a few of the listener's rests
        accept_errors = [line for line in host.lines if 'in function Accept' in line]
        assert len(accept_errors) == 1, accept_errors
        # Once others have gone, the same login works.
        for s in socks[2:]:
            s.close()
        del socks[2:]
        end = time.time() + 30
        while True:
            s = host.connect()
            if s.banner().startswith('220'):
                break
            s.close()
            assert time.time() < end, 'no client taken again'
            time.sleep(0.5)
        assert s.login('bob', 'Secret') == '230 User bob logged in.'
        s.close()
    finally:
        for s in socks:
            s.close()


def stop_wine():
    subprocess.run(['wineserver', '-k'], env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


setup()
try:
    rc = run([test_newcomers_hear_421_when_handles_run_out], make_host)
finally:
    stop_wine()
raise SystemExit(rc)
