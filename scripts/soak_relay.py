#!/usr/bin/env python3
"""A TCP relay on loopback that plays a server dropping the connection in the middle of a download.

usage: soak_relay.py http|ftp TARGET_PORT CUT_AT [cut|stall|silent|once|once-held]

It listens on a free 127.0.0.1 port, prints that port on one line, and passes every connection on
to 127.0.0.1:TARGET_PORT. Once CUT_AT bytes of the download have gone to the client it acts as
the last argument says (default cut):
  cut     closes both sides of every connection it holds, and any later one at once, as a server
          that went away;
  stall   passes nothing more in either direction but keeps every connection open, as a server
          that hangs;
  silent  (CUT_AT is ignored) accepts connections and never answers, as a server that hangs
          from the start;
  once    closes both sides of every connection it holds, as a network that drops once: later
          connections pass without a limit (their download bytes still count);
  once-held  as once, but a later connection waits until the relay gets SIGUSR1, so that a test
          can change the served file between the cut and the next attempt.

http: the download is everything the server sends back on any connection.
ftp:  the control connection is passed on line by line, with each PORT command rewritten to a
      listener of the relay's own; the server's data connection lands there and is passed on to
      the client's address, and the download is what flows over the data connections. A data
      connection passes nothing before the server's reply that the transfer starts has reached
      the client, as on one network path: else a cut could come before that reply.

On SIGTERM it prints the download bytes it passed on, whether it cut, and the connections it
took from the client (data connections aside), then ends.
"""
import re
import signal
import socket
import sys
import threading

LOOPBACK = "127.0.0.1"
# The longest a data connection waits for the reply that the transfer starts; a server that never
# sends one gets its data passed on all the same.
START_REPLY_LIMIT = 30
# An FTP preliminary reply line (125, 150: the transfer starts).
PRELIMINARY_REPLY = re.compile(rb"1[0-9][0-9][ -]")


class Relay:
    """The shared state of one relay: the byte budget and every socket to close at the cut."""

    def __init__(self, cut_at, ending):
        self.cut_at = cut_at
        self.stall = ending == "stall"
        self.once = ending in ("once", "once-held")
        self.passed = 0
        self.cut = False
        self.lock = threading.Lock()
        self.sockets = []
        self.connections = 0
        # Opens the way for connections after the cut; shut only for once-held until SIGUSR1.
        self.gate = threading.Event()
        if ending != "once-held":
            self.gate.set()

    def track(self, *socks):
        """Remembers socks for the cut; closes them at once if the cut has happened."""
        with self.lock:
            self.sockets.extend(socks)
            if not self.cut or self.once:
                return True
        close_all(socks)
        return False

    def allowance(self, size):
        """How many of size download bytes may still pass before the cut (all after a cut once)."""
        with self.lock:
            if self.cut and self.once:
                allowed = size
            else:
                allowed = max(0, min(size, self.cut_at - self.passed))
            self.passed += allowed
            return allowed

    def cut_due(self, allowed, size):
        """Whether the bytes just allowed bring the cut."""
        with self.lock:
            return not (self.cut and self.once) and (allowed < size or self.passed >= self.cut_at)

    def cut_everything(self):
        """Closes both sides of every connection, once; a stalling relay only stops passing."""
        with self.lock:
            self.cut = True
            if self.stall:
                return
            socks, self.sockets = self.sockets, []
        close_all(socks)

    def hold_if_stalled(self):
        """Blocks the calling pump for good once a stalling relay has reached its cut."""
        if self.stall and self.cut:
            threading.Event().wait()


def close_all(socks):
    """Shuts down and closes socks, ignoring those already gone."""
    for sock in socks:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()


def pump(relay, source, sink, counted, rewrite=None, passed=None, ready=None):
    """Copies source to sink until either ends; counted bytes use up the relay's budget.

    rewrite maps each whole line before it goes on, passed is told what went on (uncounted
    bytes), and nothing goes on before ready (an event) is set.
    """
    pending = b""
    if ready:
        ready.wait(START_REPLY_LIMIT)
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            relay.hold_if_stalled()
            if rewrite:
                pending += data
                lines = pending.split(b"\n")
                pending = lines.pop()
                data = b"".join(rewrite(line + b"\n") for line in lines)
            if counted:
                allowed = relay.allowance(len(data))
                sink.sendall(data[:allowed])
                if relay.cut_due(allowed, len(data)):
                    relay.cut_everything()
                    relay.hold_if_stalled()
                    return
            else:
                sink.sendall(data)
                if passed:
                    passed(data)
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def connect_pair(relay, accepted, target, count_from_target, count_from_accepted, rewrite=None,
                 passed=None, ready=None):
    """Connects accepted to target and pumps both ways in background threads: rewrite and ready
    apply to what accepted sends, passed to what target sends."""
    try:
        connected = socket.create_connection(target)
    except OSError:
        accepted.close()
        return
    if not relay.track(accepted, connected):
        return
    threading.Thread(target=pump,
                     args=(relay, connected, accepted, count_from_target, None, passed),
                     daemon=True).start()
    threading.Thread(target=pump,
                     args=(relay, accepted, connected, count_from_accepted, rewrite, None, ready),
                     daemon=True).start()


def data_listener(relay, client_address, started):
    """Listens once for the server's data connection and passes it on to client_address once the
    event started is set."""
    listener = socket.socket()
    listener.bind((LOOPBACK, 0))
    listener.listen(1)

    def accept():
        with listener:
            server, _ = listener.accept()
        # Here the server is the side that connected: its bytes are the download.
        connect_pair(relay, server, client_address, False, True, ready=started)

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def port_rewriter(relay, started):
    """A rewrite of control lines that points each PORT command at a data listener of the relay,
    whose transfer waits for started."""

    def rewrite(line):
        if not line.upper().startswith(b"PORT "):
            return line
        numbers = [int(n) for n in line[5:].strip().split(b",")]
        client_address = (".".join(map(str, numbers[:4])), numbers[4] * 256 + numbers[5])
        started.clear()
        port = data_listener(relay, client_address, started)
        return b"PORT 127,0,0,1,%d,%d\r\n" % (port // 256, port % 256)

    return rewrite


def start_watcher(started):
    """What the server's control lines that went on to the client are told to: sets started once a
    preliminary reply has gone on whole."""
    pending = b""

    def passed(data):
        nonlocal pending
        *lines, pending = (pending + data).split(b"\n")
        if any(PRELIMINARY_REPLY.match(line) for line in lines):
            started.set()

    return passed


def main():
    mode, target_port, cut_at = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    ending = sys.argv[4] if len(sys.argv) > 4 else "cut"
    relay = Relay(cut_at, ending)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((LOOPBACK, 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)

    def report(*_):
        print(f"passed {relay.passed} cut {'yes' if relay.cut else 'no'}"
              f" connections {relay.connections}", flush=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, report)
    signal.signal(signal.SIGUSR1, lambda *_: relay.gate.set())
    target = (LOOPBACK, target_port)
    held = []
    while True:
        client, _ = listener.accept()
        relay.connections += 1
        # In slices, so that the signals that open the gate or end the relay are heard.
        while relay.cut and not relay.gate.wait(0.1):
            pass
        if ending == "silent":
            held.append(client)
        elif mode == "http":
            connect_pair(relay, client, target, True, False)
        else:
            started = threading.Event()
            connect_pair(relay, client, target, False, False, port_rewriter(relay, started),
                         start_watcher(started))


if __name__ == "__main__":
    main()
