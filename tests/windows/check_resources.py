#!/usr/bin/python3
"""Checks tarnel-accounting.exe as Windows sees it: PE32+ for x86-64, GUI subsystem, and its
resources read back with wrestool (icoutils): the version block, the application manifest and
the icon group of six PNG images.

usage: check_resources.py EXE     prints every mismatch; exit status 1 if any
"""
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

exe = sys.argv[1]
errors = []


def expect(what, got, want):
    if got != want:
        errors.append(f"{what}: {got!r}, expected {want!r}")


def resource(rtype, name=None):
    args = ["wrestool", "-x", "--raw", f"--type={rtype}", exe] + ([f"--name={name}"] if name is not None else [])
    return subprocess.run(args, check=True, capture_output=True).stdout


# --- the executable ---------------------------------------------------------------------------
headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], check=True, capture_output=True, text=True).stdout
expect("optional header", re.search(r"^Magic\s+(\S+)", headers, re.M).group(1), "020b")
expect("subsystem", re.search(r"^Subsystem\s+\S+\s+\((.*)\)", headers, re.M).group(1), "Windows GUI")
expect("machine", "x86-64" in subprocess.run(["file", "-b", exe], capture_output=True, text=True).stdout, True)
dlls = sorted(set(re.findall(r"DLL Name: (\S+)", headers)))
mingw = [d for d in dlls if re.match(r"(?i)(libstdc\+\+|libgcc|libwinpthread|zlib)", d)]
expect("MinGW or zlib DLLs needed", mingw, [])


# --- version block ----------------------------------------------------------------------------
def parse_block(data, at):
    """One VS_VERSIONINFO-style node: (key, value bytes, value type, children, end)."""
    length, value_len, vtype = struct.unpack_from("<HHH", data, at)
    end = at + length
    p = at + 6
    key_end = data.index(b"\0\0", p)
    while (key_end - p) % 2:
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[p:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    size = value_len * 2 if vtype == 1 else value_len
    value = data[p:p + size]
    p = (p + size + 3) & ~3
    children = []
    while p < end:
        child = parse_block(data, p)
        children.append(child)
        p = (child[4] + 3) & ~3
    return key, value, vtype, children, end


version = resource(16)
key, fixed, _, children, _ = parse_block(version, 0)
expect("version resource", key, "VS_VERSION_INFO")
sig, _, fv_ms, fv_ls, pv_ms, pv_ls = struct.unpack_from("<IIIIII", fixed, 0)
expect("fixed file info signature", hex(sig), "0xfeef04bd")
expect("file version", (fv_ms >> 16, fv_ms & 0xFFFF, fv_ls >> 16, fv_ls & 0xFFFF), (1, 0, 0, 0))
strings = {}
for child in children:
    if child[0] == "StringFileInfo":
        for table in child[3]:
            for k, v, _, _, _ in table[3]:
                strings[k] = v.decode("utf-16-le").rstrip("\0")
for k, want in [("CompanyName", "tarnel-accounting"), ("FileDescription", "tarnel-accounting"),
                ("ProductName", "tarnel-accounting"), ("ProductVersion", "1.0.0"), ("FileVersion", "1.0.0.0")]:
    expect(f"version string {k}", strings.get(k), want)

# --- manifest ---------------------------------------------------------------------------------
manifest = ET.fromstring(resource(24, 1))
ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
      "c": "urn:schemas-microsoft-com:compatibility.v1",
      "ws05": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
      "ws16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
ident = manifest.find("v1:assemblyIdentity", ns)
expect("assembly version", ident.get("version"), "1.0.0.0")
expect("assembly processor", ident.get("processorArchitecture"), "*")
oses = [e.get("Id") for e in manifest.findall("c:compatibility/c:application/c:supportedOS", ns)]
expect("supported systems (7, 8, 8.1, 10+)", oses, ["{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                                                    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                                                    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                                                    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"])
settings = manifest.find("v3:application/v3:windowsSettings", ns)
expect("dpiAware", settings.findtext("ws05:dpiAware", namespaces=ns), "true")
expect("dpiAwareness", settings.findtext("ws16:dpiAwareness", namespaces=ns), "permonitorv2,system")
level = manifest.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
expect("execution level", (level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
dep = manifest.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
expect("common controls", (dep.get("name"), dep.get("version")), ("Microsoft.Windows.Common-Controls", "6.0.0.0"))

# --- icon group -------------------------------------------------------------------------------
group = resource(14, 1)
reserved, gtype, count = struct.unpack_from("<HHH", group, 0)
expect("icon group type and count", (gtype, count), (1, 6))
sizes = []
for i in range(count):
    w, h, _, _, planes, bpp, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
    side = w or 256
    sizes.append(side)
    expect(f"icon {side} square", h or 256, side)
    expect(f"icon {side} colour depth", bpp, 32)
    image = resource(3, icon_id)
    expect(f"icon {side} is a PNG image", image[:8], b"\x89PNG\r\n\x1a\n")
    png_w, png_h = struct.unpack(">II", image[16:24])
    expect(f"icon {side} PNG size", (png_w, png_h), (side, side))
    expect(f"icon {side} PNG colour type (RGBA)", image[25], 6)
expect("icon sizes", sizes, [256, 128, 64, 32, 24, 16])

for e in errors:
    print(e)
sys.exit(1 if errors else 0)
