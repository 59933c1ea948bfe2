"""The FTP server's newer commands under Wine, over IPv4 and IPv6 (::1): FEAT and
OPTS, EPSV and EPRT with their protections (no bounce to a third host, the passive
port only for the client's own address, EPSV ALL, the replies to PASV and PORT on an
IPv6 connection), MLSD, MLST and MDTM, and the traversal and hostile-input cases
again over EPSV and EPRT."""
import argparse
import calendar
import os
import re
import shutil
import socket
import time

from ftphost import Host, Session, assert_never_connected, assert_stranger_turned_away, read_all, run, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('extensions')
ROOT = os.path.join(WORK, 'root')
SECRET = b'outside the start directory\n'
FAMILIES = (('127.0.0.1', socket.AF_INET), ('::1', socket.AF_INET6))


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(ROOT, 'sub'))
    os.makedirs(os.path.join(WORK, 'rootx'))
    with open(os.path.join(ROOT, 'a.txt'), 'wb') as f:
        f.write(b'hello\n')
    with open(os.path.join(ROOT, 'sub', 'big.bin'), 'wb') as f:
        f.write(os.urandom(300001))
    # Times the listings must give back, in UTC.
    os.utime(os.path.join(ROOT, 'a.txt'), (0, calendar.timegm((2021, 2, 3, 4, 5, 6))))
    os.utime(os.path.join(ROOT, 'sub'), (0, calendar.timegm((2020, 1, 2, 3, 4, 5))))
    for p in ('outside.txt', 'rootx/x.txt'):
        with open(os.path.join(WORK, p), 'wb') as f:
            f.write(SECRET)


def make_host():
    return Host(args.host, args.wine_run, WORK, ['bob,Secret,%s,1' % winpath(ROOT)])


def ipv6_up(host):
    return any(l == 'listening on IPv6 port %d' % host.port for l in host.lines)


def connect(host, addr='127.0.0.1'):
    s = Session(socket.create_connection((addr, host.port), timeout=15))
    assert s.banner() == '220 Quorin Pro FTP Server ready.'
    assert s.login('bob', 'Secret') == '230 User bob logged in.'
    return s


def multi(s, line):
    """A command's reply lines up to the last one ("ddd " after "ddd-")."""
    lines = [s.cmd(line)]
    if lines[0][3:4] == '-':
        while not (lines[-1][:3] == lines[0][:3] and lines[-1][3:4] == ' '):
            lines.append(s.reply())
    return lines


def epsv_port(reply):
    m = re.fullmatch(r'229 Entering Extended Passive Mode \(\|\|\|(\d+)\|\)', reply)
    assert m, reply
    return int(m.group(1))


def passive(s, addr, cmd):
    """cmd over an EPSV connection: (preliminary reply, data read, final reply)."""
    port = epsv_port(s.cmd('EPSV'))
    d = socket.create_connection((addr, port), timeout=15)
    first = s.cmd(cmd)
    data = read_all(d) if first.startswith('150') else b''
    d.close()
    return first, data, s.reply() if first.startswith('150') else None


def active(s, addr, family, cmd, payload=None, advertised=None):
    """cmd over an EPRT connection the server opens to us (EPRT names advertised, by
    default the address we listen on)."""
    lst = socket.socket(family)
    lst.bind((addr, 0))
    lst.listen(1)
    lst.settimeout(15)
    net = 1 if family == socket.AF_INET else 2
    r = s.cmd('EPRT |%d|%s|%d|' % (net, advertised or addr, lst.getsockname()[1]))
    assert r == '200 EPRT command successful.', r
    first = s.cmd(cmd)
    data = b''
    if first.startswith('150'):
        d, _ = lst.accept()
        if payload is not None:
            d.sendall(payload)
        else:
            data = read_all(d)
        d.close()
    lst.close()
    return first, data, s.reply() if first.startswith('150') else None


