"""Links in the served tree under Wine (Unix symbolic links seen through drive Z:):
a link that leads out of the start directory is refused by every command that
touches the disk, also when it changes after the path was checked; a link that
stays inside keeps working, and so does a start directory reached through a link."""
import argparse
import ftplib
import io
import os
import shutil
import socket
import time

from ftphost import Host, read_all, run, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('links')
ROOT = os.path.join(WORK, 'root')
OUT = os.path.join(WORK, 'outside')
SECRET = b'outside the start directory\n'


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(ROOT, 'sub'))
    os.makedirs(os.path.join(ROOT, 'moving'))
    os.makedirs(os.path.join(OUT, 'folder'))
    with open(os.path.join(ROOT, 'sub', 'inner.txt'), 'wb') as f:
        f.write(b'inner')
    with open(os.path.join(ROOT, 'moving', 'secret.txt'), 'wb') as f:
        f.write(b'inside')
    with open(os.path.join(ROOT, 'mine.txt'), 'wb') as f:
        f.write(b'mine')
    with open(os.path.join(OUT, 'secret.txt'), 'wb') as f:
        f.write(SECRET)
    # Out of the tree: a folder, a file, and a name that points at nothing yet.
    os.symlink(OUT, os.path.join(ROOT, 'out'))
    os.symlink(os.path.join(OUT, 'secret.txt'), os.path.join(ROOT, 'outfile'))
    os.symlink(os.path.join(OUT, 'made.txt'), os.path.join(ROOT, 'dangling'))
    # Inside the tree: a folder and a file.
    os.symlink('sub', os.path.join(ROOT, 'in'))
    os.symlink(os.path.join('sub', 'inner.txt'), os.path.join(ROOT, 'infile'))
    # A start directory reached through a link.
    os.symlink(ROOT, os.path.join(WORK, 'rootlink'))


def make_host():
    return Host(args.host, args.wine_run, WORK,
                ['bob,Secret,%s,1' % winpath(ROOT), 'lin,Secret,%s,1' % winpath(os.path.join(WORK, 'rootlink'))])


def client(host, user='bob'):
    f = ftplib.FTP()
    f.connect('127.0.0.1', host.port, timeout=30)
    f.login(user, 'Secret')
    return f


def reply(f, cmd):
    try:
        return f.sendcmd(cmd)
    except ftplib.Error as e:
        return str(e)


def outside_untouched():
    assert sorted(os.listdir(OUT)) == ['folder', 'secret.txt'], os.listdir(OUT)
    assert os.listdir(os.path.join(OUT, 'folder')) == []
    with open(os.path.join(OUT, 'secret.txt'), 'rb') as f:
        assert f.read() == SECRET


def test_links_out_are_refused(host):
    f = client(host)
    refused = [
        ('LIST', 'out'), ('LIST', 'out/*'), ('LIST', 'out/secret.txt'), ('LIST', 'outfile'),
        ('NLST', 'out'), ('NLST', 'out/*.txt'),
        ('RETR', 'out/secret.txt'), ('RETR', 'outfile'),
        ('STOR', 'out/new.txt'), ('STOR', 'out/folder/new.txt'), ('STOR', 'outfile'),
        ('SIZE', 'outfile'), ('SIZE', 'out/secret.txt'),
        ('DELE', 'outfile'), ('DELE', 'out/secret.txt'),
        ('MKD', 'out/newdir'), ('RMD', 'out/folder'),
        ('RNFR', 'outfile'), ('RNFR', 'out/secret.txt'),
    ]
    for verb, name in refused:
        if verb in ('LIST', 'NLST', 'RETR', 'STOR'):
            try:
                if verb == 'STOR':
                    r = f.storbinary('STOR ' + name, io.BytesIO(b'written through a link'))
                elif verb == 'RETR':
                    out = io.BytesIO()
                    r = f.retrbinary('RETR ' + name, out.write)
                    r += ' %r' % out.getvalue()
                else:
                    lines = []
                    r = f.retrlines('%s %s' % (verb, name), lines.append)
                    r += ' %r' % lines
            except ftplib.Error as e:
                r = str(e)
        else:
            r = reply(f, '%s %s' % (verb, name))
        assert r[:1] in '45' and 'No permission' in r, (verb, name, r)
    r = reply(f, 'CWD out')
    assert r == '501 CWD failed. No permission', r
    r = reply(f, 'CWD out/folder')
    assert r == '501 CWD failed. No permission', r
    # Moving a file out through a link folder, or in from one.
    assert reply(f, 'RNFR moving/secret.txt').startswith('350')
    r = reply(f, 'RNTO out/moved.txt')
    assert 'No permission' in r, r
    assert os.path.exists(os.path.join(ROOT, 'moving', 'secret.txt'))
    outside_untouched()
    f.quit()


