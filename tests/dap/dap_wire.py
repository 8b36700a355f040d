"""The debug protocol's framing as the tests' editor side speaks it: one
request as bytes, and one message read from a byte stream."""
import json
import re


def request(seq, command, arguments=None):
    message = {"seq": seq, "type": "request", "command": command}
    if arguments is not None:
        message["arguments"] = arguments
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def read_frame(stream):
    """(header and body bytes, the decoded message), or None at the end of
    the stream."""
    header = b""
    while not header.endswith(b"\r\n\r\n"):
        byte = stream.read(1)
        if not byte:
            return None
        header += byte
    length = int(re.match(rb"Content-Length: (\d+)", header).group(1))
    body = stream.read(length)
    if len(body) < length:
        return None
    return header + body, json.loads(body)