def test_feat_and_opts(host):
    s = Session(socket.create_connection(('127.0.0.1', host.port), timeout=15))
    s.banner()
    # FEAT and OPTS need no login (clients ask before USER).
    feat = multi(s, 'FEAT')
    assert feat[0] == '211-Features:' and feat[-1] == '211 End', feat
    for f in ('EPRT', 'EPSV', 'MDTM', 'SIZE', 'UTF8', 'REST STREAM', 'MLST type*;size*;modify*;perm*;unique*;'):
        assert ' ' + f in feat, (f, feat)
    cases = [('OPTS UTF8 ON', '200 UTF8 set to on.'), ('OPTS utf8 off', '200 UTF8 set to off.'),
             ('OPTS UTF8 ON', '200 UTF8 set to on.'), ('OPTS UTF8 MAYBE', '501 Syntax error in parameter.'),
             ('OPTS MLST type;size;', '200 MLST OPTS type;size;'),
             ('OPTS MLST Type;charset;Modify;', '200 MLST OPTS type;modify;'),
             ('OPTS MLST type; size;', '501 Syntax error in parameter.'),
             ('OPTS FROB 1', '501 Option not understood.'), ('OPTS', '501 Option not understood.')]
    for line, want in cases:
        assert s.cmd(line) == want, (line, want)
    # The facts chosen are starred in FEAT, and only they appear in listings.
    assert ' MLST type*;size;modify*;perm;unique;' in multi(s, 'FEAT')
    assert s.login('bob', 'Secret').startswith('230')
    assert multi(s, 'MLST a.txt')[1] == ' type=file;modify=20210203040506; /a.txt'
    assert s.cmd('OPTS MLST') == '200 MLST OPTS '
    assert multi(s, 'MLST a.txt')[1] == '  /a.txt'
    s.close()


def test_transfers_over_epsv_and_eprt(host):
    assert ipv6_up(host), host.lines[-5:]
    payload = os.urandom(200003)
    with open(os.path.join(ROOT, 'sub', 'big.bin'), 'rb') as f:
        big = f.read()
    for addr, family in FAMILIES:
        s = connect(host, addr)
        assert s.cmd('TYPE I').startswith('200')
        first, data, last = passive(s, addr, 'RETR sub/big.bin')
        assert first.startswith('150') and last == '226 File sent ok' and data == big, (addr, first, last)
        first, data, last = active(s, addr, family, 'RETR sub/big.bin')
        assert first.startswith('150') and last == '226 File sent ok' and data == big, (addr, first, last)
        # "Any address" in EPRT (lftp sends it over IPv6) stands for the client's own.
        first, data, last = active(s, addr, family, 'RETR a.txt', advertised='::' if ':' in addr else '0.0.0.0')
        assert last == '226 File sent ok' and data == b'hello\n', (addr, first, last)
        name = 'up_%d.bin' % family
        first, _, last = active(s, addr, family, 'STOR ' + name, payload)
        assert last == '226 File received ok', (addr, last)
        with open(os.path.join(ROOT, name), 'rb') as f:
            assert f.read() == payload
        first, data, last = passive(s, addr, 'NLST')
        assert name in data.decode().split('\r\n'), data
        first, data, last = passive(s, addr, 'LIST sub')
        assert data.decode().rstrip('\r\n').endswith(' big.bin'), data
        s.close()


