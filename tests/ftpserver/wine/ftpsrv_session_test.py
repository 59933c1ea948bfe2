"""Control-connection tests of the FTP server under Wine: login rules, command
replies, confinement to the start directory, line handling, urgent data, many
clients at once, and clients that vanish."""
import argparse
import os
import shutil
import socket
import time

from ftphost import Host, read_all, run, winpath

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('session')
ROOT = os.path.join(WORK, 'root')
SECRET = b'outside the start directory\n'


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(ROOT, 'sub'))
    os.makedirs(os.path.join(WORK, 'rootx'))
    with open(os.path.join(ROOT, 'a.txt'), 'wb') as f:
        f.write(b'hello\n')
    for p in ('outside.txt', 'rootx/x.txt'):
        with open(os.path.join(WORK, p), 'wb') as f:
            f.write(SECRET)


def make_host():
    users = ['bob,Secret,%s,1' % winpath(ROOT),
             'any,x,%s,0' % winpath(ROOT),
             'nodir,pw,%s,1' % winpath(os.path.join(WORK, 'missing')),
             'emptydir,pw,,1',
             'unc,pw,\\\\srv\\share\\,1',
             'dev,pw,%s,1' % (winpath(ROOT) + 'con\\')]
    return Host(args.host, args.wine_run, WORK, users)


def logged_in(host):
    s = host.connect()
    assert s.banner() == '220 Quorin Pro FTP Server ready.'
    r = s.login('bob', 'Secret')
    assert r == '230 User bob logged in.', r
    return s


def test_login_rules(host):
    s = host.connect()
    s.banner()
    assert s.cmd('PASS x') == '503 Login with USER first.'
    assert s.cmd('PWD') == '530 Please login with USER and PASS.'
    assert s.cmd('RETR a.txt') == '530 Please login with USER and PASS.'
    assert s.login('bob', 'secret') == '530 Login incorrect.'  # case counts
    assert s.cmd('PASS Secret') == '503 Login with USER first.'  # back to USER
    assert s.login('nobody', 'x') == '530 Login incorrect.'
    assert s.login('any', '') == '230 User any logged in.'  # any password, even empty
    # A start directory that is missing, empty or refused never logs in; the right
    # password hears that the start directory is at fault, not "Login incorrect".
    for user in ('nodir', 'emptydir', 'unc', 'dev'):
        assert s.login(user, 'pw') == "530 Your start directory cannot be used; ask the server's administrator.", user
        assert s.cmd('PWD') == '530 Please login with USER and PASS.', user
        assert s.login(user, 'wrong') == '530 Login incorrect.', user
    assert s.login('bob', 'Secret') == '230 User bob logged in.'
    assert s.cmd('PWD') == '257 "/" is current directory.'  # the start directory is the client's root
    s.close()
    log = '\n'.join(host.lines)
    assert 'PASS ***' in log and 'Secret' not in log.replace('logged in to', '')
    # The log tells the refusals as refusals, and a wrong password from an unusable
    # start directory.
    for user, why in (('nodir', 'No such folder'), ('emptydir', 'Invalid path name'),
                      ('unc', 'Cannot accept UNC path'), ('dev', 'Cannot accept device name')):
        assert 'User %s denied access.' % user in host.lines, user
        assert any(l.startswith('User %s denied access: start directory ' % user) and l.endswith(' (%s).' % why)
                   for l in host.lines), (user, [l for l in host.lines if user in l])
        assert 'User %s logged in' % user not in log, user


