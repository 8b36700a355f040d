#!/usr/bin/env python3
"""The terminal front-end driven through tmux at 80 columns: the prompts,
menus and message boxes of the terminal provider, the line editor's keys and
history, the record browse on a real table, the alternate screen and the
terminal put back on every way out. Exit status 77 when tmux is missing."""
import argparse
import os
import re
import shutil
import signal
import sqlite3
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import Failure, Pane  # noqa: E402

MORLAC = None
TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def check(condition, message):
    if not condition:
        raise Failure(message)


def equal(got, want, what):
    if got != want:
        raise Failure(f"{what}: expected {want!r}, got {got!r}")


def start(tmp, program, env=None):
    """Writes the program and runs it with `morlac run` in a pane."""
    source = os.path.join(tmp, "program.prw")
    with open(source, "w", encoding="utf-8") as f:
        f.write(program)
    environment = {"ZELVO_DB": os.path.join(tmp, "zelvo.db")}
    environment.update(env or {})
    return Pane(tmp, [MORLAC, "run", source], environment)


# --- the provider ------------------------------------------------------------

PROMPTS = """
User Function Main()
    ConOut("R1:" + FWGetText("Senha", "", .T.))
    ConOut("R2:" + cValToChar(FWMenuSelect({"Um", "Dois", "Tres"}, "")))
    ConOut("R3:" + cValToChar(FWMenuSelect({"Um", "Dois", "Tres"}, "Lista")))
    ConOut("R4:" + cValToChar(FWMenuSelect({"Um", "Dois", "Tres"}, "Lista")))
    ConOut("R5:" + cValToChar(MsgYesNo("Continuar?", "")))
    ConOut("R6:" + cValToChar(MsgYesNo("De novo?", "Pergunta")))
    ConOut("R7:" + cValToChar(MsgYesNo("E agora?")))
    ConOut("R8:" + cValToChar(MsgYesNo("Ultima?")))
    ConOut("R9:" + FWGetText("Nome", "padrao"))
    ConOut("R10:" + FWGetText("Nome", "padrao"))
    ConOut("R11:" + FWGetText("Nome", "padrao"))
    MsgInfo("Mensagem", "")
    MsgStop("Parou", "")
    MsgAlert("Cuidado", "Aviso")
    ConOut("FIM")
Return
"""


@test
def password_menu_yesno_and_boxes(tmp):
    with start(tmp, PROMPTS) as pane:
        pane.wait_for("Senha")
        pane.text("segredo")
        shown = pane.wait_for(r"> \*{7}")
        check("segredo" not in shown, "the password was echoed:\n" + shown)
        pane.keys("Enter")
        equal(pane.value("R1:"), "segredo", "password")
        check("segredo" not in pane.screen(history=True).replace("R1:segredo", ""), "the password shows on screen")

        # Each step: what the form shows, the keys, then the answer printed.
        steps = [
            # An empty title reads "Menu"; arrows move, Enter chooses.
            ("Menu", [("Down", "Down"), "wait:> Tres", ("Enter",)], "R2:", "3"),
            ("Lista", [("Enter",)], "R3:", "1"),
            ("Lista", [("Down", "Escape")], "R4:", "0"),
            # Yes/no: s and N answer at once, Enter keeps the default "Não".
            ("Confirm", ["wait:Sim +Não", ("s",)], "R5:", ".T."),
            ("Pergunta", [("N",)], "R6:", ".F."),
            ("E agora", [("Enter",)], "R7:", ".F."),
            ("Ultima", [("Left", "Enter")], "R8:", ".T."),
            # Text input: a cleared field and an aborted one give the default.
            ("> padrao", [("C-u", "Enter")], "R9:", "padrao"),
            ("> padrao", ["xyz", ("C-c",)], "R10:", "padrao"),
            ("> padrao", [("End",), " novo", ("Enter",)], "R11:", "padrao novo"),
        ]
        for shown, actions, label, want in steps:
            pane.wait_for(shown)
            for action in actions:
                if isinstance(action, tuple):
                    pane.keys(*action)
                elif action.startswith("wait:"):
                    pane.wait_for(action[5:])
                else:
                    pane.text(action)
            equal(pane.value(label), want, f"{label} after {actions}")

        # Message boxes: default titles, one "OK"; an abort closes them too.
        pane.wait_for("Information")
        pane.wait_for("Mensagem")
        pane.keys("Enter")
        pane.wait_for("^. Stop")
        pane.keys("C-c")
        pane.wait_for("^. Aviso")
        pane.wait_for("Cuidado")
        pane.keys("Enter")
        pane.wait_for("^FIM")
        equal(pane.wait_exit(), 0, "exit status")


