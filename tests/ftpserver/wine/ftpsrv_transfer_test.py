"""Data connections of the FTP server under Wine, driven by Python's ftplib and raw
sockets: both modes, sizes around the block sizes, resume, abort, refused and broken
data connections, PORT and PASV rules, listings, and clients killed mid-transfer."""
import argparse
import ftplib
import io
import os
import shutil
import socket
import time

from ftphost import Host, assert_stranger_turned_away, free_port, read_all, run, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('transfer')
ROOT = os.path.join(WORK, 'root')
BIG = 8 * 1024 * 1024


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(ROOT, 'sub'))
    os.makedirs(os.path.join(ROOT, 'empty'))
    with open(os.path.join(ROOT, 'sub', 'inner.txt'), 'wb') as f:
        f.write(b'inner')
    with open(os.path.join(ROOT, 'big.bin'), 'wb') as f:
        f.write(os.urandom(BIG))


def make_host():
    return Host(args.host, args.wine_run, WORK, ['bob,Secret,%s,1' % winpath(ROOT)])


def client(host, passive=True):
    f = ftplib.FTP()
    f.connect('127.0.0.1', host.port, timeout=30)
    f.login('bob', 'Secret')
    f.set_pasv(passive)
    return f


def local(name):
    return os.path.join(ROOT, name)


def read(name):
    with open(local(name), 'rb') as f:
        return f.read()


def test_sizes_both_modes(host):
    sizes = [0, 1, 2047, 2048, 2049, 2048 * 5, 2048 * 5 + 1, 65535, 65536, 65537, 2048 * 200 + 1, 3 * 1024 * 1024 + 7]
    for passive in (True, False):
        f = client(host, passive)
        for mode in ('TYPE I', 'TYPE A'):
            f.voidcmd(mode)
            for n in sizes:
                data = os.urandom(n)
                name = 'f%d_%d.bin' % (n, passive)
                assert f.storbinary('STOR ' + name, io.BytesIO(data)) == '226 File received ok'
                assert read(name) == data, (name, passive, mode)
                out = io.BytesIO()
                assert f.retrbinary('RETR ' + name, out.write) == '226 File sent ok'
                assert out.getvalue() == data, (name, passive, mode)
                assert f.size(name) == n
        f.quit()


def test_resume(host):
    f = client(host)
    data = os.urandom(100000)
    f.storbinary('STOR r.bin', io.BytesIO(data))
    out = io.BytesIO()
    f.retrbinary('RETR r.bin', out.write, rest=100)
    assert out.getvalue() == data[100:]
    out = io.BytesIO()
    f.retrbinary('RETR r.bin', out.write)  # the offset is gone after a transfer
    assert out.getvalue() == data
    # An upload resumed at an offset keeps the bytes before it and ends at its last byte.
    f.storbinary('STOR r.bin', io.BytesIO(b'TAIL'), rest=50000)
    assert read('r.bin') == data[:50000] + b'TAIL'
    f.storbinary('STOR r.bin', io.BytesIO(data[50000:]), rest=50000)
    assert read('r.bin') == data
    f.quit()


def test_file_that_cannot_be_opened(host):
    # A name that passes the path checks but cannot be opened for reading (a folder)
    # ends the transfer with the reason, in both modes, and the session goes on.
    for passive in (True, False):
        f = client(host, passive)
        try:
            f.retrbinary('RETR sub', lambda _: None)
            raise AssertionError('RETR of a folder succeeded')
        except ftplib.error_temp as e:
            assert str(e).startswith('426') and 'Cannot open file' in str(e), (passive, str(e))
        out = io.BytesIO()
        f.retrbinary('RETR sub/inner.txt', out.write, rest=2)
        assert out.getvalue() == b'ner', passive
        f.quit()


def test_abort(host):
    for passive in (True, False):
        f = client(host, passive)
        conn = f.transfercmd('RETR big.bin')
        conn.recv(100000)
        resp = f.abort()
        conn.close()
        # The transfer's own reply first, then ABOR's.
        assert resp == '426 Connection closed; ABORT requested by client.', resp
        assert f.getline() == '225 ABOR command successful.'

        # The next transfer is clean.
        out = io.BytesIO()
        f.retrbinary('RETR sub/inner.txt', out.write)
        assert out.getvalue() == b'inner'
        f.quit()


def test_refused_active_connection(host):
    f = client(host, False)
    p = free_port()
    assert f.sendcmd('PORT 127,0,0,1,%d,%d' % (p >> 8, p & 255)) == '200 Port command successful.'
    r = f.sendcmd('STOR never.bin')
    assert r.startswith('150'), r
    r = f.getline()
    assert r.startswith('426 Connection closed; transfer aborted. Error #10061'), r
    assert not os.path.exists(local('never.bin'))
    assert f.sendcmd('PORT 127,0,0,1,%d,%d' % (p >> 8, p & 255)).startswith('200')
    assert f.sendcmd('RETR sub/inner.txt').startswith('150')
    r = f.getline()
    assert r.startswith('426'), r
    f.quit()


