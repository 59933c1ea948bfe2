"""UTF-8 names on the FTP server under Wine: Python's ftplib (encoding utf-8) makes,
stores, lists, retrieves, renames and removes names outside Latin-1 (also above
U+FFFF), which reach the disk as those names; and names that are not well-formed
UTF-8 (overlong forms of '.', '/' and '\\', surrogates, sequences cut short, bytes
UTF-8 never uses) are refused with 501 by every path command, while look-alikes
of ".." (full-width dots) are plain names that lead nowhere outside."""
import argparse
import ftplib
import io
import os
import shutil
import socket

from ftphost import Host, run, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('utf8')
ROOT = os.path.join(WORK, 'root')
SECRET = b'outside the start directory\n'
FOLDER = '\u0444\u0430\u0439\u043b\u044b'         # файлы
NAME = '\u65e5\u672c\u8a9e \u03b1\u03b2\u03b3.txt'  # 日本語 αβγ.txt
ASTRAL = 'smile \U0001F600 \U00020000.bin'          # above U+FFFF: surrogate pairs in UTF-16
RENAMED = '\u0928\u092f\u093e.txt'                  # नया.txt


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(ROOT, 'sub'))
    with open(os.path.join(WORK, 'outside.txt'), 'wb') as f:
        f.write(SECRET)
    with open(os.path.join(ROOT, 'sub', 'inner.txt'), 'wb') as f:
        f.write(b'inner')


def make_host():
    return Host(args.host, args.wine_run, WORK, ['bob,Secret,%s,1' % winpath(ROOT)])


def client(host):
    f = ftplib.FTP(encoding='utf-8')
    f.connect('127.0.0.1', host.port, timeout=30)
    f.login('bob', 'Secret')
    return f


def test_names_outside_latin1(host):
    f = client(host)
    f.mkd(FOLDER)
    assert os.path.isdir(os.path.join(ROOT, FOLDER)), os.listdir(ROOT)
    r = f.cwd(FOLDER)
    assert r.startswith('250') and FOLDER in r, r
    assert f.pwd() == '/' + FOLDER, f.pwd()
    data = {NAME: os.urandom(5000), ASTRAL: os.urandom(70000)}
    for name, body in data.items():
        assert f.storbinary('STOR ' + name, io.BytesIO(body)) == '226 File received ok'
        with open(os.path.join(ROOT, FOLDER, name), 'rb') as g:
            assert g.read() == body, name  # the name on the disk is the name sent
    assert sorted(n for n in f.nlst() if n not in ('.', '..')) == sorted(data), f.nlst()
    lines = []
    f.retrlines('LIST', lines.append)
    assert len(lines) == 4 and all(any(l.endswith(' ' + n) for l in lines) for n in data), lines
    # The machine listings carry the same names, and MDTM and MLST find them.
    facts = dict(f.mlsd())
    assert all(facts.get(n, {}).get('size') == str(len(b)) for n, b in data.items()), facts
    for name in data:
        assert f.sendcmd('MDTM ' + name).startswith('213 '), name
        assert f.sendcmd('MLST ' + name).startswith('250-'), name
    for name, body in data.items():
        out = io.BytesIO()
        assert f.retrbinary('RETR ' + name, out.write) == '226 File sent ok'
        assert out.getvalue() == body, name
        assert f.size(name) == len(body)
    f.rename(NAME, RENAMED)
    assert os.path.exists(os.path.join(ROOT, FOLDER, RENAMED))
    assert not os.path.exists(os.path.join(ROOT, FOLDER, NAME))
    f.delete(RENAMED)
    f.delete(ASTRAL)
    f.cwd('..')
    # From the start directory, with the folder in the path.
    f.storbinary('STOR %s/%s' % (FOLDER, NAME), io.BytesIO(b'deep'))
    assert [n for n in f.nlst(FOLDER) if n not in ('.', '..')] == [NAME], f.nlst(FOLDER)
    f.delete('%s/%s' % (FOLDER, NAME))
    f.rmd(FOLDER)
    assert not os.path.exists(os.path.join(ROOT, FOLDER))
    f.quit()


