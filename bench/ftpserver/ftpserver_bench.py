"""RETR and STOR of a 200 MB file with curl against the FTP server under Wine,
vsftpd and pyftpdlib in the same run, with one client and with four at once.
Prints MB/s per server and the ratio of this server to each peer. Loopback only.

Run through run_ftpserver_bench.sh (it provides the Wine prefix and display)."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

if not __debug__:
    sys.exit('the benchmark checks its transfers with assert: run it without -O or PYTHONOPTIMIZE')

host_exe, wine_run = sys.argv[1], sys.argv[2]
SIZE = int(os.environ.get('BENCH_MB', '200')) * 1000 * 1000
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
    os.makedirs(os.path.join(root, upload_sub) if upload_sub else root)
    os.link(os.path.join(work, 'big.bin'), os.path.join(root, 'big.bin'))
    return root


def start_quorin():
    root = make_root('quorin', '')
    proc = subprocess.Popen([wine_run, host_exe, '0', 'Z:' + work.replace('/', '\\') + '\\q.ini', '--user',
                             'bob,Secret,Z:%s\\,1' % root.replace('/', '\\')], stdout=subprocess.PIPE)
    procs.append(proc)
    line = b''
    while b'listening on port' not in line:
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError('host did not start')
    port = int(line.split()[-1])
    return 'ftp://bob:Secret@127.0.0.1:%d/' % port, root, ''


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
    os.makedirs(os.path.join(work, 'empty'))
    procs.append(subprocess.Popen(['vsftpd', conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_port(port)
    return 'ftp://anonymous:x@127.0.0.1:%d/' % port, root, 'up/'


def start_pyftpdlib():
    root = make_root('pyftpdlib', '')
    port = free_port()
    procs.append(subprocess.Popen(['/usr/bin/python3', '-m', 'pyftpdlib', '-i', '127.0.0.1', '-p', str(port), '-w',
                                   '-d', root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_port(port)
    return 'ftp://anonymous:x@127.0.0.1:%d/' % port, root, ''


def timed(cmds):
    t0 = time.time()
    ps = [subprocess.Popen(c) for c in cmds]
    for p in ps:
        if p.wait() != 0:
            raise RuntimeError('curl failed: %r' % (c,))
    return time.time() - t0


def bench(url, root, up):
    res = {}
    for n in (1, 4):
        t = timed([['curl', '-sS', '-o', os.path.join(work, 'dl%d.bin' % i), url + 'big.bin'] for i in range(n)])
        res['RETR x%d' % n] = n * SIZE / 1e6 / t
        for i in range(n):
            assert os.path.getsize(os.path.join(work, 'dl%d.bin' % i)) == SIZE
            os.remove(os.path.join(work, 'dl%d.bin' % i))
        t = timed([['curl', '-sS', '-T', os.path.join(work, 'big.bin'), url + up + 'up%d.bin' % i]
                   for i in range(n)])
        res['STOR x%d' % n] = n * SIZE / 1e6 / t
        for i in range(n):
            p = os.path.join(root, up, 'up%d.bin' % i)
            assert os.path.getsize(p) == SIZE, p
            os.remove(p)
    return res


try:
    with open(os.path.join(work, 'big.bin'), 'wb') as f:
        f.write(os.urandom(SIZE))
    results = {}
    for name, start in (('quorin', start_quorin), ('vsftpd', start_vsftpd), ('pyftpdlib', start_pyftpdlib)):
        results[name] = bench(*start())
    keys = list(results['quorin'])
    print('%-10s' % 'MB/s' + ''.join('%12s' % k for k in keys))
    for name, r in results.items():
        print('%-10s' % name + ''.join('%12.1f' % r[k] for k in keys))
    for peer in ('vsftpd', 'pyftpdlib'):
        print('%-10s' % ('/' + peer) + ''.join('%12.2f' % (results['quorin'][k] / results[peer][k]) for k in keys))
finally:
    for p in procs:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
    shutil.rmtree(work, ignore_errors=True)