def test_data_connection_protections(host):
    s = connect(host)
    # No bounce: EPRT to another host is refused, and nothing connects there.
    third = socket.socket()
    third.bind(('127.0.0.2', 0))
    third.listen(1)
    third.settimeout(2)
    tp = third.getsockname()[1]
    for bad in ('|1|127.0.0.2|%d|' % tp, '|1|127.0.0.3|%d|' % tp,
                '|1|127.0.0.1|0|', '|1|127.0.0.1|65536|', '|1|127.0.0.1|21', '1|127.0.0.1|21|1', '',
                '|1|127.0.0.1||', '|1| 127.0.0.1|21|', '|1|localhost|21|', '|1|127.0.0.1|21|x|'):
        assert s.cmd('EPRT ' + bad) == '501 Invalid EPRT command.', bad
    for bad in ('|3|127.0.0.1|21|', '|2|::1|21|', '|2|::ffff:127.0.0.2|%d|' % tp):
        assert s.cmd('EPRT ' + bad) == '522 Network protocol not supported, use (1)', bad
    assert s.cmd('RETR a.txt').startswith(('150', '425', '501')), 'a transfer without a data address'
    assert_never_connected(third)
    s.close()
    s = connect(host)
    # The passive port serves the client's own address only.
    port = epsv_port(s.cmd('EPSV'))
    assert_stranger_turned_away(socket.AF_INET, '127.0.0.2', '127.0.0.1', port)
    assert s.cmd('RETR a.txt').startswith('150')
    d = socket.create_connection(('127.0.0.1', port), timeout=10)
    assert read_all(d) == b'hello\n'
    d.close()
    assert s.reply() == '226 File sent ok'
    # EPSV's arguments.
    for arg, want in (('EPSV 2', '522 Network protocol not supported, use (1)'),
                      ('EPSV 7', '522 Network protocol not supported, use (1)'),
                      ('EPSV x', '501 Syntax error in parameter.'), ('EPSV 1 2', '501 Syntax error in parameter.')):
        assert s.cmd(arg) == want, arg
    assert s.cmd('EPSV 1').startswith('229 ')
    # EPSV ALL: from now on only EPSV sets up data connections.
    assert s.cmd('EPSV ALL') == '200 EPSV ALL command successful.'
    assert s.cmd('PORT 127,0,0,1,4,1') == '503 PORT not allowed after EPSV ALL.'
    assert s.cmd('PASV') == '503 PASV not allowed after EPSV ALL.'
    assert s.cmd('EPRT |1|127.0.0.1|5000|') == '503 EPRT not allowed after EPSV ALL.'
    first, data, last = passive(s, '127.0.0.1', 'RETR a.txt')
    assert data == b'hello\n' and last == '226 File sent ok', (first, last)
    s.close()
    # On an IPv6 connection PASV and PORT cannot name an address; EPSV and EPRT speak IPv6 only.
    s = connect(host, '::1')
    for line, want in (('PASV', '522 Network protocol not supported, use EPSV.'),
                       ('PORT 127,0,0,1,4,1', '522 Network protocol not supported, use EPRT.'),
                       ('EPSV 1', '522 Network protocol not supported, use (2)'),
                       ('EPRT |1|127.0.0.1|5000|', '522 Network protocol not supported, use (2)'),
                       ('EPRT |2|::2|5000|', '501 Invalid EPRT command.'),
                       ('EPRT |2|::1:0|5000|', '501 Invalid EPRT command.'),
                       ('EPRT |2|[::1]|5000|', '501 Invalid EPRT command.')):
        assert s.cmd(line) == want, (line, want)
    assert s.cmd('EPSV 2').startswith('229 ')
    # Any spelling of the client's own address is its address.
    lst = socket.socket(socket.AF_INET6)
    lst.bind(('::1', 0))
    lst.listen(1)
    assert s.cmd('EPRT |2|0:0:0:0:0:0:0:1|%d|' % lst.getsockname()[1]) == '200 EPRT command successful.'
    lst.close()
    s.close()


def mlsd(s, addr, arg=''):
    first, data, last = passive(s, addr, ('MLSD ' + arg).strip())
    assert first.startswith('150') and last == '226 File sent ok', (arg, first, last)
    entries = {}
    for line in data.decode().split('\r\n'):
        if line:
            facts, name = line.split(' ', 1)
            entries[name] = dict(f.split('=', 1) for f in facts.rstrip(';').split(';'))
    return entries


def test_machine_listings(host):
    for addr, _ in FAMILIES:
        s = connect(host, addr)
        e = mlsd(s, addr)
        assert e['a.txt'] == {'type': 'file', 'size': '6', 'modify': '20210203040506', 'perm': 'dfrw',
                              'unique': e['a.txt']['unique']}, e
        assert e['sub']['type'] == 'dir' and e['sub']['modify'] == '20200102030405' and e['sub']['perm'] == 'cdelmp'
        assert e['.']['type'] == 'cdir' and '..' not in e, e
        assert len({v['unique'] for v in e.values()}) == len(e), 'unique facts repeat'
        sub = mlsd(s, addr, 'sub')
        assert sub['big.bin']['size'] == '300001' and sub['.']['unique'] == e['sub']['unique'], sub
        # MLST: one entry on the control connection, named by its path from the start
        # directory, which the client sees as "/".
        r = multi(s, 'MLST sub/big.bin')
        assert r[0] == '250-Listing /sub/big.bin' and r[-1] == '250 End' and len(r) == 3, r
        assert r[1].startswith(' type=file;size=300001;modify=') and r[1].endswith('; /sub/big.bin'), r
        r = multi(s, 'MLST')
        assert r[1].startswith(' type=dir;') and 'perm=celmp;' in r[1] and r[1].endswith('; /'), r
        assert multi(s, 'MLST sub')[1].startswith(' type=dir;modify=20200102030405;perm=cdelmp;')
        assert s.cmd('MLST none') == "550 'none': no such file or directory."
        assert s.cmd('MDTM a.txt') == '213 20210203040506'
        for line, want in (('MDTM', '501 Syntax error in parameter.'),
                           ('MDTM none', '550 Command failed: File not found.'),
                           ('MDTM sub', '550 Command failed: File not found.'),
                           ('MLSD a.txt', "501 'a.txt': not a directory."),
                           ('MLSD none', "550 'none': no such directory."),
                           ('MLSD *', '550')):
            got = s.cmd(line)
            assert got == want or got.startswith(want + ' '), (line, got)
        s.close()
    s = Session(socket.create_connection(('127.0.0.1', host.port), timeout=15))
    s.banner()
    for line in ('MLSD', 'MLST', 'MDTM a.txt', 'EPSV', 'EPRT |1|127.0.0.1|5000|'):
        assert s.cmd(line) == '530 Please login with USER and PASS.', line
    s.close()