# Names that are not UTF-8, each as the bytes a client could send.
NOT_UTF8 = [
    b'\xc0\xae\xc0\xae/outside.txt',         # overlong ".."
    b'..\xc0\xafoutside.txt',                # overlong '/'
    b'..\xc1\x9coutside.txt',                # overlong '\'
    b'\xe0\x80\xae\xe0\x80\xae/outside.txt',  # overlong '.' in three bytes
    b'\xf0\x80\x80\xae\xf0\x80\x80\xae/x',    # and in four
    b'\xed\xa0\x80.txt',                     # a lone high surrogate
    b'\xed\xbf\xbf.txt',                     # a lone low surrogate
    b'\xed\xa0\xbd\xed\xb8\x80.txt',         # a pair encoded one by one
    b'cut\xe6\x97',                          # cut short
    b'caf\xe9.txt',                          # Latin-1, not UTF-8
    b'\xf5\x80\x80\x80', b'\xfe\xff',        # bytes UTF-8 never uses
]
PATH_VERBS = [b'CWD', b'SIZE', b'DELE', b'RNFR', b'RNTO', b'RMD', b'MKD', b'RETR', b'STOR', b'LIST', b'NLST',
              b'MLSD', b'MLST', b'MDTM']


def raw_session(host):
    s = socket.create_connection(('127.0.0.1', host.port), timeout=30)
    rf = s.makefile('rb')
    rf.readline()
    s.sendall(b'USER bob\r\nPASS Secret\r\n')
    rf.readline()
    assert rf.readline().startswith(b'230')
    return s, rf


def test_not_utf8_is_refused(host):
    s, rf = raw_session(host)
    for name in NOT_UTF8:
        for verb in PATH_VERBS:
            s.sendall(verb + b' ' + name + b'\r\n')
            r = rf.readline()
            assert r.startswith(b'501'), (verb, name, r)
    # Nothing was made from any of them, and nothing outside was touched.
    assert sorted(os.listdir(ROOT)) == ['sub'], os.listdir(ROOT)
    with open(os.path.join(WORK, 'outside.txt'), 'rb') as f:
        assert f.read() == SECRET
    s.sendall(b'QUIT\r\n')
    s.close()


def test_lookalikes_of_dotdot_lead_nowhere(host):
    # Full-width dots (U+FF0E), the one-dot leader (U+2024) and friends are names of
    # their own: never "..", never the file above the start directory.
    s, rf = raw_session(host)
    for dots in ('\uff0e\uff0e', '\u2024\u2024', '\u2025', '\ufe52\ufe52', '.\u200b.'):
        for sep in ('/', '\\', '\uff0f', '\u2215', '\uff3c'):
            name = (dots + sep + 'outside.txt').encode('utf-8')
            s.sendall(b'SIZE ' + name + b'\r\n')
            r = rf.readline()
            assert r.startswith((b'550', b'501')), (name, r)
            s.sendall(b'CWD ' + dots.encode('utf-8') + b'\r\n')
            r = rf.readline()
            assert r.startswith(b'501'), (dots, r)
    s.sendall(b'QUIT\r\n')
    s.close()
    f = client(host)
    for dots in ('\uff0e\uff0e', '\u2024\u2024'):
        try:
            out = io.BytesIO()
            f.retrbinary('RETR %s/outside.txt' % dots, out.write)
            raise AssertionError('retrieved ' + repr(out.getvalue()))
        except ftplib.Error as e:
            assert str(e).startswith(('5', '426')), e
    # Made as names, they stay inside as names.
    f.mkd('\uff0e\uff0e')
    f.storbinary('STOR \uff0e\uff0e/outside.txt', io.BytesIO(b'inside'))
    with open(os.path.join(ROOT, '\uff0e\uff0e', 'outside.txt'), 'rb') as g:
        assert g.read() == b'inside'
    with open(os.path.join(WORK, 'outside.txt'), 'rb') as g:
        assert g.read() == SECRET
    f.quit()


def test_curl_names_outside_latin1(host):
    """A second client: curl sends the URL's percent-encoded UTF-8 as the bytes of the names."""
    import subprocess
    import urllib.parse
    body = os.urandom(3000)
    src = os.path.join(WORK, 'curl-src.bin')
    with open(src, 'wb') as g:
        g.write(body)
    base = 'ftp://bob:Secret@127.0.0.1:%d/' % host.port
    path = urllib.parse.quote(FOLDER) + '/' + urllib.parse.quote(ASTRAL)
    subprocess.run(['curl', '-sS', '--max-time', '60', '--ftp-create-dirs', '-T', src, base + path], check=True)
    with open(os.path.join(ROOT, FOLDER, ASTRAL), 'rb') as g:
        assert g.read() == body
    got = subprocess.run(['curl', '-sS', '--max-time', '60', base + path], check=True, capture_output=True).stdout
    assert got == body
    names = subprocess.run(['curl', '-sS', '--max-time', '60', '-l', base + urllib.parse.quote(FOLDER) + '/'],
                           check=True, capture_output=True).stdout.decode('utf-8').splitlines()
    assert ASTRAL in names, names


setup()
raise SystemExit(run([test_names_outside_latin1, test_not_utf8_is_refused, test_lookalikes_of_dotdot_lead_nowhere,
                      test_curl_names_outside_latin1],
                     make_host))
