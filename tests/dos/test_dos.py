#!/usr/bin/env python3
"""The DOS programs in DOSBox against the host build: what they print, their exit status, and
the bytes of the files they repair.

Environment: KESTRUM_DOS_BUILD (the folder with KESTRUM.EXE and KSCAN.EXE) and
KESTRUM_HOST_BUILD (the host build with kestrum and kestrum-scan).  Without DOSBox every test
is skipped with the reason."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402
import screenshot  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DOS_BUILD = os.environ.get("KESTRUM_DOS_BUILD", os.path.join(ROOT, "build", "dos"))
HOST_BUILD = os.environ.get("KESTRUM_HOST_BUILD", os.path.join(ROOT, "build"))
MISSING = dosbox.missing_tools()
display = None


def setUpModule():
    global display
    if not MISSING:
        display = dosbox.Display()


def tearDownModule():
    if display is not None:
        display.close()


def dos_text(data):
    """A DOS program's output as the host's: code page 437, lines ended by CR LF."""
    text = data.decode("cp437")
    assert "\n" not in text.replace("\r\n", ""), "a line feed without its carriage return: %r" % text
    return text.replace("\r\n", "\n")


def host(program, *args, cwd=None):
    result = subprocess.run([os.path.join(HOST_BUILD, program), *args], capture_output=True,
                            cwd=cwd)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


def make_samples(folder):
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make-infected-samples.py"),
                    folder], check=True, stdout=subprocess.DEVNULL)


# mtools without its check of an image's geometry against its boot sector (an image made here has
# no floppy drive behind it).
MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def fill_fat_volume(volume, samples, folders):
    """Makes the folders ("::GAMES", parents first) on the FAT volume (an image file, or
    "IMAGE@@OFFSET" for a partition) with mtools, and copies every sample into each of them under
    its name in capitals."""
    subprocess.run(["mmd", "-i", volume, *folders], check=True, env=MTOOLS)
    for folder in folders:
        for name in sorted(os.listdir(samples)):
            subprocess.run(["mcopy", "-i", volume, os.path.join(samples, name),
                            folder + "/" + name.upper()], check=True, env=MTOOLS)


def make_floppy(image, samples, folders):
    """A 1.44 MB FAT12 floppy image made by mkfs.fat, holding the samples in each folder."""
    subprocess.run(["mkfs.fat", "-C", "-F", "12", image, "1440"], check=True,
                   stdout=subprocess.DEVNULL)
    fill_fat_volume(image, samples, folders)


def tree_bytes(folder):
    """Every file below folder by its path in upper case (as DOS names it), with its bytes."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            key = os.path.relpath(path, folder).upper()
            with open(path, "rb") as f:
                files[key] = f.read()
    return files


@unittest.skipIf(MISSING, "DOSBox cannot run here (missing: %s): the DOS tests are skipped"
                 % ", ".join(MISSING))
class DosTest(unittest.TestCase):
    def setUp(self):
        self.drive = tempfile.mkdtemp(prefix="dos-c.")
        self.addCleanup(shutil.rmtree, self.drive, ignore_errors=True)

    def install(self, *names):
        for name in names:
            shutil.copy(os.path.join(DOS_BUILD, name), os.path.join(self.drive, name))

    def run_dos(self, *commands):
        return dosbox.run(display, self.drive, list(commands))


class PlatformTest(DosTest):
    def test_platform_checks_pass_on_dos(self):
        self.install("PLATFORM.EXE")
        result = self.run_dos('PLATFORM.EXE one "two three" > OUT.TXT')
        lines = dos_text(result.read("OUT.TXT")).splitlines()
        # Argument 0 from the environment, the rest from the command tail.
        self.assertEqual(lines[0], "arguments 3: C:\\PLATFORM.EXE|one|two three")
        self.assertEqual(lines[-1], "done")
        self.assertEqual([line for line in lines[1:-1] if not line.startswith("ok ")], [])
        self.assertEqual(result.statuses, [0])

    def test_stealth_bypass_traces_past_a_hook_of_interrupt_21h(self):
        self.install("STEALTH.EXE")
        result = self.run_dos("STEALTH.EXE > OUT.TXT")
        lines = dos_text(result.read("OUT.TXT")).splitlines()
        self.assertEqual(lines[-1], "done", lines)
        self.assertEqual([line for line in lines if line.startswith("FAILED")], [])
        self.assertEqual(result.statuses, [0])

    def test_mouse_layer_and_print_stream_on_dos(self):
        self.install("TOOLKIT.EXE")
        result = self.run_dos("TOOLKIT.EXE > OUT.TXT")
        lines = dos_text(result.read("OUT.TXT")).splitlines()
        self.assertEqual(lines[-1], "done", lines)
        self.assertEqual([line for line in lines if line.startswith("FAILED")], [])
        self.assertEqual(result.statuses, [0])

    def test_ctrl_c_ends_the_program_at_its_next_output_not_inside_a_dos_call(self):
        self.install("PLATFORM.EXE")
        result = self.run_dos("PLATFORM.EXE BREAK > OUT.TXT")
        self.assertEqual(dos_text(result.read("OUT.TXT")), "after the break\n")
        self.assertEqual(result.statuses, [130])