@test
def end_of_input_aborts_a_form(tmp):
    # Ctrl-D ends the input: every prompt gives its neutral answer at once.
    program = """
User Function Main()
    ConOut("A:" + cValToChar(FWMenuSelect({"Um"}, "T")))
    ConOut("B:" + cValToChar(MsgYesNo("q")))
    ConOut("C:" + FWGetText("n", "def"))
Return
"""
    with start(tmp, program) as pane:
        for label, want, shown in (("A:", "0", "Um"), ("B:", ".F.", "Confirm"), ("C:", "def", "> def")):
            pane.wait_for(shown)
            pane.keys("C-d")
            equal(pane.value(label), want, "answer after Ctrl-D")
        equal(pane.wait_exit(), 0, "exit status")


# --- the line editor ------------------------------------------------------------

ECHO_LINES = """
User Function Main()
    Local x, n := 0
    While .T.
        x := ConIn("> ")
        n++
        If ValType(x) == "U"
            ConOut("L" + cValToChar(n) + ":NIL")
            Exit
        EndIf
        ConOut("L" + cValToChar(n) + ":[" + x + "]")
    EndDo
Return
"""

ESC = b"\x1b"
HOMES = [ESC + b"[H", ESC + b"OH", ESC + b"[1~", ESC + b"[7~"]
ENDS = [ESC + b"[F", ESC + b"OF", ESC + b"[4~", ESC + b"[8~"]


class Editor:
    """Types one line at a time and reads what CONIN answered."""

    def __init__(self, pane):
        self.pane = pane
        self.count = 0

    def line(self, *steps):
        self.count += 1
        self.pane.wait_raw()
        for step in steps:
            if isinstance(step, bytes):
                self.pane.raw(step)
            elif isinstance(step, tuple):
                self.pane.keys(*step)
            else:
                self.pane.text(step)
        return self.pane.value(f"L{self.count}:")


@test
def line_editor_keys(tmp):
    with start(tmp, ECHO_LINES) as pane:
        ed = Editor(pane)
        equal(ed.line("ab", ("Left",), "X", ("Enter",)), "[aXb]", "Left then insert")
        equal(ed.line("ab", ("Left", "Left", "Right"), "X", ("Enter",)), "[aXb]", "Right")
        equal(ed.line("abc", ("C-a", "C-k", "Enter")), "[]", "Ctrl-A, Ctrl-K")
        for i, home in enumerate(HOMES):
            equal(ed.line("bc", home, "a", ("Enter",)), "[abc]", f"Home {home!r}")
        for end in ENDS:
            equal(ed.line("ab", ("C-a",), end, "c", ("Enter",)), "[abc]", f"End {end!r}")
        equal(ed.line("abcd", ("Left", "Left"), ESC + b"[3~", ("Enter",)), "[abd]", "Delete")
        equal(ed.line("abcd", ("Left", "DC", "Enter")), "[abc]", "Delete key")
        equal(ed.line("abcd", ("BSpace", "Enter")), "[abc]", "Backspace")
        equal(ed.line("abcd", ("Left",), b"\x08", ("Enter",)), "[abd]", "Backspace as 8")
        equal(ed.line("bcd", ("C-a",), "a", ("C-e",), "e", ("Enter",)), "[abcde]", "Ctrl-A, Ctrl-E")
        equal(ed.line("abc", ("Left", "C-u", "Enter")), "[c]", "Ctrl-U")
        equal(ed.line("a", ("C-d",), "b", ("Enter",)), "[ab]", "Ctrl-D on a non-empty line")
        equal(ed.line("a", ESC + b"[5~", ("Enter",)), "[a~]", "Page Up leaves its ~")
        check(re.fullmatch(r"\[a\s+b\]", ed.line("a\tb", ("Enter",))), "Tab is inserted")
        equal(ed.line("x", ESC + b"x", "y", ("Enter",)), "[xy]", "ESC and an unknown key are dropped")

        # Ctrl-C answers the empty text and shows ^C.
        equal(ed.line("abc", ("C-c",)), "[]", "Ctrl-C")
        check("> abc^C" in pane.screen(history=True), "Ctrl-C echo:\n" + pane.screen())

        # Ctrl-L clears the screen and draws the line again at the top.
        ed.count += 1
        pane.wait_raw()
        pane.text("ab")
        pane.keys("C-l")
        shown = pane.wait_for(r"\A> ab")
        check("L1:" not in shown, "the screen was not cleared:\n" + shown)
        pane.keys("Enter")
        equal(pane.value(f"L{ed.count}:"), "[ab]", "line after Ctrl-L")

        # Ctrl-D on an empty line: Nil, and the program ends.
        ed.count += 1
        pane.wait_raw()
        pane.keys("C-d")
        equal(pane.value(f"L{ed.count}:"), "NIL", "Ctrl-D on an empty line")
        equal(pane.wait_exit(), 0, "exit status")


