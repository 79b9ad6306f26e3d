#!/usr/bin/env python3
"""Maps the call-stack listing of a meshconv failure report to functions, source files and lines.

    python -m meshconv.symbolize REPORT DEBUGFILE [--program PROGRAM]
    python3 meshconv-symbolize.py REPORT DEBUGFILE [--program PROGRAM]

REPORT is the report as it was printed: the whole standard error of the run, or the FORT0 or
log file ("-" reads standard input). DEBUGFILE is the release's debug file of the program that
printed it: the Debian package's /usr/lib/debug/.build-id/XX/YYYY.debug (meshconv-dbgsym), the
tarball's meshconv-VERSION-linux-ARCH.debug, the zip's meshconv.exe.debug; an unstripped
program serves as well.

The listing shows where each frame's code is in memory, not where the system loaded the
program in that run. The load address is recovered from the listing: a report's first frames
are the listing code's own (a processor fault's outermost ones are the start of the run,
main), an image is loaded at a page boundary, and the debug file knows where those functions
lie. A debug file of another program or build puts them elsewhere and is refused. With
--program, the program's build id (ELF) or time stamp and image size (PE) must also be the
debug file's.

Needs only Python 3 and binutils' addr2line and nm: for a Windows program the mingw-w64 ones
(x86_64-w64-mingw32-addr2line), or the plain ones where they read pe-x86-64.
"""

import argparse
import bisect
import os
import re
import shutil
import struct
import subprocess
import sys

PAGE = 4096

# The listing of every report that is not a processor fault starts in the stack walker, called
# from the listing's writer. A processor fault's listing starts at the faulting instruction;
# a fault is caught only inside the run's exception frame, which main opens.
WALKER = "platform::walk_stack"
LISTING_WRITER = "runtime::write_listing"
EXCEPTION_FRAME = "platform::run_guarded"
START = "main"

_HEADER = re.compile(r"^Image\s+PC\s+Routine\s+Line\s+Source\s*$")
_FRAME = re.compile(r"^(\S+)\s+([0-9A-Fa-f]{16})(\s|$)")
_FAULT = re.compile(r"Program Exception")


class Refusal(Exception):
    """Why the listing cannot be mapped with this debug file."""


# --- The report.

class Listing:
    def __init__(self, fault):
        self.fault = fault  # a processor fault: the first frame is the faulting instruction
        self.frames = []    # (image, pc)


def read_listings(text):
    """The listings of every report in the text, in order."""
    listings = []
    current = None
    fault = False
    for line in text.splitlines():
        line = line.rstrip("\r")
        if _HEADER.match(line):
            current = Listing(fault)
            listings.append(current)
            fault = False
            continue
        match = _FRAME.match(line) if current is not None else None
        if match:
            current.frames.append((match.group(1), int(match.group(2), 16)))
            continue
        current = None
        if line.startswith("forrtl:"):
            fault = bool(_FAULT.search(line))
    return [listing for listing in listings if listing.frames]


# --- The debug file.