def test_command_replies(host):
    s = logged_in(host)
    root = winpath(ROOT)
    cases = [
        ('NOOP hi', "200 Ok. Parameter was 'hi'."),
        ('noop', "200 Ok. Parameter was ''."),
        ('SYST', '215 UNIX Type: L8 Tavro'),
        ('TYPE i', '200 Type set to i.'),
        ('TYPE A', '200 Type set to A.'),
        ('TYPE e', "500 'TYPE e': command not understood."),
        ('NO OP', "500 'NO': command not understood."),
        ('', "500 '': command not understood."),
        ('FROB x', "500 'FROB': command not understood."),
        ('XPWD', '257 "/" is current directory.'),
        ('CWD sub', '250 CWD command successful. "/sub" is current directory.'),
        ('CDUP', '250 CWD command successful. "/" is current directory.'),
        ('CWD sub', '250 CWD command successful. "/sub" is current directory.'),
        ('CWD', '250 CWD command successful. "/" is current directory.'),
        ('CWD /sub/', '250 CWD command successful. "/sub" is current directory.'),
        ('CWD /', '250 CWD command successful. "/" is current directory.'),
        ('CWD \\sub', '250 CWD command successful. "/sub" is current directory.'),
        ('CWD ' + root + 'sub', '250 CWD command successful. "/sub" is current directory.'),
        ('CWD ' + root, '250 CWD command successful. "/" is current directory.'),
        ('CWD nothere', '501 CWD failed. No permission'),
        ('CWD ..\\sub', '501 CWD failed. Cannot accept relative path using dot notation'),
        ('SIZE a.txt', '213 6'),
        ('SIZE', '501 Syntax error in parameter.'),
        ('SIZE none', '550 Command failed: File not found.'),
        ('REST 0', '501 Required byte offset parameter bad or missing.'),
        ('REST 5000000000', '350 REST supported. Ready to resume at byte offset 5000000000.'),
        ('REST abc', "501 Syntax error in parameter: 'abc' is not a valid integer value."),
        ('DELE', '501 Syntax error in parameter.'),
        ('DELE none', "550 '%snone': no such file or directory." % root),
        ('DELE sub', "550 '%ssub': no such file or directory." % root),
        ('RNFR', '501 Syntax error is parameter.'),
        ('RNFR none', "550 '%snone': no such file or directory." % root),
        ('RNFR a.txt', '350 File exists, ready for destination name.'),
        ('RNTO a.txt', "553 '%sa.txt': file already exists." % root),
        ('RNTO b.txt', "250 File '%sa.txt' renamed to '%sb.txt'." % (root, root)),
        ('RNFR b.txt', '350 File exists, ready for destination name.'),
        ('RNTO a.txt', "250 File '%sb.txt' renamed to '%sa.txt'." % (root, root)),
        ('MKD', '501 Syntax error in parameter.'),
        ('MKD a.txt', "550 '%sa.txt': file or directory already exists." % root),
        ('MKD new', "257 '%snew': directory created." % root),
        ('RMD new', "250 '%snew': directory removed." % root),
        ('RMD new', "550 '%snew': no such directory." % root),
        ('RMD', '501 Syntax error in parameter.'),
        ('ABOR', '225 ABOR command successful.'),
    ]
    for line, want in cases:
        got = s.cmd(line)
        assert got == want, '%r: %r != %r' % (line, got, want)
    with open(os.path.join(ROOT, 'gone.txt'), 'wb') as f:
        f.write(b'x')
    assert s.cmd('DELE gone.txt') == "250 File '%sgone.txt' deleted." % root
    assert not os.path.exists(os.path.join(ROOT, 'gone.txt'))
    assert s.cmd('QUIT') == '221 Goodbye.'
    s.sock.settimeout(10)
    assert s.sock.recv(10) == b''  # closed once the reply went out
    s.close()