class ScreenTest(DosTest):
    """The toolkit's screens on DOS equal the host build's golden screens, read back from
    DOSBox's screenshot; keys come from xdotool."""

    def test_desktop_as_the_golden_screen_and_the_key_that_ends_it(self):
        if shutil.which("xdotool") is None or display.proc is None:
            self.skipTest("no Xvfb or xdotool: keys and screenshots need them")
        self.install("SCREENS.EXE")
        for name in ("READY.TXT", "KEY.TXT"):
            open(os.path.join(self.drive, name), "wb").close()
        with dosbox.Session(display, self.drive, ["SCREENS.EXE GLYPHS", "SCREENS.EXE DESKTOP"]) as s:
            s.wait_file("READY.TXT", b"GLYPHS")
            atlas = screenshot.Atlas(s.screenshot())
            s.key("Return")
            s.wait_file("READY.TXT", b"DESKTOP")
            shot = s.screenshot()
            s.key("Escape")
            result = s.finish()
        golden = screenshot.read_golden(os.path.join(ROOT, "tests", "golden", "desktop.txt"))
        self.assertEqual(screenshot.differences(atlas, shot, golden), [])
        self.assertEqual(result.read("KEY.TXT"), b"011B\r\n")
        self.assertEqual(result.statuses, [0, 0])


    def test_kestrum_shows_the_about_window_and_the_closing_prompt_as_the_host_does(self):
        about = os.path.join(ROOT, "tests", "golden", "scan_about.txt")
        prompt = os.path.join(ROOT, "tests", "golden", "scan_empty_prompt.txt")
        if shutil.which("xdotool") is None or display.proc is None:
            self.skipTest("no Xvfb or xdotool: keys and screenshots need them")
        if not (os.path.exists(about) and os.path.exists(prompt)):
            self.skipTest("the scan screens' golden files are not in this tree yet")
        self.install("SCREENS.EXE", "KESTRUM.EXE")
        for name in ("READY.TXT", "KEY.TXT"):
            open(os.path.join(self.drive, name), "wb").close()
        # A directory that is not there: the walk is empty, and the record says why.
        commands = ["SCREENS.EXE GLYPHS", "KESTRUM.EXE C:\\NODIR > OUT.TXT"]
        with dosbox.Session(display, self.drive, commands) as s:
            s.wait_file("READY.TXT", b"GLYPHS")
            atlas = screenshot.Atlas(s.screenshot())
            s.key("Return")
            # KESTRUM.EXE gives no sign of its own: the screen is read until it shows the
            # golden one, or the time is up.
            self.assertEqual(self.wait_for_screen(s, atlas, about), [])
            s.key("x")
            self.assertEqual(self.wait_for_screen(s, atlas, prompt), [])
            s.key("Return")
            result = s.finish()
        self.assertEqual(result.statuses, [0, 0])
        out = dos_text(result.read("OUT.TXT"))
        self.assertTrue(out.endswith(
            "\nC:\\NODIR\\: error: no such directory\n"
            "kestrum: 0 files tested, 0 infected, 0 disinfected, 0 could not be tested or "
            "repaired, 1 places not searched\n"), out)

    def test_kestrum_writes_the_record_so_far_before_the_locators_fatal_message(self):
        if shutil.which("xdotool") is None or display.proc is None:
            self.skipTest("no Xvfb or xdotool: keys and screenshots need them")
        self.install("SCREENS.EXE", "KESTRUM.EXE")
        os.mkdir(os.path.join(self.drive, "T"))
        # One object record of 1397 bytes and no end-of-module record after it.
        with open(os.path.join(self.drive, "T", "CUT.OBJ"), "wb") as f:
            f.write(b"\x80\x75\x05" + bytes(1397))
        for name in ("READY.TXT", "KEY.TXT"):
            open(os.path.join(self.drive, name), "wb").close()
        # PAUSE keeps the console, with the message on it, until a key.
        commands = ["SCREENS.EXE GLYPHS", "KESTRUM.EXE C:\\T\\*.OBJ > OUT.TXT", "PAUSE"]
        message = "módulo GetOBJep -> READFIELD: unexpected end of file"
        with dosbox.Session(display, self.drive, commands) as s:
            s.wait_file("READY.TXT", b"GLYPHS")
            atlas = screenshot.Atlas(s.screenshot())
            s.key("Return")
            end = time.time() + 20
            seen = ""
            while time.time() < end and message not in seen:
                seen = "\n".join(screenshot.text(atlas, s.screenshot()))
                if "About Kestrum" in seen:
                    s.key("Return")
                time.sleep(0.2)
            s.key("Return")
            result = s.finish()
        self.assertIn(message, seen)
        self.assertEqual(result.statuses[:2], [0, 1])
        out = dos_text(result.read("OUT.TXT"))
        self.assertTrue(out.endswith(
            "\nC:\\T\\CUT.OBJ: error: cannot locate entry point: GetOBJep -> READFIELD: "
            "unexpected end of file\n"
            "kestrum: 1 files tested, 0 infected, 0 disinfected, 1 could not be tested or "
            "repaired\n\a"), out)

    def test_kestrum_repairs_the_samples_a_user_accepts_as_kestrum_scan_does(self):
        if shutil.which("xdotool") is None or display.proc is None:
            self.skipTest("no Xvfb or xdotool: keys and screenshots need them")
        if not os.path.exists(os.path.join(ROOT, "scanner", "scan_screens.cpp")):
            self.skipTest("KESTRUM.EXE has no scan screens in this tree yet")
        self.install("SCREENS.EXE", "KESTRUM.EXE")
        # Below a directory with a point in its name, which is no extension of the files'.
        make_samples(os.path.join(self.drive, "GAMES", "OLD.DIR", "INFECTED"))
        host_tree = tempfile.mkdtemp(prefix="host-tree.")
        self.addCleanup(shutil.rmtree, host_tree, ignore_errors=True)
        make_samples(os.path.join(host_tree, "GAMES", "OLD.DIR", "INFECTED"))
        for name in ("READY.TXT", "KEY.TXT"):
            open(os.path.join(self.drive, name), "wb").close()
        commands = ["SCREENS.EXE GLYPHS", "KESTRUM.EXE C:\\GAMES > OUT.TXT"]
        answered = []
        with dosbox.Session(display, self.drive, commands) as s:
            s.wait_file("READY.TXT", b"GLYPHS")
            atlas = screenshot.Atlas(s.screenshot())
            s.key("Return")
            # Each screen is answered with Enter once its text shows and holds still: the
            # About window, each infection question (Accept), each result, the closing prompt.
            # Two of the same step never follow each other.
            steps = {"About Kestrum": "about", "Desinfect file?": "question",
                     "File desinfected!": "disinfected", "Press any key": "prompt"}
            order = ["about", "question", "disinfected", "prompt"]
            previous = None
            end = time.time() + 40
            while time.time() < end and answered[-1:] != ["prompt"]:
                screen = "\n".join(screenshot.text(atlas, s.screenshot()))
                seen = [step for mark, step in steps.items() if mark in screen]
                # The topmost window's text: the last one opened of those shown.
                step = max(seen, key=order.index) if seen else None
                if step is not None and screen == previous and answered[-1:] != [step]:
                    answered.append(step)
                    s.key("Return")
                previous = screen
                time.sleep(0.2)
            result = s.finish()
        self.assertEqual(answered, ["about", "question", "disinfected", "question",
                                    "disinfected", "prompt"])
        self.assertEqual(result.statuses, [0, 0])
        host("kestrum-scan", "--disinfect", "GAMES", cwd=host_tree)
        dos_files = {k: v for k, v in tree_bytes(self.drive).items() if k.startswith("GAMES/")}
        host_files = tree_bytes(host_tree)
        self.assertEqual(sorted(dos_files), sorted(host_files))
        for name in host_files:
            self.assertEqual(dos_files[name], host_files[name], name)

    def test_kestrum_on_an_imgmounted_floppy_asks_for_the_files_kestrum_scan_finds(self):
        """KESTRUM.EXE on a floppy image attached with imgmount asks about exactly the files that
        kestrum-scan finds in the image file (each question Cancelled: the image is unchanged)."""
        if shutil.which("xdotool") is None or display.proc is None:
            self.skipTest("no Xvfb or xdotool: keys and screenshots need them")
        tools = ["mkfs.fat", "mmd", "mcopy"]
        if any(shutil.which(t) is None for t in tools):
            self.skipTest("dosfstools and mtools make the floppy image: %s" % ", ".join(tools))
        self.install("SCREENS.EXE", "KESTRUM.EXE")
        work = tempfile.mkdtemp(prefix="image.")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        samples = os.path.join(work, "samples")
        make_samples(samples)
        image = os.path.join(self.drive, "GAMES.IMG")
        make_floppy(image, samples, ["::GAMES", "::GAMES/DEEP"])
        with open(image, "rb") as f:
            before = f.read()
        _, out, _ = host("kestrum-scan", image)
        found = [line.split(": ")[0].replace(image + "//", "", 1).replace("/", "\\")
                 for line in out.splitlines()]
        for name in ("READY.TXT", "KEY.TXT"):
            open(os.path.join(self.drive, name), "wb").close()
        commands = ["SCREENS.EXE GLYPHS", "IMGMOUNT A C:\\GAMES.IMG -t floppy",
                    "KESTRUM.EXE A:\\ > OUT.TXT"]
        asked = []
        with dosbox.Session(display, self.drive, commands) as s:
            s.wait_file("READY.TXT", b"GLYPHS")
            atlas = screenshot.Atlas(s.screenshot())
            s.key("Return")
            previous = None
            done = False
            end = time.time() + 40
            while time.time() < end and not done:
                lines = screenshot.text(atlas, s.screenshot())
                screen = "\n".join(lines)
                if screen == previous:
                    if "Desinfect file?" in screen:
                        # The path is the dialog's first line of text: "A:\GAMES\HELLO.COM."
                        row = next(l for l in lines if "A:\\" in l and "Searching" not in l)
                        path = re.split(r"[ \u2551]", row[row.index("A:\\"):])[0]
                        asked.append(path[:-1] if path.endswith(".") else path)
                        s.key("Tab", "Return")
                    elif "Press any key" in screen:
                        s.key("Return")
                        done = True
                    elif "About Kestrum" in screen:
                        s.key("Return")
                    previous = None
                    time.sleep(0.3)
                    continue
                previous = screen
                time.sleep(0.2)
            result = s.finish()
        self.assertTrue(done, "the closing prompt never showed")
        self.assertEqual(asked, found)
        self.assertEqual(len(found), 4, found)
        self.assertEqual(result.statuses[-1], 0)
        with open(image, "rb") as f:
            self.assertEqual(f.read(), before)

    def wait_for_screen(self, session, atlas, golden_path, timeout=15):
        golden = screenshot.read_golden(golden_path)
        end = time.time() + timeout
        while True:
            left = screenshot.differences(atlas, session.screenshot(), golden)
            if not left or time.time() > end:
                return left
            time.sleep(0.2)


