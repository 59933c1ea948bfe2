"""FTP servers under load, measured from Linux over loopback.

A stalled transfer is a client that logs in, opens a passive data connection,
starts RETR of a big file and never reads it, so the server's sends stall. With N
of them open we measure the server's memory, how long new clients take from
connect to the start of their transfer (the 150 reply), and a whole download of a
small file. Every loop here is bounded in count and time.
"""
import os
import re
import socket
import statistics
import time
from concurrent.futures import ThreadPoolExecutor


class Ctrl:
    """A control connection that reads whole (also multi-line) replies."""

    def __init__(self, port, timeout=60):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=timeout)
        self.buf = b''

    def line(self):
        while b'\n' not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError('control connection closed; pending %r' % self.buf)
            self.buf += chunk
        line, self.buf = self.buf.split(b'\n', 1)
        return line.rstrip(b'\r').decode('latin-1')

    def reply(self):
        first = self.line()
        if len(first) > 3 and first[3] == '-':
            while True:
                nxt = self.line()
                if nxt[:3] == first[:3] and nxt[3:4] == ' ':
                    break
        return first

    def cmd(self, text):
        self.sock.sendall((text + '\r\n').encode('latin-1'))
        return self.reply()

    def expect(self, text, code):
        r = self.cmd(text)
        if not r.startswith(code):
            raise RuntimeError('%s -> %s' % (text.split()[0], r))
        return r

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def login(port, user, password, timeout=60):
    c = Ctrl(port, timeout)
    r = c.reply()
    if not r.startswith('220'):
        c.close()
        raise RuntimeError('banner: ' + r)
    if c.cmd('USER ' + user)[:3] not in ('230', '331'):
        raise RuntimeError('USER refused')
    c.expect('PASS ' + password, '230')
    c.expect('TYPE I', '200')
    return c


def pasv_data(c, rcvbuf=None):
    r = c.expect('PASV', '227')
    nums = [int(x) for x in re.search(r'(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)', r).groups()]
    d = socket.socket()
    if rcvbuf:
        # A small receive window keeps the kernel's share of a stalled transfer small.
        d.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    d.settimeout(c.sock.gettimeout())
    d.connect(('127.0.0.1', nums[4] * 256 + nums[5]))
    return d


def start_retr(port, user, password, name, rcvbuf=None, timeout=60):
    """Logs in and starts RETR; returns (control, data) once the 150 reply came."""
    c = login(port, user, password, timeout)
    try:
        d = pasv_data(c, rcvbuf)
        r = c.cmd('RETR ' + name)
        if not r.startswith(('150', '125')):
            d.close()
            raise RuntimeError('RETR -> ' + r)
        return c, d
    except Exception:
        c.close()
        raise


def stall(port, user, password, name, count, workers=8):
    """Opens count stalled transfers; returns the list of (control, data) pairs."""
    def one(_):
        return start_retr(port, user, password, name, rcvbuf=32768)
    with ThreadPoolExecutor(workers) as ex:
        return list(ex.map(one, range(count)))


def close_all(pairs):
    for c, d in pairs:
        d.close()
        c.close()


def fresh_download(port, user, password, name, expect_size):
    """A whole download by a new client; returns the seconds it took."""
    t0 = time.perf_counter()
    c, d = start_retr(port, user, password, name)
    got = 0
    try:
        while True:
            b = d.recv(65536)
            if not b:
                break
            got += len(b)
        d.close()
        r = c.reply()
        if not r.startswith('226') or got != expect_size:
            raise RuntimeError('download: %s, %d of %d bytes' % (r, got, expect_size))
        t = time.perf_counter() - t0
        c.cmd('QUIT')
        return t
    finally:
        d.close()
        c.close()


def new_client_starts(port, user, password, name, expect_size, rounds):
    """Times rounds new clients from connect to their transfer's 150 reply (each then
    reads its file to the end and leaves)."""
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        c, d = start_retr(port, user, password, name)
        times.append(time.perf_counter() - t0)
        got = 0
        while True:
            b = d.recv(65536)
            if not b:
                break
            got += len(b)
        d.close()
        r = c.reply()
        c.close()
        if not r.startswith('226') or got != expect_size:
            raise RuntimeError('new client: %s, %d of %d bytes' % (r, got, expect_size))
    return times


