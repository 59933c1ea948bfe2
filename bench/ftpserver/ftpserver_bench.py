"""The FTP server under Wine against vsftpd and pyftpdlib in the same run.

Throughput: RETR and STOR of a 200 MB file with curl, with one client and with four
at once, over five rounds (the servers take turns round by round); MB/s per server
as the median with the range of the rounds, and the ratio of this server's median to
each peer's. For RETR with four clients, where that time went: until the last client
had its first byte (the server setting up four sessions at once) and each client's
transfer from its first byte to its end, as curl measured them.
Load: with 100, 500 and 1000 stalled transfers open (clients that started RETR of a
20 MB file and read nothing), each server's memory, the time new clients take from
connect to the start of their transfer (median and p95 of 20), and a fresh client's
whole download of a 100 KB file (median of 5). Beside them, the minimal Win32 server
of winfloor.cpp under Wine with the same pattern of connections and round trips: the
part of the start time that Wine costs any program. Beside the throughput, the bare
Win32 server of winsender.cpp (a thread per client, blocking calls): what the
platform allows a Win32 server ("floor/vs": its median against vsftpd's). Loopback only.

BENCH_MB (200) sets the big file's size, BENCH_REPEAT (5) the rounds; BENCH_BEFORE names another
build's ftpsrvhost.exe, measured beside this one as "before"; BENCH_LOAD ("100,500,1000", empty to skip)
the numbers of stalled transfers. Run through run_ftpserver_bench.sh (it provides
the Wine prefix, the display and the file limit)."""
import os
import shutil
import signal
import statistics
import socket
import subprocess
import sys
import tempfile
import threading
import time

if not __debug__:
    sys.exit('the benchmark checks its transfers with assert: run it without -O or PYTHONOPTIMIZE')

import ftpload


def same_bytes(path, ref):
    """Whether a transferred file holds exactly the original's bytes."""
    with open(path, 'rb') as a, open(ref, 'rb') as b:
        while True:
            x, y = a.read(1 << 20), b.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True

host_exe, wine_run = sys.argv[1], sys.argv[2]
floor_exe = sys.argv[3] if len(sys.argv) > 3 else None
sender_exe = sys.argv[4] if len(sys.argv) > 4 else None
SIZE = int(os.environ.get('BENCH_MB', '200')) * 1000 * 1000
LOAD = [int(x) for x in os.environ.get('BENCH_LOAD', '100,500,1000').split(',') if x]
STALL_SIZE = 20 * 1000 * 1000
SMALL_SIZE = 100 * 1000
REPEAT = int(os.environ.get('BENCH_REPEAT', '5'))
before_exe = os.environ.get('BENCH_BEFORE')
work = tempfile.mkdtemp(prefix='ftpsrv-bench-')
procs = []


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    p = s.getsockname()[1]
    s.close()
    return p


def wait_port(port, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.2)
    raise RuntimeError('server on %d did not start' % port)


def make_root(name, upload_sub):
    root = os.path.join(work, name)
    if os.path.isdir(root):
        return root  # a server started again for its load part
    os.makedirs(os.path.join(root, upload_sub) if upload_sub else root)
    for f in ('big.bin', 'stall.bin', 'small.bin'):
        os.link(os.path.join(work, f), os.path.join(root, f))
    return root


