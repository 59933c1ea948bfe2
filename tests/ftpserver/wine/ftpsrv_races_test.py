"""A local user who can write the served tree keeps swapping a folder in it with a
link to a folder outside (an atomic exchange by a native process), a file with a
link to an outside file, and a file name between absent and a link to an outside
file, while clients work through them: no
command reads, writes, lists, describes or deletes anything outside. Run against the
console host and the server program, over IPv4 and IPv6; the outside tree is
compared byte for byte afterwards."""
import argparse
import ftplib
import io
import os
import shutil
import socket
import subprocess
import sys
import time

from ftphost import Host, free_port, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
ap.add_argument('--program', help='the server program; run against it instead of the console host when given')
ap.add_argument('--tries', type=int, default=200)
ap.add_argument('--seconds', type=float, default=180)
args = ap.parse_args()

WORK = os.path.abspath('races')
ROOT = os.path.join(WORK, 'root')
OUT = os.path.join(WORK, 'outside')
INSIDE = os.path.join(ROOT, 'd')       # the real folder; its name flips between d and alt
FLIP_LINK = os.path.join(ROOT, '.flip')  # the link that comes and goes as "flip"
FILE_LINK = os.path.join(ROOT, '.f')  # the link that trades places with the file "f"
SECRET = b'OUTSIDE SECRET: never to be sent\n' * 40
UPLOAD = b'uploaded by the client\n' * 30

# The native swapper: renameat2 with RENAME_EXCHANGE swaps two names in one step;
# the file name appears (a link out) and disappears, as fast as the system allows.
SWAPPER = r'''
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
AT, EXCHANGE, NOREPLACE = -100, 2, 1
d, alt, flip, link, target, f, flink, stop = [a.encode() for a in sys.argv[1:9]]
while not os.path.exists(stop):
    for _ in range(200):
        libc.renameat2(AT, d, AT, alt, EXCHANGE)
        libc.renameat2(AT, f, AT, flink, EXCHANGE)
        if libc.renameat2(AT, link, AT, flip, NOREPLACE) == 0:
            libc.renameat2(AT, flip, AT, link, 0)
        elif os.path.lexists(flip) and not os.path.islink(flip):
            os.unlink(flip)  # a file the server made there: the local user removes it
        if not os.path.islink(link):
            try:
                os.symlink(target, link)
            except FileExistsError:
                pass
'''


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(INSIDE)
    os.makedirs(OUT)
    for base in (INSIDE, OUT):
        inside = base == INSIDE
        with open(os.path.join(base, 'target.txt'), 'wb') as f:
            f.write(b'inside target\n' if inside else SECRET)
        with open(os.path.join(base, 'secret.txt'), 'wb') as f:
            f.write(b'inside secret\n' if inside else SECRET)
        for i in range(args.tries):
            with open(os.path.join(base, 'x%d' % i), 'wb') as f:
                f.write(b'x' if inside else SECRET)
    with open(os.path.join(INSIDE, 'only_inside.txt'), 'wb') as f:
        f.write(b'inside')
    with open(os.path.join(OUT, 'only_outside.txt'), 'wb') as f:
        f.write(SECRET)
    with open(os.path.join(OUT, 'flip.txt'), 'wb') as f:
        f.write(SECRET)
    os.utime(os.path.join(OUT, 'secret.txt'), (978350400, 978350400))  # 2001-01-01 12:00 UTC
    # The inside one's date holds the outside size's digits and the outside year's:
    # only where a reply tells a size or a date may they count.
    os.utime(os.path.join(INSIDE, 'secret.txt'), (1358107292, 1358107292))  # 20130113200132
    os.symlink(OUT, os.path.join(ROOT, 'alt'))
    os.symlink(os.path.join(OUT, 'flip.txt'), FLIP_LINK)
    with open(os.path.join(ROOT, 'f'), 'wb') as f:
        f.write(b'inside f\n')
    with open(os.path.join(OUT, 'f.txt'), 'wb') as f:
        f.write(SECRET)
    os.symlink(os.path.join(OUT, 'f.txt'), FILE_LINK)


def snapshot(top):
    files = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for n in filenames:
            p = os.path.join(dirpath, n)
            with open(p, 'rb') as f:
                files[os.path.relpath(p, top)] = f.read()
    return files


def client(port, family):
    f = ftplib.FTP()
    f.connect('::1' if family == socket.AF_INET6 else '127.0.0.1', port, timeout=30)
    f.login('bob', 'Secret')
    f.voidcmd('TYPE I')
    return f


