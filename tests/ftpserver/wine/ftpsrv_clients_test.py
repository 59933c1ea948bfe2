"""The FTP server under Wine against real clients: curl, lftp and wget, every
transfer checked byte for byte in passive and active mode."""
import argparse
import filecmp
import os
import shutil

from ftphost import Host, map_drive, run, run_client, same, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('clients')
ROOT = os.path.join(WORK, 'root')
LOCAL = os.path.join(WORK, 'local')
SIZES = {'empty.bin': 0, 'k1.bin': 2048, 'k1p.bin': 2049, 'k40.bin': 2048 * 40, 'k40p.bin': 2048 * 40 + 1,
         'k600p.bin': 2048 * 600 + 1}


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(ROOT, 'tree', 'deep'))
    os.makedirs(LOCAL)
    for name, n in SIZES.items():
        with open(os.path.join(ROOT, name), 'wb') as f:
            f.write(os.urandom(n))
    with open(os.path.join(ROOT, 'text.txt'), 'wb') as f:
        f.write(b'line one\r\nline two\nlast')
    for rel, n in (('tree/a.bin', 5000), ('tree/deep/b.bin', 70000), ('tree/deep/empty', 0)):
        with open(os.path.join(ROOT, rel), 'wb') as f:
            f.write(os.urandom(n))


def make_host():
    return Host(args.host, args.wine_run, WORK, ['bob,Secret,%s,1' % winpath(ROOT), 'drv,Secret,Q:\\,1'])


def url(host, path=''):
    return 'ftp://bob:Secret@127.0.0.1:%d/%s' % (host.port, path)


def test_curl(host):
    for active in (False, True):
        mode = ['-P', '127.0.0.1'] if active else []
        for name in SIZES:
            out = os.path.join(LOCAL, 'c_' + name)
            run_client(WORK, ['curl', '-sS', '--max-time', '60'] + mode + [url(host, name), '-o', out])
            same(out, os.path.join(ROOT, name))
            up = 'up_%d_%s' % (active, name)
            run_client(WORK, ['curl', '-sS', '--max-time', '60'] + mode + ['-T', out, url(host, up)])
            same(out, os.path.join(ROOT, up))
        # ASCII mode: the server sends the bytes as they are; curl turns CR LF into LF.
        out = os.path.join(LOCAL, 'text_%d.txt' % active)
        run_client(WORK, ['curl', '-sS'] + mode + [url(host, 'text.txt;type=A'), '-o', out])
        with open(os.path.join(ROOT, 'text.txt'), 'rb') as f, open(out, 'rb') as g:
            assert g.read() == f.read().replace(b'\r\n', b'\n')
    # Resume a partial download.
    part = os.path.join(LOCAL, 'part.bin')
    with open(os.path.join(ROOT, 'k600p.bin'), 'rb') as f:
        whole = f.read()
    with open(part, 'wb') as f:
        f.write(whole[:100001])
    run_client(WORK, ['curl', '-sS', '-C', '-', url(host, 'k600p.bin'), '-o', part])
    same(part, os.path.join(ROOT, 'k600p.bin'))
    # Names only, and a command before the transfer.
    names = run_client(WORK, ['curl', '-sS', '-l', url(host)]).stdout.decode().split()
    assert set(SIZES) <= set(names), names
    shutil.copy(os.path.join(ROOT, 'k1.bin'), os.path.join(ROOT, 'gone.bin'))
    run_client(WORK, ['curl', '-sS', '-Q', 'DELE gone.bin', url(host), '-o', os.devnull])
    assert not os.path.exists(os.path.join(ROOT, 'gone.bin'))
    # A path outside the start directory fails.
    r = run_client(WORK, ['curl', '-sS', url(host, '%2e%2e/clients/root/k1.bin'), '-o', os.devnull], ok=False)
    assert r.returncode != 0


def lftp(host, script, active=False):
    pre = ('set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 20; set xfer:clobber yes; '
           'set ftp:passive-mode %s; ' % ('off' if active else 'on'))
    return run_client(WORK, ['lftp', '-u', 'drv,Secret', '-p', str(host.port), '-e', pre + script + '; bye', '127.0.0.1'],
              timeout=180)


def test_lftp(host):
    # Mirrors of a flat directory both ways (sub-folders: ftpsrv_extclients_test).
    for rel, n in (('flat/a.bin', 0), ('flat/b.bin', 2048 * 3), ('flat/c.bin', 2048 * 30 + 1)):
        os.makedirs(os.path.join(ROOT, 'flat'), exist_ok=True)
        with open(os.path.join(ROOT, rel), 'wb') as f:
            f.write(os.urandom(n))
    for active in (False, True):
        down = os.path.join(LOCAL, 'mirror_%d' % active)
        lftp(host, 'mirror flat %s' % down, active)
        r = filecmp.dircmp(os.path.join(ROOT, 'flat'), down)
        assert not (r.left_only or r.right_only or r.diff_files), (r.left_only, r.right_only, r.diff_files)
        for name in ('a.bin', 'b.bin', 'c.bin'):
            same(os.path.join(ROOT, 'flat', name), os.path.join(down, name))
        up = 'back_%d' % active
        lftp(host, 'mirror -R %s %s' % (down, up), active)
        for name in ('a.bin', 'b.bin', 'c.bin'):
            same(os.path.join(ROOT, 'flat', name), os.path.join(ROOT, up, name))
    # put -c continues an upload that stopped half-way (REST + STOR).
    src = os.path.join(ROOT, 'k600p.bin')
    with open(src, 'rb') as f:
        whole = f.read()
    with open(os.path.join(ROOT, 'cont.bin'), 'wb') as f:
        f.write(whole[:500000])
    shutil.copy(src, os.path.join(LOCAL, 'cont.bin'))
    lftp(host, 'put -c %s -o cont.bin' % os.path.join(LOCAL, 'cont.bin'))
    same(src, os.path.join(ROOT, 'cont.bin'))
    lftp(host, 'mv cont.bin moved.bin')
    assert os.path.exists(os.path.join(ROOT, 'moved.bin')) and not os.path.exists(os.path.join(ROOT, 'cont.bin'))
    lftp(host, 'rm moved.bin')
    assert not os.path.exists(os.path.join(ROOT, 'moved.bin'))
    lftp(host, 'mkdir gone; rmdir gone')
    assert not os.path.exists(os.path.join(ROOT, 'gone'))


def test_wget(host):
    dest = os.path.join(LOCAL, 'wget')
    run_client(WORK, ['wget', '-q', '-r', '-nH', '-P', dest, '--tries=1', '--timeout=20', url(host, 'tree/')])
    for rel in ('a.bin', 'deep/b.bin', 'deep/empty'):
        same(os.path.join(ROOT, 'tree', rel), os.path.join(dest, 'tree', rel))
    run_client(WORK, ['wget', '-q', '--no-passive-ftp', '-O', os.path.join(LOCAL, 'w.bin'), url(host, 'k40p.bin')])
    same(os.path.join(ROOT, 'k40p.bin'), os.path.join(LOCAL, 'w.bin'))


setup()
map_drive('q', ROOT, args.host)
raise SystemExit(run([test_curl, test_lftp, test_wget], make_host))