class SoundTest(DosTest):
    def test_the_speaker_plays_the_tones_and_the_error_beep_for_their_ticks(self):
        if shutil.which("xdotool") is None or display.proc is None:
            self.skipTest("no Xvfb or xdotool: DOSBox's sound recording is started by a key")
        self.install("SCREENS.EXE")
        for name in ("READY.TXT", "DONE.TXT", "KEY.TXT"):
            open(os.path.join(self.drive, name), "wb").close()
        with dosbox.Session(display, self.drive, ["SCREENS.EXE TONES"], sound=True) as s:
            s.wait_file("READY.TXT", b"TONES")
            s.capture_sound()
            s.key("Return")
            s.wait_file("DONE.TXT", b"DONE")
            time.sleep(0.2)
            s.capture_sound()
            wav = s.wave()
            result = s.finish()
        heard = dosbox.tones(wav, [440, 880, 1024, 2048])
        tick = 1000 * 65536 / 1193181
        self.assertEqual([hz for hz, _ in heard], [440, 880, 2048, 1024, 2048])
        for (hz, ms), ticks in zip(heard, [9, 9, 2, 2, 2]):
            self.assertAlmostEqual(ms, ticks * tick, delta=45, msg="%d Hz" % hz)
        self.assertEqual(result.statuses, [0])