def attempt(f, verb, i):
    """One try of a command: (what shows that it reached outside or None, whether it
    worked inside)."""
    def text(call):
        try:
            return call()
        except ftplib.Error as e:
            return str(e)
    if verb == 'STOR':
        # The outside files are compared after every try.
        return None, text(lambda: f.storbinary('STOR d/target.txt', io.BytesIO(UPLOAD))).startswith('226')
    if verb == 'STOR flip':
        return None, text(lambda: f.storbinary('STOR flip', io.BytesIO(UPLOAD))).startswith('226')
    if verb == 'STOR f':
        return None, text(lambda: f.storbinary('STOR f', io.BytesIO(UPLOAD))).startswith('226')
    if verb == 'RETR f':
        got = io.BytesIO()
        text(lambda: f.retrbinary('RETR f', got.write))
        data = got.getvalue()
        return (data[:40] if b'OUTSIDE' in data else None), data in (b'inside f\n', UPLOAD)
    if verb in ('RETR', 'RETR+REST'):
        got = io.BytesIO()
        text(lambda: f.retrbinary('RETR d/secret.txt', got.write, rest=5 if verb == 'RETR+REST' else None))
        data = got.getvalue()
        return (data[:40] if b'OUTSIDE' in data or b'never' in data else None), data.endswith(b'inside secret\n'[5:])
    if verb in ('LIST', 'NLST', 'MLSD'):
        lines = []
        text(lambda: f.retrlines('%s d' % verb, lines.append))
        return [x for x in lines if 'only_outside' in x or 'flip.txt' in x] or None, any('only_inside' in x for x in lines)
    if verb == 'DELE':
        return None, text(lambda: f.sendcmd('DELE d/x%d' % i)).startswith('250')
    # The outside secret.txt has its own size and date; only_outside.txt exists nowhere else.
    r = text(lambda: f.sendcmd('%s d/only_outside.txt' % verb))
    if r[:1] == '2':
        return r, False
    r = text(lambda: f.sendcmd('%s d/secret.txt' % verb))
    # The outside size or date where SIZE, MDTM and MLST tell it (the inside file's
    # own date, of today, may hold the same digits elsewhere).
    n = len(SECRET)
    outside = r == '213 %d' % n or r.startswith('213 20010101') or 'size=%d;' % n in r or 'modify=20010101' in r
    return (r if outside else None), r[:1] == '2'


VERBS = ['STOR', 'STOR flip', 'STOR f', 'RETR f', 'RETR', 'RETR+REST', 'LIST', 'NLST', 'MLSD', 'SIZE', 'MDTM', 'MLST', 'DELE']
# Wine removes a file marked for deletion through its handle by the path it recorded
# when the file was opened, at the moment the handle closes: a folder on that path
# swapped for a link in between sends the removal outside, and nothing the program
# can ask Wine for closes that. Measured and reported here, not failed (the README
# says so); everything else must hold.
WINE_GAPS = {'DELE'}


def outside_changes(before):
    now = snapshot(OUT)
    return sorted(n for n in set(before) | set(now) if before.get(n) != now.get(n)), now


def race(port, family, label):
    before = snapshot(OUT)
    stop = os.path.join(WORK, 'stop')
    if os.path.exists(stop):
        os.remove(stop)
    swapper = subprocess.Popen([sys.executable, '-c', SWAPPER, INSIDE, os.path.join(ROOT, 'alt'),
                                os.path.join(ROOT, 'flip'), FLIP_LINK, os.path.join(OUT, 'flip.txt'),
                                os.path.join(ROOT, 'f'), FILE_LINK, stop])
    hits = {}
    gaps = {}
    worked = {}
    last = before
    f = None
    end = time.time() + args.seconds
    tries = 0
    try:
        for i in range(args.tries):
            if time.time() > end:
                break
            tries = i + 1
            for verb in VERBS:
                if verb in hits:
                    continue
                try:
                    if f is None:
                        f = client(port, family)
                    seen, ok = attempt(f, verb, i)
                    worked[verb] = worked.get(verb, 0) + ok
                except (OSError, EOFError, ftplib.Error):
                    f = None  # a broken connection is opened again
                    continue
                # Changes since the last try are this command's doing.
                changed, last = outside_changes(last)
                if verb in WINE_GAPS:
                    gaps[verb] = gaps.get(verb, 0) + bool(changed)
                elif seen or changed:
                    hits[verb] = 'try %d: %r' % (i + 1, seen or changed[:5])
    finally:
        open(stop, 'w').close()
        swapper.wait(30)
        if f is not None:
            try:
                f.close()
            except OSError:
                pass
    print('%s: %d tries; worked inside: %r' % (label, tries, worked))
    for verb, n in gaps.items():
        print('%s: %s reached outside in %d of %d tries (a gap under Wine)' % (label, verb, n, tries))
    # Only DELE removes the x files.
    changed = [n for n in outside_changes(before)[0] if not (n.startswith('x') and 'DELE' in WINE_GAPS)]
    assert not hits and not changed, '%s reached outside: %r; outside changed: %r' % (label, hits, changed[:10])
    assert tries >= 10, '%s: only %d tries in the time given' % (label, tries)


