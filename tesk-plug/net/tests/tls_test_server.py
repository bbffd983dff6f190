#!/usr/bin/env python3
"""A scripted TLS server on 127.0.0.1 for the tesk_net tests.

Prints "PORT <n>" once it listens, serves a bounded number of connections in
the chosen mode and exits; an alarm ends it after --lifetime seconds whatever
happens, so a failed test can never leave it behind.
"""

import argparse
import os
import signal
import socket
import ssl
import struct
import sys
import time

IO_TIMEOUT_SECONDS = 10
MAX_REQUEST_BYTES = 64 * 1024 * 1024


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--mode", required=True,
                        choices=["respond", "silent", "plaintext", "stall-after-headers", "slow",
                                 "reset-after-handshake", "reset-after-request"])
    parser.add_argument("--response", help="file with the raw response bytes to send")
    parser.add_argument("--request-out", help="file that receives the raw request bytes")
    parser.add_argument("--connections", type=int, default=1)
    parser.add_argument("--lifetime", type=int, default=20)
    parser.add_argument("--piece-bytes", type=int, default=1)
    parser.add_argument("--delay-ms", type=int, default=100)
    parser.add_argument("--no-close-notify", action="store_true")
    return parser.parse_args()


def read_request(connection):
    """Reads the head and, when it announces one, the body of one request."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(65536)
        if not piece:
            return data
        data += piece
        if len(data) > MAX_REQUEST_BYTES:
            return data
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length and len(body) < MAX_REQUEST_BYTES:
        piece = connection.recv(65536)
        if not piece:
            break
        body += piece
    return head + b"\r\n\r\n" + body


def wait_for_peer_close(connection, seconds):
    """Holds the connection open until the client gives up or time runs out."""
    end = time.monotonic() + seconds
    connection.settimeout(0.2)
    while time.monotonic() < end:
        try:
            if not connection.recv(4096):
                return
        except (socket.timeout, ssl.SSLWantReadError):
            continue
        except (OSError, ssl.SSLError):
            return


def reset(connection):
    """Closes with an RST instead of a FIN."""
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


def finish(connection, close_notify):
    if close_notify:
        try:
            connection.unwrap().close()
            return
        except (OSError, ssl.SSLError):
            pass
    connection.close()


def serve(arguments, tls, connection, response):
    mode = arguments.mode
    if mode == "silent":
        wait_for_peer_close(connection, arguments.lifetime)
        connection.close()
        return
    if mode == "plaintext":
        # Answers the client's hello as a server without TLS would.
        connection.recv(65536)
        connection.sendall(response)
        connection.close()
        return

    connection = tls.wrap_socket(connection, server_side=True)
    if mode == "reset-after-handshake":
        reset(connection)
        return

    request = read_request(connection)
    if arguments.request_out:
        with open(arguments.request_out + ".part", "wb") as out:
            out.write(request)
        os.replace(arguments.request_out + ".part", arguments.request_out)

    if mode == "reset-after-request":
        reset(connection)
    elif mode == "respond":
        connection.sendall(response)
        finish(connection, not arguments.no_close_notify)
    elif mode == "stall-after-headers":
        connection.sendall(response)
        wait_for_peer_close(connection, arguments.lifetime)
        connection.close()
    elif mode == "slow":
        step = max(1, arguments.piece_bytes)
        for start in range(0, len(response), step):
            connection.sendall(response[start:start + step])
            time.sleep(arguments.delay_ms / 1000.0)
        finish(connection, not arguments.no_close_notify)


def main():
    arguments = parse_arguments()
    signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
    signal.alarm(arguments.lifetime)

    response = b""
    if arguments.response:
        with open(arguments.response, "rb") as source:
            response = source.read()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(arguments.cert, arguments.key)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    sys.stdout.write("PORT %d\n" % listener.getsockname()[1])
    sys.stdout.flush()

    for _ in range(arguments.connections):
        connection, _ = listener.accept()
        connection.settimeout(IO_TIMEOUT_SECONDS)
        try:
            serve(arguments, tls, connection, response)
        except (OSError, ssl.SSLError):
            # The client under test is allowed to give up at any point.
            connection.close()
    listener.close()


if __name__ == "__main__":
    main()