class KestrumTest(DosTest):
    def test_banner_self_check_and_usage_as_the_host_prints_them(self):
        self.install("KESTRUM.EXE")
        result = self.run_dos("KESTRUM.EXE > OUT.TXT")
        status, expected, _ = host("kestrum")
        self.assertEqual(dos_text(result.read("OUT.TXT")), expected)
        self.assertEqual(result.statuses, [0])
        # The text itself, should the host build ever print it differently.
        self.assertEqual(
            dos_text(result.read("OUT.TXT")),
            "\nKestrum 0.1 (c) The Kestrum Developers - Detects & Desinfects the TarnVirus\n"
            "\nmódulo AVLSF: chequeando integridad ... ¡Ok!.\n"
            "\nError: wrong parameters\n"
            " Sintaxis:       KESTRUM.EXE <directory>\n"
            "  Example:       KESTRUM.EXE C:\\\n\n")

    def test_self_check_halts_on_a_changed_byte_and_on_a_companion(self):
        self.install("KESTRUM.EXE")
        os.mkdir(os.path.join(self.drive, "CHANGED"))
        os.mkdir(os.path.join(self.drive, "PAIR"))
        with open(os.path.join(DOS_BUILD, "KESTRUM.EXE"), "rb") as f:
            image = bytearray(f.read())
        # A byte of a text that only the usage shows: a changed byte of code that runs before
        # the check could do anything at all.
        image[image.index(b"wrong parameters")] ^= 0x01
        with open(os.path.join(self.drive, "CHANGED", "KESTRUM.EXE"), "wb") as f:
            f.write(image)
        shutil.copy(os.path.join(DOS_BUILD, "KESTRUM.EXE"), os.path.join(self.drive, "PAIR"))
        with open(os.path.join(self.drive, "PAIR", "KESTRUM.COM"), "wb") as f:
            f.write(b"\xC3")
        result = self.run_dos("CHANGED\\KESTRUM.EXE C:\\ > CHANGED.TXT",
                              "PAIR\\KESTRUM.EXE C:\\ > PAIR.TXT")
        banner = "\nKestrum 0.1 (c) The Kestrum Developers - Detects & Desinfects the TarnVirus\n"
        check = "\nmódulo AVLSF: chequeando integridad ... "
        self.assertEqual(dos_text(result.read("CHANGED.TXT")),
                         banner + check + "¡Error!.\n\n¡El CRC32 no coincide!\n"
                         "¡El archivo ha sido modificado, posiblemente por un virus!\n"
                         "¡Sistema Detenido!\n\a\a\a")
        self.assertEqual(dos_text(result.read("PAIR.TXT")),
                         banner + check + "¡Error!.\n¡Existe un archivo acompaniante!\n"
                         "¡Sistema Detenido!\n\a\a\a")
        self.assertEqual(result.statuses, [2, 2])