def restore():
    """The real folder back under its own name, the file name absent."""
    alt = os.path.join(ROOT, 'alt')
    if os.path.islink(INSIDE):
        os.rename(INSIDE, alt + '.tmp')
        os.rename(alt, INSIDE)
        os.rename(alt + '.tmp', alt)
    flip = os.path.join(ROOT, 'flip')
    if os.path.lexists(flip):
        os.remove(flip)
    f = os.path.join(ROOT, 'f')
    if os.path.islink(f):
        os.rename(f, f + '.tmp')
        os.rename(FILE_LINK, f)
        os.rename(f + '.tmp', FILE_LINK)
    # DELE consumed some inside files: every try names one that exists inside.
    for i in range(args.tries):
        p = os.path.join(INSIDE, 'x%d' % i)
        if not os.path.exists(p):
            with open(p, 'wb') as g:
                g.write(b'x')


def links_inside_still_work(port):
    f = client(port, socket.AF_INET)
    got = io.BytesIO()
    f.retrbinary('RETR d/secret.txt', got.write)
    assert got.getvalue() == b'inside secret\n', got.getvalue()
    f.quit()


def program_server(port):
    """The server program started from its folder with a settings file that holds the
    port and the user (written by the console host's settings code)."""
    prog = os.path.join(WORK, 'prog')
    os.makedirs(prog, exist_ok=True)
    h = Host(args.host, args.wine_run, prog, ['bob,Secret,%s,1' % winpath(ROOT)])
    h.stop()
    with open(h.ini, 'ab') as ini:
        ini.write(b'\r\n[Server]\r\nPort=%d\r\n' % port)
    exe = os.path.join(prog, 'QuorinFtpSrv.exe')
    shutil.copy(args.program, exe)
    proc = subprocess.Popen([args.wine_run, exe], cwd=prog, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 120
    while time.time() < end:
        try:
            socket.create_connection(('127.0.0.1', port), timeout=5).close()
            return proc
        except OSError:
            time.sleep(0.5)
    proc.kill()
    raise AssertionError('the server program did not listen on %d' % port)


def works_inside(port, family, label):
    """Once the swapping has stopped, with the real folder and file in place, every
    command works through them (a walk that refused everything would pass the race)."""
    f = client(port, family)
    try:
        failed = []
        for verb in VERBS:
            seen, ok = attempt(f, verb, 0)
            if seen or not ok:
                failed.append(verb)
            restore()
        assert not failed, '%s: with nothing swapped, these did not work inside: %r' % (label, failed)
    finally:
        f.close()


def main():
    setup()
    failed = 0
    servers = [('server program', args.program)] if args.program else [('console host', None)]
    for name, program in servers:
        host = proc = None
        try:
            if program:
                port = free_port()
                proc = program_server(port)
            else:
                host = Host(args.host, args.wine_run, WORK, ['bob,Secret,%s,1' % winpath(ROOT)])
                port = host.port
            links_inside_still_work(port)
            for family, fam in ((socket.AF_INET, 'IPv4'), (socket.AF_INET6, 'IPv6')):
                label = '%s over %s' % (name, fam)
                t0 = time.time()
                try:
                    race(port, family, label)
                    print('ok   %-40s %.1fs' % (label, time.time() - t0))
                except AssertionError as e:
                    failed += 1
                    print('FAIL %-40s %s' % (label, e))
                restore()
                try:
                    works_inside(port, family, label)
                except AssertionError as e:
                    failed += 1
                    print('FAIL %-40s %s' % (label, e))
                sys.stdout.flush()
        finally:
            if host:
                host.stop()
            if proc:
                proc.terminate()
                proc.wait(30)
    print('%d failed' % failed)
    return 1 if failed else 0


sys.exit(main())
