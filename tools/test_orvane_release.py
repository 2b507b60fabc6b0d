"""Checks tools/orvane-release through its command line (keys, builds, signatures, refusals,
the service's signature header) and the signature rules of signing.verify one by one.
Run: python3 tools/test_orvane_release.py"""
import base64
import datetime
import hashlib
import io
import json
import os
import pathlib
import random
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request
import zipfile

from orvane_release import answer_json, build, paths, service, signing, zips
from orvane_release.signing import ORDER
from support import runner

TOOLS = pathlib.Path(__file__).resolve().parent

TOOL = TOOLS / "orvane-release"
ANSWER = pathlib.Path("api", "orvane_browser_150", "stable.json")
API_PATH = "/api/v1/public/software/orvane_browser_150/latest?channel="
BASE_URL = "https://127.0.0.1:47443"
FOLDER = {"chrome.exe": b"MZ browser", "locales/en.pak": b"en", "locales/zh-CN.pak": "中文".encode(),
          "extra/readme.txt": b"read me"}
TIMEOUT = 60


def tool(*args, stdin="", env=None):
    return subprocess.run([sys.executable, TOOL, *map(str, args)], capture_output=True, text=True,
                          input=stdin, timeout=TIMEOUT, env=env)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def write_folder(folder, files):
    for relative, data in files.items():
        (folder / relative).parent.mkdir(parents=True, exist_ok=True)
        (folder / relative).write_bytes(data)
    return folder


def unpatch(patch, base=None):
    """The bytes a zstd patch makes from base (or from nothing), as the zstd command applies it."""
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        (scratch / "patch").write_bytes(patch)
        reference = []
        if base is not None:
            reference = [f"--patch-from={write_folder(scratch, {'base': base}) / 'base'}"]
        subprocess.run(["zstd", "-q", "-d", "--long=31", *reference, scratch / "patch", "-o", scratch / "made"],
                       check=True, capture_output=True)
        return (scratch / "made").read_bytes()


def make_patch(new, base):
    """A zstd frame that makes new from base, as the release tool makes them."""
    with tempfile.TemporaryDirectory() as scratch:
        folder = write_folder(pathlib.Path(scratch), {"new": new, "base": base})
        subprocess.run(["zstd", "-q", "-19", "--long", f"--patch-from={folder / 'base'}", folder / "new",
                        "-o", folder / "patch"], check=True, capture_output=True)
        return (folder / "patch").read_bytes()