def test_client_closes_early(host):
    f = client(host)
    conn = f.transfercmd('RETR big.bin')
    conn.recv(1000)
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b'\x01\x00\x00\x00\x00\x00\x00\x00')
    conn.close()
    r = f.getline()
    assert r.startswith('426'), r
    assert f.voidcmd('NOOP').startswith('200')
    f.quit()


def test_port_rules(host):
    f = client(host, False)
    # Live tests name only loopback addresses: the third host is 127.0.0.2.
    for bad in ('127,0,0,1,4', '127,0,0,256,4,1', '127,0,0,1,4,1,5', '127,0,0,2,4,1', '127,0,0,1,x,1', ''):
        try:
            r = f.sendcmd('PORT ' + bad)
        except ftplib.error_perm as e:
            r = str(e)
        assert r == '501 Invalid PORT command.', (bad, r)
    # PASV, then PORT: active mode, the passive listener is gone.
    r = f.sendcmd('PASV')
    assert r.startswith('227 Entering Passive Mode (127,0,0,1,'), r
    nums = r[r.index('(') + 1:r.index(')')].split(',')
    pasv_port = int(nums[4]) * 256 + int(nums[5])
    out = io.BytesIO()
    f.retrbinary('RETR sub/inner.txt', out.write)  # ftplib sends PORT (active)
    assert out.getvalue() == b'inner'
    time.sleep(0.3)
    s = socket.socket()
    s.settimeout(5)
    try:
        s.connect(('127.0.0.1', pasv_port))
        refused = False
    except OSError:
        refused = True
    s.close()
    assert refused, 'passive listener still open after PORT'
    f.quit()


def test_passive_order_and_peer(host):
    f = client(host)
    # The transfer command first, the connection afterwards.
    r = f.sendcmd('PASV')
    nums = r[r.index('(') + 1:r.index(')')].split(',')
    port = int(nums[4]) * 256 + int(nums[5])
    # A connection from another address is turned away; the client's own is taken.
    assert_stranger_turned_away(socket.AF_INET, '127.0.0.2', '127.0.0.1', port)
    assert f.sendcmd('RETR sub/inner.txt').startswith('150')
    d = socket.create_connection(('127.0.0.1', port), timeout=10)
    data = read_all(d)
    d.close()
    assert data == b'inner'
    assert f.getline() == '226 File sent ok'
    # The connection first, the upload command afterwards (the upload must not stall).
    r = f.sendcmd('PASV')
    nums = r[r.index('(') + 1:r.index(')')].split(',')
    d = socket.create_connection(('127.0.0.1', int(nums[4]) * 256 + int(nums[5])), timeout=10)
    payload = os.urandom(300000)
    d.sendall(payload[:1000])
    time.sleep(0.3)
    assert f.sendcmd('STOR early.bin').startswith('150')
    d.sendall(payload[1000:])
    d.close()
    assert f.getline() == '226 File received ok'
    assert read('early.bin') == payload
    f.quit()


def test_pending_transfer_dropped_by_pasv(host):
    f = client(host)
    f.sendcmd('PASV')
    assert f.sendcmd('STOR pending.bin').startswith('150')
    # A new PASV before the client connected: the waiting upload is dropped, not "received".
    assert f.sendcmd('PASV').startswith('227')
    assert not os.path.exists(local('pending.bin'))
    out = io.BytesIO()
    f.retrbinary('RETR sub/inner.txt', out.write)
    assert out.getvalue() == b'inner'
    f.quit()


def test_passive_connection_gone_before_the_command(host):
    # The client opens the passive connection and closes it before the command: the
    # command fails at once instead of waiting for a connection that never comes.
    f = client(host)
    for cmd in ('RETR sub/inner.txt', 'LIST', 'NLST sub', 'STOR gone.bin'):
        r = f.sendcmd('PASV')
        nums = r[r.index('(') + 1:r.index(')')].split(',')
        socket.create_connection(('127.0.0.1', int(nums[4]) * 256 + int(nums[5])), timeout=10).close()
        time.sleep(0.5)
        f.putcmd(cmd)
        assert f.getline() == "425 Can't open data connection.", cmd
    assert not os.path.exists(local('gone.bin'))
    # A new PASV brings transfers back.
    out = io.BytesIO()
    f.retrbinary('RETR sub/inner.txt', out.write)
    assert out.getvalue() == b'inner'
    f.quit()


def open_passive(f):
    """The data connection of the next transfer, opened before its command with a small
    receive window, so that a big download is still running long after it began."""
    r = f.sendcmd('PASV')
    nums = r[r.index('(') + 1:r.index(')')].split(',')
    d = socket.socket()
    d.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
    d.settimeout(30)
    d.connect(('127.0.0.1', int(nums[4]) * 256 + int(nums[5])))
    return d