def fresh_wine():
    """Ends the prefix's Wine server, so that the next Wine program starts with a new one:
    a Wine server that has served another program's thousand stalled transfers makes
    the next program under it start its clients 15 to 30 times slower."""
    if os.environ.get('WINEPREFIX'):
        subprocess.run(['wineserver', '-k'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(['wineserver', '-w'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def start_quorin(name='quorin', exe=host_exe):
    root = make_root(name, '')
    proc = subprocess.Popen([wine_run, exe, '0', 'Z:' + work.replace('/', '\\') + '\\%s.ini' % name, '--user',
                             'bob,Secret,Z:%s\\,1' % root.replace('/', '\\')], stdout=subprocess.PIPE)
    procs.append(proc)
    line = b''
    while b'listening on port' not in line:
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError('host did not start')
    port = int(line.split()[-1])
    threading.Thread(target=lambda: [None for _ in proc.stdout], daemon=True).start()
    return 'ftp://bob:Secret@127.0.0.1:%d/' % port, root, '', port, ('bob', 'Secret'), lambda: [proc.pid]


def start_vsftpd():
    root = make_root('vsftpd', 'up')
    os.chmod(root, 0o755)
    shutil.chown(os.path.join(root, 'up'), 'ftp', 'ftp')
    port = free_port()
    conf = os.path.join(work, 'vsftpd.conf')
    with open(conf, 'w') as f:
        f.write('\n'.join(['listen=YES', 'listen_address=127.0.0.1', 'listen_port=%d' % port, 'background=NO',
                           'anonymous_enable=YES', 'local_enable=NO', 'anon_root=' + root, 'no_anon_password=YES',
                           'write_enable=YES', 'anon_upload_enable=YES', 'anon_other_write_enable=YES',
                           'anon_umask=022', 'pasv_enable=YES', 'pasv_address=127.0.0.1', 'seccomp_sandbox=NO',
                           'max_per_ip=0', 'max_clients=0', 'xferlog_enable=NO', 'ftp_username=ftp',
                           'secure_chroot_dir=' + os.path.join(work, 'empty'), '']))
    os.makedirs(os.path.join(work, 'empty'), exist_ok=True)
    procs.append(subprocess.Popen(['vsftpd', conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_port(port)
    vs = procs[-1]
    return ('ftp://anonymous:x@127.0.0.1:%d/' % port, root, 'up/', port, ('anonymous', 'x'),
            lambda: ftpload.tree_pids(vs.pid))


def start_pyftpdlib():
    root = make_root('pyftpdlib', '')
    port = free_port()
    # As its command line would start it, but without its default cap of 512 sockets.
    script = ('import sys\n'
              'from pyftpdlib.authorizers import DummyAuthorizer\n'
              'from pyftpdlib.handlers import FTPHandler\n'
              'from pyftpdlib.servers import FTPServer\n'
              'a = DummyAuthorizer()\n'
              'a.add_anonymous(sys.argv[2], perm="elradfmwMT")\n'
              'FTPHandler.authorizer = a\n'
              's = FTPServer(("127.0.0.1", int(sys.argv[1])), FTPHandler)\n'
              's.max_cons = 0\n'
              's.serve_forever()\n')
    procs.append(subprocess.Popen(['/usr/bin/python3', '-c', script, str(port), root], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL))
    wait_port(port)
    py = procs[-1]
    return 'ftp://anonymous:x@127.0.0.1:%d/' % port, root, '', port, ('anonymous', 'x'), lambda: [py.pid]


def start_sender():
    """The least a Win32 server pays under Wine to move the file (winsender.cpp)."""
    root = make_root('winsender', '')
    proc = subprocess.Popen([wine_run, sender_exe, '0', 'Z:' + root.replace('/', '\\')], stdout=subprocess.PIPE)
    procs.append(proc)
    line = proc.stdout.readline()
    if b'listening on port' not in line:
        raise RuntimeError('winsender did not start')
    port = int(line.split()[-1])
    return 'ftp://a:b@127.0.0.1:%d/' % port, root, '', port, ('a', 'b'), lambda: [proc.pid]


# What curl says of each transfer: when its first byte came and when it ended (s).
CURL_TIMES = ['-w', '%{time_starttransfer} %{time_total}\n']


def timed(cmds, phases=None):
    """The wall time of the curls run at once; phases, when given, gathers each
    download's (first byte, end) as curl measured them (its commands end in CURL_TIMES)."""
    t0 = time.time()
    ps = [subprocess.Popen(c, stdout=subprocess.PIPE if phases is not None else None) for c in cmds]
    for c, p in zip(cmds, ps):
        out = p.communicate()[0]
        if p.returncode != 0:
            raise RuntimeError('curl failed: %r' % (c,))
        if phases is not None:
            phases.append(tuple(float(x) for x in out.split()))
    return time.time() - t0


def bench_once(url, root, up, res):
    """One run of each transfer kind; res gathers the MB/s of each."""
    for n in (1, 4):
        phases = []
        t = timed([['curl', '-sS', '-o', os.path.join(work, 'dl%d.bin' % i), *CURL_TIMES, url + 'big.bin']
                   for i in range(n)], phases)
        res.setdefault('RETR x%d' % n, []).append(n * SIZE / 1e6 / t)
        if n == 4:
            # Where the time went: until the last client had its first byte (the
            # server sets up four sessions at once), and each client's transfer after it.
            res.setdefault('first', []).append(max(first for first, _ in phases) * 1e3)
            res.setdefault('flow', []).extend((end - first) * 1e3 for first, end in phases)
        big = os.path.join(work, 'big.bin')
        for i in range(n):
            p = os.path.join(work, 'dl%d.bin' % i)
            assert same_bytes(p, big), '%s: RETR x%d delivered other bytes than the original' % (url, n)
            os.remove(p)
        t = timed([['curl', '-sS', '-T', os.path.join(work, 'big.bin'), url + up + 'up%d.bin' % i] for i in range(n)])
        res.setdefault('STOR x%d' % n, []).append(n * SIZE / 1e6 / t)
        for i in range(n):
            p = os.path.join(root, up, 'up%d.bin' % i)
            assert same_bytes(p, big), '%s: STOR x%d stored other bytes than were sent (%s)' % (url, n, p)
            os.remove(p)


def stop_servers():
    while procs:
        p = procs.pop()
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


try:
    with open(os.path.join(work, 'big.bin'), 'wb') as f:
        f.write(os.urandom(SIZE))
    with open(os.path.join(work, 'stall.bin'), 'wb') as f:
        f.write(os.urandom(STALL_SIZE))
    with open(os.path.join(work, 'small.bin'), 'wb') as f:
        f.write(os.urandom(SMALL_SIZE))
    results, load = {}, {}
    # Throughput: the servers take turns, run by run, so that each meets the same
    # changes of load on the machine.
    servers = {}
    starts = [('quorin', start_quorin), ('vsftpd', start_vsftpd), ('pyftpdlib', start_pyftpdlib)]
    if before_exe:
        starts.insert(1, ('before', lambda: start_quorin('before', before_exe)))
    if sender_exe:
        starts.append(('winsender', start_sender))
    for name, start in starts:
        servers[name] = start()
        results[name] = {}
    for _ in range(REPEAT):
        for name, (url, root, up, *_rest) in servers.items():
            bench_once(url, root, up, results[name])
    stop_servers()
    # Load: one server at a time under it, started again for it; a server under Wine
    # with a Wine server of its own.
    for name, start in starts:
        if LOAD and name != 'winsender':
            wine = name in ('quorin', 'before')
            if wine:
                fresh_wine()
            url, root, up, port, (user, password), mem_pids = start()
            extra = None
            if wine and os.environ.get('WINEPREFIX'):
                extra = lambda: ftpload.wineserver_pids(os.environ['WINEPREFIX'])  # noqa: E731
            load[name] = ftpload.measure(port, user, password, 'stall.bin', 'small.bin', SMALL_SIZE, LOAD, mem_pids,
                                         extra_pids=extra)
            stop_servers()
    floor = None
    if LOAD and floor_exe:
        fresh_wine()
        proc = subprocess.Popen([wine_run, floor_exe, '0'], stdout=subprocess.PIPE)
        procs.append(proc)
        line = proc.stdout.readline()
        if b'listening on port' not in line:
            raise RuntimeError('winfloor did not start')
        floor = ftpload.floor_measure(int(line.split()[-1]), LOAD)
        stop_servers()
    keys = [k for k in results['quorin'] if k not in ('first', 'flow')]
    med = {name: {k: statistics.median(v) for k, v in r.items()} for name, r in results.items()}
    print('MB/s, median [range] of %d rounds' % REPEAT)
    print('%-10s' % '' + ''.join('%22s' % k for k in keys))
    for name, r in results.items():
        print('%-10s' % name + ''.join('%22s' % ('%.0f [%.0f-%.0f]' % (med[name][k], min(r[k]), max(r[k])))
                                       for k in keys))
    for peer in [p for p in ('before', 'vsftpd', 'pyftpdlib', 'winsender') if p in med]:
        print('%-10s' % ('/' + peer) + ''.join('%22.2f' % (med['quorin'][k] / med[peer][k]) for k in keys))
    if 'winsender' in med:
        # What the platform allows: the bare Win32 server against vsftpd.
        print('%-10s' % 'floor/vs' + ''.join('%22.2f' % (med['winsender'][k] / med['vsftpd'][k]) for k in keys))
    print()
    print('RETR x4, ms, median [range]: until the last of the four clients had its first byte; each client\'s\n'
          'transfer from its first byte to its end')
    for name, r in results.items():
        print('%-10s' % name + ''.join('%22s' % ('%.0f [%.0f-%.0f]' % (med[name][k], min(r[k]), max(r[k])))
                                       for k in ('first', 'flow')))
    if load:
        print()
        print('stalled transfers open: server memory (MB; PSS summed over its processes; for this server also its\n'
              'wineserver), new client connect..150 reply (ms, median and p95 of 20), 100 KB download (ms, median of 5)')
        print('%8s %-10s %8s %8s %12s %10s %10s %10s' % ('stalled', 'server', 'RSS', 'PSS', 'wineserver', 'start med',
                                                        'start p95', '100 KB'))
        for i, n in enumerate(LOAD):
            for name, rows in load.items():
                r = rows[i]
                print('%8d %-10s %8.1f %8.1f %12s %10.1f %10.1f %10.1f' %
                      (n, name, r[1], r[2], '%.1f' % r[6] if r[6] is not None else '-', r[3], r[4], r[5]))
            if floor:
                print('%8d %-10s %8s %8s %12s %10.1f %10.1f %10s' % (n, 'winfloor', '-', '-', '-', floor[i][1],
                                                                    floor[i][2], '-'))
finally:
    stop_servers()
    shutil.rmtree(work, ignore_errors=True)