TRAVERSAL = ['../../outside.txt', '..\\..\\outside.txt', '../../rootx/x.txt',
             winpath(WORK) + 'outside.txt', winpath(WORK).replace('\\', '/') + 'outside.txt',
             '//srv/share/x', '\\\\?\\' + winpath(WORK) + 'outside.txt', '../.../outside.txt',
             '../../outside.txt.', 'nul', 'COM1', 'a.txt:stream', '../a.txt\x01', 'c:x',
             '../' * 40 + 'outside.txt', 'a' * 300]


def test_traversal_over_extended_connections(host):
    for addr, family in FAMILIES:
        s = connect(host, addr)
        assert s.cmd('CWD sub').startswith('250')
        for name in TRAVERSAL:
            for verb in ('RETR', 'STOR', 'LIST', 'NLST', 'MLSD'):
                for how in ('EPSV', 'EPRT'):
                    if how == 'EPSV':
                        first, data, last = passive(s, addr, '%s %s' % (verb, name))
                    else:
                        first, data, last = active(s, addr, family, '%s %s' % (verb, name),
                                                    b'overwritten' if verb == 'STOR' else None)
                    # LIST and NLST of a refused name list nothing of it.
                    ok = first.startswith(('501', '550', '451')) or (
                        verb in ('LIST', 'NLST') and first.startswith('150') and SECRET not in data and
                        b'outside' not in data and b'x.txt' not in data)
                    assert ok, (addr, how, verb, name, first, data[:200])
            for verb in ('MLST', 'MDTM'):
                r = s.cmd('%s %s' % (verb, name))
                assert r.startswith(('501', '550')), (verb, name, r)
        s.close()
    for p in ('outside.txt', 'rootx/x.txt'):
        with open(os.path.join(WORK, p), 'rb') as f:
            assert f.read() == SECRET
    assert sorted(os.listdir(WORK)) == ['QuorinProFTP.INI', 'outside.txt', 'root', 'rootx'], os.listdir(WORK)


def test_hostile_arguments(host):
    s = connect(host)
    hostile = ['|' * 2000, '|1|' + '9' * 1500 + '|21|', '|1|127.0.0.1|' + '9' * 1500 + '|',
               '\x7f1\x7f127.0.0.1\x7f21\x7f', '|2|' + ':' * 40 + '|21|', '|2|1:2:3:4:5:6:7:8:9|21|',
               '|2|::ffff:999.1.1.1|21|', '|1|127.0.0.1|21|\xfe', '\xfe1\xfe127.0.0.1\xfe21\xfe']
    for arg in hostile:
        r = s.cmd('EPRT ' + arg)
        assert r.startswith(('501', '522', '500')), (arg[:40], r)
    for arg in ('ALL' * 600, '\x01', '1' * 1000, '-1'):
        assert s.cmd('EPSV ' + arg).startswith(('501', '522', '500')), arg[:40]
    for arg in ('MLST ' + 'type;' * 400, 'MLST \x01;', 'UTF8 ' + 'ON' * 900):
        assert s.cmd('OPTS ' + arg).startswith(('200', '501', '500')), arg[:40]
    assert s.cmd('NOOP alive') == "200 Ok. Parameter was 'alive'."
    s.close()


setup()
raise SystemExit(run([test_feat_and_opts, test_transfers_over_epsv_and_eprt, test_data_connection_protections,
                      test_machine_listings, test_traversal_over_extended_connections, test_hostile_arguments],
                     make_host))