def test_transfer_command_during_transfer(host):
    # A transfer command while a transfer runs is refused; the running one goes on to its
    # last byte and its own reply, and the next transfer is clean.
    big = read('big.bin')
    for during, second in (('RETR', 'RETR ../outside.bin'), ('RETR', 'RETR sub/inner.txt'), ('RETR', 'LIST'),
                           ('RETR', 'NLST sub'), ('RETR', 'MLSD'), ('RETR', 'STOR during.bin'),
                           ('STOR', 'STOR up.bin'), ('STOR', 'RETR sub/inner.txt')):
        case = (during, second)
        f = client(host)
        f.voidcmd('TYPE I')
        d = open_passive(f)
        if during == 'RETR':
            assert f.sendcmd('RETR big.bin').startswith('150'), case
            got = d.recv(65536)
            f.putcmd(second)
            assert f.getline() == '450 Transfer in progress.', case
            got += read_all(d)
            d.close()
            assert len(got) == len(big) and got == big, (case, len(got))
            assert f.getline() == '226 File sent ok', case
        else:
            assert f.sendcmd('STOR up.bin').startswith('150'), case
            payload = os.urandom(3 * 1024 * 1024)
            d.sendall(payload[:1000000])
            f.putcmd(second)
            assert f.getline() == '450 Transfer in progress.', case
            d.sendall(payload[1000000:])
            d.close()
            assert f.getline() == '226 File received ok', case
            assert read('up.bin') == payload, case
        assert not os.path.exists(local('during.bin')), case
        out = io.BytesIO()
        assert f.retrbinary('RETR sub/inner.txt', out.write) == '226 File sent ok', case
        assert out.getvalue() == b'inner', case
        f.quit()


def test_listings(host):
    f = client(host)
    lines = []
    f.retrlines('LIST sub', lines.append)
    assert len(lines) >= 1 and lines[-1].endswith(' inner.txt') and lines[-1].startswith('-rw-rw-rw-'), lines
    lines = []
    f.retrlines('LIST -a', lines.append)
    names = [l.split()[-1] for l in lines]
    assert 'big.bin' in names and 'sub' in names, names
    assert any(l.startswith('d') and l.endswith(' sub') for l in lines)
    assert set(f.nlst('sub')) >= {'inner.txt'}
    lines = []
    f.retrlines('LIST empty', lines.append)
    assert all(not l.endswith('.txt') for l in lines)
    lines = []
    f.retrlines('LIST nothing*.x', lines.append)
    assert lines == ['/nothing*.x not found'], lines  # named as the client sees it
    # A missing name is answered as by any command, and without the server's own path.
    for cmd in ('LIST missing', 'NLST sub/missing.txt', 'LIST -l missing'):
        try:
            f.retrlines(cmd, lines.append)
            raise AssertionError(cmd + ' listed')
        except ftplib.error_perm as e:
            name = cmd.split()[-1]
            assert str(e) == "550 '%s': no such file or directory." % name, (cmd, e)
    f.quit()


def test_killed_mid_transfer(host):
    base = None
    for i in range(200):
        s = socket.create_connection(('127.0.0.1', host.port), timeout=30)
        sess = s.makefile('rb')
        sess.readline()
        s.sendall(b'USER bob\r\nPASS Secret\r\nTYPE I\r\nPASV\r\n')
        for _ in range(4):
            line = sess.readline()
        nums = line[line.index(b'(') + 1:line.index(b')')].split(b',')
        d = socket.create_connection(('127.0.0.1', int(nums[4]) * 256 + int(nums[5])), timeout=30)
        s.sendall(b'RETR big.bin\r\n' if i % 2 == 0 else b'STOR killed.bin\r\n')
        if i % 2 == 0:
            d.recv(50000)
        else:
            d.sendall(os.urandom(50000))
        for c in (d, s):
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b'\x01\x00\x00\x00\x00\x00\x00\x00')
            c.close()
        sess.close()
        if i == 9:
            base = host.settled_stats()
            assert base['clients'] == 1, base
    after = host.settled_stats()
    assert after == base, (base, after)
    f = client(host)
    out = io.BytesIO()
    f.retrbinary('RETR sub/inner.txt', out.write)
    assert out.getvalue() == b'inner'
    f.quit()


setup()
raise SystemExit(run([test_sizes_both_modes, test_resume, test_file_that_cannot_be_opened, test_abort, test_refused_active_connection,
                      test_client_closes_early, test_port_rules, test_passive_order_and_peer,
                      test_pending_transfer_dropped_by_pasv, test_passive_connection_gone_before_the_command,
                      test_transfer_command_during_transfer, test_listings,
                      test_killed_mid_transfer], make_host))
