"""The FTP server's newer commands under Wine against real clients, over IPv4 and
IPv6 (::1): curl with EPSV, with --disable-epsv and with EPRT, and its remote file
times (MDTM); Python's ftplib mlsd() and MDTM; lftp mirror keeping file times,
and walking a tree of folders with a start directory on a drive root and below one;
wget timestamping. Each test prints which commands the client sent."""
import argparse
import calendar
import ftplib
import os
import re
import shutil
import socket
import time

from ftphost import Host, map_drive, run, run_client, same, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('extclients')
ROOT = os.path.join(WORK, 'root')
LOCAL = os.path.join(WORK, 'local')
DRIVE = 'r:'  # a drive of its own (the clients test maps q:)
FILES = {'a.bin': (0, (2019, 5, 6, 7, 8, 9)), 'b.bin': (2048 * 3 + 1, (2020, 12, 31, 23, 59, 58)),
         'c.bin': (300001, (2024, 2, 29, 12, 0, 1))}
TREE = {'tree/top.txt': 10, 'tree/a/deep.txt': 4097, 'tree/a/b/c.bin': 70001, 'tree/e/f/g.bin': 0}


def stamp(t):
    return calendar.timegm(t + (0, 0, 0))


# wget takes file times from LIST, whose lines give the minute for files of the last
# six months (the year only for older ones): a file of yesterday, on the minute.
RECENT = (int(time.time()) - 86400) // 60 * 60


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(ROOT, 'flat'))
    os.makedirs(LOCAL)
    for name, (size, t) in FILES.items():
        for d in (ROOT, os.path.join(ROOT, 'flat')):
            with open(os.path.join(d, name), 'wb') as f:
                f.write(os.urandom(size))
            os.utime(os.path.join(d, name), (stamp(t), stamp(t)))
    for rel, size in TREE.items():
        os.makedirs(os.path.dirname(os.path.join(ROOT, rel)), exist_ok=True)
        with open(os.path.join(ROOT, rel), 'wb') as f:
            f.write(os.urandom(size))
    with open(os.path.join(ROOT, 'w.bin'), 'wb') as f:
        f.write(os.urandom(70001))
    os.utime(os.path.join(ROOT, 'w.bin'), (RECENT, RECENT))


def make_host():
    return Host(args.host, args.wine_run, WORK, ['bob,Secret,%s,1' % winpath(ROOT), 'drv,Secret,R:\\,1'])


def commands_since(host, mark):
    """The command keywords clients sent since the log line count mark."""
    words = []
    for line in host.lines[mark:]:
        m = re.match(r'Command: "(\w+)', line)
        if m:
            words.append(m.group(1))
    return words


def sessions_ended(host, mark):
    """Every connection the server logged as opened since mark has been logged as ended
    too (the end of an earlier one may also come after mark: it does not count)."""
    lines = host.lines[mark:]
    starts = [i for i, l in enumerate(lines) if l.startswith('Connection from: ') and not l.endswith(' lost.')]
    if not starts:
        return False
    rest = lines[starts[0]:]
    return len(starts) == sum(1 for l in rest if l.startswith('Connection from: ') and l.endswith(' lost.'))


def report(client, host, mark):
    """The commands a client that has ended sent. The server's log reaches the test
    through a pipe, a moment after the client has gone: read it once the server has
    logged the end of each connection (or after 10 s, and the assertions say what is missing)."""
    end = time.time() + 10
    while not sessions_ended(host, mark) and time.time() < end:
        time.sleep(0.05)
    used = sorted(set(commands_since(host, mark)))
    print('     %s sent: %s' % (client, ' '.join(used)))
    return used


def url(host, path='', v6=False):
    return 'ftp://bob:Secret@%s:%d/%s' % ('[::1]' if v6 else '127.0.0.1', host.port, path)


def ipv6_listener(host):
    end = time.time() + 10
    while 'listening on IPv6 port %d' % host.port not in host.lines:
        assert time.time() < end, 'no IPv6 listener: %r' % host.lines[-5:]
        time.sleep(0.1)