class KscanTest(DosTest):
    def scan_both(self, args_dos, args_host, tree_setup):
        """Runs KSCAN.EXE on drive C: and the host's kestrum-scan on a copy of the same tree;
        answers (dos status, dos lines, host status, host lines, dos tree, host tree) with the
        paths made relative and upper case."""
        tree_setup(self.drive)
        host_tree = tempfile.mkdtemp(prefix="host-tree.")
        self.addCleanup(shutil.rmtree, host_tree, ignore_errors=True)
        shutil.copytree(self.drive, host_tree, dirs_exist_ok=True)
        self.install("KSCAN.EXE")
        result = self.run_dos("KSCAN.EXE %s > OUT.TXT" % args_dos)
        dos_lines = sorted(line.replace("C:\\", "", 1).replace("\\", "/").upper()
                           for line in dos_text(result.read("OUT.TXT")).splitlines())
        status, out, _ = host("kestrum-scan", *args_host, cwd=host_tree)
        host_lines = sorted(line.upper() for line in out.splitlines())
        dos_files = tree_bytes(self.drive)
        for name in ("KSCAN.EXE", "OUT.TXT", "RUN.BAT", "STATUS0.TXT"):
            dos_files.pop(name)
        host_files = tree_bytes(host_tree)
        host_files.pop("KSCAN.EXE", None)
        return result.statuses[0], dos_lines, status, host_lines, dos_files, host_files

    def test_usage_text_and_status_of_a_wrong_option(self):
        self.install("KSCAN.EXE")
        result = self.run_dos("KSCAN.EXE --help > HELP.TXT", "KSCAN.EXE --bogus > BAD.TXT",
                              "KSCAN.EXE --version > VERSION.TXT")
        _, help_text, _ = host("kestrum-scan", "--help")
        _, version_text, _ = host("kestrum-scan", "--version")
        # The host's help less its part on archives and standard input, which DOS has not.
        lines = help_text.splitlines(keepends=True)
        first = next(i for i, line in enumerate(lines) if line.startswith("  --no-archives"))
        last = next(i for i, line in enumerate(lines) if line.startswith("  A PATH of '-'"))
        help_text = "".join(lines[:first] + lines[last + 1:])
        self.assertEqual(dos_text(result.read("HELP.TXT")), help_text)
        self.assertEqual(dos_text(result.read("VERSION.TXT")), version_text)
        self.assertEqual(result.read("BAD.TXT"), b"")  # the complaint goes to standard error
        self.assertEqual(result.statuses, [0, 2, 0])

    # KSCAN.EXE reads its options as kestrum-scan does (short forms, shortened long ones), and
    # keeps out of the directories --exclude-dir names, by DOS's rules (letters regardless of
    # case); every directory of a drive is on its file system.
    def test_short_and_shortened_options_and_excluded_directories(self):
        make_samples(os.path.join(self.drive, "KEEP"))
        make_samples(os.path.join(self.drive, "KEEP", "SKIP.OLD"))
        self.install("KSCAN.EXE")
        result = self.run_dos("KSCAN.EXE -V > VERSION.TXT",
                              "KSCAN.EXE --exclude-dir skip.* --one-file --qui KEEP > OUT.TXT",
                              "KSCAN.EXE --one-file-system KEEP > ALL.TXT")
        _, version_text, _ = host("kestrum-scan", "--version")
        self.assertEqual(dos_text(result.read("VERSION.TXT")), version_text)
        kept = dos_text(result.read("OUT.TXT")).splitlines()
        every = dos_text(result.read("ALL.TXT")).splitlines()
        self.assertEqual(len(every), 2 * len(kept))
        self.assertEqual(len([line for line in every if "\\SKIP.OLD\\" in line]), len(kept))
        self.assertEqual([line for line in kept if "SKIP.OLD" in line], [])
        self.assertEqual(result.statuses, [0, 1, 1])

    # A repair also puts the file's date and time back.  DOSBox answers success to 5701h but
    # keeps the time of the write on a mounted host folder: KSCAN.EXE reads the stamp back and
    # says so (an error), where the host's line is a plain "disinfected".  The restore itself is
    # checked on the host build (tests/repair_test.cpp).
    def test_finds_and_repairs_the_samples_as_the_host_does(self):
        def setup(drive):
            infected = os.path.join(drive, "INFECTED")
            make_samples(infected)
            os.mkdir(os.path.join(drive, "GAMES"))
            make_samples(os.path.join(drive, "GAMES", "DEEP"))
            with open(os.path.join(drive, "GAMES", "CLEAN.COM"), "wb") as f:
                f.write(b"\xEB\x01\x90" + bytes(2000))
            # Object records without an end: the locator reads past the last one.
            with open(os.path.join(drive, "GAMES", "BROKEN.OBJ"), "wb") as f:
                f.write(bytes(2000))
            # Directories with a point in their name: the extension is the file name's.
            make_samples(os.path.join(drive, "GAMES", "OLD.DIR"))
            make_samples(os.path.join(drive, "GAMES", "V1.2", "SAVE.COM"))

        masks = "*.COM,*.EXE,*.OBJ"
        dos = self.scan_both("--disinfect --masks %s INFECTED GAMES" % masks,
                             ["--disinfect", "--masks", masks, "INFECTED", "GAMES"], setup)
        dos_status, dos_lines, host_status, host_lines, dos_files, host_files = dos
        stamp_lost = re.compile(r"^(.*: DISINFECTED): DATE AND TIME NOT RESTORED "
                                r"\(WAS [0-9: -]+, NOW [0-9: -]+\)$")
        self.assertEqual([stamp_lost.sub(r"\1", line) for line in dos_lines], host_lines)
        self.assertIn("INFECTED/GAME.EXE: DISINFECTED", host_lines)
        self.assertIn("GAMES/OLD.DIR/HELLO.COM: DISINFECTED", host_lines)
        self.assertIn("GAMES/V1.2/SAVE.COM/GAME.EXE: DISINFECTED", host_lines)
        lost = [line for line in dos_lines if stamp_lost.match(line)]
        self.assertEqual(dos_status, 2 if lost else host_status)
        self.assertIn(dos_status, (1, 2))
        self.assertEqual(sorted(dos_files), sorted(host_files))
        for name in dos_files:
            self.assertEqual(dos_files[name], host_files[name], name)

    # KSCAN.EXE keeps a log as kestrum-scan does (without the time and host, which DOS does not
    # tell), and refuses the options that are a host's: the dry run and the restore.
    def test_log_and_the_options_it_has_not(self):
        make_samples(os.path.join(self.drive, "INFECTED"))
        self.install("KSCAN.EXE")
        result = self.run_dos("KSCAN.EXE --log RUN.LOG INFECTED > OUT.TXT",
                              "KSCAN.EXE --log=RUN.LOG --masks *.EXE INFECTED > OUT2.TXT",
                              "KSCAN.EXE --disinfect --dry-run INFECTED > BACKUP.TXT",
                              "KSCAN.EXE --restore SAVED > RESTORE.TXT")
        self.assertEqual(result.statuses, [1, 1, 2, 2])
        self.assertEqual(result.read("BACKUP.TXT"), b"")
        self.assertEqual(result.read("RESTORE.TXT"), b"")
        lines = dos_text(result.read("RUN.LOG")).splitlines()
        out = dos_text(result.read("OUT.TXT")).splitlines()
        self.assertEqual(lines[0], "kestrum-scan %s: kestrum-scan --log RUN.LOG INFECTED"
                         % host("kestrum-scan", "--version")[1].split()[2])
        self.assertEqual(lines[1:1 + len(out)], out)
        self.assertRegex(lines[1 + len(out)], r"^kestrum-scan: 2 files tested, 2 infected, ")
        self.assertEqual(lines[2 + len(out)].split(": ", 1)[1],
                         "kestrum-scan --log=RUN.LOG --masks '*.EXE' INFECTED")
        self.assertEqual(len(lines), 5 + len(out))
        original = tempfile.mkdtemp(prefix="samples.")
        self.addCleanup(shutil.rmtree, original, ignore_errors=True)
        make_samples(original)
        for name, data in tree_bytes(original).items():
            self.assertEqual(tree_bytes(self.drive)["INFECTED/" + name], data)

    # KSCAN.EXE --backup: 8.3 copies (numbered where a name is taken) and KBACKUP.LST, written
    # before each repair; the host's kestrum-scan --restore puts the originals back from them.
    def test_backup_list_and_its_restore_on_the_host(self):
        make_samples(os.path.join(self.drive, "INFECTED"))
        make_samples(os.path.join(self.drive, "GAMES"))
        os.mkdir(os.path.join(self.drive, "SAVED"))
        originals = tree_bytes(self.drive)
        self.install("KSCAN.EXE")
        result = self.run_dos("KSCAN.EXE --disinfect --masks *.COM,*.EXE --backup SAVED "
                              "INFECTED GAMES > OUT.TXT",
                              "KSCAN.EXE --disinfect --backup NONE INFECTED > NONE.TXT",
                              "KSCAN.EXE --disinfect --backup SAVED SAVED > OWN.TXT")
        out = dos_text(result.read("OUT.TXT"))
        self.assertIn(result.statuses[0], (1, 2), out)  # 2: DOSBox keeps no stamp (see above)
        self.assertEqual(out.count(": disinfected"), 6, out)
        self.assertEqual(result.statuses[1], 2)
        self.assertEqual(dos_text(result.read("NONE.TXT")), "")
        # The backup's own copies, when a walk meets them, are never repaired.
        self.assertEqual(dos_text(result.read("OWN.TXT")).count(
            ": not disinfected: a copy the backup keeps, never repaired\n"), 4)
        self.assertEqual(result.statuses[2], 2)
        rows = [line.split("\t") for line in dos_text(result.read("SAVED/KBACKUP.LST")).splitlines()]
        self.assertEqual(sorted(row[0] for row in rows), ["GAME.EXE", "GAME1.EXE", "GREET.COM",
                                                          "GREET1.COM", "HELLO.COM", "HELLO1.COM"])
        repaired = tree_bytes(self.drive)
        for row in rows:
            original = originals[row[1].replace("\\", "/").upper()]
            self.assertEqual(result.read("SAVED/" + row[0]), original, row)
            self.assertEqual(int(row[2]), len(original))
            self.assertNotEqual(repaired[row[1].replace("\\", "/").upper()], original, row)
        # One file changed since: left alone.
        changed = os.path.join(self.drive, "GAMES", "HELLO.COM")
        with open(changed, "ab") as f:
            f.write(b"later")
        status, restored, _ = host("kestrum-scan", "--restore", os.path.join(self.drive, "SAVED"),
                                   self.drive)
        self.assertEqual(status, 2)
        self.assertEqual(restored.count(": restored\n"), 5, restored)
        self.assertIn(changed + ": not restored: changed since the repair\n", restored)
        after = tree_bytes(self.drive)
        for name, data in originals.items():
            if name != "GAMES/HELLO.COM":
                self.assertEqual(after[name], data, name)

    def test_only_reports_without_disinfect(self):
        def setup(drive):
            make_samples(os.path.join(drive, "INFECTED"))

        dos_status, dos_lines, host_status, host_lines, dos_files, _ = self.scan_both(
            "INFECTED", ["INFECTED"], setup)
        self.assertEqual(dos_lines, host_lines)
        self.assertEqual(len(dos_lines), 2)
        self.assertEqual((dos_status, host_status), (1, 1))
        original = tempfile.mkdtemp(prefix="samples.")
        self.addCleanup(shutil.rmtree, original, ignore_errors=True)
        make_samples(original)
        for name, data in tree_bytes(original).items():
            self.assertEqual(dos_files["INFECTED/" + name], data)


