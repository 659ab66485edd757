#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/seeds/ (the files are kept in the repo;
run this again only to change them)."""
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
WIRE_HEADER = os.path.join(HERE, "..", "src", "wire", "player_wire.h")


def wire_sizes():
    """The record's size and field offsets, as the wire's header states them."""
    with open(WIRE_HEADER, encoding="ascii") as header:
        text = header.read()
    return {name: int(value) for name, value in
            re.findall(r"inline constexpr size_t (\w+) = (\d+);", text)}


WIRE = wire_sizes()
RECORD = WIRE["PlayerRecordSize"]
FIELDS = {"path": WIRE["FilePathAt"], "first": WIRE["FirstTagAt"], "second": WIRE["SecondTagAt"],
          "length": WIRE["LengthTextAt"], "position": WIRE["PositionTextAt"]}


def record(**texts):
    """A status record: each named field's text NUL-terminated at its offset, the rest zero."""
    made = bytearray(RECORD)
    for name, text in texts.items():
        data = text.encode("latin-1")
        made[FIELDS[name]:FIELDS[name] + len(data)] = data
    return bytes(made[:RECORD])


def reply_seeds():
    long_name = "B" * 241
    return {
        "tagged": record(path="C:\\MUSIC\\song.mp3", first="Title", second="Artist",
                         length="4:56", position="1:23"),
        "tagged-no-path": record(first="Title", second="Artist", length="0:00", position="0:07"),
        "path-only": record(path="C:\\MUSIC\\ALBUM\\track01.wav", length="0:00", position="0:12"),
        "first-tag-only": record(path="D:\\x\\y.mp3", first="Title", length="3:00", position="0:01"),
        "path-ends-in-backslash": record(path="C:\\MUSIC\\", length="4:56", position="1:23"),
        "name-241": record(path="C:\\" + long_name, length="4:56", position="1:23"),
        "no-nul": bytes((0x5C if i % 97 == 96 else 0x41 + i % 26) for i in range(RECORD)),
        "short": record(path="C:\\MUSIC\\short.mp3")[:40],
        "empty": b"",
        "all-zero": bytes(RECORD),
        "longer-than-record": record(path="E:\\a\\b.ogg", length="0:00 ", position="9:59")
        + b"\xff" * (1000 - RECORD),
    }


class Program:
    """A program for the text operations target, laid out as the target's reader takes it:
    byte runs from the front, operation codes and arguments from the back."""

    OPS = ["FromNul", "Assign", "Concatenate", "Sub", "Delete", "Equal", "UpperChar",
           "CutAfterLast", "UpperCopy", "EqualIgnoreCase", "Chain", "Scribble"]

    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the reader takes them

    def op(self, name):
        self.back.append(self.OPS.index(name))

    def reg(self, number):
        self.back.append(number)

    def byte(self, value):
        self.back.append(value)

    def size(self, value):  # 0..300: two bytes, the first taken the high one
        self.back += struct.pack(">H", value)

    def index(self, value):
        if -3 <= value <= 260:
            self.back.append(0)  # near the text
            self.back += struct.pack(">H", value + 3)
        else:
            self.back.append(1)  # anywhere in the 32-bit range
            self.back += struct.pack(">I", value + 2**31)

    def from_nul(self, target, data):
        self.op("FromNul")
        self.reg(target)
        self.size(len(data))
        self.front += data

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def text_seeds():
    seeds = {}

    p = Program()
    p.from_nul(0, b"C:\\MUSIC\\ALBUM\\song.mp3")
    p.op("CutAfterLast"); p.byte(0x5C); p.reg(0); p.reg(1)
    p.op("Concatenate"); p.reg(1); p.reg(0); p.reg(2)
    p.op("EqualIgnoreCase"); p.reg(2); p.reg(1)
    seeds["path-cut"] = p.bytes()

    p = Program()
    p.from_nul(0, b"a" * 300)
    p.op("Concatenate"); p.reg(0); p.reg(0); p.reg(1)
    p.op("Chain"); p.reg(2); p.reg(1); p.reg(0); p.reg(0)
    p.op("Sub"); p.reg(0); p.reg(3); p.index(250); p.index(10)
    p.op("Delete"); p.reg(0); p.index(3); p.index(2**31 - 1)
    seeds["bounds"] = p.bytes()

    p = Program()
    p.from_nul(0, b"0:00")
    p.op("UpperCopy"); p.reg(0); p.reg(1)
    p.op("EqualIgnoreCase"); p.reg(0); p.reg(1)
    p.op("Scribble"); p.reg(0); p.byte(0x5C)
    p.op("CutAfterLast"); p.byte(0x5C); p.reg(0); p.reg(0)
    seeds["marker-scribbled"] = p.bytes()

    p = Program()
    p.from_nul(0, b"ab\\cd\xe4\xc4z")
    p.op("Sub"); p.reg(0); p.reg(1); p.index(-2**31); p.index(-1)
    p.op("Delete"); p.reg(0); p.index(0); p.index(5)
    p.op("Assign"); p.reg(0); p.reg(2); p.index(4)
    p.op("UpperChar"); p.byte(0x7A)
    p.op("Equal"); p.reg(0); p.reg(2)
    seeds["clamps"] = p.bytes()
    return seeds



def position_input(position, heard_at, playing, rate, length, now):
    """An input of the running position's target. FuzzedDataProvider takes its numbers from the
    input's end, each as the little-endian bytes of its distance from the type's least value."""
    def signed(value):
        return ((value + (1 << 63)) % (1 << 64)).to_bytes(8, "little")
    taken = [signed(position), signed(heard_at), bytes([1 if playing else 0]),
             struct.pack("<d", rate), signed(length), signed(now)]
    return b"".join(reversed(taken))


def position_seeds():
    second = 1000000  # microseconds
    tick = 1000000000  # the steady clock's nanoseconds
    heard = 1000 * tick
    song = dict(position=10 * second, heard_at=heard, playing=True, length=300 * second,
                now=heard + 7300000000)
    seeds = {"playing": position_input(rate=1.0, **song),
             "paused": position_input(**dict(song, playing=False), rate=1.0),
             "no-length": position_input(**dict(song, length=0), rate=2.0),
             "at-its-length": position_input(**dict(song, position=300 * second), rate=1.0),
             "not-a-number": position_input(rate=float("nan"), **song),
             "infinite": position_input(rate=float("inf"), **song),
             "clock-ends": position_input(position=-(1 << 63), heard_at=-(1 << 63),
                                          playing=True, rate=1.0, length=(1 << 63) - 1,
                                          now=(1 << 63) - 1)}
    for rate in (5e-324, 1e-300, 1e-14, 1e-13, 1e-11, 1e-6, 0.001, 1000.0):
        seeds["rate-" + repr(rate)] = position_input(rate=rate, **song)
    return seeds

def write(folder, seeds):
    path = os.path.join(HERE, "seeds", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)


write("reply_to_line", reply_seeds())
write("text_operations", text_seeds())
write("running_position", position_seeds())