class Image:
    """What the debug file says of the program: its kind, link-time base, identity and symbols."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        if data[:4] == b"\x7fELF":
            self.kind = "elf"
            self._read_elf(data)
        elif data[:2] == b"MZ":
            self.kind = "pe"
            self._read_pe(data)
        else:
            raise Refusal(f"{path}: neither an ELF nor a PE file")

    def _read_elf(self, data):
        if data[4] != 2 or data[5] != 1:
            raise Refusal(f"{self.path}: not a 64-bit little-endian ELF file")
        e_type, = struct.unpack_from("<H", data, 16)
        e_phoff, e_shoff = struct.unpack_from("<QQ", data, 32)
        e_phentsize, e_phnum, e_shentsize, e_shnum = struct.unpack_from("<HHHH", data, 54)
        loads = []
        for i in range(e_phnum):
            p_type, _, _, p_vaddr = struct.unpack_from("<IIQQ", data, e_phoff + i * e_phentsize)
            if p_type == 1:
                loads.append(p_vaddr)
        if not loads:
            raise Refusal(f"{self.path}: no loadable segment")
        self.base = min(loads) & ~(PAGE - 1)
        # A program linked at fixed addresses (not position-independent) is where it was linked.
        self.fixed = e_type == 2
        self.identity = None
        for i in range(e_shnum):
            sh_type, = struct.unpack_from("<I", data, e_shoff + i * e_shentsize + 4)
            sh_offset, sh_size = struct.unpack_from("<QQ", data, e_shoff + i * e_shentsize + 24)
            if sh_type == 7:  # notes
                build_id = _gnu_build_id(data[sh_offset:sh_offset + sh_size])
                if build_id:
                    self.identity = build_id
        self.identity_name = "build id"

    def _read_pe(self, data):
        pe, = struct.unpack_from("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise Refusal(f"{self.path}: no PE header")
        timestamp, = struct.unpack_from("<I", data, pe + 8)
        optional = pe + 24
        magic, = struct.unpack_from("<H", data, optional)
        if magic != 0x20B:
            raise Refusal(f"{self.path}: not a 64-bit PE file")
        sections, = struct.unpack_from("<H", data, pe + 6)
        optional_size, = struct.unpack_from("<H", data, pe + 20)
        self.base, = struct.unpack_from("<Q", data, optional + 24)
        alignment, = struct.unpack_from("<I", data, optional + 32)
        # The size of the loaded image without the debug sections, which only the debug file
        # has (long section names such as /4 are the .debug_ ones): the program's SizeOfImage.
        end = 0
        for i in range(sections):
            at = optional + optional_size + 40 * i
            name = data[at:at + 8].rstrip(b"\0")
            virtual_size, virtual_address = struct.unpack_from("<II", data, at + 8)
            if not (name.startswith(b"/") or name.startswith(b".debug") or name == b".gnu_debuglink"):
                end = max(end, virtual_address + virtual_size)
        size_of_image = (end + alignment - 1) // alignment * alignment
        self.fixed = False
        self.identity = f"time stamp {timestamp:08X}, image size {size_of_image:X}"
        self.identity_name = "time stamp and image size"


def _gnu_build_id(notes):
    at = 0
    while at + 12 <= len(notes):
        namesz, descsz, kind = struct.unpack_from("<III", notes, at)
        name = notes[at + 12:at + 12 + namesz]
        desc_at = at + 12 + ((namesz + 3) & ~3)
        if kind == 3 and name.rstrip(b"\0") == b"GNU":
            return notes[desc_at:desc_at + descsz].hex()
        at = desc_at + ((descsz + 3) & ~3)
    return None


def _tool(image, name):
    """binutils' NAME for the debug file's kind: the mingw-w64 one for PE where it is installed."""
    candidates = [f"x86_64-w64-mingw32-{name}", name] if image.kind == "pe" else [name]
    for candidate in candidates:
        found = shutil.which(candidate)
        if found:
            return found
    raise Refusal(f"no {' or '.join(candidates)} on the PATH (binutils"
                  + (", or binutils-mingw-w64-x86-64" if image.kind == "pe" else "") + ")")


def _run(command):
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, check=False)
    except OSError as error:
        raise Refusal(f"{command[0]}: {error}") from error
    if done.returncode != 0:
        raise Refusal(f"{os.path.basename(command[0])} failed on {command[-1]}: "
                      + done.stderr.decode(errors="replace").strip())
    return done.stdout.decode(errors="replace")


def function_ranges(image):
    """The code ranges of the debug file's functions, sorted: (starts, ends)."""
    text = _run([_tool(image, "nm"), "--defined-only", "-S", "-n", image.path])
    found = []
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "TtWw":
            start, size = int(fields[0], 16), int(fields[1], 16)
        elif len(fields) == 3 and fields[1] in "TtWw":
            start, size = int(fields[0], 16), None  # PE symbols have no size
        else:
            continue
        found.append((start, size))
    if not found:
        raise Refusal(f"{image.path}: no function symbols")
    found.sort(key=lambda entry: entry[0])
    starts, ends = [], []
    for i, (start, size) in enumerate(found):
        if size is None:
            following = [s for s, _ in found[i + 1:i + 8] if s > start]
            size = (following[0] - start) if following else 0
        if size > 0:
            starts.append(start)
            ends.append(start + size)
    return starts, ends


def _inside(ranges, address):
    starts, ends = ranges
    i = bisect.bisect_right(starts, address) - 1
    # Ranges may nest (an alias inside a larger symbol): look back a little.
    for j in range(i, max(i - 4, -1), -1):
        if starts[j] <= address < ends[j]:
            return True
    return False


def locate(image, addresses):
    """addr2line -f -C -i for each address: a list of (function, file, line) from the innermost
    inlined function out to the function that holds the address."""
    if not addresses:
        return {}
    command = [_tool(image, "addr2line"), "-a", "-f", "-C", "-i", "-e", image.path]
    command += [f"0x{a:x}" for a in addresses]
    lines = _run(command).splitlines()
    result, current, i = {}, None, 0
    while i < len(lines):
        line = lines[i]
        if re.fullmatch(r"0x[0-9a-fA-F]+", line.strip()):
            current = int(line, 16)
            result[current] = []
            i += 1
            continue
        where = lines[i + 1] if i + 1 < len(lines) else "??:0"
        where = re.sub(r" \(discriminator \d+\)$", "", where)
        path, _, number = where.rpartition(":")
        if path.startswith("./"):
            path = path[2:]
        result[current].append((line, path, number))
        i += 2
    return result


# --- The load address.

def _is(function, name):
    """Whether the demangled FUNCTION is NAME (with any return type, template or clone)."""
    return re.match(rf"^(.*\s)?{re.escape(name)}(\(|<|\s|$)", function) is not None


def _has(chain, name):
    return any(_is(function, name) for function, _, _ in chain)