def percentile(values, p):
    v = sorted(values)
    k = min(len(v) - 1, max(0, int(round(p / 100.0 * (len(v) - 1)))))
    return v[k]


def tree_pids(pid):
    """pid and all its descendants."""
    children = {}
    for d in os.listdir('/proc'):
        if d.isdigit():
            try:
                with open('/proc/%s/stat' % d) as f:
                    ppid = int(f.read().rsplit(')', 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(d))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pids_named(fragment):
    out = []
    for d in os.listdir('/proc'):
        if d.isdigit():
            try:
                with open('/proc/%s/cmdline' % d, 'rb') as f:
                    if fragment.encode() in f.read():
                        out.append(int(d))
            except OSError:
                pass
    return out


def memory_kb(pids, field='Pss'):
    """Sum of a memory field (Pss or Rss, kB) over processes (Pss does not count shared
    pages twice, which matters for a server that forks per client)."""
    total = 0
    for p in pids:
        try:
            with open('/proc/%d/smaps_rollup' % p) as f:
                for line in f:
                    if line.startswith(field + ':'):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure(port, user, password, big, small, small_size, counts, mem_pids, rounds=20, extra_pids=None):
    """For each count of stalled transfers: (count, RSS, PSS (MB), start-time median and p95
    (ms), fresh download median of five (ms), RSS of extra_pids() or None). mem_pids()
    gives the server's processes at that moment."""
    rows = []
    pairs = []
    try:
        for n in counts:
            pairs += stall(port, user, password, big, n - len(pairs))
            time.sleep(1.0)  # let the sends run into the stall
            pids = mem_pids()
            rss, pss = memory_kb(pids, 'Rss') / 1024.0, memory_kb(pids, 'Pss') / 1024.0
            starts = new_client_starts(port, user, password, small, small_size, rounds)
            fresh = statistics.median([fresh_download(port, user, password, small, small_size) for _ in range(5)])
            extra = memory_kb(extra_pids(), 'Rss') / 1024.0 if extra_pids else None
            rows.append((n, rss, pss, statistics.median(starts) * 1000, percentile(starts, 95) * 1000, fresh * 1000,
                         extra))
    finally:
        close_all(pairs)
    return rows


def wineserver_pids(prefix):
    """The wineserver of a Wine prefix (it works in a directory named after the prefix's
    device and inode)."""
    st = os.stat(prefix)
    want = 'server-%x-%x' % (st.st_dev, st.st_ino)
    out = []
    for p in pids_named('wineserver'):
        try:
            if os.path.basename(os.readlink('/proc/%d/cwd' % p)) == want:
                out.append(p)
        except OSError:
            pass
    return out


def floor_measure(port, counts, rounds=20):
    """The same pattern against the minimal Win32 program (winfloor.cpp): each stalled
    client is an idle connection and one the program writes to until it stalls; a new
    client is connect, greeting, four lines answered, a second connection, one more line
    (as USER, PASS, TYPE, PASV, the data connection and RETR). Returns (count, median
    and p95 ms) per count."""
    def stalled(_):
        idle = Ctrl(port)
        idle.reply()
        d = socket.socket()
        d.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
        d.settimeout(60)
        d.connect(('127.0.0.1', port))
        d.sendall(b'STALL\r\n')
        return idle.sock, d

    def newcomer():
        t0 = time.perf_counter()
        c = Ctrl(port)
        c.reply()
        for cmd in ('USER', 'PASS', 'TYPE', 'PASV'):
            c.expect(cmd, '200')
        d = Ctrl(port)
        d.reply()
        c.expect('RETR', '200')
        t = time.perf_counter() - t0
        d.close()
        c.close()
        return t

    rows, socks = [], []
    try:
        for n in counts:
            with ThreadPoolExecutor(8) as ex:
                socks += list(ex.map(stalled, range(n - len(socks))))
            time.sleep(1.0)
            times = [newcomer() for _ in range(rounds)]
            rows.append((n, statistics.median(times) * 1000, percentile(times, 95) * 1000))
    finally:
        for a, b in socks:
            a.close()
            b.close()
    return rows
