"""Prints the System.AppUserModel.ID that a Windows shortcut (.lnk) carries, read from the file as
the shell reads it: the link's PropertyStoreDataBlock, its serialized property storages, the
value of PKEY_AppUserModel_ID. Prints nothing when the link has none; exits 1 on a file that is
not a link or whose blocks do not add up.
Usage: shortcut_app_id.py FILE.lnk      (--self-test: checks itself on links it makes)"""
import struct
import sys
import uuid

HEADER_SIZE = 0x4C
LINK_CLSID = uuid.UUID("00021401-0000-0000-C000-000000000046")
HAS_ID_LIST, HAS_LINK_INFO, IS_UNICODE = 0x1, 0x2, 0x80
# HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation: one string each.
STRING_FLAGS = (0x4, 0x8, 0x10, 0x20, 0x40)
PROPERTY_STORE_BLOCK = 0xA0000009
STORAGE_VERSION = 0x53505331  # "1SPS"
APP_USER_MODEL = uuid.UUID("9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3")
APP_ID = 5
VT_LPWSTR = 0x1F


class NotALink(Exception):
    pass


def u16(data, at):
    if at + 2 > len(data):
        raise NotALink(f"cut short at {at}")
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    if at + 4 > len(data):
        raise NotALink(f"cut short at {at}")
    return struct.unpack_from("<I", data, at)[0]


def extra_data(data):
    """The offset of the first extra data block: after the header, the ID list, the link
    information and the strings that the flags announce."""
    if len(data) < HEADER_SIZE or u32(data, 0) != HEADER_SIZE or uuid.UUID(bytes_le=data[4:20]) != LINK_CLSID:
        raise NotALink("no shell link header")
    flags = u32(data, 0x14)
    at = HEADER_SIZE
    if flags & HAS_ID_LIST:
        at += 2 + u16(data, at)
    if flags & HAS_LINK_INFO:
        at += u32(data, at)
    unit = 2 if flags & IS_UNICODE else 1
    for flag in STRING_FLAGS:
        if flags & flag:
            at += 2 + u16(data, at) * unit
    return at


def app_ids(storage):
    """The AppUserModel IDs in one serialized property storage (its values after the GUID)."""
    found = []
    at = 24
    while True:
        size = u32(storage, at)
        if size == 0:
            return found
        value = storage[at:at + size]
        if len(value) != size or size < 13:
            raise NotALink("a property value does not fit its storage")
        if u32(value, 4) == APP_ID and u16(value, 9) == VT_LPWSTR:
            length = u32(value, 13)
            text = value[17:17 + 2 * length]
            if len(text) != 2 * length:
                raise NotALink("the identifier does not fit its value")
            found.append(text.decode("utf-16-le").rstrip("\0"))
        at += size


def shortcut_app_id(data):
    """The link's AppUserModel ID, None when it has none."""
    at = extra_data(data)
    found = []
    while True:
        size = u32(data, at)
        if size < 4:
            break  # the terminal block
        block = data[at:at + size]
        if len(block) != size or size < 8:
            raise NotALink(f"a data block at {at} runs past the file")
        if u32(block, 4) == PROPERTY_STORE_BLOCK:
            inner = 8
            while (storage_size := u32(block, inner)) != 0:
                storage = block[inner:inner + storage_size]
                if len(storage) != storage_size or u32(storage, 4) != STORAGE_VERSION:
                    raise NotALink("a property storage does not add up")
                if uuid.UUID(bytes_le=storage[8:24]) == APP_USER_MODEL:
                    found += app_ids(storage)
                inner += storage_size
        at += size
    if len(found) > 1:
        raise NotALink(f"more than one AppUserModel ID: {found}")
    return found[0] if found else None


def self_test():
    """Links made here: one with strings and an ID, one without, one whose block is cut."""
    text = "com.example.app"
    chars = (text + "\0").encode("utf-16-le")
    chars += b"\0" * (-len(chars) % 4)
    value = struct.pack("<IIBHHI", 17 + len(chars), APP_ID, 0, VT_LPWSTR, 0, len(text) + 1) + chars
    storage = struct.pack("<II", 28 + len(value), STORAGE_VERSION) + APP_USER_MODEL.bytes_le + value + b"\0" * 4
    block = struct.pack("<II", 12 + len(storage), PROPERTY_STORE_BLOCK) + storage + b"\0" * 4
    header = bytearray(HEADER_SIZE)
    struct.pack_into("<I", header, 0, HEADER_SIZE)
    header[4:20] = LINK_CLSID.bytes_le
    struct.pack_into("<I", header, 0x14, IS_UNICODE | 0x10 | 0x40)
    strings = struct.pack("<H", 3) + "C:\\".encode("utf-16-le") + struct.pack("<H", 1) + "x".encode("utf-16-le")
    other_block = struct.pack("<II", 12, 0xA0000003) + b"\0" * 4
    cases = [
        (bytes(header) + strings + other_block + block + b"\0" * 4, text),
        (bytes(header) + strings + other_block + b"\0" * 4, None),
    ]
    for link, expected in cases:
        assert shortcut_app_id(link) == expected, (shortcut_app_id(link), expected)
    try:
        shortcut_app_id(bytes(header) + strings + block[:-9])
    except NotALink:
        pass
    else:
        raise AssertionError("a cut block was read")
    print("self-test passed")


def main():
    if sys.argv[1:] == ["--self-test"]:
        self_test()
        return 0
    try:
        with open(sys.argv[1], "rb") as f:
            found = shortcut_app_id(f.read())
    except NotALink as e:
        print(f"{sys.argv[1]}: {e}", file=sys.stderr)
        return 1
    if found is not None:
        print(found)
    return 0


if __name__ == "__main__":
    sys.exit(main())