# Instructions an 8086 lacks, by their first byte: 186 and 286 additions (PUSHA, POPA, BOUND,
# ARPL, PUSH and IMUL with an immediate, INS, OUTS, shifts by an immediate, ENTER, LEAVE), the
# two-byte opcodes of 0Fh, and the 386's prefixes (FS, GS, operand and address size).
NOT_8086 = set(range(0x60, 0x70)) | {0x0F, 0xC0, 0xC1, 0xC8, 0xC9}


def disassembly_8086(elf, start, stop):
    """The instructions from symbol start to symbol stop of elf, disassembled as 8086 code:
    [(address, bytes, text)]."""
    symbols = {}
    for line in subprocess.run(["nm", elf], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3:
            symbols[parts[2]] = int(parts[0], 16)
    listing = subprocess.run(["objdump", "-d", "-m", "i8086", "--start-address=%d" % symbols[start],
                              "--stop-address=%d" % symbols[stop], elf],
                             capture_output=True, text=True, check=True).stdout
    instructions = []
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) >= 3 and fields[0].strip().endswith(":"):
            address = int(fields[0].strip()[:-1], 16)
            instructions.append((address, bytes.fromhex(fields[1].replace(" ", "")), fields[2]))
    return symbols, instructions


class StartTest(DosTest):
    """What the DOS programs' start-up refuses, and the line that says why, in one DOSBox
    session: a processor older than the 386 (KSCAN.EXE with the check's verdict turned, since
    DOSBox has no older one), and a command line longer than the command tail holds."""

    def test_start_up_refuses_an_old_processor_and_a_cut_command_line(self):
        if shutil.which("objdump") is None or shutil.which("nm") is None:
            self.skipTest("binutils' objdump and nm read the processor check")
        elf = os.path.join(DOS_BUILD, "KSCAN.EXE.elf")
        symbols, check = disassembly_8086(elf, "_start", "Start386")
        # Everything before the first 386 instruction is 8086 code.
        self.assertGreater(len(check), 10)
        for address, code, text in check:
            self.assertNotIn(code[0], NOT_8086, "%04X: %s" % (address, text))
            self.assertNotIn("%e", text, "%04X: %s" % (address, text))
        # The verdict's branch, turned into no jump: the path an 8086 or 80286 takes.
        branch = [code for address, code, _ in check if address == symbols["CpuCheckBranch"]]
        self.assertEqual(len(branch), 1)
        self.assertEqual(branch[0][0], 0x75)  # jnz, to the 386 code
        with open(os.path.join(DOS_BUILD, "KSCAN.EXE"), "rb") as f:
            exe = bytearray(f.read())
        whole = b"".join(code for _, code, _ in check)
        at = exe.find(whole)
        self.assertGreater(at, 0)
        self.assertEqual(exe.find(whole, at + 1), -1)
        at += symbols["CpuCheckBranch"] - symbols["_start"]
        exe[at:at + 2] = b"\x90\x90"
        with open(os.path.join(self.drive, "OLDCPU.EXE"), "wb") as f:
            f.write(exe)

        # Twenty-five directories named on the command line, the last one infected: 150 bytes
        # of arguments, of which DOS passes the first 126.
        names = ["DIR%02d" % i for i in range(1, 26)]
        for name in names:
            os.mkdir(os.path.join(self.drive, name))
        make_samples(os.path.join(self.drive, names[-1]))
        line = " ".join(names)
        self.install("KSCAN.EXE", "PLATFORM.EXE")
        result = self.run_dos("OLDCPU.EXE C:\\ > OLDCPU.TXT",
                              "KSCAN.EXE %s > CUT.TXT" % line,
                              "SET CMDLINE=KSCAN.EXE %s" % line,
                              "KSCAN.EXE %s > WHOLE.TXT" % line,
                              # A CMDLINE left from another program's command is not this one's,
                              "PLATFORM.EXE %s > OTHER.TXT" % line,
                              # nor one whose line is not the one DOS passed the start of.
                              "SET CMDLINE=KSCAN.EXE %s" % " ".join(reversed(names)),
                              "KSCAN.EXE %s > STALE.TXT" % line,
                              "PLATFORM.EXE SCREEN > SCREEN.TXT")
        screen = dos_text(result.read("SCREEN.TXT")).splitlines()
        self.assertEqual(result.read("OLDCPU.TXT"), b"")
        self.assertEqual(result.read("CUT.TXT"), b"")
        self.assertEqual(result.read("OTHER.TXT"), b"")
        self.assertEqual(result.read("STALE.TXT"), b"")
        self.assertEqual([row for row in screen if row.startswith(("Kestrum needs", "command"))],
                         ["Kestrum needs an 80386 or later."] + ["command line too long"] * 3)
        _, out, _ = host("kestrum-scan", *names, cwd=self.drive)
        self.assertEqual(sorted(dos_text(result.read("WHOLE.TXT")).replace("\\", "/").upper()
                                .splitlines()), sorted(out.upper().splitlines()))
        self.assertEqual(len(out.splitlines()), 2)
        self.assertEqual([result.statuses[i] for i in (0, 1, 3, 4, 6)], [3, 3, 1, 3, 3])