@test
def line_editor_history(tmp):
    with start(tmp, ECHO_LINES) as pane:
        ed = Editor(pane)
        for i in range(1, 22):
            ed.line(f"line {i}", ("Enter",))
        # Up recalls the newest first; twenty are kept.
        equal(ed.line(("Up", "Enter")), "[line 21]", "Up once")
        # The recalled line 21 repeated the newest, so it was not stored: the
        # oldest kept is still line 2.
        equal(ed.line(("Up",) * 25, ("Enter",)), "[line 2]", "Up past the oldest")
        # Up, Up, Down, Down comes back to the draft.
        equal(ed.line("draft", ("Up", "Up", "Down", "Down", "Enter")), "[draft]", "the draft")
        # Editing a recalled line does not change the history entry.
        equal(ed.line(("Up",), "!", ("Enter",)), "[draft!]", "recalled and edited")
        equal(ed.line(("Up", "Up", "Enter")), "[draft]", "history entry unchanged")
        # x twice then y: the second x is not stored.
        ed.line("x", ("Enter",))
        ed.line("x", ("Enter",))
        ed.line("y", ("Enter",))
        equal(ed.line(("Up", "Up", "Up", "Enter")), "[draft]", "the repeated x was not stored")
        ed.count += 1
        pane.wait_raw()
        pane.keys("C-d")
        equal(pane.wait_exit(), 0, "exit status")


# --- leaving the terminal as it was ------------------------------------------------

@test
def ctrl_c_in_the_alternate_screen(tmp):
    program = """
User Function Main()
    ConOut("MAIN SCREEN")
    UIAltScreenEnter()
    ConOut("ALT SCREEN")
    While .T.
        Sleep(50)
    EndDo
Return
"""
    with start(tmp, program) as pane:
        pane.wait_for("ALT SCREEN")
        equal(pane.format("alternate_on"), "1", "alternate screen on")
        pane.keys("C-c")
        equal(pane.wait_exit(), 130, "exit status after Ctrl-C")
        equal(pane.format("alternate_on"), "0", "alternate screen after Ctrl-C")
        shown = pane.screen()
        check("MAIN SCREEN" in shown and "ALT SCREEN" not in shown, "screen after Ctrl-C:\n" + shown)
        check(pane.terminal_restored(), "terminal settings changed")


@test
def ctrl_c_after_leaving_the_alternate_screen_is_an_ordinary_interrupt(tmp):
    program = """
User Function Main()
    UIAltScreenEnter()
    UIAltScreenExit()
    ConOut("BACK")
    While .T.
        Sleep(50)
    EndDo
Return
"""
    with start(tmp, program) as pane:
        pane.wait_for("^BACK")
        pane.keys("C-c")
        # The handler that leaves the alternate screen went with it: the
        # interrupt kills the process as usual instead of ending it with 130.
        equal(pane.wait_exit(), -signal.SIGINT, "ended by the interrupt")
        equal(pane.format("alternate_on"), "0", "alternate screen")


@test
def an_uncaught_error_leaves_the_alternate_screen_first(tmp):
    program = """
User Function Main()
    Local x
    ConOut("MAIN SCREEN")
    UIAltScreenEnter()
    ConOut("ALT SCREEN")
    x := NoSuchFunction()
Return
"""
    with start(tmp, program) as pane:
        equal(pane.wait_exit(), 1, "exit status")
        equal(pane.format("alternate_on"), "0", "alternate screen after the error")
        shown = pane.screen()
        check("MAIN SCREEN" in shown and "Error:" in shown, "the error is not on the main screen:\n" + shown)


@test
def sigterm_inside_a_form_restores_the_terminal(tmp):
    program = """
User Function Main()
    ConOut(FWGetText("Nome", ""))
Return
"""
    with start(tmp, program) as pane:
        pane.wait_for("Nome")
        os.kill(pane.pid(), signal.SIGTERM)
        equal(pane.wait_exit(), -signal.SIGTERM, "ended by SIGTERM")
        check(pane.terminal_restored(), "terminal settings changed")
        check("\x1b[?25l" not in pane.screen(escapes=True), "cursor left hidden")


@test
def a_form_ended_normally_restores_the_terminal(tmp):
    program = """
User Function Main()
    ConOut("got " + FWGetText("Nome", ""))
    ConOut("line " + ConIn("? "))
Return
"""
    with start(tmp, program) as pane:
        pane.wait_for("Nome")
        pane.text("ana")
        pane.keys("Enter")
        pane.wait_for(r"^got ana")
        pane.wait_raw()
        pane.text("bia")
        pane.keys("Enter")
        equal(pane.wait_exit(), 0, "exit status")
        check("got ana" in pane.screen() and "line bia" in pane.screen(), pane.screen())
        check(pane.terminal_restored(), "terminal settings changed")


def main():
    global MORLAC
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("only", nargs="*")
    args = parser.parse_args()
    if not shutil.which("tmux"):
        print("skipped: tmux is not installed")
        return 77
    MORLAC = os.path.abspath(args.morlac)
    passed = failed = 0
    for fn in TESTS:
        if args.only and fn.__name__ not in args.only:
            continue
        with tempfile.TemporaryDirectory(prefix="morlac-tmux-") as tmp:
            try:
                fn(tmp)
                passed += 1
            except Exception as error:  # noqa: BLE001 - every failure is reported
                failed += 1
                print(f"FAIL {fn.__name__}")
                detail = str(error) if isinstance(error, Failure) else traceback.format_exc()
                print("  " + detail.replace("\n", "\n  "))
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