def test_confinement(host):
    s = logged_in(host)
    assert s.cmd('CWD sub').startswith('250')
    refused_cwd = ['..\\..', '/..', '\\..\\x', '../..', 'c:\\', 'z:\\', 'z:', '/tmp', '\\\\srv\\share',
                   winpath(WORK), winpath(os.path.join(WORK, 'rootx')), '...', 'x:y', 'con', '../../rootx']
    for arg in refused_cwd:
        r = s.cmd('CWD ' + arg)
        assert r.startswith('501 CWD failed.'), (arg, r)
    # ".." collapses; climbing above the start directory is refused whatever the spelling.
    traversal = ['../../outside.txt', '..\\..\\outside.txt', '..\\../outside.txt', '../../rootx/x.txt',
                 winpath(WORK) + 'outside.txt', winpath(WORK).replace('\\', '/') + 'outside.txt',
                 winpath(WORK).lower() + 'outside.txt', '/../outside.txt', '\\..\\..\\outside.txt',
                 '//srv/share/x', '\\\\?\\' + winpath(WORK) + 'outside.txt', '../.../outside.txt',
                 '../../outside.txt.', '../../outside.txt ', 'nul', 'COM1', 'lpt1.txt', 'a.txt:stream',
                 '../a.txt\x01', 'c:x', '../' * 40 + 'outside.txt', 'a' * 300]
    for name in traversal:
        for verb, ok_prefixes in (('SIZE', ('501',)), ('DELE', ('501',)), ('RNFR', ('501',)),
                                  ('RNTO', ('501',)), ('RMD', ('501',)), ('MKD', ('550',)),
                                  ('RETR', ('501',)), ('STOR', ('501',)), ('LIST', ('451',)),
                                  ('NLST', ('451',))):
            r = s.cmd('%s %s' % (verb, name))
            assert r.startswith(ok_prefixes), (verb, name, r)
    for p in ('outside.txt', 'rootx/x.txt'):
        with open(os.path.join(WORK, p), 'rb') as f:
            assert f.read() == SECRET
    # Inside the start directory the same spellings work.
    assert s.cmd('SIZE ../a.txt') == '213 6'
    assert s.cmd('SIZE ..\\sub\\..\\a.txt') == '213 6'
    assert s.cmd('SIZE /A.TXT') == '213 6'
    assert s.cmd('SIZE /sub/../a.txt') == '213 6'
    assert s.cmd('SIZE ' + winpath(ROOT).replace('\\', '/') + 'A.TXT') == '213 6'
    assert s.cmd('CWD ' + winpath(ROOT).upper()).startswith('250')
    assert s.cmd('CDUP') == '501 CWD failed. No permission'
    s.close()


def test_lines(host):
    s = logged_in(host)
    # Pipelined commands in one segment, and one command split over several.
    s.send('NOOP 1\r\nNOOP 2\r\nNO')
    assert s.reply() == "200 Ok. Parameter was '1'."
    assert s.reply() == "200 Ok. Parameter was '2'."
    time.sleep(0.2)
    s.send('OP 3\r')
    time.sleep(0.2)
    s.send('\n')
    assert s.reply() == "200 Ok. Parameter was '3'."
    # Commands sent behind one whose reply comes later (SIZE checks its file off the
    # window's thread) wait for it and keep their order, also when more of them come
    # than the line buffer holds meanwhile.
    s.send('SIZE a.txt\r\nSIZE sub\r\nSIZE a.txt\r\n' + ''.join('NOOP %d\r\n' % i for i in range(400)))
    assert [s.reply() for _ in range(3)] == ['213 6', '550 Command failed: File not found.', '213 6']
    for i in range(400):
        assert s.reply() == "200 Ok. Parameter was '%d'." % i
    # The longest line: 2046 bytes and LF.
    line = 'NOOP ' + 'x' * (2046 - 5)
    s.send(line + '\n')
    assert s.reply() == "200 Ok. Parameter was '%s'." % ('x' * 2041)
    # One byte more fills the buffer: refused, then the rest of the line is dropped.
    s.send('NOOP ' + 'y' * 5000 + '\r\nNOOP after\r\n')
    assert s.reply() == '500 Command line too long.'
    assert s.reply() == "200 Ok. Parameter was 'after'."
    s.send('RETR a\x00b\r\n')
    assert s.reply() == '501 Syntax error in parameter.'
    # Telnet escapes: 255 255 is one 255, 255 x vanishes.
    s.send(b'NOOP a\xff\xffb\xff\xf4c\r\n')
    assert s.reply() == "200 Ok. Parameter was 'a\xffbc'."
    # Bare LF ends a line too; a CR inside one is no line end.
    s.send('NOOP z\n')
    assert s.reply() == "200 Ok. Parameter was 'z'."
    s.close()