def test_link_to_nothing_outside(host):
    # Creating through a link that points at no file yet would make the file outside.
    f = client(host)
    for name in ('dangling',):
        try:
            r = f.storbinary('STOR ' + name, io.BytesIO(b'made through a link'))
        except ftplib.Error as e:
            r = str(e)
        assert 'No permission' in r, (name, r)
    assert not os.path.exists(os.path.join(OUT, 'made.txt'))
    outside_untouched()
    f.quit()


def test_links_inside_work(host):
    f = client(host)
    out = io.BytesIO()
    assert f.retrbinary('RETR infile', out.write) == '226 File sent ok'
    assert out.getvalue() == b'inner'
    out = io.BytesIO()
    f.retrbinary('RETR in/inner.txt', out.write)
    assert out.getvalue() == b'inner'
    assert f.size('infile') == 5
    assert 'inner.txt' in f.nlst('in')
    assert f.storbinary('STOR in/through.txt', io.BytesIO(b'through')) == '226 File received ok'
    with open(os.path.join(ROOT, 'sub', 'through.txt'), 'rb') as g:
        assert g.read() == b'through'
    assert f.sendcmd('CWD in').startswith('250')
    assert 'through.txt' in f.nlst()
    f.quit()
    # The start directory itself reached through a link: everything inside works.
    f = client(host, 'lin')
    out = io.BytesIO()
    f.retrbinary('RETR sub/inner.txt', out.write)
    assert out.getvalue() == b'inner'
    assert f.sendcmd('CWD in').startswith('250')
    assert f.storbinary('STOR lin.txt', io.BytesIO(b'lin')) == '226 File received ok'
    assert os.path.exists(os.path.join(ROOT, 'sub', 'lin.txt'))
    assert 'No permission' in reply(f, 'SIZE ../outfile')
    f.quit()


def swap_for_link(path, target):
    """Replaces the folder or file at path by a link to target, as a local user could."""
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    else:
        os.remove(path)
    os.symlink(target, path)


def test_links_changed_after_the_check(host):
    # A folder entered, then replaced by a link out: LIST and RETR in it are refused.
    os.makedirs(os.path.join(ROOT, 'swapped'))
    f = client(host)
    assert f.sendcmd('CWD swapped').startswith('250')
    swap_for_link(os.path.join(ROOT, 'swapped'), OUT)
    for cmd in ('LIST', 'NLST', 'RETR secret.txt'):
        try:
            r = f.retrlines(cmd, lambda line: None)
        except ftplib.Error as e:
            r = str(e)
        assert 'No permission' in r, (cmd, r)
    f.sendcmd('CWD /')

    # RNFR, then the source becomes a link out before RNTO.
    with open(os.path.join(ROOT, 'ren.txt'), 'wb') as g:
        g.write(b'ren')
    assert f.sendcmd('RNFR ren.txt').startswith('350')
    swap_for_link(os.path.join(ROOT, 'ren.txt'), os.path.join(OUT, 'secret.txt'))
    r = reply(f, 'RNTO renamed.txt')
    assert 'No permission' in r, r
    assert not os.path.lexists(os.path.join(ROOT, 'renamed.txt'))

    # The transfer command is checked, then the file becomes a link out before the
    # data connection opens: the opened file is checked again, nothing moves.
    for verb in ('RETR', 'STOR'):
        os.makedirs(os.path.join(ROOT, 'late'), exist_ok=True)
        with open(os.path.join(ROOT, 'late', 'secret.txt'), 'wb') as g:
            g.write(b'late')
        f.voidcmd('TYPE I')
        r = f.sendcmd('PASV')
        nums = r[r.index('(') + 1:r.index(')')].split(',')
        assert f.sendcmd('%s late/secret.txt' % verb).startswith('150')
        swap_for_link(os.path.join(ROOT, 'late'), OUT)
        d = socket.create_connection(('127.0.0.1', int(nums[4]) * 256 + int(nums[5])), timeout=10)
        if verb == 'STOR':
            d.sendall(b'overwritten through a link')
            d.shutdown(socket.SHUT_WR)
        d.settimeout(10)
        data = read_all(d)
        d.close()
        r = f.getline()
        assert r.startswith('426') and 'No permission' in r, (verb, r)
        assert data == b'', (verb, data)
        os.remove(os.path.join(ROOT, 'late'))
        outside_untouched()
    f.quit()


setup()
raise SystemExit(run([test_links_out_are_refused, test_link_to_nothing_outside, test_links_inside_work,
                      test_links_changed_after_the_check], make_host))