class DriveTest(DosTest):
    """KSCAN.EXE on drives that are no mounted host folder, in one DOSBox session: a FAT12
    floppy image made here and attached with imgmount (scanned by the session's first run of
    KSCAN.EXE), then a folder mounted as a CD-ROM, which cannot be written."""

    def test_what_kscan_prints_is_what_the_floppy_image_and_the_cdrom_hold(self):
        tools = ["mkfs.fat", "mmd", "mcopy"]
        if any(shutil.which(t) is None for t in tools):
            self.skipTest("dosfstools and mtools make the floppy image: %s" % ", ".join(tools))
        work = tempfile.mkdtemp(prefix="drives.")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        samples = os.path.join(work, "samples")
        make_samples(samples)
        image = os.path.join(self.drive, "FLOPPY.IMG")
        make_floppy(image, samples, ["::GAMES"])
        cdrom = os.path.join(work, "cdrom")
        shutil.copytree(samples, os.path.join(cdrom, "GAMES"))
        # What a repair that takes effect leaves: the host's.
        repaired = os.path.join(work, "repaired")
        shutil.copytree(samples, repaired)
        host("kestrum-scan", "--disinfect", "--masks", "*.COM,*.EXE", repaired)
        self.install("KSCAN.EXE")
        result = self.run_dos("IMGMOUNT A C:\\FLOPPY.IMG -t floppy",
                              "KSCAN.EXE --disinfect --masks *.COM,*.EXE A:\\GAMES > FLOPPY.TXT",
                              'MOUNT D "%s" -t cdrom' % cdrom,
                              "KSCAN.EXE --disinfect D:\\GAMES > CDROM.TXT")

        # The image read back with mtools: each file holds what its line says.
        back = os.path.join(work, "back")
        subprocess.run(["mcopy", "-s", "-n", "-i", image, "::GAMES", back], check=True,
                       env=MTOOLS)
        lines = dos_text(result.read("FLOPPY.TXT")).splitlines()
        reports = {}
        for line in lines:
            path, _, said = line.partition(": ")
            self.assertTrue(path.startswith("A:\\GAMES\\"), line)
            reports.setdefault(path[len("A:\\GAMES\\"):], []).append(said)
        original = {name.upper(): data for name, data in tree_bytes(samples).items()}
        clean = {name.upper(): data for name, data in tree_bytes(repaired).items()}
        self.assertEqual(sorted(reports), sorted(original), lines)
        unchanged = "; the file is exactly as it was"
        for name, said in reports.items():
            self.assertEqual(said[0], "TarnVirus.1303 FOUND", name)
            self.assertEqual(len(said), 2, said)
            with open(os.path.join(back, name), "rb") as f:
                now = f.read()
            if said[1] == "disinfected":
                self.assertEqual(now, clean[name], name)
            else:
                self.assertTrue(said[1].startswith("not disinfected: "), said)
                self.assertTrue(said[1].endswith(unchanged), said)
                self.assertEqual(now, original[name], name)
        # DOSBox answers success to the zero-byte write that cuts a file on an image, and
        # cuts nothing: the file read back shows it.
        self.assertIn("not disinfected: the system reported the change but the file does not "
                      "show it" + unchanged, reports["HELLO.COM"])
        failed = any(said[1] != "disinfected" for said in reports.values())
        self.assertEqual(result.statuses[:2], [0, 2 if failed else 1])

        # A CD-ROM: DOSBox gives a handle for reading when one for writing is asked.
        lines = dos_text(result.read("CDROM.TXT")).splitlines()
        expected = []
        for name in ("GREET.COM", "HELLO.COM"):
            path = "D:\\GAMES\\" + name
            expected += [path + ": TarnVirus.1303 FOUND",
                         path + ": not disinfected: cannot open for writing: Access denied; "
                         "the file is unchanged"]
        self.assertEqual(sorted(lines), sorted(expected))
        self.assertEqual(tree_bytes(os.path.join(cdrom, "GAMES")), tree_bytes(samples))
        self.assertEqual(result.statuses[2:], [0, 2])