def replaced(data, name, transform):
    """Zip bytes with the entry name's bytes transformed."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as old, zipfile.ZipFile(out, "w") as new:
        for info in old.infolist():
            new.writestr(info, transform(old.read(info)) if info.filename == name else old.read(info))
    return out.getvalue()


def changed(data, *positions):
    data = bytearray(data)
    for position in positions:
        data[position] ^= 0xFF
    return bytes(data)


def installed_versions():
    """Three versions of an install folder: chrome.exe changes a few bytes each time, same.dll
    never, noise.bin wholly (no patch helps); of the zipped locales/, de.pak (the zip's
    file_path) stays, en.pak changes, fr.pak goes, ja.pak comes and zz.pak is emptied."""
    seeded = random.Random(150)
    exe, en, de = seeded.randbytes(40000), seeded.randbytes(30000), seeded.randbytes(8000)
    first = {"chrome.exe": exe, "same.dll": b"same" * 100, "noise.bin": seeded.randbytes(20000),
             "locales/de.pak": de, "locales/en.pak": en, "locales/fr.pak": b"fr" * 50, "locales/zz.pak": b"zz"}
    second = {**first, "chrome.exe": changed(exe, 10, 30000), "noise.bin": seeded.randbytes(20000),
              "locales/en.pak": changed(en, 5), "locales/ja.pak": b"ja" * 30, "locales/zz.pak": b""}
    del second["locales/fr.pak"]
    third = {**second, "chrome.exe": changed(second["chrome.exe"], 20000)}
    return first, second, third


def layout_signature(answer):
    return answer.with_name(answer.name + ".sig")


def b64(data):
    return base64.b64encode(data).decode()


class CommandLineTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = pathlib.Path(cls.tmp.name)
        cls.key, cls.other_key = cls.dir / "release.pem", cls.dir / "other.pem"
        cls.public = cls.run_ok("keygen", cls.key).strip()
        cls.run_ok("keygen", cls.other_key)
        for name, data in FOLDER.items():
            (cls.dir / "browser" / name).parent.mkdir(parents=True, exist_ok=True)
            (cls.dir / "browser" / name).write_bytes(data)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @staticmethod
    def run_ok(*args):
        result = tool(*args)
        if result.returncode != 0:
            raise AssertionError(f"{args[0]} failed: {result.stderr}")
        return result.stdout

    def build(self, name, *options):
        self.run_ok("build", "--files", self.dir / "browser", "--out", self.dir / name, "--version", "1.0",
                    "--base-url", BASE_URL, "--zip", "locales", *options)
        return self.dir / name / ANSWER

    def build_version(self, files, root, version, *options):
        """Builds the folder files as version into root (signed); returns {file_path: entry}."""
        self.run_ok("build", "--files", files, "--out", root, "--version", version, "--base-url", BASE_URL,
                    "--zip", "locales", "--key", self.key, *options)
        return {entry["file_path"]: entry for entry in json.loads((root / ANSWER).read_bytes())["files"]}

    def delta_root(self, copy_name):
        """A copy named copy_name of a root where version 2 of installed_versions() replaced 1
        (built once), and the folders of the three versions."""
        cls = type(self)
        if not hasattr(cls, "versions"):
            cls.versions = [write_folder(cls.dir / f"version-{n}", files)
                            for n, files in enumerate(installed_versions(), 1)]
            self.build_version(cls.versions[0], cls.dir / "delta", "1")
            self.build_version(cls.versions[1], cls.dir / "delta", "2", "--previous", cls.dir / "delta")
        return shutil.copytree(cls.dir / "delta", cls.dir / copy_name), cls.versions

    def test_deltas_patch_each_file_from_the_releases_given(self):
        first, second, third = installed_versions()
        root, folders = self.delta_root("delta-2")
        entries = {entry["file_path"]: entry for entry in json.loads((root / ANSWER).read_bytes())["files"]}
        stored = lambda listed, at=root: build.stored_file(at, listed["download_url"]).read_bytes()  # noqa: E731
        # same.dll is unchanged; noise.bin changed wholly, and no patch is under 60 % of it.
        self.assertEqual([name for name, entry in entries.items() if "deltas" in entry],
                         ["chrome.exe", "locales/de.pak"])
        [exe] = entries["chrome.exe"]["deltas"]
        self.assertEqual(unpatch(stored(exe), first["chrome.exe"]), second["chrome.exe"])
        self.assertEqual((exe["base_sha256"], exe["file_size"], exe["sha256"]),
                         (sha(first["chrome.exe"]), len(stored(exe)), sha(stored(exe))))
        self.assertEqual(exe["download_url"], f"{BASE_URL}/files/{exe['sha256']}/chrome.exe.zst")
        [pak] = entries["locales/de.pak"]["deltas"]
        self.assertEqual(pak["base_sha256"], sha(first["locales/de.pak"]))
        self.assertEqual(pak["download_url"], f"{BASE_URL}/files/{pak['sha256']}/de.pak.delta.zip")
        with zipfile.ZipFile(io.BytesIO(stored(pak))) as archive:
            self.assertEqual([(i.filename, i.compress_type, i.date_time) for i in archive.infolist()],
                             [("delta.json", zipfile.ZIP_DEFLATED, zips.ZIP_ENTRY_TIME)] +
                             [(name, zipfile.ZIP_STORED, zips.ZIP_ENTRY_TIME)
                              for name in ("patches/0.zst", "patches/1.zst", "patches/2.zst")])
            members = json.loads(archive.read("delta.json"))["members"]
            patches = {name: archive.read(name) for name in archive.namelist()}
        # (member, its base, its patch): unchanged, changed, new, emptied (zstd patches nothing into
        # an empty file: it goes as new); fr.pak, gone, is not listed.
        kinds = [("locales/de.pak", first["locales/de.pak"], None),
                 ("locales/en.pak", first["locales/en.pak"], "patches/0.zst"),
                 ("locales/ja.pak", None, "patches/1.zst"), ("locales/zz.pak", None, "patches/2.zst")]
        self.assertEqual(members, [{"file_path": name, "sha256": sha(second[name]), "size": len(second[name]),
                                    **({"base_sha256": sha(base)} if base is not None else {}),
                                    **({"patch": patch} if patch else {})} for name, base, patch in kinds])
        for name, base, patch in kinds[1:]:
            self.assertEqual(unpatch(patches[patch], base), second[name], name)
        self.assertEqual(tool("verify", "--public-key", self.public, root / ANSWER).stdout, "accepted\n")

        # Into a new root, from 2's root and 1's installed folder (and 2's again: one delta per base).
        newest = self.dir / "delta-3"
        entries = self.build_version(folders[2], newest, "3", "--previous", root, "--previous", folders[0],
                                     "--previous", folders[1])
        deltas = entries["chrome.exe"]["deltas"]
        self.assertEqual([d["base_sha256"] for d in deltas], [sha(second["chrome.exe"]), sha(first["chrome.exe"])])
        for listed, base in zip(deltas, (second, first)):
            self.assertEqual(unpatch(stored(listed, newest), base["chrome.exe"]), third["chrome.exe"])
        self.assertEqual(len(entries["locales/de.pak"]["deltas"]), 1)  # de.pak is one base in 1 and 2
        # Alone, the root holds neither base: not a refusal (a pruned root is a good root), but
        # every delta it cannot check is named.
        alone = tool("verify", "--public-key", self.public, newest / ANSWER)
        self.assertEqual((alone.returncode, alone.stdout.splitlines()[0], alone.stdout.splitlines()[-1]),
                         (0, f"not checked: chrome.exe: delta 0: its base {sha(second['chrome.exe'])} is in no "
                             "release of this root or of --previous", "accepted"))
        given = tool("verify", "--public-key", self.public, newest / ANSWER, "--previous", root,
                     "--previous", folders[0])
        self.assertEqual(given.stdout, "accepted\n")

    def test_verify_applies_every_delta(self):
        """Each case: a file's delta replaced by other bytes (the answer's size and digest made to
        match and signed again), and the refusal verify prints."""
        first, _, _ = installed_versions()
        other_member = lambda listing: json.dumps(  # noqa: E731
            {"members": json.loads(listing)["members"][:-1]}).encode()

        def sized(change):  # every patched member's size changed (None: left out)
            def listing(text):
                members = json.loads(text)["members"]
                for member in members:
                    if "patch" in member:
                        member["size"] = change(member["size"])
                        if member["size"] is None:
                            del member["size"]
                return json.dumps({"members": members}).encode()
            return listing
        cases = [
            ("chrome.exe", lambda data: make_patch(b"other bytes", first["chrome.exe"]),
             "chrome.exe: delta 0: applied to its base, it makes other bytes than checksum_sha256"),
            ("locales/de.pak", lambda data: replaced(data, "patches/0.zst",
                                                     lambda _: make_patch(b"other", first["locales/en.pak"])),
             "locales/de.pak: delta 0: member locales/en.pak: its patch makes other bytes than its sha256"),
            ("locales/de.pak", lambda data: replaced(data, "delta.json", other_member),
             "locales/de.pak: delta 0: delta.json lists other members than the package"),
            # The program refuses a patch that makes another size than listed, and a listing
            # without sizes.
            ("locales/de.pak", lambda data: replaced(data, "delta.json", sized(lambda size: size + 1)),
             "locales/de.pak: delta 0: member locales/en.pak: its patch makes another size than its size"),
            ("locales/de.pak", lambda data: replaced(data, "delta.json", sized(lambda size: None)),
             "locales/de.pak: delta 0: does not apply to its base (delta.json is missing or does not list members)"),
        ]
        for number, (name, remade, refusal) in enumerate(cases):
            with self.subTest(refusal):
                root, _ = self.delta_root(f"applied-{number}")
                answer = json.loads((root / ANSWER).read_bytes())
                [listed] = next(e for e in answer["files"] if e["file_path"] == name)["deltas"]
                path = build.stored_file(root, listed["download_url"])
                path.write_bytes(remade(path.read_bytes()))
                listed.update(file_size=path.stat().st_size, sha256=sha(path.read_bytes()))
                build.write_manifest(root, answer, key=self.key)
                result = tool("verify", "--public-key", self.public, root / ANSWER)
                self.assertEqual((result.returncode, result.stdout), (1, f"refused: {refusal}\n"))

    def test_check_and_prune_take_deltas_as_package_files(self):
        root, folders = self.delta_root("pruned-deltas")
        stored = []
        for entries in (json.loads((root / ANSWER).read_bytes())["files"],
                        self.build_version(folders[2], root, "3", "--previous", root).values()):
            stored.append({build.stored_file(root, d["download_url"]).relative_to(root).as_posix()
                           for entry in entries for d in entry.get("deltas", [])})
        self.assertEqual((len(stored[0]), len(stored[1])), (2, 2))  # chrome.exe's and the zip's
        removed = set(self.run_ok("prune", root, "--keep", "1").splitlines())
        self.assertEqual(removed & {f"removed {path}" for path in stored[0] | stored[1]},
                         {f"removed {path}" for path in stored[0]})
        self.assertEqual(tool("check", root).stdout, "ok: 1 answer(s), 4 file(s)\n")
        deleted = sorted(stored[1])[0]
        (root / deleted).unlink()
        result = tool("check", root)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stdout, rf"^api/orvane_browser_150/stable.json: [^:]+: delta 0: {deleted} is missing\n")

    def test_the_library_builds_deltas_for_packages(self):
        """Each case: the new package's options and the URL prefix of each delta its entry lists."""
        build.build_release(self.dir / "library-1", BASE_URL, "1", [build.Package("a.dll", content=b"a" * 4000)])
        cases = [
            ({}, [BASE_URL]),
            ({"delta_url_prefix": "/_fault/status=404"}, [BASE_URL + "/_fault/status=404"]),
            ({"extra_members": {"deltas": build.DROP}}, []),
        ]
        for options, prefixes in cases:
            with self.subTest(options):
                [entry] = build.build_release(self.dir / "library-2", BASE_URL, "2", [
                    build.Package("a.dll", content=b"a" * 3000 + b"b" * 1000, **options)],
                    previous=[self.dir / "library-1"])["files"]
                self.assertEqual([d["download_url"].split("/files/")[0] for d in entry.get("deltas", [])], prefixes)
        # A zip's delta needs an earlier file at its file_path, whatever its other members were.
        [entry] = build.build_release(self.dir / "library-3", BASE_URL, "3", [build.Package(
            "b.pak", compressed=True, files={"b.pak": b"b" * 4000, "a.dll": b"a" * 3999})],
            previous=[self.dir / "library-1"])["files"]
        self.assertNotIn("deltas", entry)

    def test_a_build_with_previous_releases_needs_zstd(self):
        no_commands = self.dir / "no-commands"
        no_commands.mkdir()
        result = tool("build", "--files", self.dir / "browser", "--out", self.dir / "no-zstd", "--version", "1",
                      "--base-url", BASE_URL, "--previous", self.dir / "browser",
                      env={**os.environ, "PATH": str(no_commands)})
        self.assertEqual((result.returncode, result.stderr), (1, "orvane-release: the zstd command is missing; "
                                                                 "delta packages need it (Debian package zstd)\n"))
        self.assertFalse((self.dir / "no-zstd").exists())

    def test_keygen(self):
        pem = self.key.read_bytes()
        self.assertEqual(self.key.stat().st_mode & 0o777, 0o600)
        self.assertTrue(pem.startswith(b"-----BEGIN PRIVATE KEY-----"))
        der = subprocess.run(["openssl", "pkey", "-in", self.key, "-pubout", "-outform", "DER"],
                             capture_output=True, check=True).stdout
        self.assertEqual(self.public, b64(der[-64:]))
        again = tool("keygen", self.key)
        self.assertEqual((again.returncode, again.stdout, self.key.read_bytes()), (1, "", pem))
        self.assertIn("exists already", again.stderr)

    def test_online_keys_a_root_certifies(self):
        """keygen --root, certify, build and sign with an online key and its certificate, verify
        as the program judges (revoked by a higher key sequence taken), serve's header."""
        root_key, online, second = self.dir / "root.pem", self.dir / "online.pem", self.dir / "second.pem"
        made = tool("keygen", "--root", root_key)
        root = made.stdout.strip()
        self.assertIn("keep", made.stderr)
        self.assertIn("-DORVANE_RELEASE_PUBLIC_KEY", made.stderr)
        online_public, second_public = self.run_ok("keygen", online).strip(), self.run_ok("keygen", second).strip()
        certificate = self.dir / "online.cert"
        certify = ("certify", "--root-key", root_key, "--key-sequence", "1", "--expires-in", "30", "--out")
        printed = self.run_ok(*certify, certificate, "--key", online).strip()
        self.assertEqual(certificate.read_text().strip(), printed)
        _, _, members = signing.read_certificate(printed)
        self.assertEqual((members["public_key"], members["software_id"], members["key_sequence"]),
                         (online_public, "orvane_browser_150", 1))
        self.run_ok(*certify, self.dir / "second.cert", "--public-key", second_public)
        refusals = [
            # (arguments, what stderr says)
            ((*certify, self.dir / "x.cert", "--key", root_key), "the online key is the root key"),
            (("certify", "--root-key", root_key, "--key", online, "--key-sequence", "0", "--expires-in", "30",
              "--out", self.dir / "x.cert"), "key sequence 0"),
            (("certify", "--root-key", root_key, "--key", online, "--key-sequence", "1", "--expires-in", "0",
              "--out", self.dir / "x.cert"), "a certificate lives 1 to"),
            (("build", "--files", self.dir / "browser", "--out", self.dir / "x", "--version", "1",
              "--base-url", BASE_URL, "--certificate", certificate), "--certificate goes with --key"),
            (("build", "--files", self.dir / "browser", "--out", self.dir / "x", "--version", "1",
              "--base-url", BASE_URL, "--key", second, "--certificate", certificate), "certifies another key"),
            (("build", "--files", self.dir / "browser", "--out", self.dir / "x", "--version", "1",
              "--base-url", BASE_URL, "--key", online, "--certificate", certificate, "--expires-in", "60"),
             "ends before the answer would"),
        ]
        for args, refusal in refusals:
            with self.subTest(args[0], refusal=refusal):
                result = tool(*args)
                self.assertEqual(result.returncode, 1)
                self.assertIn(refusal, result.stderr)
        self.assertFalse((self.dir / "x").exists() or (self.dir / "x.cert").exists())
        answer = self.build("online", "--key", online, "--certificate", certificate)
        self.assertEqual(answer.with_name("stable.json.cert").read_text().strip(), printed)
        verdicts = [
            # (verify's extra arguments, what it prints)
            ((), "accepted"),
            (("--taken", "1:0"), "accepted"),
            (("--taken", "2:0"), "refused: key revoked by a newer certificate"),
            (("--taken", "1:" + str(2 ** 53)), "refused: older than an answer already taken"),
            (("--certificate", (self.dir / "second.cert").read_text().strip()), "refused: bad signature"),
        ]
        for extra, printed_line in verdicts:
            with self.subTest(extra=extra):
                self.assertEqual(tool("verify", "--public-key", root, answer, *extra).stdout, printed_line + "\n")
        self.assertEqual(tool("verify", "--public-key", self.public, answer).stdout,
                         "refused: key not certified by a root key\n")
        self.assertEqual(tool("verify", "--public-key", self.public, "--public-key", root, answer).stdout,
                         "accepted\n")
        served = service.route(self.dir / "online", API_PATH + "stable")
        self.assertEqual(served.headers["X-Orvane-Key-Certificate"], printed)
        # sign with the other online key and its own certificate; a root's answer takes none.
        self.run_ok("sign", "--key", second, "--certificate", self.dir / "second.cert", answer)
        self.assertEqual(tool("verify", "--public-key", root, answer).stdout, "accepted\n")
        self.run_ok("sign", "--key", root_key, answer)
        self.assertFalse(answer.with_name("stable.json.cert").exists())
        self.assertEqual(tool("verify", "--public-key", root, answer, "--taken", "5:0").stdout, "accepted\n")

    def test_signed_build_is_accepted(self):
        answer = self.build("signed", "--key", self.key, "--changelog", "notes")
        manifest = json.loads(answer.read_bytes())
        self.assertEqual([(f["file_path"], f["compressed"]) for f in manifest["files"]],
                         [("chrome.exe", False), ("extra/readme.txt", False), ("locales/en.pak", True)])
        for entry in manifest["files"]:
            stored = build.stored_file(self.dir / "signed", entry["download_url"])
            self.assertEqual(hashlib.sha256(stored.read_bytes()).hexdigest(), entry["zip_checksum"])
            self.assertEqual(entry["checksum_sha256"], hashlib.sha256(FOLDER[entry["file_path"]]).hexdigest())
        with zipfile.ZipFile(stored) as archive:
            self.assertEqual(sorted(archive.namelist()), ["locales/en.pak", "locales/zh-CN.pak"])
        lifetime = datetime.datetime.strptime(manifest["expires"] + "+0000", "%Y-%m-%dT%H:%M:%SZ%z") - \
            datetime.datetime.now(datetime.timezone.utc)
        self.assertTrue(datetime.timedelta(days=6) < lifetime <= datetime.timedelta(days=7), lifetime)
        self.assertEqual(tool("verify", "--public-key", self.public, answer).stdout, "accepted\n")

    def test_build_refuses_what_the_program_would_refuse_or_must_never_be_published(self):
        """Each case: a scratch folder (relative path -> bytes; a str value is a symbolic link's
        target), the build's options, and what its one line names."""
        dir_of = lambda case: self.dir / "scratch" / case  # noqa: E731
        key_copy = self.key.read_bytes()
        cases = [
            ("two names, one file", {"README.txt": b"a", "Readme.txt": b"b"}, [], "Readme.txt: is the same file on Windows as README.txt"),
            ("one file twice in a zip", {"pak/a.pak": b"a", "pak/A.PAK": b"b"}, ["--zip", "pak"], "is the same file on Windows as"),
            ("a backup name", {"x": b"a", "x.bak": b"b"}, [], "x.bak: is the backup name of x"),
            ("a record's name", {"orvane-version.json": b"{}"}, [], "orvane-version.json: is the name of one of the installation's own records"),
            ("a record's backup", {"ORVANE-UPDATE.PENDING.bak": b"1"}, [], "is the name of one of the installation's own records"),
            ("a device", {"locales/com1.pak": b"a"}, [], "locales/com1.pak: names the device COM1"),
            ("a colon", {"a:b.txt": b"a"}, [], "a:b.txt: holds ':'"),
            ("a control character", {"a\tb.txt": b"a"}, [], "holds a control character"),
            ("a character Windows refuses", {"what?.txt": b"a"}, [], "what?.txt: holds ?, which Windows"),
            ("a trailing dot", {"name.": b"a"}, [], "name.: has the element 'name.', whose trailing dot"),
            ("not UTF-8", {b"caf\xe9.txt".decode("utf-8", "surrogateescape"): b"a"}, [], "caf\ufffd.txt: is not UTF-8"),
            ("a symbolic link", {"hosts": "/etc/hosts"}, [], "hosts: is a symbolic link"),
            ("--zip ..", {"a": b"a"}, ["--zip", ".."], "--zip '..': not one plain folder name"),
            ("--zip .", {"a": b"a"}, ["--zip", "."], "--zip '.': not one plain folder name"),
            ("--zip empty", {"a": b"a"}, ["--zip", ""], "--zip '': not one plain folder name"),
            ("an empty --zip folder", {"a": b"a", "empty/": None}, ["--zip", "empty"], "--zip empty: the folder holds no file"),
            ("an empty --version", {"a": b"a"}, ["--version", " "], "--version is empty"),
            ("HTTPS://", {"a": b"a"}, ["--base-url", "HTTPS://releases.example.com"], "--base-url HTTPS://releases.example.com: not an http"),
            ("no host", {"a": b"a"}, ["--base-url", "https://:443"], "names no host"),
            (".. in the software id", {"a": b"a"}, ["--software-id", "../x"], "--software-id '../x': not one plain name"),
            (".. in the channel", {"a": b"a"}, ["--channel", ".."], "--channel '..': not one plain name"),
            ("the key inside", {"a": b"a"}, ["--key", "{dir}/release.pem"], "is inside"),
            ("a copy of the key", {"keys/copy.pem": key_copy}, ["--key", self.key], "keys/copy.pem: is the signing key"),
            ("the root inside", {"a": b"a"}, ["--out", "{dir}/site"], "the output root"),
            ("--previous nowhere", {"a": b"a"}, ["--previous", "{dir}/none"], "--previous {dir}/none is neither a release root nor a folder"),
            ("--previous a root of another channel", {"a": b"a", "old/api/orvane_browser_150/beta.json": b"{}"},
             ["--previous", "{dir}/old"], "--previous {dir}/old is a release root without api/orvane_browser_150/stable.json"),
        ]
        for name, files, options, expected in cases:
            with self.subTest(name):
                folder = dir_of(name.replace(" ", "_").replace(".", "dot").replace(":", "_"))
                folder.mkdir(parents=True)
                for relative, data in files.items():
                    path = folder / relative
                    if data is None:
                        path.mkdir(parents=True)
                        continue
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.symlink_to(data) if isinstance(data, str) else path.write_bytes(data)
                if "--key" in options and "{dir}" in str(options[options.index("--key") + 1]):
                    (folder / "release.pem").write_bytes(key_copy)
                    (folder / "release.pem").chmod(0o600)
                options = [str(o).replace("{dir}", str(folder)) for o in options]
                defaults = {"--out": str(folder.parent / (folder.name + "-site")), "--version": "1.0",
                            "--base-url": BASE_URL}
                for option, value in defaults.items():
                    if option not in options:
                        options += [option, value]
                result = tool("build", "--files", folder, *options)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected.replace("{dir}", str(folder)), result.stderr.splitlines()[0] if result.stderr else "")
                self.assertFalse((folder.parent / (folder.name + "-site")).exists(), "a refused build wrote a root")

    def test_an_empty_file_goes_out_as_a_zip_of_one(self):
        folder = self.dir / "with-empty"
        (folder / "sub").mkdir(parents=True)
        (folder / "chrome.exe").write_bytes(b"MZ")
        (folder / "sub" / "empty.dat").write_bytes(b"")
        self.run_ok("build", "--files", folder, "--out", self.dir / "with-empty-site", "--version", "1",
                    "--base-url", BASE_URL)
        manifest = json.loads((self.dir / "with-empty-site" / ANSWER).read_bytes())
        empty = next(entry for entry in manifest["files"] if entry["file_path"] == "sub/empty.dat")
        self.assertTrue(empty["compressed"])
        self.assertEqual(empty["checksum_sha256"], hashlib.sha256(b"").hexdigest())
        self.assertGreater(empty["file_size"], 0)

    def test_keys_lifetimes_and_what_sign_refuses(self):
        """Each case: a command and the first line it prints on standard error (None: it
        succeeds, printing the public key text)."""
        shared = self.dir / "shared.pem"
        shared.write_bytes(self.key.read_bytes())
        shared.chmod(0o644)
        locked = self.dir / "locked.pem"
        subprocess.run(["openssl", "pkcs8", "-topk8", "-in", self.key, "-out", locked, "-passout", "pass:s3cret",
                        "-v2", "aes-256-cbc"], check=True, capture_output=True)
        locked.chmod(0o600)
        expired = self.dir / "to-sign" / ANSWER
        build.build_release(self.dir / "to-sign", BASE_URL, "1.0", [build.Package("a.dll", content=b"a")],
                            expires="2020-01-01T00:00:00Z")
        empty = self.dir / "to-sign-empty" / ANSWER
        build.build_release(self.dir / "to-sign-empty", BASE_URL, "1.0",
                            [build.Package("a.dll", content=b"a", checksum_sha256="")], expires="2099-01-01T00:00:00Z")
        signed = lambda *options: ("build", "--files", self.dir / "browser", "--out", self.dir / "life",  # noqa: E731
                                   "--version", "1", "--base-url", BASE_URL, *options)
        cases = [
            ("pubkey", ("pubkey", self.key), "", None),
            ("a key others may read", ("pubkey", shared), "", "may be read by others (mode 644)"),
            ("an encrypted key, its passphrase", ("pubkey", locked), "s3cret\n", None),
            ("an encrypted key, a wrong passphrase", ("pubkey", locked), "guess\n", "wrong passphrase"),
            ("--expires-in 0", signed("--expires-in", "0"), "", "--expires-in 0: a release lives 1 to 365 days"),
            ("--expires-in 366", signed("--expires-in", "366", "--key", self.key), "", "--expires-in 366"),
            ("sign an expired answer", ("sign", "--key", self.key, expired), "", "would refuse it signed (expired)"),
            ("sign an empty checksum", ("sign", "--key", self.key, empty), "", "(empty checksum)"),
        ]
        for name, args, stdin, refusal in cases:
            with self.subTest(name):
                result = tool(*args, stdin=stdin)
                if refusal is None:
                    self.assertEqual((result.returncode, result.stdout), (0, self.public + "\n"), result.stderr)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(refusal, result.stderr.strip().splitlines()[-1])
        self.assertFalse(layout_signature(expired).exists() or layout_signature(empty).exists())
        self.assertFalse((self.dir / "life").exists())

    def test_every_published_answer_raises_the_sequence(self):
        """build and sign each publish a newer answer, which names its product and channel; a
        re-signed unsigned answer too."""
        sequences = []
        for _ in range(2):
            manifest = json.loads(self.build("sequence", "--key", self.key).read_bytes())
            sequences.append(manifest["sequence"])
            self.assertEqual((manifest["software_id"], manifest["channel"]), ("orvane_browser_150", "stable"))
        answer = self.build("sequence")  # unsigned: names neither, as before
        self.assertNotIn("sequence", json.loads(answer.read_bytes()))
        self.run_ok("sign", "--key", self.key, answer)
        sequences.append(json.loads(answer.read_bytes())["sequence"])
        self.run_ok("sign", "--key", self.key, answer)
        sequences.append(json.loads(answer.read_bytes())["sequence"])
        self.assertEqual(sorted(set(sequences)), sequences)
        self.assertEqual(tool("verify", "--public-key", self.public, answer).stdout, "accepted\n")

    def test_a_failed_build_leaves_the_published_root_as_it_was(self):
        root = self.build("atomic", "--key", self.key).parents[2]
        before = {p.relative_to(root): p.read_bytes() for p in root.rglob("*") if p.is_file()}
        with self.assertRaises(FileNotFoundError):
            build.build_release(root, BASE_URL, "2.0", [build.Package("new.dll", content=b"new"),
                                                       build.Package("gone.dll", source=self.dir / "no such file")],
                                key=self.key)
        self.assertEqual({p.relative_to(root): p.read_bytes() for p in root.rglob("*") if p.is_file()}, before)
        self.assertEqual([p.name for p in root.parent.iterdir() if p.name.startswith(".atomic.build-")], [])

    def test_prune_keeps_what_the_kept_answers_name(self):
        root, folder = self.dir / "pruned", self.dir / "pruned-input"
        urls = []
        for version in ("1", "2", "3"):
            (folder / "locales").mkdir(parents=True, exist_ok=True)
            (folder / "chrome.exe").write_bytes(b"MZ " + version.encode())
            (folder / "locales" / "en.pak").write_bytes(b"en")  # the same bytes in every release
            self.run_ok("build", "--files", folder, "--out", root, "--version", version, "--base-url", BASE_URL,
                        "--zip", "locales", "--key", self.key)
            urls.append({e["file_path"]: e["download_url"] for e in json.loads((root / ANSWER).read_bytes())["files"]})
        stored = lambda version, name: build.stored_file(root, urls[int(version) - 1][name])  # noqa: E731
        self.assertEqual(tool("prune", root, "--keep", "0").returncode, 1)
        removed = self.run_ok("prune", root, "--keep", "2").splitlines()
        self.assertIn(f"removed {stored('1', 'chrome.exe').relative_to(root).as_posix()}", removed)
        self.assertEqual(len(removed), 2, removed)  # 1's exe and 1's copy of its answer
        self.assertTrue(stored("2", "chrome.exe").is_file() and stored("3", "chrome.exe").is_file())
        self.assertTrue(stored("1", "locales/en.pak").is_file())  # still named by 2 and 3
        self.run_ok("prune", root, "--keep", "1")
        self.assertEqual(sorted(p.relative_to(root / "files").as_posix() for p in (root / "files").rglob("*")
                                if p.is_file()),
                         sorted(stored("3", name).relative_to(root / "files").as_posix() for name in urls[2]))
        self.assertTrue(self.run_ok("check", root).startswith("ok: 1 answer(s)"))

    def test_prune_and_check_never_lose_what_a_live_answer_names(self):
        """A base URL that ends in /files; a live answer only the program's lenient parser
        reads; an answer nobody can read; a build that holds the root; a pruned root verified."""
        root, folder = self.dir / "live", self.dir / "live-input"
        base_url = "https://cdn.example.com/files"
        (folder / "locales").mkdir(parents=True)
        for version in ("1", "2"):
            (folder / "chrome.exe").write_bytes(b"MZ live " + version.encode() * 3000)
            (folder / "locales" / "en.pak").write_bytes(b"en " + version.encode() * 3000)
            self.run_ok("build", "--files", folder, "--out", root, "--version", version, "--base-url", base_url,
                        "--zip", "locales", "--key", self.key, *(("--previous", root) if version == "2" else ()))
        answer = root / ANSWER
        live = lambda: {build.stored_file(root, url)  # noqa: E731
                        for entry in answer_json.release_of(answer.read_bytes())["files"]
                        for url in [entry["download_url"]] + [d["download_url"] for d in entry.get("deltas", [])]}
        self.assertTrue(all(path is not None and path.is_file() for path in live()))
        self.assertTrue(self.run_ok("check", root).startswith("ok: 1 answer(s)"))
        # A changelog in cp1252 (the program takes it): still the live answer's files.
        body = answer.read_bytes().replace(b'"changelog": ""', b'"changelog": "caf\xe9 \x96 notes"')
        build.write_manifest(root, body, key=self.key)
        self.assertTrue(self.run_ok("check", root).startswith("ok: 1 answer(s)"))
        before = live()
        self.run_ok("prune", root, "--keep", "1")
        self.assertTrue(all(path.is_file() for path in before))
        # Version 1 is gone with its history: the deltas' bases cannot be checked, which is no refusal.
        verified = tool("verify", "--public-key", self.public, answer)
        self.assertEqual((verified.returncode, verified.stdout.splitlines()[-1]), (0, "accepted"), verified.stdout)
        self.assertTrue(verified.stdout.startswith("not checked: chrome.exe: delta 0: its base "), verified.stdout)
        # An answer nobody can read stops the prune before anything goes.
        files = sorted(p for p in (root / "files").rglob("*") if p.is_file())
        (root / "files" / "stray.bin").write_bytes(b"named by nothing")
        good = answer.read_bytes()
        answer.write_bytes(b"<html>maintenance</html>")
        refused = tool("prune", root, "--keep", "1")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("is not a release the program takes; nothing removed", refused.stderr)
        self.assertTrue((root / "files" / "stray.bin").is_file())
        answer.write_bytes(good)
        # While a build holds the root, a prune waits for it (here: gives up after half a second).
        from orvane_release import layout
        with layout.locked(root):
            held = tool("prune", root, "--keep", "1", env={**os.environ, "ORVANE_RELEASE_LOCK_WAIT": "0.5"})
        self.assertEqual(held.returncode, 1)
        self.assertIn("is in use by another build, prune or sign", held.stderr)
        self.assertTrue((root / "files" / "stray.bin").is_file())
        self.assertIn("removed files/stray.bin", self.run_ok("prune", root, "--keep", "1"))
        self.assertEqual(sorted(p for p in (root / "files").rglob("*") if p.is_file()), files)

    def test_sign_keeps_an_answer_in_its_place(self):
        """sign takes product and channel from the answer's place: a beta answer copied into
        stable.json is refused; a failed sign leaves nothing beside the answer."""
        root = self.build("placed", "--key", self.key, "--channel", "beta").parents[2]
        beta = root / "api" / "orvane_browser_150" / "beta.json"
        stable = beta.with_name("stable.json")
        stable.write_bytes(beta.read_bytes())
        listing = lambda: sorted(p.name for p in stable.parent.iterdir())  # noqa: E731
        before = listing()
        copied = tool("sign", "--key", self.key, stable)
        self.assertEqual(copied.returncode, 1)
        self.assertIn("names channel 'beta', but is served as 'stable'; nothing signed", copied.stderr)
        self.assertEqual(listing(), before)
        flagged = tool("sign", "--key", self.key, "--channel", "beta", stable)
        self.assertEqual(flagged.returncode, 0, flagged.stderr)
        locked = self.dir / "placed-locked.pem"
        subprocess.run(["openssl", "pkcs8", "-topk8", "-in", self.key, "-out", locked, "-passout", "pass:right",
                        "-v2", "aes-256-cbc"], check=True, capture_output=True)
        locked.chmod(0o600)
        wrong = tool("sign", "--key", locked, beta, stdin="wrong\n")
        self.assertEqual(wrong.returncode, 1)
        self.assertEqual(listing(), sorted(before + ["stable.json.sig"]))

    def test_check_finds_a_deleted_and_a_corrupted_package(self):
        root = self.build("checked", "--key", self.key).parents[2]
        self.assertEqual(tool("check", root).stdout, "ok: 1 answer(s), 3 file(s)\n")
        manifest = json.loads((root / ANSWER).read_bytes())
        stored = {entry["file_path"]: build.stored_file(root, entry["download_url"])
                  for entry in manifest["files"]}
        stored["chrome.exe"].unlink()
        zipped = stored["locales/en.pak"]
        data = bytearray(zipped.read_bytes())
        data[40] ^= 1
        zipped.write_bytes(bytes(data))
        result = tool("check", root)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines()[:2],
                         ["api/orvane_browser_150/stable.json: chrome.exe: " + stored["chrome.exe"].relative_to(root).as_posix() + " is missing",
                          "api/orvane_browser_150/stable.json: locales/en.pak: zip_checksum differs from the stored file's digest"])

    def test_refusals(self):
        def unsigned():  # signed first: the unsigned build must remove that signature
            self.build("unsigned", "--key", self.key)
            return self.build("unsigned"), []

        def changed_byte():
            answer = self.build("changed", "--key", self.key)
            answer.write_bytes(answer.read_bytes().replace(b'"1.0"', b'"1.1"'))
            return answer, []

        def other_key():
            answer = self.build("other", "--key", self.key)
            self.run_ok("sign", "--key", self.other_key, answer)
            return answer, []

        def empty_checksum():
            build.build_release(self.dir / "empty", BASE_URL, "1.0",
                                [build.Package("a.dll", content=b"a", checksum_sha256="")], key=self.key)
            return self.dir / "empty" / ANSWER, []

        def expired():  # the tool no longer makes one: built by the library
            build.build_release(self.dir / "expired", BASE_URL, "1.0", [build.Package("a.dll", content=b"a")],
                                key=self.key, expires=datetime.datetime.now(datetime.timezone.utc)
                                - datetime.timedelta(seconds=5))
            return self.dir / "expired" / ANSWER, []

        cases = {
            "no signature": unsigned,
            "bad signature": changed_byte,
            "bad signature ": other_key,
            "expired": expired,
            "empty checksum": empty_checksum,
            "malformed signature": lambda: (self.build("malformed", "--key", self.key),
                                            ["--signature", "x y="]),
            "another product or channel": lambda: (self.build("beta", "--key", self.key, "--channel", "beta")
                                                   .with_name("beta.json"), ["--channel", "stable"]),
        }
        for reason, prepare in cases.items():
            with self.subTest(reason=reason):
                answer, options = prepare()
                result = tool("verify", "--public-key", self.public, answer, *options)
                self.assertEqual((result.returncode, result.stdout), (1, f"refused: {reason.strip()}\n"))

    def test_serve_sends_the_signature(self):
        root = self.build("served", "--key", self.key).parents[2]
        self.build("served", "--channel", "beta")
        server = subprocess.Popen([sys.executable, TOOL, "serve", root, "--port", "0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            url = server.stdout.readline().strip()
            self.assertRegex(url, r"^https://127\.0\.0\.1:\d+$")
            state = root.with_name(root.name + ".serve")
            context = ssl.create_default_context(cafile=str(state / "certs" / "localhost.cert.pem"))
            answers = (root / ANSWER).parent
            for channel, signature in [("stable", (answers / "stable.json.sig").read_text().strip()),
                                       ("beta", None)]:
                with self.subTest(channel=channel), urllib.request.urlopen(
                        url + API_PATH + channel, context=context, timeout=TIMEOUT) as answer:
                    self.assertEqual(answer.read(), (answers / f"{channel}.json").read_bytes())
                    self.assertEqual(answer.headers["X-Orvane-Signature"], signature)
            # Test routes are off; key, certificate and log are outside the root.
            for path in ("/gen/10", "/_fault/status=500/files/x", "/_fault/status=500" + API_PATH + "stable"):
                with self.subTest(path=path), self.assertRaises(urllib.error.HTTPError) as refused:
                    urllib.request.urlopen(url + path, context=context, timeout=TIMEOUT)
                self.assertEqual(refused.exception.code, 404)
                refused.exception.close()
            long_path = "/files/" + "x" * 5000
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen(url + long_path, context=context, timeout=TIMEOUT)
            refused.exception.close()
            self.assertEqual(sorted(p.name for p in root.iterdir()), ["api", "files", "history"])
            log = (state / "requests.log").read_text().splitlines()
            self.assertEqual(len(log), 6)
            self.assertTrue(all(len(line) < 320 for line in log), log[-1][:80])
            server.send_signal(signal.SIGINT)
            self.assertEqual(server.wait(TIMEOUT), 0)
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
            server.stdout.close()
            server.stderr.close()


NOW = datetime.datetime(2030, 1, 1, tzinfo=datetime.timezone.utc)
LATER = "2030-01-01T00:00:01Z"
CHECKSUMS = {"file_path": "a", "download_url": "u", "checksum_sha256": "ab", "zip_checksum": "cd"}


def release(**members):
    return json.dumps({"version": "1", "expires": LATER, "files": [CHECKSUMS],
                       "software_id": "orvane_browser_150", "sequence": 1, **members}).encode()


class VerifyTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.key = pathlib.Path(cls.tmp.name, "k.pem")
        cls.public = signing.generate_key(cls.key)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def reason(self, body, signature=None):
        return signing.verify(body, signature or signing.sign(body, self.key), self.public, now=NOW)

    def test_body_rules(self):
        cases = [
            (release(), None),
            (b"\xff{}", "not a release"),
            (b"[1]", "not a release"),
            (release(version=""), "not a release"),
            (b'{"version": "1", "x": NaN}', "not a release"),
            (release(expires=None), "no expiry"),
            (json.dumps({"version": "1"}).encode(), "another product or channel"),
            (json.dumps({"version": "1", "software_id": "orvane_browser_150"}).encode(), "no expiry"),
            (release(expires="2030-02-30T00:00:00Z"), "no expiry"),
            (release(expires="2030-01-01T24:00:00Z"), "no expiry"),
            (release(expires="2030-01-01 00:00:01Z"), "no expiry"),
            (release(expires="２030-01-01T00:00:01Z"), "no expiry"),
            (release(expires="2030-01-01T00:00:00Z"), "expired"),
            (release(expires="2029-12-31T23:59:59Z", files=[{}]), "expired"),
            (release(files=[{**CHECKSUMS, "zip_checksum": None}]), "empty checksum"),
            (release(files=[CHECKSUMS, {**CHECKSUMS, "zip_checksum": ""}]), "empty checksum"),
            (release(files=[{**CHECKSUMS, "checksum_sha256": 5}]), "empty checksum"),
            (release(files=[1, "x", CHECKSUMS]), None),
            (release(files="x"), None),
            (release(software_id="orvane_beta"), "another product or channel"),
            (release(software_id=None), "another product or channel"),
            (release(channel="beta"), "another product or channel"),
            (release(channel=None), None),  # the program's default channel
            (release(channel="stable", sequence=2 ** 53), None),
            (release(sequence=2 ** 53 + 1), None),  # a double rounds it to 2^53
            (release(sequence=2 ** 53 + 2), "no sequence"),
            (release(sequence=None), "no sequence"),
            (release(sequence=-1), "no sequence"),
            (release(sequence=1.5), "no sequence"),
            (release(sequence="1"), "no sequence"),
            (release(sequence=True), "no sequence"),
            (release(sequence=10 ** 400), "not a release"),  # past a double: the parser fails
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                self.assertEqual(self.reason(body), expected)

    def test_signature_rules(self):
        body = release()
        good = signing.sign(body, self.key)
        cases = [
            ("", "no signature"),
            (" \t" + good + " ", None),
            (good[:40] + " " + good[41:], "malformed signature"),
            (good + "\n", "malformed signature"),
            (good.rstrip("="), "malformed signature"),
            (good.replace("+", "-").replace("/", "_") if set(good) & set("+/") else "-" * 86 + "==",
             "malformed signature"),
            (b64(bytes(63)), "malformed signature"),
            (signing.sign(b"other", self.key), "bad signature"),
            (b64(bytes(64)), "bad signature"),
            (b64(ORDER.to_bytes(32, "big") + b"\1" * 32), "bad signature"),
        ]
        for signature, expected in cases:
            with self.subTest(signature=signature):
                self.assertEqual(signing.verify(body, signature, self.public, now=NOW), expected)
        self.assertEqual(signing.verify(body, None, self.public, now=NOW), "no signature")
        self.assertEqual(signing.verify(b"[", good, self.public, now=NOW), "bad signature")


RULES = TOOLS.parent / "tests" / "rules" / "release_answers.json"
PATH_RULES = TOOLS.parent / "tests" / "rules" / "file_paths.json"


class SharedRulesTests(unittest.TestCase):
    def test_the_tool_judges_every_answer_as_the_program_does(self):
        """The same table the program's tests read (release_terms_test.cpp)."""
        table = json.loads(RULES.read_text("utf-8"))
        now = datetime.datetime.strptime(table["now"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
        self.assertGreater(len(table["cases"]), 20)
        for case in table["cases"]:
            body = bytes.fromhex(case["body_hex"]) if "body_hex" in case else case["body"].encode("utf-8")
            with self.subTest(case["name"]):
                self.assertEqual(signing.content_refusal(body, table["software_id"], table["channel"], now=now),
                                 case["refusal"])

    def test_the_tool_judges_root_and_online_keys_as_the_program_does(self):
        """The same table's key cases (release_signature_test.cpp under Wine)."""
        table = json.loads(RULES.read_text("utf-8"))
        now = datetime.datetime.strptime(table["now"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
        self.assertGreater(len(table["key_cases"]), 12)
        for case in table["key_cases"]:
            with self.subTest(case["name"]):
                judged = signing.judge(case["body"].encode("utf-8"), case["signature"], case["roots"], now=now,
                                       software_id=table["software_id"], channel=table["channel"],
                                       certificate=case["certificate"], taken=tuple(case["taken"]))
                self.assertEqual(judged, (case["refusal"], case["key_sequence"]))

    def test_the_tool_judges_every_file_path_as_the_program_does(self):
        """The same table the program's tests read (package_path_test.cpp, path_conflicts_test.cpp)."""
        table = json.loads(PATH_RULES.read_text("utf-8"))
        for case in table["paths"]:
            path = (bytes.fromhex(case["path_hex"]).decode("utf-8", "surrogateescape") if "path_hex" in case
                    else case["path"])
            with self.subTest(path=path):
                self.assertEqual(paths.unsafe_reason(path) is None, case["safe"], paths.unsafe_reason(path))
        for case in table["conflicts"]:
            with self.subTest(paths=case["paths"]):
                found = paths.conflict(case["paths"])
                self.assertEqual(found and found[0], case["conflict_at"], found)


if __name__ == "__main__":
    runner.main(verbosity=2)