def test_urgent_data(host):
    s = logged_in(host)
    # The abort sequence: IAC IP, IAC DM with DM sent as urgent data, then ABOR.
    s.send(b'\xff\xf4\xff')
    s.sock.send(b'\xf2', socket.MSG_OOB)
    s.send(b'ABOR\r\n')
    assert s.reply() == '225 ABOR command successful.'
    assert s.cmd('NOOP') == "200 Ok. Parameter was ''."
    s.close()


def test_many_clients_at_once(host):
    socks = []
    for _ in range(200):
        socks.append(socket.create_connection(('127.0.0.1', host.port), timeout=60))
    for c in socks:
        data = b''
        while not data.endswith(b'\n'):
            chunk = c.recv(100)
            assert chunk, 'closed before the banner'
            data += chunk
        assert data == b'220 Quorin Pro FTP Server ready.\r\n', data
    for c in socks:
        c.close()


def test_vanishing_clients(host):
    # The stats connection itself is one client with its sockets and windows.
    base = host.settled_stats()
    for i in range(1000):
        c = socket.create_connection(('127.0.0.1', host.port), timeout=30)
        if i % 4 == 1:
            c.sendall(b'USER bob\r\nPASS Sec')  # gone in the middle of a command
        elif i % 4 == 2:
            c.recv(100)
            c.sendall(b'USER bob\r\nPASS Secret\r\nPASV\r\n')
        elif i % 4 == 3:
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b'\x01\x00\x00\x00\x00\x00\x00\x00')  # reset
        c.close()
    after = host.settled_stats()
    assert after['clients'] == 1, after
    # Socket components own the socket handles; each has its window. (The process
    # handle count is not available under Wine.)
    for key in ('sockets', 'windows', 'handles'):
        assert after[key] == base[key], (key, base, after)


def read_to_end(sock, timeout=10):
    """Everything up to the end of the stream; a reset raises ConnectionResetError."""
    sock.settimeout(timeout)
    return read_all(sock)


def test_last_replies_survive_the_close(host):
    # A slow client that starts reading only after QUIT: the server closes while its
    # last replies are still on the way. They all arrive, "221 Goodbye." last, and
    # the stream ends cleanly instead of with a reset that drops them.
    c = socket.socket()
    c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    c.settimeout(30)
    c.connect(('127.0.0.1', host.port))
    count = 2000
    c.sendall((b'NOOP ' + b'x' * 1000 + b'\r\n') * count + b'QUIT\r\n')
    time.sleep(1.5)
    lines = read_to_end(c, 30).split(b'\r\n')
    c.close()
    assert lines[0] == b'220 Quorin Pro FTP Server ready.', lines[0]
    assert lines[-2:] == [b'221 Goodbye.', b''], lines[-3:]
    assert len(lines) == count + 3


def test_max_clients():
    h = Host(args.host, args.wine_run, os.path.join(WORK, 'max'), [], ['--max-clients', '1'])
    try:
        a = h.connect()
        assert a.banner().startswith('220')
        b = h.connect()
        time.sleep(1.5)  # read only after the server has closed
        assert read_to_end(b.sock) == b'421 Too many users connected.\r\n'
        a.close()
        b.close()
    finally:
        h.stop()


def test_max_clients_host(host):
    test_max_clients()


setup()
raise SystemExit(run([test_login_rules, test_command_replies, test_confinement, test_lines, test_urgent_data,
                      test_many_clients_at_once, test_vanishing_clients, test_last_replies_survive_the_close,
                      test_max_clients_host], make_host))