def test_curl(host):
    ipv6_listener(host)
    src = os.path.join(ROOT, 'c.bin')
    for v6 in (False, True):
        for mode, must, must_not in ((['--ftp-pasv'], 'EPSV', 'PASV'), (['--disable-epsv'], 'PASV', 'EPSV'),
                                     (['-P', '-'], 'EPRT', 'PORT'), (['-P', '-', '--disable-eprt'], 'PORT', 'EPRT')):
            mark = len(host.lines)
            out = os.path.join(LOCAL, 'curl_%d_%s.bin' % (v6, mode[-1].strip('-')))
            run_client(WORK, ['curl', '-sS', '-g', '--max-time', '60'] + mode + [url(host, 'c.bin', v6), '-o', out])
            used = report('curl %s %s' % ('IPv6' if v6 else 'IPv4', ' '.join(mode)), host, mark)
            if v6:
                # Over IPv6 curl keeps to EPSV and EPRT whatever the switches say (PASV and
                # PORT cannot carry an IPv6 address).
                must, must_not = {'PASV': ('EPSV', 'PASV'), 'PORT': ('EPRT', 'PORT')}.get(must, (must, must_not))
            assert must in used and must_not not in used, (v6, mode, used)
            same(out, src)
        # MLSD as the listing command, and MLST as a command of its own.
        mark = len(host.lines)
        r = run_client(WORK, ['curl', '-sS', '-g', '-X', 'MLSD', '-Q', 'MLST flat/c.bin', url(host, 'flat/', v6)])
        assert 'MLSD' in report('curl -X MLSD -Q MLST', host, mark)
        names = [l.split('; ', 1)[1] for l in r.stdout.decode().splitlines() if '; ' in l]
        assert sorted(names) == ['.'] + sorted(FILES), names
        # Uploads over EPSV, and the remote time kept with -R (MDTM).
        up = 'curl_up_%d.bin' % v6
        run_client(WORK, ['curl', '-sS', '-g', '-T', src, url(host, up, v6)])
        same(src, os.path.join(ROOT, up))
        mark = len(host.lines)
        out = os.path.join(LOCAL, 'curl_time_%d.bin' % v6)
        run_client(WORK, ['curl', '-sS', '-g', '-R', url(host, 'b.bin', v6), '-o', out])
        assert 'MDTM' in report('curl -R', host, mark)
        assert int(os.stat(out).st_mtime) == stamp(FILES['b.bin'][1]), os.stat(out).st_mtime


def test_ftplib(host):
    for addr, family in (('127.0.0.1', socket.AF_INET), ('::1', socket.AF_INET6)):
        for passive in (True, False):
            mark = len(host.lines)
            f = ftplib.FTP()
            f.connect(addr, host.port, timeout=30)
            f.login('bob', 'Secret')
            f.set_pasv(passive)
            feat = f.sendcmd('FEAT').split('\n')
            assert ' UTF8' in feat and ' EPSV' in feat and ' MLST type*;size*;modify*;perm*;unique*;' in feat, feat
            assert f.sendcmd('OPTS UTF8 ON').startswith('200')
            mlst = f.sendcmd('MLST flat/b.bin').split('\n')
            assert len(mlst) == 3 and mlst[1].startswith(' type=file;size=%d;modify=' % FILES['b.bin'][0]), mlst
            entries = dict(f.mlsd('flat'))
            for name, (size, t) in FILES.items():
                e = entries[name]
                assert e['type'] == 'file' and int(e['size']) == size, (name, e)
                assert e['modify'] == '%04d%02d%02d%02d%02d%02d' % t, (name, e)
                assert f.sendcmd('MDTM flat/' + name) == '213 ' + e['modify']
            assert entries['.']['type'] == 'cdir'
            assert sorted(n for n, e in f.mlsd(facts=['type']) if e.get('type') == 'dir') == ['flat', 'tree']
            got = []
            f.retrbinary('RETR c.bin', got.append)
            with open(os.path.join(ROOT, 'c.bin'), 'rb') as g:
                assert b''.join(got) == g.read()
            f.quit()
            used = report('ftplib %s %s' % (addr, 'passive' if passive else 'active'), host, mark)
            want = ('EPSV' if family == socket.AF_INET6 else 'PASV') if passive else \
                ('EPRT' if family == socket.AF_INET6 else 'PORT')
            assert want in used and 'MLSD' in used and 'MDTM' in used, used
        if family == socket.AF_INET6:
            # Asked for PASV or PORT over IPv6, the client hears RFC 2428's refusal.
            f = ftplib.FTP()
            f.connect(addr, host.port, timeout=30)
            f.login('bob', 'Secret')
            for cmd in ('PASV', 'PORT 127,0,0,1,4,1'):
                try:
                    f.sendcmd(cmd)
                    raise AssertionError(cmd + ' accepted over IPv6')
                except ftplib.error_perm as e:
                    assert str(e).startswith('522 '), e
            f.quit()


