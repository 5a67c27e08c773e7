"""The installer files the download site publishes, built in memory at start.

The Linux file is a real (tiny) Debian package; the others are plain placeholder files.
Everything is deterministic, so a version's digest is the same on every start.
"""

import gzip
import hashlib
import io
import tarfile

PLATFORMS = ("windows", "macos", "linux")
_MTIME = 1767225600


def _tar_gz(files: dict[str, bytes]) -> bytes:
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size, info.mtime, info.mode, info.uname, info.gname = len(data), _MTIME, 0o644, "root", "root"
            tar.addfile(info, io.BytesIO(data))
    return gzip.compress(raw.getvalue(), mtime=0)


def _ar(members: list[tuple[str, bytes]]) -> bytes:
    out = [b"!<arch>\n"]
    for name, data in members:
        header = (f"{name:<16}{_MTIME:<12}{0:<6}{0:<6}{'100644':<8}{len(data):<10}`\n").encode("ascii")
        out += [header, data, b"\n" if len(data) % 2 else b""]
    return b"".join(out)


def debian_package(version: str) -> bytes:
    control = (f"Package: tarvolix-vpn\nVersion: {version}\nArchitecture: amd64\n"
               "Maintainer: Tarvolix Developers <dev@tarvolix.test>\n"
               "Description: Tarvolix VPN (development placeholder)\n"
               " Published by the local development service; installs only a note.\n").encode()
    note = f"Tarvolix VPN {version}: placeholder package of the local development service.\n".encode()
    return _ar([("debian-binary", b"2.0\n"),
                ("control.tar.gz", _tar_gz({"./control": control})),
                ("data.tar.gz", _tar_gz({"./usr/share/doc/tarvolix-vpn/README": note}))])


def build(version: str) -> dict:
    """platform -> {version, filename, content, sha256}."""
    files = {
        "windows": (f"TarvolixVPN-Setup-{version}.exe",
                    f"Tarvolix VPN {version} for Windows (development placeholder installer)\n".encode()),
        "macos": (f"TarvolixVPN-{version}.dmg",
                  f"Tarvolix VPN {version} for macOS (development placeholder disk image)\n".encode()),
        "linux": (f"tarvolix-vpn_{version}_amd64.deb", debian_package(version)),
    }
    return {platform: {"version": version, "filename": name, "content": content,
                       "sha256": hashlib.sha256(content).hexdigest()}
            for platform, (name, content) in files.items()}