def _anchored(listing, first_index, chains):
    """Whether the frames meet the listing's anchors: a report's first two frames are the
    walker (innermost) and the listing's writer; a fault's frames pass through the exception
    frame into main."""
    if listing.fault:
        return any(_has(chains[k], EXCEPTION_FRAME) and
                   (_has(chains[k], START) or (k + 1 < len(chains) and _has(chains[k + 1], START)))
                   for k in range(len(chains)))
    return (first_index == 0 and len(chains) >= 2 and bool(chains[0]) and _is(chains[0][0][0], WALKER)
            and _has(chains[1], LISTING_WRITER))


def code_addresses(listing, frames):
    """The address of each frame's code: the faulting instruction itself for a fault's first
    frame, else the byte before the return address, which is inside the call."""
    return [pc if (i == 0 and listing.fault) else pc - 1 for i, (_, pc) in frames]


def place(image, ranges, listing, frames):
    """The load address at which the frames of one image land in the debug file's functions
    and meet the listing's anchors; refuses when there is none, or more than one."""
    addresses = code_addresses(listing, frames)
    first_index = frames[0][0]
    if image.fixed:
        candidates = [image.base]
    else:
        # The first frame's address less the load address is in a function and has the
        # address's own offset within its page.
        residue = addresses[0] % PAGE  # the link-time base is page-aligned
        candidates = []
        for start, end in zip(*ranges):
            d = start + ((residue - start) % PAGE)
            while d < end:
                candidates.append(addresses[0] - (d - image.base))
                d += PAGE
        candidates = sorted(set(c for c in candidates if c > 0))

    def debug_address(load, address):
        return address - load + image.base

    passing = [load for load in candidates
               if all(_inside(ranges, debug_address(load, a)) for a in addresses)]
    if not passing:
        return None
    located = locate(image, sorted({debug_address(load, a) for load in passing for a in addresses}))
    anchored = []
    for load in passing:
        chains = [located.get(debug_address(load, a), []) for a in addresses]
        if _anchored(listing, first_index, chains):
            anchored.append((load, chains))
    if len(anchored) != 1:
        return None if not anchored else "ambiguous"
    return anchored[0]


def symbolize(report_text, image, program=None):
    """The text the tool prints for the report, or Refusal."""
    if program is not None:
        theirs = Image(program)
        if theirs.kind != image.kind or theirs.identity != image.identity:
            raise Refusal(f"{image.path} is not the debug file of {program}: its {image.identity_name} "
                          f"is {image.identity}, the program's {theirs.identity}")
    listings = read_listings(report_text)
    if not listings:
        raise Refusal("no call-stack listing (a line 'Image  PC  Routine  Line  Source' and its "
                      "frames) in the report")
    ranges = function_ranges(image)
    out = []
    for number, listing in enumerate(listings, 1):
        # The program is the image whose frames the debug file places; try each image named.
        names = []
        for name, _ in listing.frames:
            if name not in names:
                names.append(name)
        placed = None
        for name in names:
            frames = [(i, f) for i, f in enumerate(listing.frames) if f[0] == name]
            found = place(image, ranges, listing, frames)
            if found == "ambiguous":
                raise Refusal(f"listing {number}: the frames of {name} fit {image.path} at more "
                              "than one load address")
            if found:
                placed = (name, frames, found)
                break
        if placed is None:
            raise Refusal(f"{image.path} does not match the program of listing {number}: at no load "
                          "address do its frames land in the functions that made the listing "
                          "(another program, another build, or another release's debug file)")
        name, frames, (load, chains) = placed
        chain_of = {i: chain for (i, _), chain in zip(frames, chains)}
        if len(listings) > 1:
            out.append(f"listing {number}:")
        out.append(f"{name} loaded at 0x{load:X} ({image.identity_name}: {image.identity or 'none'})")
        for i, (frame_image, pc) in enumerate(listing.frames):
            head = f"#{i:<3}{frame_image:<18} {pc:016X}"
            if i not in chain_of:
                out.append(f"{head}  (not in the debug file)")
                continue
            for depth, (function, path, line) in enumerate(chain_of[i]):
                where = f"{function} at {path}:{line}"
                out.append(f"{head}  {where}" if depth == 0 else f"{'':41}  inlined into {where}")
    return "\n".join(out) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="meshconv-symbolize",
        description="Print each frame of a meshconv report's call-stack listing with its "
                    "function, source file and line (inlined functions too).")
    parser.add_argument("report", help="the report as printed (standard error, FORT0 or the log file); - for standard input")
    parser.add_argument("debugfile", help="the release's debug file of the program that printed the report")
    parser.add_argument("--program", help="the program itself: its build id or time stamp must be the debug file's")
    args = parser.parse_args(argv)
    try:
        if args.report == "-":
            text = sys.stdin.buffer.read()
        else:
            with open(args.report, "rb") as f:
                text = f.read()
        image = Image(args.debugfile)
        sys.stdout.write(symbolize(text.decode("utf-8", errors="replace"), image, args.program))
    except OSError as error:
        print(f"meshconv-symbolize: {error}", file=sys.stderr)
        return 2
    except Refusal as refusal:
        print(f"meshconv-symbolize: {refusal}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