def lftp(host, script, v6=False, active=False, user='drv'):
    pre = ('set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 20; set xfer:clobber yes; '
           'set ftp:passive-mode %s; ' % ('off' if active else 'on'))
    return run_client(WORK, ['lftp', '-u', user + ',Secret', '-p', str(host.port), '-e', pre + script + '; bye',
               '::1' if v6 else '127.0.0.1'], timeout=180)


def test_lftp_mirror_keeps_times(host):
    for v6 in (False, True):
        for active in (False, True):
            mark = len(host.lines)
            down = os.path.join(LOCAL, 'mirror_%d_%d' % (v6, active))
            lftp(host, 'mirror flat %s' % down, v6, active)
            used = report('lftp mirror %s %s' % ('IPv6' if v6 else 'IPv4', 'active' if active else 'passive'),
                          host, mark)
            for name, (_, t) in FILES.items():
                same(os.path.join(ROOT, 'flat', name), os.path.join(down, name))
                assert int(os.stat(os.path.join(down, name)).st_mtime) == stamp(t), (name, v6, active)
            assert 'FEAT' in used and 'MLSD' in used, used
            if v6:
                # Active over IPv6 lftp sends EPRT with the unspecified address "::"; taken
                # as the client's own, no transfer falls back (or waits) to passive mode.
                want, other = ('EPRT', 'EPSV') if active else ('EPSV', 'EPRT')
                assert want in used and other not in used and 'ABOR' not in used, used


def test_lftp_walks_sub_folders(host):
    # lftp names every folder by its absolute path and walks it from "/" one name at a
    # time: the server's paths must be absolute to it and "/" reachable, whether the
    # start directory is a drive root (drv) or lies below one (bob).
    for user in ('drv', 'bob'):
        for v6 in (False, True):
            down = os.path.join(LOCAL, 'tree_%s_%d' % (user, v6))
            r = lftp(host, 'mirror tree %s; cd tree/a; ls; cd b; pwd; ls; cd /tree; ls' % down, v6, user=user)
            out = r.stdout.decode()
            for rel in TREE:
                same(os.path.join(ROOT, rel), os.path.join(down, rel[len('tree/'):]))
            assert re.search(r' deep\.txt$', out, re.M) and re.search(r' c\.bin$', out, re.M), out
            assert re.search(r' top\.txt$', out, re.M) and out.rstrip().endswith('top.txt'), out
            assert re.search(r'^ftp://%s(:Secret)?@[^/]+/tree/a/b$' % user, out, re.M), out


def test_wget_timestamping(host):
    for v6 in (False, True):
        dest = os.path.join(LOCAL, 'wget_%d' % v6)
        os.makedirs(dest)
        src = os.path.join(ROOT, 'w.bin')
        mark = len(host.lines)
        run_client(WORK, ['wget', '-q', '-N', '--tries=1', '--timeout=20', '-P', dest, url(host, 'w.bin', v6)])
        used = report('wget -N %s' % ('IPv6' if v6 else 'IPv4'), host, mark)
        got = os.path.join(dest, 'w.bin')
        same(src, got)
        assert int(os.stat(got).st_mtime) == RECENT, (os.stat(got).st_mtime, RECENT)
        if v6:
            assert 'EPSV' in used, used
        # Unchanged on the server: not fetched again.
        mark = len(host.lines)
        run_client(WORK, ['wget', '-q', '-N', '--tries=1', '--timeout=20', '-P', dest, url(host, 'w.bin', v6)])
        assert 'RETR' not in commands_since(host, mark), commands_since(host, mark)
        # Newer on the server: fetched again.
        with open(got, 'wb') as f:
            f.write(b'stale')
        os.utime(got, (stamp((2001, 1, 1, 0, 0, 0)), stamp((2001, 1, 1, 0, 0, 0))))
        mark = len(host.lines)
        run_client(WORK, ['wget', '-q', '-N', '--tries=1', '--timeout=20', '-P', dest, url(host, 'w.bin', v6)])
        assert 'RETR' in commands_since(host, mark)
        same(src, got)


setup()
map_drive(DRIVE[0], ROOT, args.host)
raise SystemExit(run([test_curl, test_ftplib, test_lftp_mirror_keeps_times, test_lftp_walks_sub_folders,
                      test_wget_timestamping], make_host))
