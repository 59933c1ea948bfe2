"""Runs the FTP server's console test host under Wine for the Python tests.

The host listens on 127.0.0.1 on a port it picks; users are written to a settings
file through the host (scrambled by the settings code). Paths handed to the host are
Linux paths seen through Wine's drive Z:.
"""
import filecmp
import os
import re
import socket
import subprocess
import sys
import threading
import time

if not __debug__:
    sys.exit('the FTP server tests check with assert: run them without -O or PYTHONOPTIMIZE')


def winpath(path, trailing=True):
    p = 'Z:' + os.path.abspath(path).replace('/', '\\')
    return p + '\\' if trailing and not p.endswith('\\') else p


def map_drive(letter, root, host_exe):
    """Drive `letter` of the Wine prefix shows root as a drive root, for users whose
    start directory is a drive root."""
    prefix = os.environ.get('QUORIN_WINEPREFIX')
    if not prefix:  # as cmake/wine-run.sh finds it: beside the build tree's cache
        d = os.path.dirname(os.path.abspath(host_exe))
        while d != '/' and not os.path.exists(os.path.join(d, 'CMakeCache.txt')):
            d = os.path.dirname(d)
        prefix = os.path.join(d, 'wineprefix')
    link = os.path.join(prefix, 'dosdevices', letter.lower() + ':')
    if os.path.islink(link) or os.path.exists(link):
        os.remove(link)
    os.symlink(root, link)


def run_client(cwd, cmd, timeout=120, ok=True):
    """Runs a real client; a failure shows the ends of its output."""
    r = subprocess.run(cmd, capture_output=True, timeout=timeout, cwd=cwd)
    if ok and r.returncode != 0:
        raise AssertionError('%s -> %d\n%s\n%s' % (' '.join(cmd), r.returncode, r.stdout[-2000:], r.stderr[-2000:]))
    return r


def same(a, b):
    assert filecmp.cmp(a, b, shallow=False), (a, b)


def free_port():
    """A loopback port nobody listens on right now."""
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    p = s.getsockname()[1]
    s.close()
    return p


def read_all(sock):
    """Everything a connection sends until the other side closes it."""
    data = b''
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk


def assert_stranger_turned_away(family, stranger_addr, server_addr, port):
    """A connection to a passive port from an address other than the client's own is
    closed without a byte."""
    stranger = socket.socket(family)
    stranger.bind((stranger_addr, 0))
    stranger.settimeout(10)
    stranger.connect((server_addr, port))
    assert stranger.recv(10) == b''
    stranger.close()


def assert_never_connected(third):
    """No connection reached the listening third host, which is then closed."""
    try:
        third.accept()
        raise AssertionError('the server connected to the third host')
    except socket.timeout:
        pass
    third.close()


class Host:
    def __init__(self, exe, wine_run, workdir, users, extra=(), env=None, preexec_fn=None):
        self.workdir = workdir
        os.makedirs(workdir, exist_ok=True)
        self.ini = os.path.join(workdir, 'QuorinProFTP.INI')
        if os.path.exists(self.ini):
            os.remove(self.ini)
        args = [wine_run, exe, '0', winpath(self.ini, False)]
        for u in users:
            args += ['--user', u]
        args += list(extra)
        self.lines = []
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, env=env, preexec_fn=preexec_fn)
        self.port = None
        self._ready = threading.Event()
        threading.Thread(target=self._drain, daemon=True).start()
        if not self._ready.wait(120) or self.port is None:
            self.stop()
            raise RuntimeError('host did not start: %r' % self.lines[-20:])

    def _drain(self):
        for raw in self.proc.stdout:
            line = raw.decode('latin-1').rstrip('\r\n')
            self.lines.append(line)
            m = re.match(r'listening on port (\d+)', line)
            if m:
                self.port = int(m.group(1))
                self._ready.set()
        self._ready.set()

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def connect(self, timeout=15):
        return Session(socket.create_connection(('127.0.0.1', self.port), timeout=timeout))

    def stats(self):
        s = self.connect()
        s.banner()
        reply = s.cmd('XSTAT')
        s.close()
        return dict((k, int(v)) for k, v in re.findall(r'(\w+)=(\d+)', reply))

    def settled_stats(self, want_clients=1, timeout=30):
        """The counts once no more than want_clients are connected (the stats connection
        itself is one), polled: a closed client is freed a moment after it goes."""
        end = time.time() + timeout
        while True:
            st = self.stats()
            if st['clients'] <= want_clients or time.time() > end:
                return st
            time.sleep(0.5)


class Session:
    """A raw control connection: send bytes, read reply lines."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b''

    def banner(self):
        return self.reply()

    def send(self, data):
        if isinstance(data, str):
            data = data.encode('latin-1')
        self.sock.sendall(data)

    def reply(self):
        while b'\n' not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError('connection closed; pending %r' % self.buf)
            self.buf += chunk
        line, self.buf = self.buf.split(b'\n', 1)
        return line.rstrip(b'\r').decode('latin-1')

    def cmd(self, line):
        self.send(line + '\r\n')
        return self.reply()

    def login(self, user, password):
        assert self.cmd('USER ' + user).startswith('331')
        return self.cmd('PASS ' + password)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def run(tests, make_host):
    """Runs test functions (each taking the host); prints and counts failures."""
    failed = 0
    host = make_host()
    try:
        for t in tests:
            t0 = time.time()
            try:
                if not host.alive():
                    host = make_host()
                t(host)
                print('ok   %-40s %.1fs' % (t.__name__, time.time() - t0))
            except Exception as e:  # noqa: BLE001 - report every failure and go on
                failed += 1
                print('FAIL %-40s %s: %s' % (t.__name__, type(e).__name__, e))
                import traceback
                traceback.print_exc()
            sys.stdout.flush()
        if not host.alive():
            failed += 1
            print('FAIL host ended: %r' % host.lines[-20:])
    finally:
        host.stop()
    if failed:
        print('host log tail:', *host.lines[-40:], sep='\n  ')
    print('%d failed' % failed)
    return 1 if failed else 0