class ImageAgreementTest(DosTest):
    """A FAT12 floppy image: KSCAN.EXE on it attached with imgmount, and kestrum-scan on the image
    file itself, which it scans as the emulated PC's drive A:, give the same lines."""

    def test_kscan_on_the_mounted_image_and_kestrum_scan_on_the_file_agree(self):
        tools = ["mkfs.fat", "mmd", "mcopy", "mattrib"]
        if any(shutil.which(t) is None for t in tools):
            self.skipTest("dosfstools and mtools make the floppy image: %s" % ", ".join(tools))
        work = tempfile.mkdtemp(prefix="image.")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        samples = os.path.join(work, "samples")
        make_samples(samples)
        image = os.path.join(self.drive, "GAMES.IMG")
        make_floppy(image, samples, ["::GAMES", "::GAMES/DEEP"])
        clean = os.path.join(work, "CLEAN.COM")
        with open(clean, "wb") as f:
            f.write(b"\xEB\x01\x90" + bytes(2000))
        subprocess.run(["mcopy", "-i", image, clean, "::CLEAN.COM"], check=True, env=MTOOLS)
        # Hidden and read-only files are tested like any other.
        subprocess.run(["mattrib", "-i", image, "+h", "::GAMES/HELLO.COM"], check=True,
                       env=MTOOLS)
        subprocess.run(["mattrib", "-i", image, "+r", "::GAMES/DEEP/GAME.EXE"], check=True,
                       env=MTOOLS)
        with open(image, "rb") as f:
            before = f.read()

        status, out, _ = host("kestrum-scan", "--masks", "*.COM,*.EXE", image)
        host_lines = [line.replace(image + "//", "", 1).replace("/", "\\")
                      for line in out.splitlines()]
        self.install("KSCAN.EXE")
        result = self.run_dos("IMGMOUNT A C:\\GAMES.IMG -t floppy",
                              "KSCAN.EXE --masks *.COM,*.EXE A:\\ > OUT.TXT")
        dos_lines = dos_text(result.read("OUT.TXT")).splitlines()
        self.assertEqual(dos_lines, host_lines)
        self.assertEqual(len(host_lines), 6, host_lines)
        self.assertEqual(result.statuses[1], status)
        self.assertEqual(status, 1)
        with open(image, "rb") as f:
            self.assertEqual(f.read(), before)


class HardDiskImageTest(DosTest):
    """A hard-disk image with a partition table: KSCAN.EXE on its first partition attached with
    imgmount as D:, and kestrum-scan on the image file, where that partition is C:."""

    def test_kscan_on_the_partition_and_kestrum_scan_on_the_image_agree(self):
        tools = ["mkfs.fat", "mmd", "mcopy"]
        if any(shutil.which(t) is None for t in tools):
            self.skipTest("dosfstools and mtools make the image: %s" % ", ".join(tools))
        work = tempfile.mkdtemp(prefix="hdd.")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        samples = os.path.join(work, "samples")
        make_samples(samples)
        # 40 cylinders of 16 heads and 63 sectors; one FAT16 partition from the second track.
        cylinders, heads, sectors = 40, 16, 63
        total = cylinders * heads * sectors
        image = os.path.join(self.drive, "DISK.IMG")
        mbr = bytearray(512)
        mbr[0x1BE:0x1CE] = struct.pack("<B3sB3sII", 0x80, b"\x01\x01\x00", 0x06,
                                       b"\xfe\xff\xff", sectors, total - sectors)
        mbr[0x1FE:0x200] = b"\x55\xaa"
        with open(image, "wb") as f:
            f.write(bytes(mbr))
            f.truncate(total * 512)
        subprocess.run(["mkfs.fat", "-F", "16", "--offset", str(sectors), "-h", str(sectors),
                        image, str((total - sectors) // 2)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        fill_fat_volume("%s@@%d" % (image, sectors * 512), samples, ["::GAMES"])
        status, out, _ = host("kestrum-scan", "--masks", "*.COM,*.EXE", image)
        host_lines = [line.replace(image + "//C:/", "D:\\", 1).replace("/", "\\")
                      for line in out.splitlines()]
        self.install("KSCAN.EXE")
        result = self.run_dos("IMGMOUNT D C:\\DISK.IMG -t hdd -fs fat -size 512,%d,%d,%d"
                              % (sectors, heads, cylinders),
                              "KSCAN.EXE --masks *.COM,*.EXE D:\\ > OUT.TXT")
        dos_lines = dos_text(result.read("OUT.TXT")).splitlines()
        self.assertEqual(dos_lines, host_lines)
        self.assertEqual(len(host_lines), 3, host_lines)
        self.assertEqual(result.statuses[1], status)


if __name__ == "__main__":
    unittest.main()
